/*
 * Turns the state of the linked parameters into pad colours and carries them to the MIDI output. A
 * refresh has buildRefreshData() pack the colours in the selected model's layout, then queue()
 * stamps the message and puts it in the collector, from which processMidiOutputs() later fills a
 * block's buffer. Choose the device type and link the parameters before linkMidiOut(): that call
 * sends the first refresh, which is skipped without parameters and comes out empty for a type
 * without a layout.
 */
#include "parameters/GenericMidiAdaptor.h"

#include "shared/MySharedData.h"

namespace
{
const juce::uint8 header[] = {0x00, 0x20, 0x29, 0x02};

void appendColour (juce::MemoryBlock& data, juce::Colour c)
{
    for (const auto component : {c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue()})
    {
        // Scales 0..1 to 0..63 and cuts off the fraction: 1.0 gives 63 and 0.3 gives 18. The byte
        // stays below 0x80, as sysex data must.
        const auto byte = (juce::uint8) (int) (component * 63.0f);
        data.append (&byte, 1);
    }
}

void appendBytes (juce::MemoryBlock& data, std::initializer_list<int> bytes)
{
    for (const auto b : bytes)
    {
        const auto byte = (juce::uint8) b;
        data.append (&byte, 1);
    }
}
} // namespace

GenericMidiAdaptor::GenericMidiAdaptor() = default;

GenericMidiAdaptor::~GenericMidiAdaptor() { stopTimer(); }

int GenericMidiAdaptor::isValidDeviceType (juce::String name)
{
    const auto has = [&name] (const char* text) { return name.containsIgnoreCase (text); };

    // The order decides: these two tests come before the looser ones below, so "Launchpad Pro MK3
    // Live" is a plain port although it names an MK3.
    if (has ("Launchpad Pro") && has ("Live"))
        return plainPort;
    if (has ("Launchpad Pro") && has ("Midi Port"))
        return plainPort;
    if (has ("Launchpad") && has ("Pro") && (has ("standalone") || has ("MIDIOUT2")))
        return has ("MK3") ? launchpadProMK3 : launchpadPro;
    if (has ("Launchpad") && has ("MK2"))
        return launchpadMK2;
    if (has ("Launchpad") && has ("X"))
        return launchpadX;
    if (has ("Launchpad") && has ("mini"))
        return launchpadMini;
    return unknownPort;
}

void GenericMidiAdaptor::linkParams (juce::Array<MidiParam*> params) { pads = params; }

void GenericMidiAdaptor::linkMidiOut (juce::MidiMessageCollector* collector)
{
    const auto rate = sharedData->deviceSetup.sampleRate;
    if (collector == nullptr || !(rate > 0.0))
        return;

    // Gives the collector its rate and empties it, which has to happen before anything is queued;
    // midiOut is therefore set only afterwards.
    collector->reset (rate);
    midiOut = collector;
    if (!pads.isEmpty())
        refreshFull();
}

juce::Colour GenericMidiAdaptor::padColour (int k) const
{
    auto* p = juce::isPositiveAndBelow (k, pads.size()) ? pads[k] : nullptr;
    if (p == nullptr || p->getParam() == nullptr)
        return juce::Colours::grey;

    // Any value above 0 counts as on. Besides being brighter, an on pad has its hue turned by a
    // tenth of the circle.
    const bool on = p->getValue() > 0.0f;
    return p->getParam()->getColor().withBrightness (on ? 1.0f : 0.3f).withRotatedHue (on ? 0.1f : 0.0f);
}

juce::MemoryBlock GenericMidiAdaptor::buildRefreshData (bool full) const
{
    juce::MemoryBlock data;
    const auto start = [&data] (int a, int b)
    {
        data.append (header, sizeof (header));
        appendBytes (data, {a, b});
    };

    // The top-row colours of the MK2 and X are the parameter's own, without the on/off adjustment.
    const auto rawColour = [this] (int k)
    {
        auto* p = juce::isPositiveAndBelow (k, pads.size()) ? pads[k] : nullptr;
        return p != nullptr && p->getParam() != nullptr ? p->getParam()->getColor() : juce::Colours::grey;
    };

    switch (deviceType)
    {
        case launchpadPro:
            start (0x10, 0x0f);
            // Of the layouts here, this one alone depends on full. Its colours carry no pad
            // number, so their order and count matter: 7 bytes, then 100 colours of 3 bytes.
            appendBytes (data, {full ? 0 : 1});
            for (int k = 0; k < 100; ++k)
                appendColour (data, padColour (k));
            break;

        case launchpadMK2:
            start (0x18, 0x0b);
            // The tens digit is the row and the units digit the column, 1 to 9, so multiples of
            // ten are left out: 79 numbers less 7 make 72 entries.
            for (int n = 11; n <= 89; ++n)
            {
                if (n % 10 == 0)
                    continue;
                appendBytes (data, {n});
                appendColour (data, padColour (n));
            }
            for (int k = 91; k <= 94; ++k)
            {
                // The linked list keeps the top row at 91 to 94, while this message addresses it
                // as 104 to 107.
                appendBytes (data, {k + 13});
                appendColour (data, rawColour (k));
            }
            break;

        case launchpadX:
            start (0x0c, 0x03);
            for (int n = 11; n <= 89; ++n)
            {
                if (n % 10 == 0)
                    continue;
                appendBytes (data, {3, n});
                appendColour (data, padColour (n));
            }
            // The top row in the same form as the grid (with its type byte), which the device expects of
            // every entry of this message.
            for (int k = 91; k <= 94; ++k)
            {
                appendBytes (data, {3, k});
                appendColour (data, rawColour (k));
            }
            break;

        case launchpadProMK3:
            start (0x0e, 0x03);
            for (int c = 1; c <= 99; ++c)
            {
                appendBytes (data, {3, c});
                appendColour (data, padColour (c));
            }
            break;

        case unknownPort:
        case plainPort:
        case launchpadMini:
            break;
    }
    return data;
}

void GenericMidiAdaptor::queue (const juce::MemoryBlock& data)
{
    if (midiOut == nullptr || data.isEmpty())
        return;

    // createSysExMessage() adds the framing bytes, so data must not hold them.
    auto message = juce::MidiMessage::createSysExMessage (data.getData(), (int) data.getSize());
    // The collector places a message by its time stamp against its own clock; a fixed stamp would land far
    // before the block and be dropped whenever a block came late, so the frame is stamped with the time now.
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    midiOut->addMessageToQueue (message);
}

void GenericMidiAdaptor::refreshFull()
{
    if (midiOut != nullptr && !pads.isEmpty())
        queue (buildRefreshData (true));
}

void GenericMidiAdaptor::refreshPads()
{
    if (!pads.isEmpty())
        queue (buildRefreshData (false));
}

void GenericMidiAdaptor::refreshPadColor (int pad)
{
    if (midiOut == nullptr || (deviceType != launchpadMK2 && deviceType != launchpadPro))
        return;

    juce::MemoryBlock data;
    data.append (header, sizeof (header));
    // Sends a fixed colour, not the parameter's; the next refresh paints over it. Pad 0 goes to
    // LED 81, pad 8 to 71 and pad 63 to 18.
    appendBytes (data, {deviceType == launchpadMK2 ? 0x18 : 0x10, 0x0b, ledForPad (pad), 0x00, 0x1f, 0x00});
    queue (data);
}

void GenericMidiAdaptor::processMidiOutputs (juce::MidiBuffer& buffer, int numSamples)
{
    // A plain port's buffer is left as it is. For the other types the caller's messages are
    // dropped, even when no collector is linked.
    if (deviceType == plainPort)
        return;

    buffer.clear();
    if (midiOut != nullptr)
        midiOut->removeNextBlockOfMessages (buffer, numSamples);
}
