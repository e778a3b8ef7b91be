#pragma once

#include "effects/LfoDrivenEffect.h"
#include "effects/dsp/FlangerDelay.h"

/** The flanger: the input fed into a short delay line with feedback, read back at a delay that an owned
    LFO sweeps between 1.5 ms and 1.5 ms + Depth, the delayed pair widened or narrowed by Spread and mixed
    half and half with the input. It is an effect of its own and the flanger stage of the product.

    Parameters, by index (the product and the panel address them so): 0 "Mix" (the common Mix), 1 "Amp"
    shown "Depth" (ms), 2 "Feedback" (%), 3 "Freq" (the LFO's rate), 4 "Warp", 5 "Tear", 6 "Tone" (the LFO's
    shape), 7 "Spread" (%). Channel 0 of the LFO's block buffer is the sweep of the last block. */
class FlangerProcessor : public LfoDrivenEffect
{
public:
    enum ParamIndex
    {
        mixIndex = 0,
        depthIndex,
        feedbackIndex,
        freqIndex,
        warpIndex,
        tearIndex,
        toneIndex,
        spreadIndex,
        numParams
    };

    /** The child of a scene that holds this flanger's own LFO settings. The LFO also writes the child it
        shares with the chorus, which stored states rely on; a load prefers this one when it is present. */
    static inline const juce::Identifier ownLfoChild{"FlangerLFO"};

    /** Builds the processor with its parameters registered. Message thread. */
    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override { return "Flanger"; }
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree state) override;
    void saveScene (juce::ValueTree state) override;

    /** Empties the delay line. */
    void clearHistory() noexcept override;

private:
    void restoreLfoRanges() override;

    FlangerDelay delay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
