#pragma once

// The last MIDI messages the plug-in received, newest first: ten rows of the process-wide history that
// the master processor feeds. A click on a row picks its message, and every row with the same controller
// (or the same note) on the same channel is highlighted. Below 26 pixels only the newest message shows.

#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

class MidiMonitor : public juce::Component, private juce::Timer
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    static constexpr int numRows = 10;
    static constexpr int rowPitch = 20;

    /** The history entry shown in row r (0 the newest). */
    int entryForRow (int row) const;

    /** The message shown in row r. */
    juce::MidiMessage messageForRow (int row) const;

    /** Whether a message matches the picked one: same channel and controller, or same channel and note. */
    bool matchesSelection (const juce::MidiMessage&) const;

    const juce::MidiMessage& getSelectedMessage() const noexcept { return selectedMessage; }

private:
    void timerCallback() override { repaint(); }

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::MidiMessage selectedMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
