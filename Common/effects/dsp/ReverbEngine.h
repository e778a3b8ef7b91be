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

        std::vector<float> buffer;
        float* data = nullptr;
        int size = 0, index = 0;
    };

    void updateDamping() noexcept;
    void processRun (float* left, float* right, int numSamples) noexcept;
    void runCombs (int channel, const float* input, const float* damping, const float* feedback, float* sum,
                   int numSamples) noexcept;
    void runAllPasses (int channel, float* samples, int numSamples) noexcept;

    Parameters parameters;
    float gain = 0.015f;
    Line combs[numChannels][numCombs];
    float combMemory[numChannels][numCombs]{};
    Line allPasses[numChannels][numAllPasses];
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    // Scratch for one run.
    std::array<float, runLength> input{}, dampingValues{}, feedbackValues{}, sumLeft{}, sumRight{};
};
