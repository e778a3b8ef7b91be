/*
 * Checks how a learned MIDI trigger recognises incoming messages and what value, type name and
 * device rule it carries. The triggers come straight from JUCE message factories, so nothing here
 * needs a MIDI device or a fixed order of tests. One overload of isEqualTo takes a raw message and
 * a full-compare flag, the other takes a second trigger and also weighs the device names.
 */
#include <gtest/gtest.h>

#include "parameters/MidiMessageParsed.h"

using juce::MidiMessage;

TEST (MidiMessageParsed, NotesCompareByChannelAndNumberOnly)
{
    const MidiMessageParsed trigger (MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::String());

    // A note off matches the trigger learned from its note on, and velocity 3 matches velocity 100
    // even with the full compare, so a release finds the same mapping as its press.
    EXPECT_TRUE (trigger.isEqualTo (MidiMessage::noteOff (1, 60), false));
    EXPECT_TRUE (trigger.isEqualTo (MidiMessage::noteOn (1, 60, (juce::uint8) 3), true));
    EXPECT_FALSE (trigger.isEqualTo (MidiMessage::noteOn (2, 60, (juce::uint8) 100), false));
    EXPECT_FALSE (trigger.isEqualTo (MidiMessage::noteOn (1, 61, (juce::uint8) 100), false));
}

TEST (MidiMessageParsed, OtherMessagesCompareTheirBytes)
{
    struct Case
    {
        MidiMessage learned, incoming;
        bool fullCompare;
        bool equal;
    };

    // Without the full compare a controller's value is ignored, so 10 and 100 match. A pitch wheel
    // message sends its low seven bits first: 5 + 128 * 40 differs from 5 only in the high byte
    // and matches, while 6 changes the low byte and does not. A program change has a single data
    // byte, and that one counts.
    const Case cases[] = {
        {MidiMessage::controllerEvent (1, 7, 10), MidiMessage::controllerEvent (1, 7, 100), false, true},
        {MidiMessage::controllerEvent (1, 7, 10), MidiMessage::controllerEvent (1, 7, 100), true, false},
        {MidiMessage::controllerEvent (1, 7, 10), MidiMessage::controllerEvent (2, 7, 10), false, false},
        {MidiMessage::programChange (1, 7), MidiMessage::controllerEvent (1, 7, 0), false, false},
        {MidiMessage::programChange (1, 7), MidiMessage::programChange (1, 7), false, true},
        {MidiMessage::programChange (1, 7), MidiMessage::programChange (1, 8), false, false},
        {MidiMessage::pitchWheel (3, 5), MidiMessage::pitchWheel (3, 5 + 128 * 40), false, true},
        {MidiMessage::pitchWheel (3, 5), MidiMessage::pitchWheel (3, 6), false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.learned.getDescription() + " vs " + c.incoming.getDescription());
        EXPECT_EQ (MidiMessageParsed (c.learned, juce::String()).isEqualTo (c.incoming, c.fullCompare), c.equal);
    }
}

TEST (MidiMessageParsed, ValuesParsedByKindAndSource)
{
    struct Case
    {
        MidiMessage m;
        float fromDevice, fromInput;
    };

    // Small controller values depend on the source: 3 survives the device-name constructor but
    // becomes 0 through the MidiInput one. The full pitch wheel gives 16383 / 16129, about 1.016,
    // so a parsed value can exceed 1.
    const Case cases[] = {
        {MidiMessage::controllerEvent (1, 1, 3), 3.0f, 0.0f},
        {MidiMessage::controllerEvent (1, 1, 4), 4.0f, 4.0f},
        {MidiMessage::noteOn (1, 60, 0.5f), MidiMessage::noteOn (1, 60, 0.5f).getFloatVelocity(),
         MidiMessage::noteOn (1, 60, 0.5f).getFloatVelocity()},
        {MidiMessage::noteOff (1, 60, 0.5f), 0.0f, 0.0f},
        {MidiMessage::programChange (1, 42), 42.0f, 42.0f},
        {MidiMessage::pitchWheel (1, 16383), 16383.0f / 16129.0f, 16383.0f / 16129.0f},
        {MidiMessage::allNotesOff (1), 0.0f, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.m.getDescription());
        EXPECT_FLOAT_EQ (MidiMessageParsed (c.m, juce::String ("dev")).value, c.fromDevice);
        // The cast picks the MidiInput overload while passing no device.
        EXPECT_FLOAT_EQ (MidiMessageParsed (c.m, (juce::MidiInput*) nullptr).value, c.fromInput);
    }

    MidiMessageParsed p;
    p.setValueFromIncomingMidi (MidiMessage::controllerEvent (1, 1, 3));
    EXPECT_FLOAT_EQ (p.value, 3.0f);
    // On this path 3 is kept and 2 becomes 0, a lower cut than the MidiInput constructor's.
    p.setValueFromIncomingMidi (MidiMessage::controllerEvent (1, 1, 2));
    EXPECT_FLOAT_EQ (p.value, 0.0f);
}

TEST (MidiMessageParsed, TypesNameTheMapEntryKinds)
{
    EXPECT_EQ (MidiMessageParsed (MidiMessage::noteOn (1, 60, 1.0f), juce::String()).getType(), "NoteOn");
    EXPECT_EQ (MidiMessageParsed (MidiMessage::noteOff (1, 60), juce::String()).getType(), "NoteOn");
    EXPECT_EQ (MidiMessageParsed (MidiMessage::controllerEvent (1, 7, 0), juce::String()).getType(), "Control");
    EXPECT_EQ (MidiMessageParsed (MidiMessage::programChange (1, 7), juce::String()).getType(), "Program");
    EXPECT_EQ (MidiMessageParsed (MidiMessage::pitchWheel (1, 7), juce::String()).getType(), "PitchWheel");
    EXPECT_EQ (MidiMessageParsed (MidiMessage::channelPressureChange (1, 7), juce::String()).getType(), "");
    EXPECT_EQ (MidiMessageParsed().getType(), "");
}

TEST (MidiMessageParsed, EncoderTriggerAndDeviceRule)
{
    const MidiMessageParsed encoder (21, "Knobs");
    EXPECT_TRUE (encoder.encoder);
    EXPECT_TRUE (encoder.message.isControllerOfType (21));
    EXPECT_EQ (encoder.message.getChannel(), 1);
    EXPECT_EQ (encoder.normalisedValue, -1.0f);

    const MidiMessageParsed anyDevice (MidiMessage::controllerEvent (1, 21, 9), juce::String());
    const MidiMessageParsed otherDevice (MidiMessage::controllerEvent (1, 21, 9), juce::String ("Pads"));

    // The device rule is one-sided: a trigger without a device name accepts any device, but one
    // learned from Knobs refuses Pads.
    EXPECT_TRUE (anyDevice.isEqualTo (encoder));
    EXPECT_TRUE (anyDevice.isEqualTo (otherDevice));
    EXPECT_FALSE (encoder.isEqualTo (otherDevice));
    EXPECT_TRUE (encoder.isEqualTo (MidiMessageParsed (MidiMessage::controllerEvent (1, 21, 0), "Knobs")));
}
