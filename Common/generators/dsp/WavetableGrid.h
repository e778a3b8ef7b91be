#pragma once

#include <cstddef>
#include <vector>

/** One wave shape as a grid of single-cycle tables: 11 band-limit levels × rows × samplesPerRow.

    Level 0 carries the most harmonics; level L from 1 on keeps harmonics up to 1024 / 2^L of the
    2048-point spectrum. A grid is filled by the render thread, marked ready and then published; it is
    never written again, so any thread holding a pointer may read it without a lock.
*/
struct WavetableGrid
{
    static constexpr int numLevels = 11;
    static constexpr int defaultSamplesPerRow = 2048;

    /** Replaces the data by a zeroed block of numLevels × rows × samplesPerRow floats. */
    void allocate (int rows, int samplesInRow)
    {
        numRows = rows;
        samplesPerRow = samplesInRow;
        data.assign ((size_t) numLevels * (size_t) rows * (size_t) samplesInRow, 0.0f);
    }

    float* getRow (int level, int row) noexcept
    {
        return data.data() + ((size_t) level * (size_t) numRows + (size_t) row) * (size_t) samplesPerRow;
    }

    const float* getRow (int level, int row) const noexcept
    {
        return data.data() + ((size_t) level * (size_t) numRows + (size_t) row) * (size_t) samplesPerRow;
    }

    bool hasSamples() const noexcept { return samplesPerRow > 0 && numRows > 0 && !data.empty(); }

    std::vector<float> data;
    int samplesPerRow = defaultSamplesPerRow;
    int numRows = 256;
    bool ready = false;
};
