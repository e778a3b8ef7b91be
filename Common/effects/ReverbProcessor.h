#pragma once

#include "effects/BrookwellProcessor.h"
#include "effects/dsp/DelayRing.h"
#include "effects/dsp/ReverbEngine.h"
#include "processor/InternalPlugin.h"

/** The algorithmic reverb: each block runs, fully wet, through the framework's reverb engine (as `ReverbEngine`
    renders it: the same samples at less cost), a nested filter stage (a `BrookwellProcessor` whose cutoff a
    locked LFO of this processor sweeps) and a pre-delay; half of that is added to the block, and the framework's
   dry/wet stage, forced on, sets how much of it is heard, so the dry signal keeps its full level at every Mix.

    Parameters, by index: 0 Mix, 1 "PreDelay" (ms), 2 "Size", 3 "Damping", 4 "Width" (%), 5 "Freeze", 6 to 16
    the filter stage's parameters in its order, of which 11 to 14 drive this effect's LFO ("LFO F", "LFO %",
    "LFO Skew", "LFO Phase"; their identifiers keep the stage's names, which stored scenes use).

    Threads: the controls may change on any thread; the audio thread reads them at each block start and only
    then gives the engine new settings. Construction and the scene run on the message or
    load-save thread, the block on the audio thread without locks. */
class ReverbProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        mixIndex = 0,
        preDelayIndex,
        sizeIndex,
        dampingIndex,
        widthIndex,
        freezeIndex,
        filterFirstIndex,
        filterFreqIndex = filterFirstIndex + BrookwellProcessor::freqIndex,
        filterResIndex = filterFirstIndex + BrookwellProcessor::resIndex,
        lfoFreqIndex = filterFirstIndex + BrookwellProcessor::slopeIndex,
        lfoAmpIndex,
        lfoSkewIndex,
        lfoPhaseIndex,
        numParams = filterFirstIndex + BrookwellProcessor::lfoPhaseIndex + 1
    };

    static constexpr float secondLinkScalar = 0.5f;
    static constexpr double ringSeconds = 0.5;

    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isLoading() override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** The locked LFO on the filter frequency. */
    juce::ReferenceCountedObjectPtr<AutoMod> getFilterLfo();

    /** The engine's settings as the audio thread last applied them. */
    const juce::Reverb::Parameters& getEngineParameters() const noexcept { return reverb.getParameters(); }

    BrookwellProcessor filterStage;

private:
    void ensureLfo();
    void applyEngineParameters();
    void forgetEngineControls() noexcept;
    juce::Reverb::Parameters engineParametersFromControls() const;

    /** Size, damping, width and freeze as the audio thread last turned them into the engine's settings; NaN
        until it does. */
    static constexpr int numEngineControls = 4;
    float engineControlsSeen[numEngineControls];
    ReverbEngine reverb;
    juce::AudioBuffer<float> workBuffer;
    DelayRing preDelay;
    juce::int64 writePosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
