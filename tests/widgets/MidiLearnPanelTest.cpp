/*
 * Drives the MIDI learn panel and the MIDI monitor through clicks and messages, then reads back
 * what they show. In the panel, one button starts learning, a controller message passed through
 * the parameter becomes its mapping, and the other button clears it. In the monitor, messages
 * pushed into the shared data become rows, and clicking a row selects which messages count as
 * matches.
 */
#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "support/TestHelpers.h"
#include "ui/MidiLearnPanel.h"
#include "ui/MidiMonitor.h"

using namespace widgets_test;

TEST (MidiLearnPanel, RowsShowNameAndLearnState)
{
    StyleScope style;
    MidiLearnerUI panel (nullptr);
    EXPECT_EQ (panel.getWidth(), 300);
    EXPECT_EQ (panel.getHeight(), 150);
    EXPECT_EQ (panel.learnButton.getBounds(), juce::Rectangle<int> (0, 0, 40, 75));
    EXPECT_EQ (panel.clearButton.getBounds(), juce::Rectangle<int> (0, 75, 40, 75));
    EXPECT_TRUE (panel.learnButton.isConnectedOnLeft() && panel.learnButton.isConnectedOnRight());
    EXPECT_EQ (panel.getMappingText(), "");

    MidiParam param ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    param.setName ("Cutoff", true);
    panel.setParam (&param);
    EXPECT_EQ (panel.getMappingText(), "not mapped");
    EXPECT_EQ (panel.getMappingColourId(), (int) StyleColourIds::tone2);

    panel.learnButton.triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the panel's state
    // can change. The same holds for the clear button below.
    cantrel::test::pumpFor (50);
    EXPECT_EQ (panel.getMappingText(), "Learning");
    EXPECT_EQ (panel.getMappingColourId(), (int) StyleColourIds::tone1);

    auto cc = juce::MidiMessage::controllerEvent (2, 7, 64);
    juce::MidiBuffer in, out;
    in.addEvent (cc, 0);
    param.processMidi (in, out, {}, 0.0f);
    // The learned message is committed from the message thread.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return panel.getMappingText() == cc.getDescription(); }, 2000))
        << panel.getMappingText();

    panel.clearButton.triggerClick();
    cantrel::test::pumpFor (50);
    EXPECT_EQ (panel.getMappingText(), "not mapped");

    // The panel draws the name row: something is painted right of the buttons.
    const auto image = render (panel);
    // The area starts at x = 50, clear of the 40 pixel wide buttons, and holds 200 * 50 = 10000
    // pixels, of which more than a tenth must be painted.
    EXPECT_GT (countOpaquePixels (image, {50, 10, 200, 50}), 1000);
}

TEST (MidiMonitor, RowsShowTheNewestMessagesFirstAndClicksHighlightMatches)
{
    StyleScope style;
    // The shared data is created for its first holder and deleted with its last one, so the
    // history is fresh only if nothing else in the process still holds it.
    juce::SharedResourcePointer<MySharedData> shared;
    MidiMonitor monitor;
    monitor.setSize (300, 200);

    // A fresh history: twenty note-on messages.
    for (int r = 0; r < MidiMonitor::numRows; ++r)
        EXPECT_TRUE (monitor.messageForRow (r).isNoteOn()) << r;

    const juce::MidiMessage incoming[] = {juce::MidiMessage::controllerEvent (2, 7, 10),
                                          juce::MidiMessage::controllerEvent (1, 1, 20),
                                          juce::MidiMessage::controllerEvent (2, 7, 30)};
    for (const auto& m : incoming)
        shared->pushMidiMonitorMessage (m);

    // The newest message takes row 0, so the three pushed values come back in reverse order.
    EXPECT_EQ (monitor.messageForRow (0).getControllerValue(), 30);
    EXPECT_EQ (monitor.messageForRow (1).getControllerValue(), 20);
    EXPECT_EQ (monitor.messageForRow (2).getControllerValue(), 10);

    click (monitor, {20.0f, 45.0f}); // the third row: controller 7 on channel 2
    EXPECT_TRUE (monitor.getSelectedMessage().isController());
    // A controller matches by number and channel, whatever its value: rows 0 and 2 hold 30 and 10
    // for controller 7 on channel 2. Row 1 is another controller, and row 3 is a note-on from the
    // initial history.
    const bool expected[] = {true, false, true, false};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ (monitor.matchesSelection (monitor.messageForRow (r)), expected[r]) << r;

    // A note picks every note-on and note-off of that note on that channel.
    click (monitor, {20.0f, 65.0f});
    EXPECT_TRUE (monitor.matchesSelection (juce::MidiMessage::noteOff (1, 1)));
    EXPECT_FALSE (monitor.matchesSelection (juce::MidiMessage::noteOff (2, 1)));

    const auto image = render (monitor);
    EXPECT_GT (countOpaquePixels (image, image.getBounds()), 300 * 200 / 2);
}
