/*
 * Turns MIDI messages into triggers that can be compared, each holding a message, a device name
 * and a float. The float comes from parseValue, whose callers differ in how low a controller value
 * must be to count as 0. The isEqualTo overloads then match messages, and the one taking a whole
 * trigger adds the device check.
 */
#include "parameters/MidiMessageParsed.h"

namespace
{
bool isNote (const juce::MidiMessage& m) { return m.isNoteOn (true) || m.isNoteOff (true); }
} // namespace

MidiMessageParsed::MidiMessageParsed (int controllerNumber, juce::String device)
    : deviceName (std::move (device))
    , message (juce::MidiMessage::controllerEvent (1, juce::jlimit (0, 127, controllerNumber), 0))
    , encoder (true)
{
}

MidiMessageParsed::MidiMessageParsed (const juce::MidiMessage& m, juce::MidiInput* input)
    : deviceName (input != nullptr ? input->getName() : juce::String())
    , message (m)
    , value (parseValue (m, 4))
{
}

MidiMessageParsed::MidiMessageParsed (const juce::MidiMessage& m, juce::String device)
    : deviceName (std::move (device))
    , message (m)
    , value (parseValue (m, 0))
{
}

float MidiMessageParsed::parseValue (const juce::MidiMessage& m, int controllerThreshold)
{
    if (m.isController())
    {
        const auto v = m.getControllerValue();
        return v < controllerThreshold ? 0.0f : (float) v;
    }

    // A note-on with velocity 0 is a release by MIDI convention, so it falls through to 0 like a
    // note-off.
    if (m.isNoteOn (false))
        return m.getFloatVelocity();

    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();

    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / 16129.0f;

    return 0.0f;
}

void MidiMessageParsed::setValueFromIncomingMidi (const juce::MidiMessage& m) { value = parseValue (m, 3); }

juce::String MidiMessageParsed::getType() const
{
    if (isNote (message))
        return "NoteOn";
    if (message.isController())
        return "Control";
    if (message.isProgramChange())
        return "Program";
    if (message.isPitchWheel())
        return "PitchWheel";
    return {};
}

bool MidiMessageParsed::isEqualTo (const juce::MidiMessage& m, bool fullCompare) const
{
    const auto size = message.getRawDataSize();

    if (size != m.getRawDataSize())
        return false;

    // Velocity is ignored and on and off count alike, so a release finds the trigger learned from
    // its press.
    if (isNote (message) && isNote (m))
        return message.getChannel() == m.getChannel() && message.getNoteNumber() == m.getNoteNumber();

    // A controller's first two bytes are status and number, so controller 7 at 20 matches
    // controller 7 at 90 unless fullCompare is set.
    const auto bytesToCompare = fullCompare ? size : juce::jmin (2, size);
    return std::memcmp (message.getRawData(), m.getRawData(), (size_t) bytesToCompare) == 0;
}

bool MidiMessageParsed::isEqualTo (const MidiMessageParsed& other) const
{
    return isEqualTo (other.message, false) && (deviceName.isEmpty() || deviceName == other.deviceName);
}
