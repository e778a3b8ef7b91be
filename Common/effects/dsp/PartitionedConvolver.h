#pragma once

#include "audio/dsp/FloatQuad.h"
#include "audio/dsp/ScrambledFFT.h"

#include <cstdint>
#include <vector>

/** Convolution of one or two channels with one response, without latency, in partitions whose sizes follow from
    the response alone, so that the output does not depend on how the host cuts its blocks, and a block of 32
    samples costs about what a block of 512 does.

    The first `headLength` taps run directly, sample by sample. The rest is cut into levels of uniform
    partitions that grow eightfold from level to level: 32 samples at taps 32 .., 256 after them, and so on up to
    16384. Each level runs on blocks of its own partition size through spectra (both channels at once, one as
    the real and one as the imaginary part of one complex transform), with a delay line of the input's spectra.
    A level starts where its output is due no earlier than its block has come in: small levels compute their
    block at once when it is complete; levels of `spreadFrom` samples and more start one partition later and
    spread the passes of their transforms and products over the 32-sample steps of the block that follows, so
    that no host block carries a whole large transform.

    Everything runs on a clock of samples since the last reset, in steps of 32: what is computed, and in which
    order its sums round, depends on that clock only, so any slicing of the input gives the same output bit for
    bit.

    The constructor allocates; reset() and process() allocate nothing, take no lock, and may run on the audio
    thread. */
class PartitionedConvolver
{
public:
    static constexpr int headLength = 32;
    static constexpr int growth = 8;
    static constexpr int largestPartition = 16384;
    static constexpr int spreadFrom = 4096;
    static constexpr int maxChannels = 2;

    /** Builds the partitions of a response of `length` samples (at least one). Allocates. */
    PartitionedConvolver (const float* response, int length);

    int getResponseLength() const noexcept { return responseLength; }

    /** Silence in every memory: the output that follows is the convolution of what comes after. */
    void reset() noexcept;

    /** Convolves numChannels (1 or 2; more are left alone) of numSamples. An output channel may be its input
        channel. The convolver expects the same number of channels on every call. */
    void process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    /** The partition size of each level, smallest first (tests and benches). */
    std::vector<int> getPartitionSizes() const;

private:
    struct Level
    {
        int size = 0;               // S: its partition size and block length
        int partitions = 0;         // P
        int lead = 0;               // from the end of an input block to the start of its output: 0, or S when spread
        int slots = 1;              // the 32-sample steps a block's work is spread over
        int chunks = 1;             // the products' share of the work, in bin ranges
        int chunkBins = 0;          // of a multiple of eight
        int units = 0;              // forward passes, product chunks, inverse passes, the output
        ScrambledFFT fft;           // of 2S points
        std::vector<float> spectra; // P spectra of 2S bins (real parts, then imaginary), scaled by 1 / 2S
        std::vector<float> inputs;  // the last P input spectra, a ring
        std::vector<float> sum;     // the product of one block, then its inverse
        int newest = 0;             // the slot of the newest input spectrum
        int nextUnit = 0;           // of the current block's work; `units` when done
        std::int64_t blockEnd = 0;  // when the current block's input was complete
    };

    void addLevel (const float* response, int length, int size, int offset, int partitions, bool spread);
    void step() noexcept;
    void takeWindow (Level& level) noexcept;
    void runUnit (Level& level, int unit) noexcept;
    void multiplyAndAdd (Level& level, int from, int to) noexcept;
    void headAndLevels (int channel, float* out, int from, int to) const noexcept;

    int responseLength = 0;
    int channelsInUse = 0;
    std::vector<float> headTaps;                 // each tap four times (the vector's start is 16-byte aligned)
    std::vector<float> headHistory[maxChannels]; // the previous and the current 32 samples
    std::vector<float> inputRing[maxChannels];
    int ringMask = 0;
    std::vector<float> outputRing[maxChannels]; // the levels' sum by time, cleared as it is read
    int outputMask = 0;
    std::vector<Level> levels;
    std::int64_t clock = 0;
};
