/*
 * Exercises single-note lanes and the clip that merges them, from adding a hit to reading back a
 * written MIDI file. Lane tests add hits by start, length and velocity, then compare the positions
 * that spansOf copies out in list order. Clip tests go through merged sequences, or through a file
 * that eventsInFile writes to memory and parses again, so those checks see ticks rather than
 * beats. A clip is handed its lanes by address, which is why the lanes are declared first and
 * outlive it.
 */
#include "transport/BeatSequence.h"
#include "transport/MidiClip.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Span
{
    float on, off;
};

// Keeps the order of lane.notes without sorting, so spans[i] always describes lane.notes[i] and
// the tests can index both alike.
std::vector<Span> spansOf (const BeatSequence& lane)
{
    std::vector<Span> spans;

    for (auto* hit : lane.notes)
        spans.push_back ({hit->noteOnPPQ, hit->noteOffPPQ});

    return spans;
}

struct FileEvent
{
    bool on;
    int note;
    // Counted from the start of the track, not from the previous event: MidiFile turns the stored
    // deltas into running times when it reads.
    int tick;
};

// Writes the file and reads it back, as another program would.
std::vector<FileEvent> eventsInFile (const juce::MidiFile& file, short* ticksPerQuarter = nullptr)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (file.writeTo (out));

    // The false means the stream reads straight from out's buffer instead of a copy, so out has to
    // stay alive and unchanged until readFrom is done.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MidiFile read;
    EXPECT_TRUE (read.readFrom (in));

    // Filled in before the track count is checked, so the caller gets the time format even when no
    // events come back.
    if (ticksPerQuarter != nullptr)
        *ticksPerQuarter = read.getTimeFormat();

    std::vector<FileEvent> events;

    // With any other track count the list stays empty. Callers assert the size before indexing, so
    // they stop there and getTrack (0) is never dereferenced as null.
    if (read.getNumTracks() != 1)
        return events;

    for (const auto* holder : *read.getTrack (0))
    {
        const auto& m = holder->message;

        // By JUCE's defaults a note-on with velocity 0 fails this test and passes isNoteOff, so
        // either way of writing a release counts as an off. Other messages, such as the
        // end-of-track marker, are skipped.
        if (m.isNoteOn())
            events.push_back ({true, m.getNoteNumber(), juce::roundToInt (m.getTimeStamp())});
        else if (m.isNoteOff())
            events.push_back ({false, m.getNoteNumber(), juce::roundToInt (m.getTimeStamp())});
    }

    return events;
}
} // namespace

// The first hit would last from 1.0 to 2.0. The second starts inside it at 1.5, so the first is
// shortened to 1.5 - 0.01 = 1.49, leaving a small gap between two hits of the same note.
TEST (BeatSequence, AHitStartingInsideAnotherCutsIt)
{
    BeatSequence lane (36);
    lane.addNoteOn (1.0f, 1.0f, 0.8f);
    lane.addNoteOn (1.5f, 0.25f, 0.5f);

    const auto spans = spansOf (lane);
    ASSERT_EQ (spans.size(), 2u);
    EXPECT_FLOAT_EQ (spans[0].on, 1.0f);
    EXPECT_FLOAT_EQ (spans[0].off, 1.49f);
    EXPECT_FLOAT_EQ (spans[1].on, 1.5f);
    EXPECT_FLOAT_EQ (spans[1].off, 1.75f);
    EXPECT_EQ (lane.notes[1]->note.initialNote, 36);
    // Velocity is held as an MPE integer value, so it comes back close to 0.5 rather than exactly
    // equal.
    EXPECT_NEAR (lane.notes[1]->note.noteOnVelocity.asUnsignedFloat(), 0.5f, 1.0e-3f);
}

TEST (BeatSequence, AHitAtAnExistingStartEndsTheListedHitBeforeIt)
{
    // Hits at 0-0.5 and 2-2.5 (the second listed last); a new hit at 2 ends the last hit starting at or
    // before 1.99, which is the first one: it grows to 1.99.
    BeatSequence lane (40);
    lane.addNoteOn (0.0f, 0.5f, 1.0f);
    lane.addNoteOn (2.0f, 0.5f, 1.0f);
    lane.addNoteOn (2.0f, 0.25f, 1.0f);

    const auto spans = spansOf (lane);
    ASSERT_EQ (spans.size(), 3u);
    EXPECT_FLOAT_EQ (spans[0].off, 1.99f);
    // The hit already at 2.0 keeps its full length, so two hits now share a start. Adding neither
    // replaces nor merges duplicates.
    EXPECT_FLOAT_EQ (spans[1].on, 2.0f);
    EXPECT_FLOAT_EQ (spans[1].off, 2.5f);
    EXPECT_FLOAT_EQ (spans[2].on, 2.0f);
}

// A default-constructed lane has no note to play, so addNoteOn drops the hit instead of storing
// one.
TEST (BeatSequence, ALaneWithoutANoteTakesNoHits)
{
    BeatSequence lane;
    lane.addNoteOn (1.0f, 1.0f, 1.0f);
    EXPECT_TRUE (lane.notes.isEmpty());
}

TEST (BeatSequence, MovingSnapsToTheGrid)
{
    struct Case
    {
        Span from;
        Span to;
        float grid;
        Span expected;
    };

    // Snapping goes down, not to the nearest line: on a grid of 1, 3.75 becomes 3. A move that
    // would leave the end at or before the start is refused as a whole, so the hit keeps both old
    // positions.
    const Case cases[] = {{{2.0f, 3.0f}, {3.25f, 4.25f}, 1.0f, {3.0f, 4.0f}}, // whole move keeps the length
                          {{2.0f, 3.0f}, {2.0f, 3.75f}, 1.0f, {2.0f, 3.0f}},  // end snaps down to 3
                          {{2.0f, 3.0f}, {2.0f, 4.5f}, 1.0f, {2.0f, 4.0f}},   // end snaps down to 4
                          {{2.0f, 3.0f}, {1.5f, 3.0f}, 1.0f, {1.0f, 3.0f}},   // start alone snaps down
                          {{2.0f, 3.0f}, {3.5f, 3.0f}, 1.0f, {2.0f, 3.0f}},   // start past the end: nothing changes
                          {{2.0f, 3.0f}, {2.0f, 2.5f}, 1.0f, {2.0f, 3.0f}},   // end snapped onto the start: nothing
                          {{2.0f, 3.0f}, {2.3f, 3.1f}, 0.0f, {2.3f, 3.1f}},   // no grid
                          {{0.0f, 1.0f}, {0.6f, 1.6f}, 0.25f, {0.5f, 1.5f}}};

    for (const auto& row : cases)
    {
        // Built outside any lane, so only moveNote's own arithmetic is tested and no neighbouring
        // hit can shorten this one.
        BeatSequence::NoteEvent hit (row.from.on, row.from.off, 60, 1.0f, juce::Colours::grey);
        hit.moveNote (row.to.on, row.to.off, row.grid);
        EXPECT_FLOAT_EQ (hit.noteOnPPQ, row.expected.on) << row.to.on << " " << row.to.off;
        EXPECT_FLOAT_EQ (hit.noteOffPPQ, row.expected.off) << row.to.on << " " << row.to.off;
    }
}

TEST (BeatSequence, ClearingARangeRemovesHitsStartingInside)
{
    BeatSequence lane (38);

    for (const auto start : {0.0f, 1.0f, 2.0f, 3.0f})
        lane.addNoteOn (start, 0.5f, 1.0f);

    // The range is half open and judged by the start alone: the hits at 1.0 and 2.0 go, while the
    // one at exactly 3.0 stays.
    lane.clearNotesWithin ({1.0f, 3.0f});
    const auto spans = spansOf (lane);
    ASSERT_EQ (spans.size(), 2u);
    EXPECT_FLOAT_EQ (spans[0].on, 0.0f);
    EXPECT_FLOAT_EQ (spans[1].on, 3.0f);

    // A hit covers its end as well as its inside: the one from 3.0 to 3.5 is found at 3.25 and
    // still at 3.5.
    EXPECT_EQ (lane.getNoteEventAt (3.25f), lane.notes[1]);
    EXPECT_EQ (lane.getNoteEventAt (3.5f), lane.notes[1]);
    EXPECT_EQ (lane.getNoteEventAt (1.25f), nullptr);
}

TEST (BeatSequence, MidiSequenceCarriesEveryHitInBeats)
{
    BeatSequence lane (42);
    lane.addNoteOn (0.5f, 0.5f, 1.0f);
    lane.addNoteOn (2.0f, 1.0f, 0.5f);

    const auto sequence = lane.getMidiSequence();
    ASSERT_EQ (sequence.getNumEvents(), 4);
    EXPECT_TRUE (sequence.getEventPointer (0)->message.isNoteOn());
    EXPECT_EQ (sequence.getEventPointer (0)->message.getChannel(), 1);
    EXPECT_EQ (sequence.getEventPointer (0)->message.getNoteNumber(), 42);
    EXPECT_DOUBLE_EQ (sequence.getEventTime (0), 0.5);
    EXPECT_DOUBLE_EQ (sequence.getEventTime (1), 1.0);
    EXPECT_DOUBLE_EQ (sequence.getEventTime (2), 2.0);
    EXPECT_DOUBLE_EQ (sequence.getEventTime (3), 3.0);
    // JUCE returns -1 here for a note-on that was not linked to its note-off, so this shows that
    // the sequence comes back with its pairs matched.
    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (0), 1);
    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (2), 3);
}

TEST (BeatSequence, SceneRoundTripAndMissingChildren)
{
    BeatSequence lane (50);
    lane.addNoteOn (0.25f, 0.5f, 0.75f);
    lane.addNoteOn (1.0f, 2.0f, 0.25f);

    juce::ValueTree tree ("lane");
    lane.saveScene (tree);
    EXPECT_EQ ((int) tree["numNotes"], 2);
    // Child names count from zero, so note1 is the second hit, and its end is 1.0 + 2.0 = 3.0.
    EXPECT_FLOAT_EQ ((float) tree.getChildWithName ("note1")["noteOffPPQ"], 3.0f);

    BeatSequence copy (50);
    copy.loadScene (tree);
    const auto spans = spansOf (copy);
    ASSERT_EQ (spans.size(), 2u);
    EXPECT_FLOAT_EQ (spans[0].on, 0.25f);
    EXPECT_FLOAT_EQ (spans[1].off, 3.0f);
    EXPECT_NEAR (copy.notes[0]->note.noteOnVelocity.asUnsignedFloat(), 0.75f, 1.0e-3f);

    juce::ValueTree bare ("lane");
    // Promises three notes but has no children to describe them. Loading fills the gaps with
    // zeroed hits and adds the missing children to the tree it was given.
    bare.setProperty ("numNotes", 3, nullptr);
    copy.loadScene (bare);
    // The lane held two hits before this load, so three and not five shows that loading replaces
    // the old contents.
    ASSERT_EQ (copy.notes.size(), 3);

    for (auto* hit : copy.notes)
    {
        EXPECT_EQ (hit->noteOnPPQ, 0.0f);
        EXPECT_EQ (hit->noteOffPPQ, 0.0f);
        EXPECT_EQ (hit->note.noteOnVelocity.asUnsignedFloat(), 0.0f);
    }

    EXPECT_EQ (bare.getNumChildren(), 3);
    EXPECT_TRUE (bare.getChildWithName ("note2").isValid());

    // Counts from a scene are clamped: a negative count loads nothing.
    bare.setProperty ("numNotes", -5, nullptr);
    copy.loadScene (bare);
    EXPECT_TRUE (copy.notes.isEmpty());
}

TEST (MidiClip, MergesLanesWithinARange)
{
    BeatSequence kick (36), snare (38);
    kick.addNoteOn (0.0f, 0.5f, 1.0f);
    kick.addNoteOn (2.0f, 0.5f, 1.0f);
    snare.addNoteOn (1.0f, 0.5f, 1.0f);
    snare.addNoteOn (3.0f, 0.5f, 1.0f);

    MidiClip clip;
    clip.addLane (&kick);
    clip.addLane (&snare);

    // Takes the snare hit at 1.0 and the kick hit at 2.0; the snare hit at 3.0 sits on the
    // excluded end. Times stay those of the clip, so the first event is at 1.0 and not shifted to
    // 0.
    const auto within = clip.getMidiWithin ({1.0f, 3.0f});
    ASSERT_EQ (within.getNumEvents(), 4);
    EXPECT_EQ (within.getEventPointer (0)->message.getNoteNumber(), 38);
    EXPECT_DOUBLE_EQ (within.getEventTime (0), 1.0);
    EXPECT_DOUBLE_EQ (within.getEventTime (2), 2.0);
    EXPECT_DOUBLE_EQ (within.getEventTime (3), 2.5);

    clip.clearNotesWithin ({2.0f, 4.0f});
    EXPECT_EQ (kick.notes.size(), 1);
    EXPECT_EQ (snare.notes.size(), 1);
}

// Ticks are beats times 96: the first hit runs from 0.5 to 1.0, giving 48 and 96, the second from
// 2.0 to 2.25, giving 192 and 216. The hit at beat 5 adds no events, because the bar ends at beat
// 4.
TEST (MidiClip, FileHoldsTheFirstBarAtNinetySixTicks)
{
    BeatSequence lane (60);
    lane.addNoteOn (0.5f, 0.5f, 1.0f);
    lane.addNoteOn (2.0f, 0.25f, 1.0f);
    lane.addNoteOn (5.0f, 1.0f, 1.0f); // past the bar

    MidiClip clip;
    clip.addLane (&lane);

    short ticks = 0;
    const auto events = eventsInFile (clip.getAsFile(), &ticks);
    EXPECT_EQ (ticks, 96);
    ASSERT_EQ (events.size(), 4u);
    EXPECT_TRUE (events[0].on);
    EXPECT_EQ (events[0].tick, 48);
    EXPECT_FALSE (events[1].on);
    EXPECT_EQ (events[1].tick, 96);
    EXPECT_EQ (events[2].tick, 192);
    EXPECT_EQ (events[3].tick, 216);
}

// Unclipped, these hits would end at beats 4.5 and 11. Both are cut to beat 4, which is tick 4 *
// 96 = 384.
TEST (MidiClip, ANoteCrossingTheBarEndEndsInsideTheFile)
{
    BeatSequence lane (64);
    lane.addNoteOn (3.5f, 1.0f, 1.0f);
    BeatSequence other (67);
    other.addNoteOn (1.0f, 10.0f, 1.0f);

    MidiClip clip;
    clip.addLane (&lane);
    clip.addLane (&other);

    const auto events = eventsInFile (clip.getAsFile());
    ASSERT_EQ (events.size(), 4u);

    // Every note-on has a note-off of its note at or before the bar's end (tick 384).
    for (const auto& on : events)
    {
        if (!on.on)
            continue;

        // Both note-offs fall on the same tick, so they are matched by note number and nothing
        // depends on their order in the file.
        const auto off =
            std::find_if (events.begin(), events.end(),
                          [&] (const FileEvent& e) { return !e.on && e.note == on.note && e.tick >= on.tick; });
        ASSERT_NE (off, events.end()) << on.note;
        EXPECT_EQ (off->tick, 384) << on.note;
    }
}
