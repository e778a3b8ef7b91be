#pragma once

#include "effects/LfoDrivenEffect.h"
#include "effects/dsp/ChorusDelay.h"

/** The vibrato: the input written into a two-second line and read back, one voice for both channels, at a
    delay that an owned full-amplitude LFO sweeps between 0 and 2 × Depth × Delay; the changing delay bends
    the pitch. The block is replaced by the read-back signal alone (the dry/wet Mix follows in the road).

    Parameters, by index (the panel addresses them so): 0 "Mix" (the common Mix), 1 "Delay" (ms), 2 "Depth"
    (%), 3 "Freq" (the LFO's rate, in measures or Hz), 4 "Warp" shown "Skew" (the LFO's wave skew). Channel 0 of
    the LFO's block buffer is the sweep of the last block. */
class VibratoProcessor : public LfoDrivenEffect
{
public:
    enum ParamIndex
    {
        mixIndex = 0,
        delayIndex,
        depthIndex,
        freqIndex,
        skewIndex,
        numParams
    };

    /** Builds the processor with its parameters registered. Message thread. */
    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override { return "Vibrato"; }
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;

    /** Empties the delay line and restarts the read trajectory. */
    void clearHistory() noexcept override;

private:
    void restoreLfoRanges() override;

    ChorusDelay delay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
