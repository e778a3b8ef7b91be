#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

/** One lane of a pattern: the hits of a single MIDI note, each with a start and an end in quarter-note
    beats and a velocity.

    The hits stay sorted by start, except that the most recently added one sits at the end until the next
    addition. A new hit that starts inside an earlier one cuts the earlier one short just before it.

    Threads: appending, removing single hits in clearNotesWithin, saving and emptying take the array's own
    lock; sorting, cutting, lookups and the MIDI conversions read without it, so edits and those belong on
    one thread.
*/
class BeatSequence : public juce::ChangeBroadcaster
{
public:
    /** One hit. */
    class NoteEvent : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<NoteEvent>;

        NoteEvent (float onPPQ, float offPPQ, int noteNumber, float velocity, juce::Colour noteColour);

        /** Moves the hit, snapping to the grid (in beats) when it is above 0; a move that would leave the
            snapped hit empty changes nothing. */
        void moveNote (float newOnPPQ, float newOffPPQ, float grid);

        float noteOnPPQ = 0.0f;
        float noteOffPPQ = 0.0f;
        juce::MPENote note;
        juce::Colour colour = juce::Colours::grey;
    };

    BeatSequence() = default;
    explicit BeatSequence (int laneNoteNumber, juce::Colour colour = juce::Colours::grey)
        : noteNumber (laneNoteNumber)
        , noteColour (colour)
    {
    }

    /** Adds a hit of the lane's note (velocity 0 to 1), first cutting any hit the new one starts inside. */
    void addNoteOn (float ppq, float lengthPPQ, float velocity);

    /** Ends the last-listed hit that starts at or before ppq there (lengthening or shortening it). */
    void addNoteOff (float ppq);

    /** Removes every hit that starts inside the range (end excluded). */
    void clearNotesWithin (juce::Range<float> range);

    /** The first hit that covers ppq, or null. */
    NoteEvent::Ptr getNoteEventAt (float ppq) const;

    /** Note-on and note-off on channel 1 for every hit, times in beats, pairs matched. */
    juce::MidiMessageSequence getMidiSequence() const;

    void loadScene (juce::ValueTree tree);
    void saveScene (juce::ValueTree tree);

    /** The most hits a scene may bring; more are left out. */
    static constexpr int maxNotes = 65536;

    /** The lane's MIDI note number; -1 takes no notes. */
    int noteNumber = -1;
    juce::Colour noteColour = juce::Colours::grey;
    juce::ReferenceCountedArray<NoteEvent, juce::CriticalSection> notes;

private:
    JUCE_LEAK_DETECTOR (BeatSequence)
};
