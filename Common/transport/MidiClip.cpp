#include "transport/MidiClip.h"

void MidiClip::clearNotesWithin (juce::Range<float> range)
{
    for (auto* lane : lanes)
        if (lane != nullptr)
            lane->clearNotesWithin (range);
}

juce::MidiMessageSequence MidiClip::getMidiWithin (juce::Range<float> range) const
{
    juce::MidiMessageSequence merged;

    for (auto* lane : lanes)
        if (lane != nullptr)
            merged.addSequence (lane->getMidiSequence(), 0.0, (double) range.getStart(), (double) range.getEnd());

    merged.updateMatchedPairs();
    return merged;
}

juce::MidiFile MidiClip::getAsFile() const
{
    const auto bar = getMidiWithin ({0.0f, barBeats});
    juce::MidiMessageSequence track;

    // A note whose hit reaches past the bar would lose its note-off to the range and hang in whatever
    // plays the file; it ends at the bar's end instead, the last moment inside the file.
    for (const auto* event : bar)
    {
        const auto& message = event->message;

        if (message.isNoteOn() && event->noteOffObject == nullptr)
        {
            track.addEvent (message);
            track.addEvent (
                juce::MidiMessage::noteOff (message.getChannel(), message.getNoteNumber(), message.getFloatVelocity()),
                (double) barBeats);
        }
        else
        {
            track.addEvent (message);
        }
    }

    track.updateMatchedPairs();

    for (auto* event : track)
        event->message.setTimeStamp (event->message.getTimeStamp() * ticksPerQuarterNote);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (track);
    return file;
}
