#pragma once

#include "transport/BeatSequence.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** A stack of lanes turned into MIDI: a merged event sequence for a beat range, or a one-track standard
    MIDI file of the first bar. The lanes are not owned; the order of the list is the order of merging. */
class MidiClip
{
public:
    MidiClip() = default;

    void addLane (BeatSequence* lane) { lanes.add (lane); }

    /** Removes every hit that starts inside the range from every lane. */
    void clearNotesWithin (juce::Range<float> range);

    /** Every lane's events at or after the range start and before its end, merged, pairs matched. Beats. */
    juce::MidiMessageSequence getMidiWithin (juce::Range<float> range) const;

    /** The first bar (beats 0 to 4) as a one-track file at 96 ticks per quarter note. Every note that starts
        in the bar also ends in it: a hit reaching past the bar ends at the bar's end. */
    juce::MidiFile getAsFile() const;

    static constexpr int ticksPerQuarterNote = 96;
    static constexpr float barBeats = 4.0f;

    juce::Array<BeatSequence*> lanes;
};
