/*
 * Stores a lane's hits as reference-counted note objects and converts them to and from MIDI events
 * and scene properties. Adding a hit first ends an overlapped one through addNoteOff, then sorts
 * what is already there and appends the newcomer, so the list is sorted except perhaps for its
 * last entry. Lookups and addNoteOff depend on that list order when several hits qualify. A scene
 * holds just times and velocities, so the lane's note number must be set before loading.
 */
#include "transport/BeatSequence.h"

#include <cmath>

namespace
{
// Scene values are outside input: anything that is not a finite number counts as 0.
float finiteOrZero (const juce::var& value)
{
    const auto number = (float) static_cast<double> (value);
    // Testing after the narrowing also catches a double too large for a float, which has become
    // infinity by now.
    return std::isfinite (number) ? number : 0.0f;
}
} // namespace

// Out-of-range input is clamped, not refused: note -1 becomes 0 and velocity 1.5 becomes 1.
BeatSequence::NoteEvent::NoteEvent (float onPPQ, float offPPQ, int noteNumber, float velocity, juce::Colour noteColour)
    : noteOnPPQ (onPPQ)
    , noteOffPPQ (offPPQ)
    , note (1, juce::jlimit (0, 127, noteNumber),
            juce::MPEValue::fromUnsignedFloat (juce::jlimit (0.0f, 1.0f, velocity)), juce::MPEValue::centreValue(),
            juce::MPEValue::maxValue(), juce::MPEValue::maxValue(), juce::MPENote::keyDown)
    , colour (noteColour)
{
}

void BeatSequence::NoteEvent::moveNote (float newOnPPQ, float newOffPPQ, float grid)
{
    if (grid <= 0.0f)
    {
        noteOnPPQ = newOnPPQ;
        noteOffPPQ = newOffPPQ;
        return;
    }

    const auto onRemainder = std::fmod (newOnPPQ, grid);
    const auto snappedOn = newOnPPQ - onRemainder;
    const auto snappedOff = newOffPPQ - std::fmod (newOffPPQ, grid);

    // Comparing with the stored times tells a whole move from a drag of one edge. With grid 0.25,
    // moving both to 1.1 and 1.6 takes 0.1 off each, giving 1.0 and 1.5.
    if (newOnPPQ != noteOnPPQ)
    {
        if (newOffPPQ != noteOffPPQ)
        {
            // A whole move keeps the hit's length.
            noteOnPPQ = snappedOn;
            noteOffPPQ = newOffPPQ - onRemainder;
        }
        else if (snappedOn < snappedOff)
        {
            // Only the start is stored; the snapped end serves the test alone. Start 1.1 and end
            // 1.2 both snap to 1.0 on a 0.25 grid, so that drag is ignored.
            noteOnPPQ = snappedOn;
        }
    }
    else if (newOffPPQ != noteOffPPQ && snappedOn < snappedOff)
    {
        noteOffPPQ = snappedOff;
    }
}

void BeatSequence::addNoteOn (float ppq, float lengthPPQ, float velocity)
{
    if (noteNumber == -1)
        return;

    for (int i = 0; i < notes.size(); ++i)
    {
        const auto* hit = notes.getObjectPointerUnchecked (i);

        if (hit->noteOnPPQ <= ppq && ppq <= hit->noteOffPPQ)
            addNoteOff (ppq - 0.01f);
    }

    std::stable_sort (notes.begin(), notes.end(),
                      [] (const NoteEvent* a, const NoteEvent* b) { return a->noteOnPPQ < b->noteOnPPQ; });

    notes.add (new NoteEvent (ppq, ppq + lengthPPQ, noteNumber, velocity, noteColour));
}

void BeatSequence::addNoteOff (float ppq)
{
    // Searching from the back finds the newest addition first, then the latest start: with hits at
    // 0 and 2, ppq 3 ends the second.
    for (int i = notes.size(); --i >= 0;)
    {
        if (auto* hit = notes.getObjectPointerUnchecked (i); hit->noteOnPPQ <= ppq)
        {
            hit->noteOffPPQ = ppq;
            return;
        }
    }
}

void BeatSequence::clearNotesWithin (juce::Range<float> range)
{
    // Counting down keeps a removal from shifting hits not yet visited.
    for (int i = notes.size(); --i >= 0;)
    {
        const juce::ScopedLock sl (notes.getLock());

        // The lock is released between steps, so the array may have shrunk since the index was
        // chosen.
        if (i >= notes.size())
            continue;

        const auto start = notes.getObjectPointerUnchecked (i)->noteOnPPQ;

        if (range.getStart() <= start && start < range.getEnd())
            notes.remove (i); // the array gives back storage once it is less than half used
    }
}

BeatSequence::NoteEvent::Ptr BeatSequence::getNoteEventAt (float ppq) const
{
    // Both ends count as covered, so where one hit ends and another starts, the earlier-listed one
    // wins.
    for (auto* hit : notes)
        if (hit->noteOnPPQ <= ppq && ppq <= hit->noteOffPPQ)
            return hit;

    return nullptr;
}

juce::MidiMessageSequence BeatSequence::getMidiSequence() const
{
    juce::MidiMessageSequence sequence;

    for (auto* hit : notes)
    {
        const auto noteNumberOfHit = hit->note.initialNote;
        const auto velocity = hit->note.noteOnVelocity.asUnsignedFloat();
        sequence.addEvent (juce::MidiMessage::noteOn (1, noteNumberOfHit, velocity), (double) hit->noteOnPPQ);
        sequence.addEvent (juce::MidiMessage::noteOff (1, noteNumberOfHit, velocity), (double) hit->noteOffPPQ);
    }

    sequence.updateMatchedPairs();
    return sequence;
}

void BeatSequence::saveScene (juce::ValueTree tree)
{
    const juce::ScopedLock sl (notes.getLock());
    // Children left from a longer save stay in the tree; this count keeps loading from reading
    // them.
    tree.setProperty ("numNotes", notes.size(), nullptr);

    for (int i = 0; i < notes.size(); ++i)
    {
        const auto* hit = notes.getObjectPointerUnchecked (i);
        auto child = tree.getOrCreateChildWithName ("note" + juce::String (i), nullptr);
        child.setProperty ("noteOnPPQ", hit->noteOnPPQ, nullptr);
        child.setProperty ("noteOffPPQ", hit->noteOffPPQ, nullptr);
        child.setProperty ("noteVel", hit->note.noteOnVelocity.asUnsignedFloat(), nullptr);
    }
}

void BeatSequence::loadScene (juce::ValueTree tree)
{
    // A missing count reads as 0 and yields an empty lane.
    const auto count = juce::jlimit (0, maxNotes, (int) tree["numNotes"]);

    {
        const juce::ScopedLock sl (notes.getLock());
        notes.clear();
    }

    notes.ensureStorageAllocated (count);

    for (int i = 0; i < count; ++i)
    {
        auto child = tree.getOrCreateChildWithName ("note" + juce::String (i), nullptr);
        notes.add (new NoteEvent (finiteOrZero (child["noteOnPPQ"]), finiteOrZero (child["noteOffPPQ"]), noteNumber,
                                  finiteOrZero (child["noteVel"]), juce::Colours::grey));
    }

    sendChangeMessage();
}
