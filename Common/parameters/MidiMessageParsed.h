#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

/** One learned MIDI trigger: the message that was learned, the device it came from, the value parsed from
    it, the normalised value of the last message that matched it, and whether it is the fine half of a
    14-bit controller pair or comes from a relative encoder.

    Copies are plain member-wise copies; short MIDI messages and shared strings copy without allocating. */
class MidiMessageParsed
{
public:
    MidiMessageParsed() = default;

    /** An encoder trigger: controller number on channel 1, value 0. */
    MidiMessageParsed (int controllerNumber, juce::String device);

    /** Parsed from a live input; controller values below 4 count as 0 to ignore jitter at rest. */
    MidiMessageParsed (const juce::MidiMessage& m, juce::MidiInput* input);

    /** Parsed from a message of the named device; controller values are taken unchanged. */
    MidiMessageParsed (const juce::MidiMessage& m, juce::String device);

    /** Re-parses the value from an incoming message; controller values below 3 give 0. */
    void setValueFromIncomingMidi (const juce::MidiMessage& m);

    /** "NoteOn" (note on or off), "Control", "Program", "PitchWheel", or empty for anything else. */
    juce::String getType() const;

    /** Notes compare by channel and note number only; other messages by their first two bytes, or all of
        them with fullCompare. Messages of different lengths are never equal. */
    bool isEqualTo (const juce::MidiMessage& m, bool fullCompare) const;

    /** Equal messages, where a trigger without device name accepts any device. */
    bool isEqualTo (const MidiMessageParsed& other) const;

    /** The value of a message as the learner reads it: controller 0..127, note-on velocity 0..1, program
        0..127, pitch wheel position / 16129, otherwise 0. */
    static float parseValue (const juce::MidiMessage& m, int controllerThreshold);

    juce::String deviceName;
    juce::MidiMessage message;
    int deviceMode = 0;
    float value = 0.0f;
    float normalisedValue = -1.0f;
    bool fine = false;
    bool encoder = false;

private:
    JUCE_LEAK_DETECTOR (MidiMessageParsed)
};
