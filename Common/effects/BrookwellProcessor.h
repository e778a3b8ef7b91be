#pragma once

#include "audio/SimpleLimiter.h"
#include "core/AudioThreadSignal.h"
#include "effects/FFTProcessor.h"
#include "effects/dsp/filters/CreativeFilter.h"
#include "processor/InternalPlugin.h"
#include "processor/MasterPluginScope.h"

#include <atomic>

class FilterGraph;

/**
    The filter effect: its input runs through one `CreativeFilter` with a choice of the nineteen topologies
    and the filter types. The four filter parameters ("Freq", "Res", "Drive", "Slope") take their display
    names, ranges, skews, units and defaults from the current topology's descriptions, so the knobs relabel
    themselves when the topology or the type changes; their host names never change. A built-in LFO
    modulator sits in slot 0 of the modulator list, its controls exposed as parameters 7 to 10.

    The same class is the filter stage other effects embed (the bit crusher, the reverb, the delay taps, the
    glitch effect): they rely on the parameter order below, `setFilterType` and the filter's descriptions.

    Threads: topology and type changes, the response curve and `handleAsyncUpdate` on the message thread
    (`loadScene` on the load-save thread); the audio thread only sets the filter's targets and modulation
    buffers and runs the filter, the limiter and the analyser, which feeds the spectrum view's pipe.
*/
class BrookwellProcessor : public InternalPlugin
{
public:
    /** Indices in the parameter list; the embedding effects rely on this order. */
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        resIndex,
        driveIndex,
        slopeIndex,
        modeIndex,
        lfoFreqIndex,
        lfoAmpIndex,
        lfoWarpIndex,
        lfoPhaseIndex
    };

    /** The response curve holds at most this many points. */
    static constexpr int maxResponsePoints = 500;

    BrookwellProcessor();
    ~BrookwellProcessor() override;

    const juce::String getName() const override { return "Brookwell"; }
    void releaseResources() override {}
    void reset() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool processSettledBlock_internal (juce::AudioBuffer<float>& buffer) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    juce::Component* createNativeUI() override;
    juce::AudioProcessorEditor* createEditor() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;

    //==============================================================================
    // Message thread (the load-save thread while a scene loads).

    /** Switches to another topology (crossfaded at the next block); nothing when it is the reported one. */
    void setTopology (FilterTopologyType type);
    /** Changes the filter type; nothing when it is the current one. */
    void setFilterType (FilterType type);
    /** Applies the current topology's descriptions to the four filter parameters. */
    void refreshFilterParams();
    /** Applies the descriptions of a topology about to be installed. */
    void refreshFilterParams (FilterTopologyType type);
    void setFilterOrder (float order);
    void setCreativeFilterDrive (float drive);
    void setLFOEnabled (bool shouldBeEnabled);
    AutoMod* getLFOAutomator();

    /** Recomputes the response (attenuation in dB, capped at 24) at n points along the mel axis; n below 4
        does nothing and n above 500 is capped. */
    void refreshResponseCurve (int numPoints);
    const juce::Array<double>& getResponseValues() const noexcept { return responseValues; }
    /** The response as a path through (k, value k); rebuilt after each recomputation. */
    juce::Path& getFreqResponse();
    /** A new response graph on this filter stage, for the panels of effects that hold one; the caller owns it. */
    FilterGraph* createFilterGraph();

    MidiParam& getFilterParam (ParamIndex index) const { return *params.getUnchecked (index); }
    const SimpleLimiter& getStageLimiter() const noexcept { return stageLimiter; }

    CreativeFilter filter;
    FFTProcessor analyser;

private:
    void applyDescriptions (const FilterTopology::ParamMeta (&metas)[FilterTopology::numParams]);
    void pushParamsToFilter();
    /** Audio thread: the analyser's road over the main channels of a processed block. */
    void feedAnalyser (juce::AudioBuffer<float>& buffer, int mainChannels);
    void installTopology (FilterTopologyType type);
    void installFilterType (FilterType type);
    /** Gives the filter and its drawn response the parameters' values, telling no listener. */
    void takeUpParamValues();

    MasterPluginScope masterScope{this};
    SimpleLimiter stageLimiter;
    float lastFreq = -1.0f, lastRes = -1.0f, lastSlope = -1.0f;
    /** Stands for the flag of a knob that takes no audio-rate values. */
    static inline const std::atomic<bool> neverWritten{false};
    /** The audio-rate flags of the four knobs' value objects as the last block found them (see
        processSettledBlock_internal), or neverWritten for a knob that takes no audio-rate values. */
    const std::atomic<bool>* audioRateFlags[4]{&neverWritten, &neverWritten, &neverWritten, &neverWritten};
    /** The four knobs' value objects the flags were taken from; compared, never read through. */
    const ParameterValueObject* knobObjects[4]{};
    std::atomic<double> responseSampleRate{44100.0};
    juce::Array<double> responseValues;
    int lastResponseCount = 0;
    juce::Path responsePath;
    juce::MidiBuffer analyserMidi;

    /** A parameter change notified on the audio thread (host automation, MIDI learn) reaches the message
        thread's update through this flag rather than a posted message. Last, so it goes first. */
    AudioThreadSignal updateSignal{[this] { handleAsyncUpdate(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrookwellProcessor)
};
