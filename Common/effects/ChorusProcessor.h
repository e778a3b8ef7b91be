#pragma once

#include "effects/LfoDrivenEffect.h"
#include "effects/dsp/ChorusDelay.h"

#include <atomic>

/** The chorus: the input written into a one-second line and read back, one voice for both channels, at a
    delay that an owned LFO sweeps around Delay; the result is 0.7 × (input + delayed). It is an effect of
    its own and the chorus stage of the product.

    Parameters, by index: 0 "Mix" (the common Mix), 1 "Freq" (the LFO's rate, in measures), 2 "Delay" (ms),
    3 "Amp" shown "Depth" (the LFO's own amplitude, so it scales both the delay and the sweep), 4 "Stereo"
    (an off/on switch passed to the LFO). Channel 0 of the LFO's block buffer is the sweep of the last block. */
class ChorusProcessor : public LfoDrivenEffect
{
public:
    enum ParamIndex
    {
        mixIndex = 0,
        freqIndex,
        delayIndex,
        depthIndex,
        stereoIndex,
        numParams
    };

    /** Builds the processor with its parameters registered. Message thread. */
    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float newValue) override;
    juce::Component* createNativeUI() override;

    /** Empties the delay line and restarts the read trajectory. */
    void clearHistory() noexcept override;

    /** How far the read trails the write at the end of the last block, in samples, and the line's length (0
        before the first block): the panel shows it. The audio thread writes, the message thread reads. */
    struct DelayMarker
    {
        std::atomic<float> delaySamples{0.0f};
        std::atomic<int> lineLength{0};
    } delayMarker;

private:
    void restoreLfoRanges() override;

    ChorusDelay delay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
