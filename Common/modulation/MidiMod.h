#pragma once

#include "generators/Curve.h"
#include "modulation/AutoMod.h"

#include <atomic>

/** The MIDI modulator: maps a MIDI-derived value of its state (`level`: velocity, aftertouch, MPE X or Y,
    note or release, chosen by `midiType`) through a drawn `Curve` and holds the result for the block.
    The curve's y range is the output range; the base's Range does not apply. */
class MidiMod : public AutoMod, public juce::ChangeListener
{
public:
    enum MidiType
    {
        velocity = 0,
        aftertouch = 1,
        mpeX = 2,
        mpeY = 3,
        note = 4,
        releaseVelocity = 5
    };

    static constexpr int numMidiTypes = 6;

    MidiMod();
    MidiMod (MidiType source, ModList* owner);
    ~MidiMod() override;

    void processAutomation (ModStatePtr state) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::Component* getEditor() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** The panel button text of a source. */
    static juce::String getMidiTypeName (int midiType);

    Curve curve;
    std::atomic<int> midiType{velocity};
    ModList* ownerList = nullptr;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMod)
};
