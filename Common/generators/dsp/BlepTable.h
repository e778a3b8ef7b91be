#pragma once

#include <array>
#include <memory>
#include <vector>

/** One band-limit level of step corrections: the step residual and its integral (the slope residual). */
struct BlepLevel
{
    std::vector<float> stepTable;
    std::vector<float> integratedTable;
    int length = 0;
};

/** The 11 levels of step-correction tables, from short (bright) to long (dark).

    Shared by every oscillator of the process: get() builds it when nobody holds it and it is freed
    when its last holder lets go. Holders acquire it when they are constructed, off the audio thread,
    since building it takes a few milliseconds. It is never changed after construction.
*/
class BlepTable
{
public:
    static constexpr int numLevels = 11;

    /** Table steps per output sample at which a level's step is band-limited to its limiting frequency. */
    static constexpr int oversampling = 4;

    static const std::array<float, numLevels> limitingFreqs;

    BlepTable();

    /** The shared tables; builds them if no one holds them. Any thread (not the audio thread). */
    static std::shared_ptr<const BlepTable> get();

    const BlepLevel& getLevel (int index) const noexcept { return levels[(size_t) index]; }

    std::array<BlepLevel, numLevels> levels;
};

/** One correction slot: pending (offset >= 0), running (position >= 0) or free (both negative). */
struct ActiveBlep
{
    bool isFree() const noexcept { return offset < 0.0 && position < 0.0; }
    bool isPending() const noexcept { return offset >= 0.0 && position < 0.0; }
    bool isRunning() const noexcept { return position >= 0.0; }
    void makeFree() noexcept
    {
        offset = -1.0;
        position = -1.0;
    }

    double offset = -1.0;
    double position = -1.0;
    float stepLeft = 0.0f;
    float stepRight = 0.0f;
    float slopeLeft = 0.0f;
    float slopeRight = 0.0f;
    float level = 0.0f;
};

/** Blends two neighbouring levels into scratch tables of at most `capacity` values, normalises the
    slope table to a peak of 1 and fades both over their last 10 %. Returns the length used, or 0
    when the level is outside the table (the caller frees the slot), or -1 when the blend is longer
    than `capacity` (the caller skips the slot). Allocates nothing. */
int blendBlepLevels (const BlepTable& table, float level, float* step, float* ramp, int capacity) noexcept;

/** Mixes the corrections of a set of slots into a block. For each slot in use the tables of its level are
    blended into the scratch space (`capacity` values each); a pending slot first waits out its offset, then
    the tables are added from its running position on (the part of a sample since the jump, in table steps),
    `advance` table steps a sample, and the slot is freed at the tables' end. `right` may equal `left` (both
    heights then go into it). Allocates nothing. */
void applyBlepSlots (ActiveBlep* slots, int numSlots, const BlepTable& table, float* stepScratch, float* rampScratch,
                     int capacity, double advance, float* left, float* right, int numSamples) noexcept;

/** The two correction slots of the oscillator processor: discontinuities are queued with their
    position in the coming block and mixed into the rendered block. Audio thread only. */
class BlepCorrector
{
public:
    static constexpr int scratchSize = 4096;

    BlepCorrector();

    /** Frees both slots. */
    void reset() noexcept;

    /** Queues a correction `position` samples after the start of the current block. */
    void pushActiveBlep (float position, float stepLeft, float stepRight, float slopeLeft, float slopeRight,
                         float level) noexcept;

    /** Adds the running and starting corrections to a rendered block; `right` may equal `left`. */
    void applyActiveBleps (float* left, float* right, int numSamples) noexcept;

    std::array<ActiveBlep, 2> activeBleps;
    double blepRate = 1.0;

private:
    std::shared_ptr<const BlepTable> table;
};
