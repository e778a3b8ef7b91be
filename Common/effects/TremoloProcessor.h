#pragma once

#include "effects/LfoDrivenEffect.h"

/** The tremolo: each channel multiplied by a gain that an owned LFO moves, g = (lfo + 1 − depth) / 2. The
    LFO's amplitude is the Depth parameter itself, so at Depth 0 the gain is a steady one half and at full
    Depth it swings between −1/2 and +1/2 with the wave.

    Parameters, by index (the panel addresses them so): 0 "Mix" (the common Mix), 1 "Amp" shown "Depth" (the
    LFO's amplitude, %), 2 "Freq" (the LFO's rate, in measures or Hz), 3 "Warp" shown "Skew" (the LFO's
    wave skew). After a block, channels 0 and 1 of the LFO's block buffer hold that block's gains. */
class TremoloProcessor : public LfoDrivenEffect
{
public:
    enum ParamIndex
    {
        mixIndex = 0,
        depthIndex,
        freqIndex,
        skewIndex,
        numParams
    };

    /** Builds the processor with its parameters registered. Message thread. */
    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override { return "Tremolo"; }
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
