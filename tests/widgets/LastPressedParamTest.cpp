/*
 * Checks that pressing a knob or a button leaves that widget's parameter in the shared record,
 * that a disabled widget leaves the record alone, and that the record does not keep pointing at a
 * deleted parameter. The fixture adds two parameters to a host stub. The tests build widgets on
 * parameters, send them synthetic clicks and read the record back through the shared pointer.
 */
#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "ui/HM_Button.h"
#include "ui/HM_Slider.h"

using namespace widgets_test;

namespace
{
struct LastPressed : ::testing::Test
{
    LastPressed()
    {
        depth = &host.add (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
        bypass = &host.add (new MidiParam ("Bypass", juce::NormalisableRange<float> (0.0f, 1.0f)));
        // The shared object lives as long as anything holds a pointer to it, so entries could
        // survive from earlier use; clearing both makes a null below mean that nothing was
        // recorded.
        shared->lastTouchedParam = nullptr;
        shared->lastClickedParam = nullptr;
    }

    StyleScope style;
    HostStub host;
    MidiParam* depth = nullptr;
    MidiParam* bypass = nullptr;
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (LastPressed, EveryPressOnAKnobOrAButtonRecordsItsParameter)
{
    HM_Slider knob (depth);
    knob.setSize (60, 60);
    HM_Button button (bypass);
    button.setSize (40, 20);

    click (knob, {30.0f, 30.0f});
    EXPECT_EQ (shared->lastTouchedParam.get(), depth);
    EXPECT_EQ (shared->lastClickedParam.get(), depth);

    click (button, {10.0f, 10.0f});
    EXPECT_EQ (shared->lastTouchedParam.get(), bypass);
    EXPECT_EQ (shared->lastClickedParam.get(), bypass);

    // Also a press that only resets the knob to its default counts.
    click (knob, {30.0f, 30.0f}, juce::ModifierKeys::altModifier);
    EXPECT_EQ (shared->lastTouchedParam.get(), depth);
    EXPECT_EQ (shared->lastClickedParam.get(), depth);
}

TEST_F (LastPressed, PressesThatDoNothingRecordNothing)
{
    HM_Slider knob (depth);
    knob.setSize (60, 60);
    knob.setEnabled (false);
    click (knob, {30.0f, 30.0f});
    EXPECT_EQ (shared->lastTouchedParam.get(), nullptr);

    HM_Button button (bypass);
    button.setSize (40, 20);
    button.setEnabled (false);
    click (button, {10.0f, 10.0f});
    EXPECT_EQ (shared->lastClickedParam.get(), nullptr);
}

TEST_F (LastPressed, TheRecordLetsGoOfADeletedParameter)
{
    auto* loose = new MidiParam ("Loose", juce::NormalisableRange<float> (0.0f, 1.0f));
    {
        // The knob has its own scope so that it is destroyed before its parameter is deleted.
        HM_Slider knob (loose);
        knob.setSize (60, 60);
        click (knob, {30.0f, 30.0f});
    }
    EXPECT_EQ (shared->lastTouchedParam.get(), loose);
    delete loose;
    EXPECT_EQ (shared->lastTouchedParam.get(), nullptr);
    EXPECT_EQ (shared->lastClickedParam.get(), nullptr);
}
