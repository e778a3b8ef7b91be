/*
 * Exercises MIDI and key learning: naming, learning, matching, saving, the menu, the feedback echo
 * and the glow. The learning tests arm the learner with mapNextMidi, feed it a block through
 * processMidi, then pump the message loop so that the new trigger reaches the mapped list and the
 * settings tree. Matching works from the next block on, but the list and the tree can only be
 * checked after pumping. Tests that need a fixed map skip learning and give loadMap a tree built
 * by the helpers. Matches are observed through an override of onMidiMatched.
 */
#include <gtest/gtest.h>

#include "parameters/MidiLearner.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using juce::MidiMessage;

namespace
{
// Keeps every match in arrival order so tests can check value, time and count. The callback runs
// on whichever thread processes the MIDI and the vector has no lock, so a test with an audio
// thread must join it before reading matches.
struct RecordingLearner : MidiLearner
{
    void onMidiMatched (float value, double time) override { matches.push_back ({value, time}); }

    struct Match
    {
        float value;
        double time;
    };

    std::vector<Match> matches;
};

// Gives the messages sample positions 0, 1, 2 and so on, so they are processed in the order listed
// and each has its own time.
juce::MidiBuffer blockOf (std::initializer_list<MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& m : messages)
        buffer.addEvent (m, position++);
    return buffer;
}

// Runs one block with no device name and drops the output buffer. The result tells whether a
// trigger matched; current is the parameter value that a fine controller builds on when no coarse
// one came before it in the block.
bool process (MidiLearner& learner, std::initializer_list<MidiMessage> messages, float current = 0.0f)
{
    auto in = blockOf (messages);
    juce::MidiBuffer out;
    return learner.processMidi (in, out, {}, current);
}

// Builds a stored trigger as loadMap reads it. Only the Control type carries the two controller
// properties, with number used for both number fields; tests then alter or remove single
// properties to make special or malformed entries.
juce::ValueTree mapEntry (const juce::String& type, int channel, int number, double value = 1.0)
{
    juce::ValueTree e ("mapEntry");
    e.setProperty ("device", "", nullptr);
    e.setProperty ("type", type, nullptr);
    e.setProperty ("channel", channel, nullptr);
    e.setProperty ("number", number, nullptr);
    e.setProperty ("midiValueNormalized", value, nullptr);
    e.setProperty ("deviceMode", 0, nullptr);
    e.setProperty ("fine", false, nullptr);
    if (type == "Control")
    {
        e.setProperty ("controllerNumber", number, nullptr);
        e.setProperty ("controllerValue", 0, nullptr);
    }
    return e;
}

// Nests the entries as settings > id > midiMap > mapEntry. The id must equal the learner's own id
// or loadMap will not find the map. A ValueTree node can have only one parent, so entries have to
// be fresh ones.
juce::ValueTree settingsWithMap (const juce::Identifier& id, std::initializer_list<juce::ValueTree> entries)
{
    juce::ValueTree settings ("settings");
    juce::ValueTree entry (id);
    juce::ValueTree midiMap ("midiMap");
    for (const auto& e : entries)
        midiMap.appendChild (e, nullptr);
    entry.appendChild (midiMap, nullptr);
    settings.appendChild (entry, nullptr);
    return settings;
}

// Learns a first trigger and waits until it is stored. The wait ends as soon as the list is not
// empty, so it would return at once for a second trigger; tests that add one arm the learner and
// wait for a size of 2 themselves.
void learnOn (RecordingLearner& learner, const MidiMessage& m)
{
    learner.mapNextMidi();
    process (learner, {m});
    cantrel::test::pumpUntil ([&learner] { return learner.getMappedMessages().size() > 0; }, 2000);
}
} // namespace

TEST (MidiLearner, IdsAreDerivedFromNames)
{
    struct Case
    {
        const char* name;
        const char* id;
    };

    // Letters, digits and underscores survive in an id and the other characters here are dropped,
    // so "Gain (dB)" becomes "GaindB". A name with nothing left falls back to "none".
    const Case cases[] = {{"Cut-off 1", "Cutoff1"},   {"Mix", "Mix"}, {"Gain (dB)", "GaindB"},
                          {"rate_sync", "rate_sync"}, {"--", "none"}, {"", "none"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiLearner learner;
        learner.setName (c.name, false);
        EXPECT_EQ (learner.getId().toString(), c.id);
        EXPECT_EQ (learner.getName(), c.name);
    }
}

TEST (MidiLearner, NamesIdsAndHostNames)
{
    MidiLearner learner;
    learner.setName ("Cut-off 1", false);
    // Without the flag, a later name changes neither the host name nor the id. Both stay as the
    // first name set them, so saved settings are still found under the same id.
    learner.setName ("Brightness", false);
    EXPECT_EQ (learner.getHostName(), "Cut-off 1");
    EXPECT_EQ (learner.getId().toString(), "Cutoff1");

    learner.setName ("Tone", true);
    EXPECT_EQ (learner.getHostName(), "Tone");

    // An empty name is accepted as the display name but must not wipe the host name, even with the
    // flag set.
    learner.setName ("", true);
    EXPECT_EQ (learner.getName(), "");
    EXPECT_EQ (learner.getHostName(), "Tone");

    // Nothing usable remains of this id after filtering, so the previous one is kept instead of
    // switching to "none".
    learner.setId ("!!!");
    EXPECT_EQ (learner.getId().toString(), "Cutoff1");

    MidiLearner fresh;
    // On a learner without a name, setId also fills both names, using the unfiltered text.
    fresh.setId ("Drive amount");
    EXPECT_EQ (fresh.getId().toString(), "Driveamount");
    EXPECT_EQ (fresh.getName(), "Drive amount");
    EXPECT_EQ (fresh.getHostName(), "Drive amount");
}

TEST (MidiLearner, LearnsTheNextControllerIntoOneMapEntry)
{
    RecordingLearner learner;
    learner.setName ("Cutoff", false);
    learner.mapNextMidi();
    EXPECT_TRUE (learner.isMidiLearnEnabled());

    // The program change comes first but is passed over, and the controller behind it is learned.
    // Learning ends the armed state at once, and the learned message itself does not count as a
    // match, hence the false result.
    EXPECT_FALSE (process (learner, {MidiMessage::programChange (2, 5), MidiMessage::controllerEvent (2, 74, 90)}));
    EXPECT_FALSE (learner.isMidiLearnEnabled());
    EXPECT_TRUE (learner.matches.empty());

    // The trigger matches from the very next block, before the message thread has stored it.
    EXPECT_TRUE (process (learner, {MidiMessage::controllerEvent (2, 74, 127)}));
    ASSERT_EQ (learner.matches.size(), 1u);
    EXPECT_FLOAT_EQ (learner.matches[0].value, 1.0f);

    ASSERT_TRUE (cantrel::test::pumpUntil ([&learner] { return learner.getMappedMessages().size() == 1; }));
    const auto midiMap = learner.getSettings().getChildWithName ("Cutoff").getChildWithName ("midiMap");
    ASSERT_EQ (midiMap.getNumChildren(), 1);
    const auto entry = midiMap.getChild (0);
    EXPECT_EQ (entry.getType().toString(), "mapEntry");
    EXPECT_EQ (entry["type"].toString(), "Control");
    EXPECT_EQ ((int) entry["channel"], 2);
    EXPECT_EQ ((int) entry["number"], 74);
    EXPECT_EQ ((int) entry["controllerNumber"], 74);
    EXPECT_EQ ((int) entry["controllerValue"], 90);
    // Despite the property's name this is the raw controller value, 90, not 90 / 127.
    EXPECT_DOUBLE_EQ ((double) entry["midiValueNormalized"], 90.0);
    EXPECT_EQ (entry["device"].toString(), "");
    EXPECT_FALSE ((bool) entry["fine"]);
    EXPECT_TRUE (learner.isMappedToMidi());

    // Still one trigger: committing it moved it, not copied it.
    learner.matches.clear();
    EXPECT_TRUE (process (learner, {MidiMessage::controllerEvent (2, 74, 0)}));
    EXPECT_EQ (learner.matches.size(), 1u);
}

TEST (MidiLearner, LearnsNotesAndWritesEntriesNewestFirst)
{
    RecordingLearner learner;
    learner.setName ("Gate", false);
    learnOn (learner, MidiMessage::noteOn (1, 60, 1.0f));
    learner.mapNextMidi();
    // In a block, a release can be learned too. It is stored as a NoteOn entry, so the trigger for
    // note 62 is the same as if the key press had been learned.
    process (learner, {MidiMessage::noteOff (3, 62)});
    ASSERT_TRUE (cantrel::test::pumpUntil ([&learner] { return learner.getMappedMessages().size() == 2; }));

    const auto midiMap = learner.getSettings().getChildWithName ("Gate").getChildWithName ("midiMap");
    ASSERT_EQ (midiMap.getNumChildren(), 2);
    // New entries go in at index 0: note 62, learned second, comes before note 60.
    EXPECT_EQ ((int) midiMap.getChild (0)["number"], 62);
    EXPECT_EQ ((int) midiMap.getChild (0)["channel"], 3);
    EXPECT_EQ (midiMap.getChild (0)["type"].toString(), "NoteOn");
    EXPECT_FALSE (midiMap.getChild (0).hasProperty ("controllerNumber"));
    EXPECT_EQ ((int) midiMap.getChild (1)["number"], 60);
}

TEST (MidiLearner, ControllersMatchTheirChannelAndNotesMatchTheirRelease)
{
    RecordingLearner learner;
    learnOn (learner, MidiMessage::controllerEvent (1, 7, 0));

    // The trigger was learned with value 0 and matches 64, so only channel and controller number
    // decide. The value is scaled by 127: 64 / 127 is about 0.504.
    EXPECT_TRUE (process (learner, {MidiMessage::controllerEvent (1, 7, 64)}));
    ASSERT_EQ (learner.matches.size(), 1u);
    EXPECT_FLOAT_EQ (learner.matches[0].value, 64.0f / 127.0f);
    EXPECT_FALSE (process (learner, {MidiMessage::controllerEvent (2, 7, 64)}));
    EXPECT_FALSE (process (learner, {MidiMessage::programChange (1, 7)}));

    RecordingLearner noteLearner;
    learnOn (noteLearner, MidiMessage::noteOn (1, 60, 1.0f));
    // A release matches the trigger learned from the press and reports 0, so a held note can
    // switch a parameter back off.
    EXPECT_TRUE (process (noteLearner, {MidiMessage::noteOff (1, 60)}));
    ASSERT_EQ (noteLearner.matches.size(), 1u);
    EXPECT_FLOAT_EQ (noteLearner.matches[0].value, 0.0f);
}

TEST (MidiLearner, MatchesCarryTheEventPosition)
{
    RecordingLearner learner;
    learnOn (learner, MidiMessage::controllerEvent (1, 7, 0));

    juce::MidiBuffer in, out;
    in.addEvent (MidiMessage::controllerEvent (1, 7, 127), 33);
    EXPECT_TRUE (learner.processMidi (in, out, {}, 0.0f));
    ASSERT_EQ (learner.matches.size(), 1u);
    // The time handed to the callback is the event's sample position in the block, 33 here, not a
    // time in seconds.
    EXPECT_DOUBLE_EQ (learner.matches[0].time, 33.0);
    // Matching writes nothing to the output buffer.
    EXPECT_TRUE (out.isEmpty());
}

TEST (MidiLearner, FineControllerRefinesTheCoarseStepTo14Bits)
{
    RecordingLearner learner;
    learnOn (learner, MidiMessage::controllerEvent (1, 1, 0));
    learner.mapNextMidi();
    // Controller 33 is the MIDI fine partner of controller 1, since fine numbers lie 32 above
    // their coarse ones. It is learned as an ordinary trigger first and only then marked as fine.
    process (learner, {MidiMessage::controllerEvent (1, 33, 0)});
    ASSERT_TRUE (cantrel::test::pumpUntil ([&learner] { return learner.getMappedMessages().size() == 2; }));
    learner.setAsFineMessage (MidiMessage::controllerEvent (1, 33, 0), true);

    const auto midiMap = learner.getSettings().getChildWithName (learner.getId()).getChildWithName ("midiMap");
    // Index 0 is the newest entry, controller 33. The coarse entry at index 1 must keep its flag
    // unset.
    EXPECT_TRUE ((bool) midiMap.getChild (0)["fine"]);
    EXPECT_FALSE ((bool) midiMap.getChild (1)["fine"]);

    learner.matches.clear();
    EXPECT_TRUE (process (learner, {MidiMessage::controllerEvent (1, 33, 127)}, 0.5f));
    ASSERT_EQ (learner.matches.size(), 1u);
    const auto step = 1.0f / 127.0f;
    // The fine value replaces what lies below the last whole coarse step. With 0.5 the whole steps
    // are 63 / 127, and a fine value of 127 adds one full step, giving 64 / 127, about 0.504.
    EXPECT_FLOAT_EQ (learner.matches[0].value, (0.5f - std::fmod (0.5f, step)) + 1.0f / 127.0f);

    // Coarse then fine in one block: the fine value builds on the coarse value just received.
    learner.matches.clear();
    process (learner, {MidiMessage::controllerEvent (1, 1, 64), MidiMessage::controllerEvent (1, 33, 64)}, 0.0f);
    ASSERT_EQ (learner.matches.size(), 2u);
    const auto coarse = 64.0f / 127.0f;
    // Expected is 64 / 127 plus 64 / 127 of a step, about 0.5079. Had the fine event used the
    // current value of 0 that was passed in, the result would be only about 0.004.
    EXPECT_FLOAT_EQ (learner.matches[1].value, (coarse - std::fmod (coarse, step)) + (64.0f / 127.0f) / 127.0f);
}

TEST (MidiLearner, UnmappedLearnerIgnoresMidi)
{
    RecordingLearner learner;
    EXPECT_FALSE (process (learner, {MidiMessage::controllerEvent (1, 7, 64)}));
    EXPECT_FALSE (learner.isMappedToMidi());
    EXPECT_TRUE (learner.matches.empty());
}

TEST (MidiLearner, ClearMapLeavesAnEmptyMapAndNoKey)
{
    RecordingLearner learner;
    learner.setName ("Drive", false);
    learnOn (learner, MidiMessage::controllerEvent (1, 7, 0));
    learner.setMappedKey (juce::KeyPress ('k'));
    // A ValueTree is a handle to shared data, so this one also shows what clearMap does to the
    // entry later on.
    auto entry = learner.getSettings().getChildWithName ("Drive");
    EXPECT_EQ (entry["mappedKey"].toString(), juce::KeyPress ('k').getTextDescription());

    learner.clearMap();
    EXPECT_FALSE (learner.isMappedToMidi());
    EXPECT_EQ (learner.getMappedKey().getKeyCode(), 0);
    // The midiMap node itself stays in place and only its children go, while the key property is
    // removed entirely.
    EXPECT_TRUE (entry.getChildWithName ("midiMap").isValid());
    EXPECT_EQ (entry.getChildWithName ("midiMap").getNumChildren(), 0);
    EXPECT_FALSE (entry.hasProperty ("mappedKey"));
    EXPECT_FALSE (process (learner, {MidiMessage::controllerEvent (1, 7, 64)}));
}

TEST (MidiLearner, KeyLearnStopsWhenAKeyIsMapped)
{
    MidiLearner learner;
    learner.enableKeyLearn (true);
    EXPECT_TRUE (learner.isKeyLearnEnabled());
    learner.setMappedKey (juce::KeyPress ('q', juce::ModifierKeys::shiftModifier, 0));
    EXPECT_FALSE (learner.isKeyLearnEnabled());
    // A key alone is enough for isMappedToMidi to be true; no MIDI trigger exists here.
    EXPECT_TRUE (learner.isMappedToMidi());
}

TEST (MidiLearner, MapRoundTripsThroughTheSettingsTree)
{
    RecordingLearner learner;
    learner.setName ("Rate", false);
    juce::ValueTree settings ("settings");
    // The learner goes on working in the tree it is given, so the triggers and the key set below
    // appear in settings without a separate save step.
    learner.loadMap (settings);
    learnOn (learner, MidiMessage::controllerEvent (4, 21, 5));
    learner.mapNextMidi();
    process (learner, {MidiMessage::noteOn (2, 48, 1.0f)});
    ASSERT_TRUE (cantrel::test::pumpUntil ([&learner] { return learner.getMappedMessages().size() == 2; }));
    learner.setMappedKey (juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0));

    RecordingLearner restored;
    restored.setName ("Rate", false);
    // Going through XML turns the properties into text, so this also checks that numbers, flags
    // and the key description are read back from strings.
    restored.loadMap (juce::ValueTree::fromXml (settings.toXmlString()));

    ASSERT_EQ (restored.getMappedMessages().size(), 2);
    EXPECT_EQ (restored.getMappedKey(), juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (process (restored, {MidiMessage::controllerEvent (4, 21, 127)}));
    // Learned at full velocity and matched at half: velocity is not compared, but the channel is,
    // as the next check shows.
    EXPECT_TRUE (process (restored, {MidiMessage::noteOn (2, 48, 0.5f)}));
    EXPECT_FALSE (process (restored, {MidiMessage::noteOn (1, 48, 0.5f)}));
}

TEST (MidiLearner, PitchWheelEntryReloadsWithItsNumberAsFirstDataByte)
{
    MidiLearner learner;
    learner.setName ("Bend", false);
    // A pitch wheel has no controller or note number, so the stored number 5 goes into the first
    // data byte and must come back from there.
    learner.loadMap (settingsWithMap ("Bend", {mapEntry ("PitchWheel", 3, 5)}));

    ASSERT_EQ (learner.getMappedMessages().size(), 1);
    const auto& m = learner.getMappedMessages()[0]->message;
    EXPECT_TRUE (m.isPitchWheel());
    EXPECT_EQ (m.getChannel(), 3);
    EXPECT_EQ ((int) m.getRawData()[1], 5);
}

TEST (MidiLearner, DuplicateEntriesAreSkippedAndLoadingGoesOn)
{
    MidiLearner learner;
    learner.setName ("Mix", false);
    // The second entry repeats the first and is dropped. The remaining three keep their order, and
    // controller 7 on channel 2 counts as a different trigger.
    learner.loadMap (settingsWithMap ("Mix", {mapEntry ("Control", 1, 7), mapEntry ("Control", 1, 7),
                                              mapEntry ("NoteOn", 1, 60), mapEntry ("Control", 2, 7)}));

    const auto& messages = learner.getMappedMessages();
    ASSERT_EQ (messages.size(), 3);
    EXPECT_TRUE (messages[0]->message.isControllerOfType (7));
    EXPECT_TRUE (messages[1]->message.isNoteOn());
    EXPECT_EQ (messages[2]->message.getChannel(), 2);
}

TEST (MidiLearner, MalformedEntriesAreSkippedAndTheRestLoads)
{
    juce::ValueTree notAnEntry ("somethingElse");
    notAnEntry.setProperty ("type", "Control", nullptr);
    auto noChannel = mapEntry ("Control", 1, 9);
    noChannel.removeProperty ("channel", nullptr);
    auto badValue = mapEntry ("Control", 1, 10);
    // Controller values end at 127, so 300 makes the whole entry invalid; it is not clamped.
    badValue.setProperty ("controllerValue", 300, nullptr);

    MidiLearner learner;
    learner.setName ("Tone", false);
    // The first seven entries each break one rule: channel above 16, channel below 1, number above
    // 127, negative number, wrong node type, missing channel, value out of range. Only the last
    // two load, and channel 16 with number 127 shows that the upper limits are included.
    learner.loadMap (
        settingsWithMap ("Tone", {mapEntry ("Control", 17, 7), mapEntry ("Control", 0, 7), mapEntry ("Control", 1, 128),
                                  mapEntry ("NoteOn", 1, -1), notAnEntry, noChannel, badValue,
                                  mapEntry ("Control", 16, 127), mapEntry ("Program", 5, 9)}));

    const auto& messages = learner.getMappedMessages();
    ASSERT_EQ (messages.size(), 2);
    EXPECT_EQ (messages[0]->message.getChannel(), 16);
    EXPECT_TRUE (messages[0]->message.isControllerOfType (127));
    EXPECT_TRUE (messages[1]->message.isProgramChange());

    // The stored entries are left as they were.
    EXPECT_EQ (learner.getSettings().getChildWithName ("Tone").getChildWithName ("midiMap").getNumChildren(), 9);
}

TEST (MidiLearner, UnknownTypeLoadsAsTheDefaultMessageAndMatchesNothingReal)
{
    RecordingLearner learner;
    learner.setName ("Odd", false);
    // An unknown type still takes up one place in the list instead of being skipped, but neither a
    // controller nor a note with the same channel and number triggers it.
    learner.loadMap (settingsWithMap ("Odd", {mapEntry ("Aftertouch", 1, 7)}));
    ASSERT_EQ (learner.getMappedMessages().size(), 1);
    EXPECT_FALSE (process (learner, {MidiMessage::controllerEvent (1, 7, 1), MidiMessage::noteOn (1, 7, 1.0f)}));
}

TEST (MidiLearner, LoadMapIgnoresAnInvalidTree)
{
    MidiLearner learner;
    learner.setName ("Gain", false);
    // An invalid tree is not adopted: the learner keeps a usable settings tree, so later edits
    // have somewhere to go.
    learner.loadMap (juce::ValueTree());
    EXPECT_EQ (learner.getSettings().getType().toString(), "settings");
    EXPECT_FALSE (learner.isMappedToMidi());
}

TEST (MidiLearner, IsMappedToFollowsTheDeviceAndFineRules)
{
    MidiLearner learner;
    learner.setName ("X", false);
    auto fromPads = mapEntry ("Control", 1, 20);
    fromPads.setProperty ("device", "Pads", nullptr);
    auto fine = mapEntry ("Control", 1, 52);
    fine.setProperty ("fine", true, nullptr);
    learner.loadMap (settingsWithMap ("X", {fromPads, fine}));

    // A query without a device name accepts a trigger from a named device. Once a name is given it
    // has to be the same, so "Keys" fails where "Pads" succeeds.
    EXPECT_TRUE (learner.isMappedTo (MidiMessage::controllerEvent (1, 20, 5), {}, false, false));
    EXPECT_TRUE (learner.isMappedTo (MidiMessage::controllerEvent (1, 20, 5), "Pads", false, false));
    EXPECT_FALSE (learner.isMappedTo (MidiMessage::controllerEvent (1, 20, 5), "Keys", false, false));
    // A fine trigger is found only when the last argument asks for fine ones; the same controller
    // passes in the next call.
    EXPECT_FALSE (learner.isMappedTo (MidiMessage::controllerEvent (1, 52, 5), {}, false, false));
    EXPECT_TRUE (learner.isMappedTo (MidiMessage::controllerEvent (1, 52, 127), {}, false, true));
    EXPECT_TRUE (learner.isCurrentlyHeld());
    EXPECT_EQ (learner.getDeviceNames(), juce::StringArray ({"Pads", ""}));
}

TEST (MidiLearner, SingleMessagesLearnPitchWheelAndMatchCoarseOnly)
{
    RecordingLearner learner;
    learner.mapNextMidi();
    auto wheel = MidiMessage::pitchWheel (1, 8192);
    // The single-message path stores the trigger directly, so the list can be checked without
    // pumping. As with blocks, the learned message is not itself a match.
    EXPECT_FALSE (learner.processMidiMessage (wheel, {}));
    EXPECT_EQ (learner.getMappedMessages().size(), 1);
    EXPECT_TRUE (learner.processMidiMessage (wheel, {}));
    ASSERT_EQ (learner.matches.size(), 1u);
    // The 14-bit wheel position is divided by 127 * 127 = 16129, so the centre position 8192 gives
    // about 0.508.
    EXPECT_FLOAT_EQ (learner.matches[0].value, 8192.0f / 16129.0f);

    RecordingLearner ignoresNoteOff;
    ignoresNoteOff.mapNextMidi();
    auto off = MidiMessage::noteOff (1, 60);
    // Unlike the block path, a release here is not stored, yet it still uses up the armed state,
    // so learning must be started again.
    EXPECT_FALSE (ignoresNoteOff.processMidiMessage (off, {}));
    EXPECT_FALSE (ignoresNoteOff.isMidiLearnEnabled());
    EXPECT_EQ (ignoresNoteOff.getMappedMessages().size(), 0);
}

TEST (MidiLearner, BroadcastEchoesTheValueToEveryTrigger)
{
    MidiLearner learner;
    learner.setName ("Y", false);
    learner.loadMap (settingsWithMap ("Y", {mapEntry ("Control", 2, 11), mapEntry ("NoteOn", 1, 60)}));
    learner.broadcastMidiFromChange (0.5f);

    std::vector<MidiMessage> echoed;
    for (const auto metadata : learner.getFeedbackBuffer())
    {
        // Every echo sits at sample position 1, and the buffer keeps the order of the map.
        EXPECT_EQ (metadata.samplePosition, 1);
        echoed.push_back (metadata.getMessage());
    }

    ASSERT_EQ (echoed.size(), 2u);
    EXPECT_TRUE (echoed[0].isControllerOfType (11));
    // 0.5 * 127 is 63.5 and the controller gets 63, so the fraction is cut off. The note velocity
    // is checked against JUCE's own conversion instead.
    EXPECT_EQ (echoed[0].getControllerValue(), 63);
    EXPECT_EQ (echoed[0].getChannel(), 2);
    EXPECT_TRUE (echoed[1].isNoteOn());
    EXPECT_EQ (echoed[1].getVelocity(), MidiMessage::floatValueToMidiByte (0.5f));
}

TEST (MidiLearner, LearnMenuListsTriggersNewestLast)
{
    MidiLearner learner;
    learner.setName ("Z", false);
    learner.loadMap (settingsWithMap ("Z", {mapEntry ("Control", 1, 7), mapEntry ("NoteOn", 1, 60)}));
    learner.setMappedKey (juce::KeyPress ('z'));

    std::vector<std::pair<int, juce::String>> items;
    const auto menu = learner.getMidiLearnMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // The "#" prefix marks section headers, so a header can't pass for a selectable item with
        // the same text.
        items.push_back ({item.itemID, item.isSectionHeader ? "#" + item.text : item.text});
    }

    ASSERT_EQ (items.size(), 8u);
    EXPECT_EQ (items[0], std::make_pair (221, juce::String ("Add Midi Trigger")));
    EXPECT_EQ (items[1], std::make_pair (223, juce::String ("Add Keyboard Trigger")));
    EXPECT_EQ (items[2], std::make_pair (222, juce::String ("Clear Triggers")));
    EXPECT_EQ (items[3].second, "#Keyboard Shortcut:");
    EXPECT_EQ (items[4].first, 9999);
    EXPECT_EQ (items[5].second, "#Mapped MIDI:");
    // A trigger's item id is the base id plus its list index. Index 0 is the newest, so listing
    // newest last puts base + 1 before base.
    EXPECT_EQ (items[6].first, MidiLearner::firstMappedMessageId + 1);
    EXPECT_EQ (items[7].first, MidiLearner::firstMappedMessageId);
}

TEST (MidiLearner, MenuCallbackArmsClearsAndStartsKeyLearn)
{
    MidiLearner learner;
    learner.midiMenuCallback (221);
    EXPECT_TRUE (learner.isMidiLearnEnabled());
    // These are the ids of the menu's first three items. Both learn modes can be armed together,
    // and the clear command 222 ends both.
    learner.midiMenuCallback (223);
    EXPECT_TRUE (learner.isKeyLearnEnabled());
    learner.midiMenuCallback (222);
    EXPECT_FALSE (learner.isMidiLearnEnabled());
    EXPECT_FALSE (learner.isKeyLearnEnabled());
    learner.midiMenuCallback (9999);
    // JUCE reports 0 when a menu is dismissed without a choice. That and the 9999 item showing the
    // current key must change nothing.
    learner.midiMenuCallback (0);
    EXPECT_FALSE (learner.isMidiLearnEnabled());
}

TEST (MidiLearner, GlowShowsTheLearnState)
{
    MidiLearner learner;
    EXPECT_EQ (learner.getGlowEffect()->getRadius(), 0.0f);

    learner.enableKeyLearn (true);
    EXPECT_EQ (learner.getGlowEffect()->getColour(), juce::Colours::cyan);

    learner.mapNextMidi();
    // Both modes are armed now and key learn wins, so green appears only once key learn is
    // switched off.
    EXPECT_EQ (learner.getGlowEffect()->getColour(), juce::Colours::cyan);
    learner.enableKeyLearn (false);
    EXPECT_EQ (learner.getGlowEffect()->getColour(), juce::Colours::green);
    learner.setMappedKey (juce::KeyPress ('g'));
    // A mapped key alone brings up the orange state, although no MIDI arrived after mapNextMidi.
    EXPECT_EQ (learner.getGlowEffect()->getColour(), juce::Colours::orange);
    EXPECT_EQ (learner.getGlowEffect()->getRadius(), 3.0f);

    // A white square covering pixels 5 to 14 on a transparent image leaves room around it to see
    // the glow spread. The inner scopes end each Graphics before its image is used.
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.fillRect (5, 5, 10, 10);
    }
    juce::Image target (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (target);
        learner.getGlowEffect()->applyEffect (image, g, 1.0f, 1.0f);
    }
    EXPECT_GT (target.getPixelAt (10, 10).getBrightness(), 0.8f);
    // Pixel 4 lies just outside the square's left edge, so the glow must be stronger there than in
    // the far corner, which it still has to reach.
    EXPECT_GT (target.getPixelAt (4, 10).getAlpha(), target.getPixelAt (0, 0).getAlpha());
    EXPECT_GT (target.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (MidiLearner, AudioThreadLearnsAndMatchesWhileTheMessageThreadEditsTheMap)
{
    RecordingLearner learner;
    learner.setName ("Threaded", false);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    std::thread audio (
        [&]
        {
            juce::MidiBuffer in, out;
            in.addEvent (MidiMessage::controllerEvent (1, 7, 100), 0);
            while (!stop.load())
            {
                // The same controller arrives in every block, so the block after mapNextMidi gets
                // learned and later ones match until clearMap.
                learner.processMidi (in, out, {}, 0.5f);
                ++blocks;
                std::this_thread::yield();
            }
        });

    for (int round = 0; round < 20; ++round)
    {
        learner.mapNextMidi();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&learner] { return learner.getMappedMessages().size() == 1; }));
        EXPECT_TRUE (learner.isMappedToMidi());
        // The map must be empty again before the next round, or a size of 1 would be met by the
        // old trigger and prove nothing.
        learner.clearMap();
    }

    stop = true;
    // The audio thread appends to matches, so the vector may only be read once that thread has
    // ended.
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_FALSE (learner.matches.empty());
    EXPECT_EQ (learner.getSettings().getChildWithName ("Threaded").getChildWithName ("midiMap").getNumChildren(), 0);
}
