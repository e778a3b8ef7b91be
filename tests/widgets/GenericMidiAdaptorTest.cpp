/*
 * Checks how a grid controller adaptor turns port names into models, parameters into pad colours,
 * and colours into SysEx frames. The fixture links three red parameters, with the middle one
 * switched on, so pads 0 to 2 have a colour and later ones fall back to grey. The frame tests
 * choose a model first, because the model decides the layout and size of what is built. The last
 * test follows frames through a MIDI collector into an output buffer, where linking the output has
 * to come before processing.
 */
#include <gtest/gtest.h>

#include "parameters/GenericMidiAdaptor.h"
#include "shared/MySharedData.h"

#include <memory>
#include <vector>

TEST (GridController, PortNamesSelectTheModel)
{
    // Matching ignores case, and the more specific name wins: MIDIOUT2 alone gives 3 for a Pro,
    // but with MK3 in the name it gives 5. Names that match no model, including the empty one,
    // give 0.
    const std::pair<const char*, int> cases[] = {{"Launchpad Pro Live Port", 1},
                                                 {"Launchpad Pro Midi Port", 1},
                                                 {"Launchpad Pro MIDIOUT2", 3},
                                                 {"Launchpad Pro standalone", 3},
                                                 {"Launchpad Pro MK3 MIDIOUT2", 5},
                                                 {"Launchpad MK2", 2},
                                                 {"Launchpad X", 4},
                                                 {"LAUNCHPAD x midi", 4},
                                                 {"Launchpad Mini", 6},
                                                 {"Launchpad Mini MK3", 6},
                                                 {"Launchpad Mini Extra", 4},
                                                 {"Keystation 49", 0},
                                                 {"", 0}};
    for (const auto& [name, type] : cases)
        EXPECT_EQ (GenericMidiAdaptor::isValidDeviceType (name), type) << name;
}

TEST (GridController, SinglePadLedsRunFromTheTopRowDown)
{
    // Pads count left to right from the top, while LED numbers drop by ten per row: 81 - 10 * (pad
    // / 8) + pad % 8. Pad 15 is row 1, column 7, so 71 + 7 = 78.
    const std::pair<int, int> cases[] = {{0, 81}, {7, 88}, {8, 71}, {15, 78}, {63, 18}};
    for (const auto& [pad, led] : cases)
        EXPECT_EQ (GenericMidiAdaptor::ledForPad (pad), led) << pad;
}

namespace
{
struct AdaptorFixture : ::testing::Test
{
    AdaptorFixture()
    {
        for (int i = 0; i < 3; ++i)
        {
            auto& p = *params.emplace_back (
                std::make_unique<MidiParam> ("Pad" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
            p.getParam()->setColor (juce::Colours::red, true);
        }
        // Only pad 1 is on, which lets one fixture show both the bright and the dim colour.
        params[1]->updateValue (1.0f, false, 0.0);

        juce::Array<MidiParam*> list;
        for (auto& p : params)
            list.add (p.get());
        adaptor.linkParams (list);
    }

    // Colour bytes in a frame run from 0 to 63, so dividing by 63 brings them back to the 0 to 1
    // range.
    static juce::Colour padBytes (const juce::uint8* rgb)
    {
        return juce::Colour::fromFloatRGBA ((float) rgb[0] / 63.0f, (float) rgb[1] / 63.0f, (float) rgb[2] / 63.0f,
                                            1.0f);
    }

    // Declared before the adaptor, so the parameters are destroyed after the adaptor that was
    // given raw pointers to them.
    std::vector<std::unique_ptr<MidiParam>> params;
    GenericMidiAdaptor adaptor;
};
} // namespace

TEST_F (AdaptorFixture, PadColoursAreBrightWhenOnDimWhenOffAndGreyWithoutAParameter)
{
    const auto off = adaptor.padColour (0), on = adaptor.padColour (1);
    EXPECT_NEAR (off.getBrightness(), 0.3f, 0.01f);
    EXPECT_NEAR (on.getBrightness(), 1.0f, 0.01f);
    EXPECT_NEAR (on.getHue(), juce::Colours::red.withRotatedHue (0.1f).getHue(), 0.01f);
    // Index 3 is one past the linked list and -1 lies before it; both must give grey instead of
    // reading outside the list.
    EXPECT_EQ (adaptor.padColour (3), juce::Colours::grey);
    EXPECT_EQ (adaptor.padColour (-1), juce::Colours::grey);
}

TEST_F (AdaptorFixture, ProFramesHoldAHundredColours)
{
    adaptor.setDeviceType (GenericMidiAdaptor::launchpadPro);
    const auto data = adaptor.buildRefreshData (false);
    // Seven leading bytes plus 100 colours of three bytes each make 307.
    ASSERT_EQ (data.getSize(), 307u);
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const juce::uint8 start[] = {0x00, 0x20, 0x29, 0x02, 0x10, 0x0f, 0x01};
    EXPECT_TRUE (std::equal (std::begin (start), std::end (start), bytes));
    // The flag passed to buildRefreshData changes the seventh byte: 0x01 for false, 0x00 for true.
    EXPECT_EQ (static_cast<const juce::uint8*> (adaptor.buildRefreshData (true).getData())[6], 0x00);

    // Three pads from the parameters, 97 grey.
    EXPECT_EQ (bytes[7 + 0], (juce::uint8) (int) (adaptor.padColour (0).getFloatRed() * 63.0f));
    // The cast truncates as the frame does: grey is 128 / 255, times 63 gives 31.6, stored as 31.
    const auto grey = (juce::uint8) (int) (juce::Colours::grey.getFloatRed() * 63.0f);
    for (int k = 3; k < 100; ++k)
        EXPECT_EQ (bytes[7 + 3 * k], grey) << k;
}

TEST_F (AdaptorFixture, OtherModelsBuildTheirOwnFrames)
{
    const std::pair<GenericMidiAdaptor::DeviceType, size_t> sizes[] = {
        {GenericMidiAdaptor::launchpadMK2, 310u},
        {GenericMidiAdaptor::launchpadProMK3, 501u},
        {GenericMidiAdaptor::launchpadX, 6u + 72u * 5u + 4u * 5u},
        {GenericMidiAdaptor::plainPort, 0u},
        {GenericMidiAdaptor::launchpadMini, 0u},
        {GenericMidiAdaptor::unknownPort, 0u}};
    for (const auto& [type, size] : sizes)
    {
        adaptor.setDeviceType (type);
        EXPECT_EQ (adaptor.buildRefreshData (false).getSize(), size) << (int) type;
    }

    // An MK2 frame reads pad n for LED n, so a three-entry list leaves the grid grey.
    adaptor.setDeviceType (GenericMidiAdaptor::launchpadMK2);
    const auto data = adaptor.buildRefreshData (false);
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    // Entries start at byte 6 and take four bytes, the LED number and then three colour bytes. The
    // first colour is therefore at byte 7 and the second at byte 11.
    EXPECT_EQ (bytes[6], 11);
    EXPECT_EQ (padBytes (bytes + 7).getBrightness(), padBytes (bytes + 11).getBrightness());
    // After 72 entries of four bytes the next LED number sits at byte 294, and it is 104.
    EXPECT_EQ (bytes[6 + 72 * 4], 91 + 13);
}

TEST_F (AdaptorFixture, QueuedFramesReachTheOutputBufferOnlyForGridModels)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // A MidiMessageCollector needs a sample rate before use and this test never gives it one
    // directly, so the shared rate is set before the link.
    shared->deviceSetup.sampleRate = 48000.0;
    juce::MidiMessageCollector collector;
    adaptor.setDeviceType (GenericMidiAdaptor::launchpadPro);
    adaptor.linkMidiOut (&collector); // a full refresh

    juce::MidiBuffer out;
    adaptor.processMidiOutputs (out, 512);
    ASSERT_EQ (out.getNumEvents(), 1);
    const auto frame = (*out.begin()).getMessage();
    EXPECT_TRUE (frame.isSysEx());
    EXPECT_EQ (frame.getSysExDataSize(), 307);

    adaptor.refreshPadColor (63);
    adaptor.processMidiOutputs (out, 512);
    // The same buffer is passed again and still holds one event, so processing replaces the
    // earlier frame instead of adding to it.
    ASSERT_EQ (out.getNumEvents(), 1);
    const auto pad = (*out.begin()).getMessage();
    EXPECT_EQ (pad.getSysExDataSize(), 10);
    // Pad 63 is LED 18. It has no parameter, so its colour is grey and the green byte is 31, or
    // 0x1f.
    EXPECT_EQ (pad.getSysExData()[6], 18);
    EXPECT_EQ (pad.getSysExData()[8], 0x1f);

    juce::MidiBuffer untouched;
    untouched.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    adaptor.setDeviceType (GenericMidiAdaptor::plainPort);
    adaptor.processMidiOutputs (untouched, 512);
    // For a plain port the buffer must pass through unchanged, with its note still in it.
    EXPECT_EQ (untouched.getNumEvents(), 1);
}
