#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** Oversampling by 2, 4, 8 or 16 with half-band polyphase allpass filters: the filters JUCE designs for
    `juce::dsp::Oversampling<float> (channels, stages, filterHalfBandPolyphaseIIR, true, false)`, run with the
    same arithmetic in the same order, so the output is that class's output bit for bit.

    What differs is how the work is laid out. Each stage's two allpass paths (the direct one and the delayed
    one) of two channels run side by side in the four lanes of one SIMD register, and the filter states stay in
    registers for a whole block; JUCE's stage runs one path of one channel at a time with its states in memory.

    Construction and initProcessing allocate (message thread); processing, reset and the queries do not.
*/
class HalfBandOversampler
{
public:
    /** An oversampler by 2^numStages (1 to 4 stages) for up to numChannels channels. */
    HalfBandOversampler (size_t numChannels, size_t numStages);
    ~HalfBandOversampler();

    /** Sizes the stage buffers for blocks of up to maxSamples host samples, and clears every state. */
    void initProcessing (size_t maxSamples);

    /** Clears every filter state and buffer, as a new oversampler starts. */
    void reset() noexcept;

    /** The group delay of the filters at low frequencies, in host samples (not an integer). */
    float getLatencyInSamples() const noexcept { return latency; }

    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << stages.size(); }

    /** Upsamples the block into the last stage's buffer and returns that buffer's part that holds it. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;

    /** Downsamples what the last stage's buffer holds (as returned by processSamplesUp) into the block. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    const size_t numChannels;

    struct Stage;

private:
    std::vector<std::unique_ptr<Stage>> stages;
    float latency = 0.0f;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfBandOversampler)
};
