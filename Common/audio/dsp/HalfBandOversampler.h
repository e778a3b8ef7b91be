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
    /** Whether the filter states that have decayed below 1e-8 are flushed to zero at the end of every call, as
        JUCE's filters do, or never (for an owner that runs with denormals flushed by the processor). A flush at
        the end of a call happens wherever the caller's blocks end, so at low levels the output then depends on
        how the signal was cut into blocks. */
    enum class StateFlush
    {
        atEveryCallsEnd,
        never
    };

    /** An oversampler by 2^numStages (1 to 4 stages) for up to numChannels channels. */
    HalfBandOversampler (size_t numChannels, size_t numStages, StateFlush flush = StateFlush::atEveryCallsEnd);
    ~HalfBandOversampler();

    /** Sizes the stage buffers for blocks of up to maxSamples host samples, and clears every state. */
    void initProcessing (size_t maxSamples);

    /** Clears every filter state and buffer, as a new oversampler starts. */
    void reset() noexcept;

    /** The group delay of the filters at low frequencies, in host samples (not an integer). */
    float getLatencyInSamples() const noexcept { return latency; }

    /** The group delay an oversampler of numStages stages (1 to 4) has, without building one: what a processor
        reports before it has made its oversampler. Allocates (message thread). */
    static float latencyForStages (size_t numStages);

    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << stages.size(); }

    /** Upsamples the block into the last stage's buffer and returns that buffer's part that holds it. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
    {
        // By 2 with one or two channels, as a stereo master runs at 44.1 and 48 kHz: one pair through one stage,
        // straight into the kernel from the caller, whose block then costs nothing to take apart.
        const auto channels = juce::jmin (input.getNumChannels(), numChannels);
        if (pairUp != nullptr && (channels == 1 || channels == 2))
        {
            const auto* in0 = input.getChannelPointer (0);
            const bool two = channels > 1;
            pairUp (pairUpBlock, in0, two ? input.getChannelPointer (1) : in0, pairChannels[0],
                    two ? pairChannels[1] : nullptr, (int) input.getNumSamples());
            return {pairChannels, numChannels, input.getNumSamples() * 2};
        }

        return processSamplesUpThroughAll (input);
    }

    /** Downsamples what the last stage's buffer holds (as returned by processSamplesUp) into the block. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
    {
        // The pair of processSamplesUp's short way, back the same way.
        const auto channels = juce::jmin (output.getNumChannels(), numChannels);
        if (pairDown != nullptr && (channels == 1 || channels == 2))
        {
            const bool two = channels > 1;
            pairDown (pairDownBlock, pairChannels[0], two ? pairChannels[1] : pairChannels[0],
                      output.getChannelPointer (0), two ? output.getChannelPointer (1) : nullptr,
                      (int) output.getNumSamples());
            return;
        }

        processSamplesDownThroughAll (output);
    }

    const size_t numChannels;

    struct Stage;

private:
    std::vector<std::unique_ptr<Stage>> stages;
    float latency = 0.0f;
    bool ready = false;

    // The one stage of an oversampler by 2, set once its buffer is sized (null until then and for more stages):
    // each pair kernel, its block of coefficients and states, and the stage buffer's channels.
    using PairKernel = void (*) (juce::dsp::SIMDRegister<float>*, const float*, const float*, float*, float*,
                                 int) noexcept;
    PairKernel pairUp = nullptr, pairDown = nullptr;
    juce::dsp::SIMDRegister<float>* pairUpBlock = nullptr;
    juce::dsp::SIMDRegister<float>* pairDownBlock = nullptr;
    float* const* pairChannels = nullptr;

    juce::dsp::AudioBlock<float> processSamplesUpThroughAll (const juce::dsp::AudioBlock<const float>& input) noexcept;
    void processSamplesDownThroughAll (juce::dsp::AudioBlock<float>& output) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfBandOversampler)
};
