#pragma once

#include "parameters/MidiMessageParsed.h"
#include "parameters/ParameterValueObject.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** The glow a learner lends to a component while it is learning: a blurred halo in the learn colour. */
class MidiGlowEffect : public juce::GlowEffect
{
public:
    void setGlow (float newRadius, juce::Colour newColour);
    float getRadius() const noexcept { return radius; }
    juce::Colour getColour() const noexcept { return colour; }

    void applyEffect (juce::Image&, juce::Graphics&, float scaleFactor, float alpha) override;

private:
    float radius = 2.0f;
    juce::Colour colour{juce::Colours::transparentBlack};
};

/** Learned triggers of a parameter: any number of MIDI messages and one keyboard shortcut.

    Learning is armed from the message thread and completed by the next suitable MIDI event. When that event
    arrives on the audio thread it is parked in a preallocated slot that the audio thread already matches
    against, and handed to the message thread, which appends it to the mapped messages and writes the
    "midiMap" entry; so the audio thread never allocates and never touches the settings tree. The mapped
    messages are guarded by a lock that the audio thread only ever try-locks: when the message thread is
    editing the map, that block's MIDI is not matched.

    The triggers live in a settings tree under a child named like the learner's id:
    "mappedKey" (key description) and "midiMap" with one "mapEntry" per trigger, newest first. */
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    MidiLearner();
    virtual ~MidiLearner();

    //==============================================================================
    // Naming

    /** Sets the display name (even when empty). A non-empty name also becomes the host name when there is none
        yet or replaceHostName is set, and the id while the id is still "none". */
    void setName (juce::String newName, bool replaceHostName);
    const juce::String& getName() const noexcept { return name; }
    const juce::String& getHostName() const noexcept { return hostName; }

    /** Sets the id from s, keeping only a-z, A-Z, 0-9 and "_"; nothing happens when nothing is left. */
    void setId (juce::String s);
    const juce::Identifier& getId() const noexcept { return id; }

    /** Keeps only the characters an id may hold. */
    static juce::String filterId (const juce::String& s);

    /** Any thread: a settings load or a panel sets it while the audio thread and a host save read it. */
    void setInverted (bool shouldBeInverted) noexcept
    {
        inverted.store (shouldBeInverted, std::memory_order_relaxed);
        ParameterValueObject::noteValueWrite();
    }
    bool isInverted() const noexcept { return inverted.load (std::memory_order_relaxed); }

    //==============================================================================
    // Learn state

    bool isMidiLearnEnabled() const noexcept { return midiLearnArmed.load(); }
    void mapNextMidi();

    virtual bool isMappedToMidi();
    virtual bool isKeyLearnEnabled();
    virtual void enableKeyLearn (bool);
    virtual juce::KeyPress getMappedKey();
    virtual void setMappedKey (const juce::KeyPress&);

    /** The mapped messages. Hold getMapLock() while reading them off the audio thread. */
    virtual juce::OwnedArray<MidiMessageParsed>& getMappedMessages();
    /** The lock guarding the array getMappedMessages() returns (the owner's, where that is forwarded). */
    virtual const juce::CriticalSection& getMapLock() { return mapLock; }
    const juce::StringArray& getDeviceNames() const noexcept { return deviceNames; }

    /** Maps a copy of p: appended to the messages, written as the first "mapEntry". Message thread. */
    virtual void mapMidiCommand (MidiMessageParsed& p);

    /** Called with the trigger's value (0..1) and the event's time when incoming MIDI matches. */
    virtual void onMidiMatched (float, double) {}
    virtual int getMidiValue() { return 0; }

    /** Removes every trigger and the key, and disarms learning. Message thread. */
    virtual void clearMap();

    void setAsFineMessage (const juce::MidiMessage& m, bool fine);
    bool isEncoder (const juce::MidiMessage& m);
    bool isMappedTo (const juce::MidiMessage& m, juce::String device, bool fullCompare, bool includeFine);
    bool isCurrentlyHeld();
    static float getNormalizedValue (const juce::MidiMessage& m);

    //==============================================================================
    // MIDI processing (audio thread)

    /** Learns or matches the block's notes and controllers; true when a trigger matched. currentValue is the
        parameter's normalised value, the base of the fine-controller rule. */
    bool processMidi (juce::MidiBuffer& in, juce::MidiBuffer& out, juce::String device, float currentValue);

    /** The single-message variant: learns any note on, controller or pitch wheel; coarse matching only. */
    bool processMidiMessage (juce::MidiMessage& m, juce::String device);

    /** Echoes a value change to every mapped trigger into the feedback buffer. */
    void broadcastMidiFromChange (float v);
    juce::MidiBuffer& getFeedbackBuffer() noexcept { return feedbackBuffer; }

    //==============================================================================
    // Storage

    /** Takes the given settings tree as the home of the map and loads the triggers stored under the id.
        Entries that are malformed or out of range, and duplicates, are skipped; the rest still load. */
    void loadMap (juce::ValueTree settingsTree);
    juce::ValueTree getSettings() const { return settings; }

    //==============================================================================
    // Menus and messages (message thread)

    enum MenuIds
    {
        addMidiTriggerId = 221,
        clearTriggersId = 222,
        addKeyTriggerId = 223,
        keyItemId = 9999,
        /** Information items, one per mapped message: far above every id that the learner's and the knob's
            menus act on, however many messages are mapped. */
        firstMappedMessageId = 70000
    };

    bool displayMenuIfAppropriate (juce::Component* target);
    juce::PopupMenu getMidiLearnMenu();
    void midiMenuCallback (int result);
    MidiGlowEffect* getGlowEffect();

protected:
    float lastValue = -1.0f;

private:
    juce::ValueTree getEntry();
    juce::ValueTree getMidiMapTree();
    static juce::ValueTree makeMapEntry (const MidiMessageParsed& p);
    static bool parseMapEntry (const juce::ValueTree& entry, MidiMessageParsed& result);

    bool passesFilter (const MidiMessageParsed& p, const juce::String& device, bool includeFine) const;
    MidiMessageParsed* findMatch (const juce::MidiMessage& m, const juce::String& device, bool fullCompare,
                                  bool includeFine);
    void learn (const MidiMessageParsed& p, bool describeDevice);
    void commitPendingLearn();
    void updateHasTriggers();

    struct LearnRelay : public juce::AsyncUpdater
    {
        explicit LearnRelay (MidiLearner& o)
            : owner (o)
        {
        }
        ~LearnRelay() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { owner.commitPendingLearn(); }
        MidiLearner& owner;
    };

    std::atomic<bool> midiLearnArmed{false}, keyLearnEnabled{false};
    juce::KeyPress mappedKey;
    MidiGlowEffect glowEffect;
    juce::MidiBuffer feedbackBuffer;
    juce::OwnedArray<MidiMessageParsed> mappedMessages;
    juce::StringArray deviceNames;
    juce::Identifier id{"none"};
    juce::ValueTree settings{"settings"};
    juce::String name, hostName;
    std::atomic<bool> inverted{false};

    juce::CriticalSection mapLock;
    std::atomic<bool> hasMidiTriggers{false};
    MidiMessageParsed pendingLearn;
    bool hasPendingLearn = false, pendingDescribesDevice = false;
    LearnRelay learnRelay{*this};

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearner)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearner)
};
