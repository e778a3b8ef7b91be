#pragma once

#include "modulation/AutoMod.h"
#include "modulation/dsp/AdsrLaw.h"

#include <atomic>
#include <cstdint>

/** The ADSR envelope modulator. In a modulator list it gates itself from the state's input level (attack
    above `triggerLevel`, release below it) and writes one envelope value per sample. Effects also embed it
    as a plain gain envelope that they start, stop and read themselves on its private state.

    Stage times and the sustain level are derived from the parameters (`syncParams`) on the audio thread
    each block and on the message thread when a parameter changes; they are atomics for that reason. */
class ADSRMod : public AutoMod, public juce::ChangeListener
{
public:
    using EnvPhase = cantrel::mod::AdsrLaw::Stage;

    ADSRMod();
    ~ADSRMod() override;

    /** The rate the plain gain envelope advances at; rates below 1 are ignored. In a modulator list the
        envelope runs at the processors' internal rate, whatever was set here. */
    void setSampleRate (int rate);

    float syncParams();
    void refreshAllParams() { syncParams(); }

    float getEnvelopeAtTime (EnvPhase stage, float ms);
    float getEnvelopeAtTime (ModStatePtr state);
    float calculatePhaseTimeFromEnv (ModStatePtr state);

    void startPlaying (bool retrigger, ModStatePtr state = nullptr);
    void stopPlaying (bool withRelease);
    float getValueAfter (int numSamples);
    void applyToBlock (juce::AudioBuffer<float>& buffer);

    void trigger (bool retrigger) override;
    void trigger (ModStatePtr state, bool retrigger) override;
    void processAutomation (ModStatePtr state) override;

    void reset();
    bool isPlaying() const;
    bool isInRelease() const;
    float getCurrentEnvelopValue() const;

    void setAttack (float ms);
    void setDecay (float ms);
    void setRelease (float ms);
    void setSustain (float level);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::Component* getEditor() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** The derived shape the stage law reads. */
    cantrel::mod::AdsrLaw::Shape getShape() const;

    juce::SharedResourcePointer<MySharedData> adsrSharedData;
    std::atomic<float> attackTime{10.0f};
    std::atomic<float> decayTime{10.0f};
    std::atomic<float> releaseTime{500.0f};
    std::atomic<float> lastInputLevel{0.0f};
    std::atomic<float> triggerLevel{0.5f};
    bool gainEnabled = true;
    std::atomic<float> sustainLevel{0.5f};
    std::atomic<float> sampleRate{44100.0f};
    std::atomic<bool> hasDecay{true};

    MidiParam attack{"Attack", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam decay{"Decay", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam sustain{"Sustain", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam release{"Release", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam attackSlope{"Attack Slope", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam decaySlope{"Decay Slope", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam releaseSlope{"Release Slope", juce::NormalisableRange<float> (0.0f, 1.0f)};

private:
    // Keeps the private state alive when the display moves to a list state, so that move never frees it on
    // the audio thread.
    ModStatePtr privateState;

    /** What a parameter's units text means to the envelope: a time in ms or measures, a sustain in dB or %. */
    enum UnitsKind : std::uint32_t
    {
        otherUnits = 0,
        milliseconds,
        measures,
        decibels,
        percent
    };

    /** The kind of a parameter's units, worked out from the text again only when the text changes (its value
        object's units serial moves), so that a block compares no strings. The serial seen and the kind share
        one atomic word: every thread that syncs may write it. */
    struct UnitsSeen
    {
        std::atomic<std::uint64_t> word{0};
    };

    static UnitsKind unitsKindOf (const MidiParam& param, UnitsSeen& seen);

    UnitsSeen attackUnits, decayUnits, releaseUnits, sustainUnits;

    float deriveTime (MidiParam& param, UnitsSeen& seen, float previous);
    void registerAsListener();
    juce::Array<MidiParam*> envelopeParams();

    JUCE_DECLARE_WEAK_REFERENCEABLE (ADSRMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRMod)
};
