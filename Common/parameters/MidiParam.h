#pragma once

#include "core/AudioThreadSignal.h"
#include "parameters/MidiLearner.h"
#include "parameters/ParameterValueObject.h"
#include "parameters/ValueObjectRelease.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

/** While set (the start state), a parameter brackets its own changes with host gestures directly; while
    cleared (the master clears it for hosts that mishandle that), gestures reach the host from the message
    thread and each ends 100 ms after the last change. Read from any thread. */
extern std::atomic<bool> DawSupportsSyncAutomation;

/** The single parameter type of the system: a host-automatable parameter, a MIDI learner, and a view onto a
    shared ParameterValueObject. Parameters that share a value object are linked.

    Every write ends in updateValue(): normalised value -> real units through the active kind's max range,
    quantised, stored as normalised value, modulation offset added, snapped into the user's current range,
    stored as real value, then listeners and the host are told.

    Threads: updateValue() runs on its caller's thread (message thread, a host's thread restoring a state, the
    audio thread for MIDI triggers, the host's automation thread) and takes no lock. Mirrors kept in ValueTrees are
   written on the message thread only. */
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  private juce::Timer
{
public:
    MidiParam (juce::String name, juce::NormalisableRange<float> range);
    MidiParam (juce::String name, MidiParam& other);
    MidiParam (juce::String name, juce::ReferenceCountedObjectPtr<ParameterValueObject> value);
    ~MidiParam() override;

    using MidiLearner::getName;

    //==============================================================================
    // Linking

    /** Shares the other's value object (optionally taking its name); null gives a fresh, disabled value. */
    void linkToParam (MidiParam* other, bool takeName, bool copyRanges);
    void setParam (ParameterValueObject* value, bool copyRanges);
    ParameterValueObject* getParam() const noexcept { return valueObject.get(); }

    void resolveMasterParam();
    bool isPrimaryProcessorParameter() const;
    MidiParam* getMasterParameter() const { return masterParam.get(); }

    //==============================================================================
    // Ranges, skew, units, default, quantisation

    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    const juce::NormalisableRange<float>& getMaxRange() const { return getNormalisableRange(); }
    const juce::NormalisableRange<float>& getCurrentRange() const;

    void setMaxRange (float min, float max);
    void setRange (float min, float max);

    void setSkewFactor (double skew);
    void setSkewFactorFromMidPoint (double midPoint);
    float getSkewedValue (float normalised) const;
    float getUnskewedValue (float proportion) const;

    juce::String getUnits() const;
    void setUnits (juce::String units);

    /** A default in real units keeps its real value through later skew changes; a normalised one is a
        position. Either way getDefaultValue gives the normalised position hosts and resets use. */
    void setDefaultValue (float v, bool isNormalised);
    float getDefaultValue() const override;

    void setQProps (QuantizeType, juce::NormalisableRange<float> range, int key, bool keySelectable);
    void setBeatQuant (BeatQuantizations::Beat);
    void setPitchQuant (MusicalScales::Scale);
    void setQKey (int key);
    bool isQuantizing() const;
    float quantizeValue (float x) const;

    //==============================================================================
    // Values

    /** The one write path. x is the host-visible normalised value, time in seconds. */
    void updateValue (float x, bool notify, double time);

    /** Host write: dropped during a gesture of our own; stored without telling anyone. */
    void setValue (float newValue) override;
    float getValue() const override;
    /** A stored normalised value as the host sees it, mirrored for an inverted parameter; the same turns a
        host's value back into a stored one. */
    static float hostSideOf (float normalised, bool inverted) noexcept
    {
        return inverted ? 1.0f - normalised : normalised;
    }

    void setParamValue (float real);
    /** The value in real units; 0 without a value object. Inline: every processor reads several per block. */
    float getParamValue() const noexcept { return valueObject != nullptr ? valueObject->getValue() : 0.0f; }
    float getParamValueProp() const;

    void setModValue (float offset);
    float getModValue() const;
    float getVisualModValue() const;
    bool isAutomating() const;

    int getMidiValue() override;

    //==============================================================================
    // Enabled state and gestures

    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const;
    bool isGesturing() const;
    void startGesture();
    void endGesture();
    void setWithGesture (float normalised);

    //==============================================================================
    // Learner operations, forwarded to the master parameter when there is one

    bool isMappedToMidi() override;
    bool isKeyLearnEnabled() override;
    void enableKeyLearn (bool) override;
    juce::KeyPress getMappedKey() override;
    void setMappedKey (const juce::KeyPress&) override;
    juce::OwnedArray<MidiMessageParsed>& getMappedMessages() override;
    const juce::CriticalSection& getMapLock() override;
    void mapMidiCommand (MidiMessageParsed&) override;
    void clearMap() override;

    void onMidiMatched (float value, double time) override;

    /** Reacts to the mapped key (or learns it); returns whether the key was used. Any thread. */
    bool handleKeyPress (const juce::KeyPress& key, bool isKeyDown);

    juce::String getDisplayName() const { return MidiLearner::getName(); }

    //==============================================================================
    // Host queries

    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::String getCurrentValueAsText() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return false; }
    bool isOrientationInverted() const override { return isInverted(); }

    //==============================================================================
    // Scene and settings storage

    void saveScene (juce::ValueTree tree);
    void loadScene (juce::ValueTree tree);
    void saveSettings (juce::ValueTree tree);
    void loadSettings (juce::ValueTree tree);

    //==============================================================================
    // Listener callbacks

    void PVO_Changed (ParameterValueObject&) override;
    void valueChanged (juce::Value&) override;

    //==============================================================================
    /** Replaced only on the message (or loading) thread; an object let go waits in the release pool until no
        block that may still read it runs. */
    ValueObjectSlot valueObject;
    juce::StringArray valueNames;
    bool valueNamesAreNumbers = false;
    juce::Colour modColour{juce::Colours::white};
    bool inMasterProcessor = false;
    int saveClass = 0; // 0 scene, 1 scene and settings, 2 settings
    std::atomic<juce::uint32> lastChangeMs{0xffffffffu};
    bool offStateHighlight = false;
    juce::WeakReference<MidiParam> masterParam;
    int midiMode = 0; // 0 direct, 1 toggle, 2 held
    std::function<void()> onChange;
    juce::ValueTree paramState{"paramState"};

    enum MidiModes
    {
        directMode = 0,
        toggleMode = 1,
        heldMode = 2
    };

private:
    void timerCallback() override;
    void addRegistrations();
    void removeRegistrations();
    void applyTriggerTarget (float target, double time);
    void reapplyPosition (float position);
    void writeParamState();
    void relayGestureToHost();
    float realToHostValue (float real) const;

    /** Moves writes of the paramState mirror to the message thread, without allocating or locking on the
        writer (often the audio thread, under host automation). */
    AudioThreadSignal stateRelay{[this] { writeParamState(); }};
    bool hostGestureOpen = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};
