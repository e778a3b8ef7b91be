/*
 * Binds MIDI messages and a key press to a control, matches incoming MIDI against them and keeps
 * them in a settings tree. mappedMessages is the live list and the tree its stored form: loadMap()
 * fills the first from the second, and mapMidiCommand() and clearMap() change both. mapLock guards
 * the live list; matching in processMidi() and processMidiMessage() only tries the lock and gives
 * up when it is taken. A message learned in a block or off the message thread waits in
 * pendingLearn, where it already matches, until commitPendingLearn() maps it.
 */
#include "parameters/MidiLearner.h"

#include "parameters/ParamNotices.h"

#include <cmath>

namespace
{
// These names are keys in the stored settings: after renaming one, maps already saved would no
// longer be found.
const juce::Identifier midiMapId ("midiMap");
const juce::Identifier mapEntryId ("mapEntry");
const juce::Identifier mappedKeyId ("mappedKey");

bool isLearnableInBlock (const juce::MidiMessage& m)
{
    // With true, a note-on of velocity 0 counts as well. Program changes and pitch wheel moves
    // fail this test, so processMidi() neither learns nor matches them.
    return m.isNoteOn (true) || m.isNoteOff (true) || m.isController();
}
} // namespace

MidiLearner::MidiLearner()
{
    // Room for the echo of a few triggers, so broadcasting a change does not allocate.
    feedbackBuffer.ensureSize (256);
}

MidiLearner::~MidiLearner() { masterReference.clear(); }

//==============================================================================
juce::String MidiLearner::filterId (const juce::String& s)
{
    // "Low Cut (Hz)" becomes "LowCutHz". The result can be empty, which both callers check before
    // using it as an id.
    return s.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

void MidiLearner::setName (juce::String newName, bool replaceHostName)
{
    name = newName;

    if (newName.isEmpty())
        return;

    if (hostName.isEmpty() || replaceHostName)
        hostName = newName;

    // Only the placeholder id is replaced. The id picks the child that getEntry() works on, so a
    // new id with each rename would cut the control off from its stored map.
    if (id == juce::Identifier ("none"))
        if (const auto filtered = filterId (newName); filtered.isNotEmpty())
            id = filtered;

    sendChangeMessage();
}

void MidiLearner::setId (juce::String s)
{
    const auto filtered = filterId (s);

    if (filtered.isEmpty())
        return;

    id = filtered;

    if (name.isEmpty())
        setName (s, false);
}

//==============================================================================
void MidiLearner::mapNextMidi()
{
    midiLearnArmed = true;
    ParamNotices::show (" Waiting for Midi ");
    sendChangeMessage();
}

bool MidiLearner::isMappedToMidi() { return hasMidiTriggers.load() || mappedKey.getKeyCode() != 0; }

bool MidiLearner::isKeyLearnEnabled() { return keyLearnEnabled.load(); }

void MidiLearner::enableKeyLearn (bool shouldLearn)
{
    keyLearnEnabled = shouldLearn;
    sendChangeMessage();
}

juce::KeyPress MidiLearner::getMappedKey() { return mappedKey; }

void MidiLearner::setMappedKey (const juce::KeyPress& k)
{
    mappedKey = k;
    keyLearnEnabled = false;
    // Stored as text, which loadMap() turns back into a key press.
    getEntry().setProperty (mappedKeyId, k.getTextDescription(), nullptr);
    sendChangeMessage();
}

juce::OwnedArray<MidiMessageParsed>& MidiLearner::getMappedMessages() { return mappedMessages; }

// This summary lets the MIDI paths return without taking the lock. A pending learn counts too, or
// it could not match before it is committed.
void MidiLearner::updateHasTriggers() { hasMidiTriggers = !mappedMessages.isEmpty() || hasPendingLearn; }

juce::ValueTree MidiLearner::getEntry() { return settings.getOrCreateChildWithName (id, nullptr); }

juce::ValueTree MidiLearner::getMidiMapTree() { return getEntry().getOrCreateChildWithName (midiMapId, nullptr); }

juce::ValueTree MidiLearner::makeMapEntry (const MidiMessageParsed& p)
{
    const auto& m = p.message;
    // The first data byte, such as the note, controller or program number; a message of fewer than
    // two bytes has none and gets 0.
    const auto number = m.getRawDataSize() >= 2 ? (int) m.getRawData()[1] : 0;

    juce::ValueTree entry (mapEntryId);
    entry.setProperty ("device", p.deviceName, nullptr);
    entry.setProperty ("type", p.getType(), nullptr);
    entry.setProperty ("channel", m.getChannel(), nullptr);
    entry.setProperty ("number", number, nullptr);
    entry.setProperty ("midiValueNormalized", (double) p.value, nullptr);
    entry.setProperty ("deviceMode", p.deviceMode, nullptr);
    entry.setProperty ("fine", p.fine, nullptr);

    if (m.isController())
    {
        entry.setProperty ("controllerNumber", m.getControllerNumber(), nullptr);
        entry.setProperty ("controllerValue", m.getControllerValue(), nullptr);
    }

    return entry;
}

void MidiLearner::mapMidiCommand (MidiMessageParsed& p)
{
    {
        const juce::ScopedLock sl (mapLock);
        mappedMessages.add (new MidiMessageParsed (p));
        midiLearnArmed = false;
        deviceNames.addIfNotAlreadyThere (p.deviceName);
        updateHasTriggers();
    }

    // A new entry goes to the front of the tree but to the end of the live list, so after a reload
    // into an empty list the newest trigger is the first that findMatch() tries.
    getMidiMapTree().addChild (makeMapEntry (p), 0, nullptr);
    sendChangeMessage();
}

void MidiLearner::clearMap()
{
    {
        const juce::ScopedLock sl (mapLock);
        mappedMessages.clear();
        deviceNames.clear();
        // Makes a commitPendingLearn() that is still to come return at once; otherwise it would
        // map a trigger after the map was cleared.
        hasPendingLearn = false;
        updateHasTriggers();
    }

    getMidiMapTree().removeAllChildren (nullptr);
    midiLearnArmed = false;
    keyLearnEnabled = false;
    mappedKey = juce::KeyPress();
    getEntry().removeProperty (mappedKeyId, nullptr);
}

void MidiLearner::setAsFineMessage (const juce::MidiMessage& m, bool fine)
{
    const juce::ScopedLock sl (mapLock);
    auto midiMap = getMidiMapTree();

    // The flag goes into a stored entry as well as the live trigger, since parseMapEntry() reads
    // it back from there.
    auto markFirstEntry = [&midiMap, fine] (const juce::Identifier& key, int number)
    {
        for (auto entry : midiMap)
        {
            if (entry.hasProperty (key) && (int) entry[key] == number)
            {
                entry.setProperty ("fine", fine, nullptr);
                return;
            }
        }
    };

    auto isNote = [] (const juce::MidiMessage& x) { return x.isNoteOn (true) || x.isNoteOff (true); };

    for (auto* p : mappedMessages)
    {
        if (p->message.isController() && m.isController()
            && p->message.getControllerNumber() == m.getControllerNumber())
        {
            p->fine = fine;
            markFirstEntry ("controllerNumber", m.getControllerNumber());
        }
        else if (isNote (p->message) && isNote (m) && p->message.getNoteNumber() == m.getNoteNumber())
        {
            p->fine = fine;
            markFirstEntry ("number", m.getNoteNumber());
        }
    }
}

//==============================================================================
float MidiLearner::getNormalizedValue (const juce::MidiMessage& m)
{
    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;
    // With false, a note-on of velocity 0 does not count here and falls through to the 0 at the
    // end, as a note-off does.
    if (m.isNoteOn (false))
        return m.getFloatVelocity();
    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();
    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / 16129.0f;
    return 0.0f;
}

bool MidiLearner::passesFilter (const MidiMessageParsed& p, const juce::String& device, bool includeFine) const
{
    // Fine triggers stay hidden unless asked for, so processMidi() can tell coarse from fine by
    // searching twice.
    if (p.fine && !includeFine)
        return false;

    return device.isEmpty() || device == p.deviceName;
}

MidiMessageParsed* MidiLearner::findMatch (const juce::MidiMessage& m, const juce::String& device, bool fullCompare,
                                           bool includeFine)
{
    // Call with mapLock held and use the returned pointer only while holding it: it points into
    // the list or at pendingLearn, which other threads can change. The first match wins.
    for (auto* p : mappedMessages)
        if (passesFilter (*p, device, includeFine) && p->isEqualTo (m, fullCompare))
            return p;

    // A trigger learned on the audio thread matches from the next event on, before the message thread
    // has moved it into the mapped messages.
    if (hasPendingLearn && passesFilter (pendingLearn, device, includeFine) && pendingLearn.isEqualTo (m, fullCompare))
        return &pendingLearn;

    return nullptr;
}

bool MidiLearner::isEncoder (const juce::MidiMessage& m)
{
    const juce::ScopedLock sl (mapLock);

    for (auto* p : mappedMessages)
        if (p->isEqualTo (m, false))
            return p->encoder;

    return false;
}

bool MidiLearner::isMappedTo (const juce::MidiMessage& m, juce::String device, bool fullCompare, bool includeFine)
{
    const juce::ScopedLock sl (mapLock);

    if (auto* p = findMatch (m, device, fullCompare, includeFine))
    {
        // More than a query: the value is stored in the trigger, where isCurrentlyHeld() reads it.
        p->normalisedValue = getNormalizedValue (m);
        return true;
    }

    return false;
}

bool MidiLearner::isCurrentlyHeld()
{
    const juce::ScopedLock sl (mapLock); // re-entrant: onMidiMatched may ask while processMidi holds it

    // Held means that the last stored value is exactly 1, as from controller value 127 or a note
    // at velocity 127; controller value 100 gives about 0.787 and does not count.
    for (auto* p : mappedMessages)
        if (p->normalisedValue == 1.0f)
            return true;

    return hasPendingLearn && pendingLearn.normalisedValue == 1.0f;
}

//==============================================================================
void MidiLearner::learn (const MidiMessageParsed& p, bool describeDevice)
{
    // Both callers hold mapLock. This may run on the audio thread, so it fills only the pending
    // slot and leaves the list, the tree and the notice to commitPendingLearn().
    midiLearnArmed = false;
    pendingLearn = p;
    pendingDescribesDevice = describeDevice;
    hasPendingLearn = true;
    // Gets the next block past the early return in processMidi() while the list may still be
    // empty.
    hasMidiTriggers = true;
    learnRelay.triggerAsyncUpdate();
}

void MidiLearner::commitPendingLearn()
{
    MidiMessageParsed learned;

    {
        const juce::ScopedLock sl (mapLock);

        if (!hasPendingLearn)
            return;

        learned = pendingLearn;
        // Takes mapLock again on the same thread. The lock is held from before the trigger enters
        // the list until the pending flag is cleared, so the MIDI paths do not see a moment when
        // it is in neither place.
        mapMidiCommand (learned); // may forward to another learner; ours is then no longer pending
        hasPendingLearn = false;
        // Counts again without the pending one: if the mapping went to another learner and the
        // list here is empty, no MIDI trigger is left.
        updateHasTriggers();
    }

    const auto device = pendingDescribesDevice ? learned.deviceName : juce::String();
    ParamNotices::show ("Mapped " + device + learned.message.getDescription());
}

bool MidiLearner::processMidi (juce::MidiBuffer& in, juce::MidiBuffer&, juce::String device, float currentValue)
{
    // Stored before any return: it is the base a fine controller refines when no coarse one comes
    // before it in the block.
    lastValue = currentValue;

    if ((!midiLearnArmed.load() && !hasMidiTriggers.load()) || in.isEmpty())
        return false;

    // Never wait for the message thread: while it edits the map, this block is not matched.
    const juce::ScopedTryLock tl (mapLock);
    if (!tl.isLocked())
        return false;

    auto matched = false;

    for (const auto metadata : in)
    {
        auto message = metadata.getMessage();
        message.setTimeStamp ((double) metadata.samplePosition);

        if (!isLearnableInBlock (message))
            continue;

        if (midiLearnArmed.load())
        {
            // The learned message itself does not move the control. Later events in this block are
            // matched as usual, against the new trigger too.
            learn (MidiMessageParsed (message, device), true);
            continue;
        }

        const auto v = getNormalizedValue (message);

        if (auto* coarse = findMatch (message, device, false, false))
        {
            coarse->normalisedValue = v;
            // A fine message later in this block then refines the new value, not the caller's.
            lastValue = v;
            onMidiMatched (v, message.getTimeStamp());
            matched = true;
        }
        else if (auto* fine = findMatch (message, device, false, true))
        {
            // The fine controller refines the coarse step the value sits on into a 14-bit control.
            constexpr auto coarseStep = 1.0f / 127.0f;
            // No coarse trigger matched, so this one is fine. With lastValue 0.5 the step is
            // 63/127, about 0.4961; a fine value of 64 adds 64/127/127, about 0.0040, which gives
            // about 0.5000. lastValue stays, so the next fine message in the block starts from the
            // same step.
            fine->normalisedValue = v;
            onMidiMatched ((lastValue - std::fmod (lastValue, coarseStep)) + v / 127.0f, message.getTimeStamp());
            matched = true;
        }
    }

    return matched;
}

bool MidiLearner::processMidiMessage (juce::MidiMessage& m, juce::String device)
{
    if (midiLearnArmed.load())
    {
        midiLearnArmed = false;

        if (m.isNoteOn (false) || m.isController() || m.isPitchWheel())
        {
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();

            // On the message thread the list and tree can be changed straight away; elsewhere the
            // message goes through the pending slot.
            if (mm != nullptr && mm->isThisTheMessageThread())
            {
                MidiMessageParsed parsed (m, device);
                mapMidiCommand (parsed);
                ParamNotices::show ("Mapped " + m.getDescription());
            }
            else
            {
                const juce::ScopedTryLock tl (mapLock);
                if (tl.isLocked())
                    learn (MidiMessageParsed (m, device), false);
            }
        }
        else
        {
            ParamNotices::show ("Mapped " + m.getDescription());
        }

        return false;
    }

    if (!hasMidiTriggers.load())
        return false;

    const juce::ScopedTryLock tl (mapLock);
    if (!tl.isLocked())
        return false;

    // Only coarse triggers are looked for: this method is given no current value that a fine one
    // could refine.
    if (auto* p = findMatch (m, device, false, false))
    {
        const auto v = getNormalizedValue (m);
        p->normalisedValue = v;
        onMidiMatched (v, m.getTimeStamp());
        return true;
    }

    return false;
}

void MidiLearner::broadcastMidiFromChange (float v)
{
    const juce::ScopedTryLock tl (mapLock);
    if (!tl.isLocked())
        return;

    // Echoes the value in the form of the mapped message: a note's stored message takes it as
    // velocity, while a controller gets a new message, in which 0.5 becomes 63.
    for (auto* p : mappedMessages)
    {
        p->value = v;
        p->message.setVelocity (v);

        if (p->message.isNoteOn (true) || p->message.isNoteOff (true))
            feedbackBuffer.addEvent (p->message, 1);
        else if (p->message.isController())
            feedbackBuffer.addEvent (juce::MidiMessage::controllerEvent (
                                         p->message.getChannel(), p->message.getControllerNumber(), (int) (v * 127.0f)),
                                     1);
        else
            feedbackBuffer.addEvent (juce::MidiMessage(), 1);
    }
}

//==============================================================================
bool MidiLearner::parseMapEntry (const juce::ValueTree& entry, MidiMessageParsed& result)
{
    if (!entry.hasType (mapEntryId))
        return false;

    const auto type = entry["type"].toString();
    const auto channel = (int) entry["channel"];
    const auto number = (int) entry["number"];
    const auto controllerValue = (int) entry.getProperty ("controllerValue", 0);
    const auto value = (float) (double) entry["midiValueNormalized"];

    // The range checks below apply to these four types; an entry of another type gets a default
    // message and is still accepted.
    const auto knownType = type == "NoteOn" || type == "Control" || type == "Program" || type == "PitchWheel";

    // Stored data is outside input: a channel, number or value MIDI cannot carry would build a message
    // other than the one learned, so such an entry is skipped.
    if (knownType
        && (channel < 1 || channel > 16 || number < 0 || number > 127 || controllerValue < 0 || controllerValue > 127
            || !std::isfinite (value)))
        return false;

    result.deviceName = entry["device"].toString();
    result.deviceMode = (int) entry.getProperty ("deviceMode", 0);
    result.value = value;

    if (type == "NoteOn")
        result.message = juce::MidiMessage::noteOn (channel, number, juce::jlimit (0.0f, 1.0f, value));
    else if (type == "Control")
        result.message = juce::MidiMessage::controllerEvent (channel, number, controllerValue);
    else if (type == "Program")
        result.message = juce::MidiMessage::programChange (channel, number);
    else if (type == "PitchWheel")
        result.message = juce::MidiMessage::pitchWheel (channel, number); // first data byte = number
    else
        result.message = juce::MidiMessage();

    result.fine = (bool) entry.getProperty ("fine", false);
    return true;
}

void MidiLearner::loadMap (juce::ValueTree settingsTree)
{
    // The id becomes the type name of a child in the tree, so it has to be valid before getEntry()
    // uses it.
    if (!settingsTree.isValid() || id.isNull() || !juce::Identifier::isValidIdentifier (id.toString()))
        return;

    // A ValueTree refers to shared data, so later edits through getEntry() land in the caller's
    // tree.
    settings = settingsTree;
    auto entry = getEntry();

    if (const auto key = entry[mappedKeyId].toString(); key.isNotEmpty())
        mappedKey = juce::KeyPress::createFromDescription (key);

    const auto midiMap = entry.getOrCreateChildWithName (midiMapId, nullptr);

    // Held over the whole loop, so the MIDI paths see the list before or after the load, not half
    // of it. Triggers already in the list stay, and the stored ones are added behind them.
    const juce::ScopedLock sl (mapLock);

    for (const auto& child : midiMap)
    {
        auto parsed = std::make_unique<MidiMessageParsed>();

        if (!parseMapEntry (child, *parsed))
            continue;

        // A duplicate adds nothing; skipping it keeps the entries after it.
        const auto isDuplicate = std::any_of (mappedMessages.begin(), mappedMessages.end(),
                                              [&parsed] (auto* existing) { return existing->isEqualTo (*parsed); });
        if (isDuplicate)
            continue;

        deviceNames.addIfNotAlreadyThere (parsed->deviceName);
        // The list takes ownership; an entry skipped above is freed by its unique_ptr.
        mappedMessages.add (parsed.release());
    }

    updateHasTriggers();
}
