#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/**
    The framework's reverb (juce::Reverb: eight damped combs in parallel and four all-passes in series per
    channel, its parameters smoothed over 10 ms) with the same arithmetic in the same order, so that every
    output sample is the framework's bit for bit, but laid out for blocks: the combs run four at a time in
    the lanes of a register, the all-passes over runs of samples, and no sample pays for an index wrap.

    setSampleRate and the constructor allocate (never on the audio thread); setParameters, reset and
    processStereo do not.
*/
class ReverbEngine
{
public:
    using Parameters = juce::Reverb::Parameters;

    ReverbEngine();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters (const Parameters& newParameters);

    /** Sizes the delay lines for the rate and clears them; a line whose length stays keeps its position. */
    void setSampleRate (double sampleRate);

    /** Clears the delay lines and the combs' damping memories. */
    void reset();

    void processStereo (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4, numChannels = 2;

    /** The most samples processed in one go, the length of the scratch runs. */
    static constexpr int runLength = 256;

    struct Line
    {
        void setSize (int newSize);
        void clear() noexcept;
        /** Samples from the position to the end of the line, the position included. */
        int remaining() const noexcept { return (int) (data + size - at); }

        std::vector<float> buffer;
        float* data = nullptr;
        /** The sample read and written next. */
        float* at = nullptr;
        int size = 0;
    };

    /** The fewest samples any of the lines has left before it wraps. */
    static int untilWrap (const Line* lines, int count) noexcept;
    /** Moves the lines on by a stretch that at most brings the first of them to its end; returns what the group
        has left before the next wrap. */
    static int advance (Line* lines, int count, int stretch, int left) noexcept;

    void updateDamping() noexcept;
    void processRun (float* left, float* right, int numSamples) noexcept;
    void runCombs (const float* input, const float* damping, const float* feedback, int numSamples) noexcept;
    void runAllPasses (int numSamples) noexcept;

    Parameters parameters;
    float gain = 0.015f;
    Line combs[numChannels][numCombs];
    float combMemory[numChannels][numCombs]{};
    Line allPasses[numChannels][numAllPasses];
    // What each group of four combs, and each channel's all-passes, have left before one of their lines wraps:
    // counted down by every run, so that a run looks at each line's end only when one is reached.
    int combsUntilWrap[numChannels][numCombs / 4]{};
    int allPassesUntilWrap[numChannels]{};
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    // Scratch for one run.
    std::array<float, runLength> input{}, dampingValues{}, feedbackValues{};
    std::array<float, runLength> sums[numChannels]{};
};
