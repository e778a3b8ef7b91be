#pragma once

// Shows a list of parameters on the pads of a grid MIDI controller: each pad takes its parameter's
// colour, bright while the parameter is on and dim while it is off, grey without a parameter. The model
// is recognised from the MIDI port name; each refresh builds one system-exclusive message in the model's
// own format and queues it into a MidiMessageCollector, which the owner drains into its MIDI output once
// per block. Incoming MIDI is not used.

#include "parameters/MidiParam.h"

#include <juce_audio_devices/juce_audio_devices.h>

class MySharedData;

class GenericMidiAdaptor : public juce::ChangeListener,
                           public juce::ChangeBroadcaster,
                           public juce::Value::Listener,
                           public juce::Timer
{
public:
    enum DeviceType : int
    {
        unknownPort = 0,
        plainPort = 1,
        launchpadMK2 = 2,
        launchpadPro = 3,
        launchpadX = 4,
        launchpadProMK3 = 5,
        launchpadMini = 6
    };

    GenericMidiAdaptor();
    ~GenericMidiAdaptor() override;

    /** The model a MIDI port name stands for (0 for a port that is not recognised). */
    static int isValidDeviceType (juce::String portName);

    void setDeviceType (DeviceType type) { deviceType = type; }
    DeviceType getDeviceType() const noexcept { return deviceType; }

    void linkParams (juce::Array<MidiParam*> params);

    /** Queues into the collector from now on (reset to the audio setup's rate) and refreshes every pad.
        Nothing without a collector or before the audio setup has a rate. */
    void linkMidiOut (juce::MidiMessageCollector* collector);

    void refreshFull();
    void initLaunchPadPro() { refreshFull(); }
    void refreshPads();
    void refreshPadColor (int pad);

    /** Audio thread: the queued pad messages for the next block (the buffer is cleared first). */
    void processMidiOutputs (juce::MidiBuffer& buffer, int numSamples);

    bool handleMidi (juce::MidiMessage&) { return false; }
    void loadMidiMap (juce::ValueTree) {}
    void saveMidiMap (juce::ValueTree) {}
    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void timerCallback() override { refreshPads(); }

    /** The colour pad entry k shows. */
    juce::Colour padColour (int k) const;

    /** The data bytes (without the sysex framing) of the refresh message for the current model; empty for
        models without pad output. */
    juce::MemoryBlock buildRefreshData (bool full) const;

    /** The LED a single-pad message addresses for pad p (0..63). */
    static int ledForPad (int pad) { return (81 + (pad % 8) - 10 * (pad / 8)) & 0xff; }

private:
    void queue (const juce::MemoryBlock& data);

    DeviceType deviceType = plainPort;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::MidiMessageCollector* midiOut = nullptr;
    juce::Array<MidiParam*> pads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenericMidiAdaptor)
};
