/*
 * Shows the shared MIDI history by polling: a 100 ms timer repaints, and each paint reads the
 * entries afresh. Painting and clicking both find a row's message through messageForRow, so they
 * agree on the order. The picked message is kept as a copy and outlasts its entry in the ring.
 */
#include "ui/MidiMonitor.h"

#include "shared/MySharedData.h"
#include "ui/StyleSheet.h"

MidiMonitor::MidiMonitor() { startTimer (100); }

MidiMonitor::~MidiMonitor() { stopTimer(); }

int MidiMonitor::entryForRow (int row) const
{
    const int n = MySharedData::midiMonitorSize;
    // The entry before the index is the newest. Adding n keeps the result from going negative: in
    // a ring of 8 with index 2, row 3 gives -2, then 6.
    return ((sharedData->getMidiMonitorIndex() - 1 - row) % n + n) % n;
}

juce::MidiMessage MidiMonitor::messageForRow (int row) const
{
    // Each entry is copied out before it is described: the audio thread may be overwriting the ring.
    return sharedData->getMidiMonitorMessage (entryForRow (row));
}

bool MidiMonitor::matchesSelection (const juce::MidiMessage& m) const
{
    const auto& s = selectedMessage;
    // Values are ignored, so every position of one controller matches, as do a note's on and off.
    // Other kinds never match, so nothing is highlighted before the first click.
    if (m.isController() && s.isController())
        return m.getChannel() == s.getChannel() && m.getControllerNumber() == s.getControllerNumber();
    if (m.isNoteOnOrOff() && s.isNoteOnOrOff())
        return m.getChannel() == s.getChannel() && m.getNoteNumber() == s.getNoteNumber();
    return false;
}

void MidiMonitor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (StyleColourIds::shade));
    g.fillRect (0, 0, w, h);
    g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.0f).italicised());

    if (h < 26)
    {
        g.setColour (findColour (StyleColourIds::text));
        g.drawFittedText (messageForRow (0).getDescription(), 0, 0, w, h, juce::Justification::centred, 1);
    }
    else
    {
        for (int r = 0; r < numRows; ++r)
        {
            const auto m = messageForRow (r);
            g.setColour (findColour (matchesSelection (m) ? StyleColourIds::accent : StyleColourIds::text));
            g.drawFittedText (m.getDescription(), 4, rowPitch * r, (int) ((float) w - 8.0f), 22,
                              juce::Justification::centredLeft, 1);
        }
    }

    g.setColour (findColour (StyleColourIds::tone2));
    g.drawRect (0, 0, w, h, 2);
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    // A drag-free click at y 45 picks row 2; a negative y counts as row 0.
    const int row = juce::jmax (0, e.getPosition().y) / rowPitch;
    selectedMessage = messageForRow (row);
    repaint();
}
