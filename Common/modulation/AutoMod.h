#pragma once

#include "core/SeqLock.h"
#include "effects/dsp/LockFreeQueue.h"
#include "modulation/ModLink.h"
#include "parameters/MidiParam.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

class MySharedData;
class ParameterValueObject;
namespace juce
{
class Component;
}

/** Base of every modulator, and the empty slot of the modulation strip (kind NONE).

    A modulator keeps no per-block results of its own: everything one evaluation reads and writes lives in
    an evaluation state (`AutoMod::ModState`) that the processor hands to `processAutomation` once per step of
    its modulation clock (a fixed number of samples, whatever the host's blocks).
    The kind of a modulator never changes after construction except through `setType` on an empty slot;
    the processor replaces the object to change a slot's kind.

    Threads: construction, scenes and link edits on the message or loading thread; `processAutomation`,
    `trigger` and `updateQueue` on the audio thread. The audio thread reads `links` only through
    `LinkReader`, a try-lock on `linkLock`, so an edit never reallocates the array under a reader. */
class AutoMod : public juce::ReferenceCountedObject, public juce::ChangeBroadcaster
{
public:
    /** Stored with the plug-in state as "modType": never renumber. */
    enum MOD_TYPE
    {
        NONE = 0,
        LFO = 1,
        ENV = 2,
        ADSR = 3,
        SEQ = 4,
        META = 5,
        CURVE = 6,
        MIDI = 7,
        AUDIO = 8
    };

    class ModState;
    using ModStatePtr = juce::ReferenceCountedObjectPtr<ModState>;
    using ModList = juce::ReferenceCountedArray<AutoMod, juce::CriticalSection>;
    using StateList = juce::Array<ModStatePtr, juce::CriticalSection>;
    /** The audio thread's own copies of a list: only one thread ever touches one, so they need no lock (a
        juce::CriticalSection is a mutex, which the audio thread would otherwise take on every access). */
    using SnapshotModList = juce::ReferenceCountedArray<AutoMod, juce::DummyCriticalSection>;
    using SnapshotStateList = juce::Array<ModStatePtr, juce::DummyCriticalSection>;

    AutoMod();
    ~AutoMod() override;

    virtual void trigger (bool gate);
    /** Makes `state` the displayed one, then calls `trigger(gate)`. Audio thread. */
    virtual void trigger (ModStatePtr state, bool gate);
    /** Evaluates one block into `state` (its `numSamples` and `level` are set by the processor). Audio thread. */
    virtual void processAutomation (ModStatePtr state);
    /** The base drops every link; kinds read their own keys after doing the same. */
    virtual void loadScene (juce::ValueTree tree);
    virtual void saveScene (juce::ValueTree tree);
    /** A new editor the caller owns, or null. The base gives the type chooser of an empty slot; it is defined
        with that panel, so that this layer never includes a panel. */
    virtual juce::Component* getEditor();

    /** Sends a change message only when the kind actually changes. */
    void setType (MOD_TYPE newType);
    MOD_TYPE getType() const noexcept { return type.load(); }
    juce::String getName() const;
    juce::Path getIcon() const;
    static juce::String getTypeName (int type);

    void addState (ModStatePtr state);
    void removeState (ModStatePtr state);
    int getNumActiveStates() const;
    ModStatePtr getActiveState (int index) const;

    /** Feeds the last value of the block to the display queue (never blocks). Audio thread. */
    void updateQueue (ModStatePtr state);
    /** The display history, oldest value first (70 values). Message thread. */
    juce::Array<float> getLatestData();

    /** What the displayed evaluation state last showed, published once per block by the audio thread so
        that an editor reads one consistent set of values per frame without a lock. */
    struct DisplayReading
    {
        float value = 0.0f;      // the block's last output value
        float inputLevel = 0.0f; // linear level of the audio that fed the block
        float mapped = 0.0f;     // a kind's own 0..1 reading of that input (the follower's window position)
        float position = 0.0f;   // how far along its cycle or curve the state is, 0..1
        float phaseTimeMs = 0.0f;
        int phase = 0; // the envelope stage (0 idle, 1 attack, 2 decay, 3 sustain, 4 release)
    };

    /** The last published reading. Any thread; never waits. */
    DisplayReading getReading() const noexcept { return reading.read(); }

    //==============================================================================
    // Links. Edits run on the message or loading thread and hold `linkLock`. Adding and removing an entry
    // raises and lowers its value's modulator-link count (`ParameterValueObject::modLinkCount`).
    void addLink (MidiParam* param, float scalar);
    void setLinkScalar (int index, float scalar);
    void removeLink (int index);
    void clearLinks();
    /** A copy of the links, taken under the lock. */
    juce::Array<ModLink> getLinks() const;
    int getNumLinks() const;

    /** Audio-thread view of the links: a try-lock held for the reader's scope. When an edit holds the lock,
        `isValid()` is false and the reader does without the links for this block. */
    class LinkReader
    {
    public:
        explicit LinkReader (const AutoMod& m)
            : mod (m)
            , lock (m.linkLock)
        {
        }
        bool isValid() const noexcept { return lock.isLocked(); }
        const juce::Array<ModLink>& links() const noexcept { return mod.links; }

    private:
        const AutoMod& mod;
        juce::SpinLock::ScopedTryLockType lock;
        JUCE_DECLARE_NON_COPYABLE (LinkReader)
    };

    //==============================================================================
    // Static operations on lists and their states (ModState.cpp).

    /** Makes `states` exactly as long as `mods`; each new state is registered with the modulator at its index. */
    static void syncStatesArray (StateList& states, ModList& mods);

    /** Adds, for every enabled modulating modulator and every live link with a non-zero scalar,
        scalar × the last value of the block to the parameter's block accumulator (and, for master
        parameters, the per-sample values into its modulation buffer). Audio thread.
        `touched`, when given, receives each linked parameter once, so that the caller can render them.
        Returns false when some modulator's links were being edited and had to be skipped. Made for the lists
        themselves and for the audio thread's snapshots of them. */
    template <typename Mods, typename States>
    static bool accumulateModValues (const Mods& mods, const States& states, const States& extraStates, int numSamples,
                                     bool resizeValues, bool writeBuffers, ParameterValueObject* onlyParam,
                                     juce::Array<juce::WeakReference<MidiParam>>* touched = nullptr);

    //==============================================================================
    /** Toggled by the message thread, read by the audio thread. */
    std::atomic<bool> enabled{true};
    juce::Colour colour;
    juce::ReferenceCountedObjectPtr<LockFreeQueue> displayQueue;
    juce::Array<float> history;
    int historyIndex = 0;
    juce::String userName;
    bool isBuiltIn = false;

    juce::Array<ModStatePtr> states;
    juce::CriticalSection stateLock;
    ModStatePtr currentState;

    juce::SharedResourcePointer<MySharedData> sharedData;
    MidiParam syncParam;
    MidiParam rangeParam;
    MidiParam loopModeParam;
    juce::WeakReference<MidiParam> ownerParam;

    /** Read on the audio thread through `LinkReader` only; change it through the link operations above. */
    juce::Array<ModLink> links;
    mutable juce::SpinLock linkLock;

protected:
    /** Lets a kind add its own values to the reading of the displayed state. Audio thread; no allocation. */
    virtual void fillReading (const ModState&, DisplayReading&) {}
    void publishReading (const ModState& state);

    /** Set by each kind's constructor; `setType` may empty a slot while the audio thread reads it. */
    std::atomic<MOD_TYPE> type{NONE};

private:
    static void releaseCount (MidiParam*);

    SeqLockValue<DisplayReading> reading;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};

//==============================================================================
/** Everything one evaluation of a modulator reads and writes, carried from block to block. */
class AutoMod::ModState : public juce::ReferenceCountedObject
{
public:
    /** Room for the longest block a modulator is ever evaluated over, so that the audio thread never grows
        `values` beyond it. */
    static constexpr int capacity = 12296;

    ModState()
    {
        input.ensureStorageAllocated (capacity);
        values.ensureStorageAllocated (capacity);
    }

    juce::int64 sampleCount = 0;
    bool feedsDisplay = true;
    float level = 0.0f;
    juce::Array<float> input;
    juce::Array<float> values;
    int numSamples = 0;
    float position = 0.0f;
    int stage = 0;
    bool playing = false;
    float releaseLevel = 0.0f;
    float phase = 0.0f;
    float heldLevel = 0.0f;
    float holdRemaining = 0.0f;
    /** How far (seconds) the first sample of the block being evaluated lies after the position the shared
        transport holds: a driver evaluates its modulators at steps of its own clock, not at the host's
        blocks, whose start is what the transport gives. */
    double transportOffsetSeconds = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModState)
};
