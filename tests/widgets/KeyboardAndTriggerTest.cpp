#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "support/TestHelpers.h"
#include "ui/HM_MidiKeyboardComponent.h"
#include "ui/TriggerButton.h"

using namespace widgets_test;

namespace
{
/** A component put on the test display as a window of its own, as a user would see it. */
struct OnScreen
{
    explicit OnScreen (juce::Component& c)
        : component (c)
    {
        component.addToDesktop (0);
        component.setVisible (true);
        cantrel::test::pumpFor (100);
    }
    ~OnScreen() { component.removeFromDesktop(); }
    juce::Component& component;
};

struct KeyboardFixture : ::testing::Test
{
    KeyboardFixture() { keyboard.setSize (1300, 80); }

    StyleScope style;
    juce::MidiKeyboardState state;
    HM_MidiKeyboardComponent keyboard{state, HM_MidiKeyboardComponent::horizontalKeyboard};
};
} // namespace

TEST_F (KeyboardFixture, KeysLieWhereTheOctaveTableAndTheKeyWidthPutThem)
{
    // All 128 keys fit at width 16, so the keyboard starts at note 0 without scroll buttons.
    keyboard.setKeyWidth (16.0f);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 0.0f);
    EXPECT_EQ (keyboard.getBlackKeyLength(), 56);

    struct Case
    {
        int note, x, w;
    };
    // x = octave * 7 * 16 + position * 16, w = 16 * width, each rounded: C# of octave 5 at 560 + 9.28.
    for (const auto& c : {Case{61, 569, 11}, Case{60, 560, 16}, Case{0, 0, 16}, Case{66, 616, 11}, Case{127, 1184, 16}})
    {
        int x = -1, w = -1;
        keyboard.getKeyPos (c.note, x, w);
        EXPECT_EQ (x, c.x) << c.note;
        EXPECT_EQ (w, c.w) << c.note;
    }

    // A press in the black-key depth finds the black key, below it the white key under it. Only a point that
    // really lies on the keyboard, as shown, finds a key.
    float velocity = 0.0f;
    EXPECT_EQ (keyboard.xyToNote ({574, 28}, velocity), -1);
    OnScreen window (keyboard);
    EXPECT_EQ (keyboard.xyToNote ({574, 28}, velocity), 61);
    EXPECT_FLOAT_EQ (velocity, 28.0f / 56.0f);
    EXPECT_EQ (keyboard.xyToNote ({574, 70}, velocity), 60);
    EXPECT_FLOAT_EQ (velocity, 70.0f / 80.0f);
    EXPECT_EQ (keyboard.xyToNote ({1250, 40}, velocity), -1);
}

TEST_F (KeyboardFixture, ComputerKeysPlayFromTheMappingOctaveAndCsAreNamed)
{
    juce::String held;
    const auto press = [&] (const juce::String& keys)
    {
        held = keys;
        return keyboard.updateComputerKeys ([&] (int keyCode)
                                            { return held.containsChar ((juce::juce_wchar) keyCode); });
    };

    EXPECT_TRUE (press ("a"));
    EXPECT_TRUE (state.isNoteOn (1, 72));
    EXPECT_TRUE (press (";"));
    EXPECT_FALSE (state.isNoteOn (1, 72));
    EXPECT_TRUE (state.isNoteOn (1, 88));
    EXPECT_TRUE (press (""));
    EXPECT_FALSE (state.isNoteOn (1, 88));
    EXPECT_FALSE (press ("z"));

    keyboard.setKeyWidth (16.0f);
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "C3");
    EXPECT_EQ (keyboard.getWhiteNoteText (62), "");
    keyboard.setOctaveForMiddleC (4);
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "C4");
    keyboard.setKeyWidth (14.0f);
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "");
}

TEST_F (KeyboardFixture, PointersPressAndGlideAndPointersBeyondTheTenSlotsAreIgnored)
{
    keyboard.setKeyWidth (16.0f);
    OnScreen window (keyboard);

    keyboard.updateNoteUnderMouse ({564.0f, 70.0f}, true, 0);
    EXPECT_TRUE (state.isNoteOn (1, 60));
    keyboard.updateNoteUnderMouse ({580.0f, 70.0f}, true, 0); // dragged on to D
    EXPECT_FALSE (state.isNoteOn (1, 60));
    EXPECT_TRUE (state.isNoteOn (1, 62));

    // A second finger on the same key keeps it sounding when the first one leaves.
    keyboard.updateNoteUnderMouse ({580.0f, 70.0f}, true, 9);
    keyboard.updateNoteUnderMouse ({580.0f, 70.0f}, false, 0);
    EXPECT_TRUE (state.isNoteOn (1, 62));
    keyboard.updateNoteUnderMouse ({580.0f, 70.0f}, false, 9);
    EXPECT_FALSE (state.isNoteOn (1, 62));

    for (const int index : {10, 11, 1000, -1})
    {
        keyboard.updateNoteUnderMouse ({564.0f, 70.0f}, true, index);
        EXPECT_FALSE (state.isNoteOn (1, 60)) << index;
    }

    // The mouse: a press plays at the velocity of its depth, the release ends the note.
    keyboard.mouseDown (mouseEvent (keyboard, {564.0f, 40.0f}, {564.0f, 40.0f}));
    EXPECT_TRUE (state.isNoteOn (1, 60));
    keyboard.mouseUp (mouseEvent (keyboard, {564.0f, 40.0f}, {564.0f, 40.0f}, {}));
    EXPECT_FALSE (state.isNoteOn (1, 60));
}

TEST_F (KeyboardFixture, ANarrowKeyboardScrollsByOctavesWithItsArrows)
{
    keyboard.setSize (300, 80);
    keyboard.setKeyWidth (16.0f);
    keyboard.setLowestVisibleKey (48);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 48.0f);

    auto* up = dynamic_cast<HM_MidiKeyboardUpDownButton*> (keyboard.getChildComponent (1));
    auto* down = dynamic_cast<HM_MidiKeyboardUpDownButton*> (keyboard.getChildComponent (0));
    ASSERT_NE (up, nullptr);
    ASSERT_NE (down, nullptr);
    EXPECT_TRUE (up->isVisible());
    EXPECT_EQ (up->getBounds(), juce::Rectangle<int> (288, 0, 12, 80));
    EXPECT_EQ (down->getBounds(), juce::Rectangle<int> (0, 0, 12, 80));

    // The first visible key starts just right of the down arrow.
    EXPECT_EQ (keyboard.getKeyStartPosition (48), 12);

    up->triggerClick();
    cantrel::test::pumpFor (50);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 60.0f);
    down->triggerClick();
    cantrel::test::pumpFor (50);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 48.0f);

    state.noteOn (1, 50, 1.0f);
    OnScreen window (keyboard);
    cantrel::test::pumpFor (200);
    EXPECT_TRUE (cantrel::test::saveScreenshot (keyboard, "hm-midi-keyboard").existsAsFile());
}

//==============================================================================
namespace
{
struct TriggerFixture : ::testing::Test
{
    TriggerFixture()
    {
        param = &host.add (new MidiParam ("Freeze", juce::NormalisableRange<float> (0.0f, 1.0f)));
        param->setName ("Freeze", true);
        button.setMidiParam (param);
        button.setSize (120, 30);
        button.onClick = [this] { ++clicks; };
    }

    StyleScope style;
    HostStub host;
    MidiParam* param = nullptr;
    juce::SharedResourcePointer<MySharedData> shared;
    TriggerButton button{nullptr};
    int clicks = 0;
};
} // namespace

TEST_F (TriggerFixture, TheLeftHalfTogglesAndTheRightHalfOnlyTriggers)
{
    struct Case
    {
        float x;
        float valueAfter;
        int clicksAfter;
    };

    // w / 2 - 1 is the last pixel of the toggle half; w / 2 is the first of the trigger half.
    for (const auto& c : {Case{59.0f, 1.0f, 1}, Case{60.0f, 1.0f, 2}, Case{119.0f, 1.0f, 3}, Case{0.0f, 0.0f, 4}})
    {
        host.events.clear();
        click (button, {c.x, 15.0f});
        EXPECT_EQ (param->getValue(), c.valueAfter) << c.x;
        EXPECT_EQ (clicks, c.clicksAfter) << c.x;
        EXPECT_EQ (host.events.empty(), c.x >= 60.0f) << c.x;
    }
}

TEST_F (TriggerFixture, ArmedAndTriggeredStatesShowOnTheButton)
{
    bool armed = false, triggered = false;
    button.isArmed = [&] { return armed; };
    button.isTriggered = [&] { return triggered; };

    OnScreen window (button);
    const auto idle = render (button);

    armed = true;
    triggered = true;
    button.refreshColorsByState (true);
    const auto lit = render (button);
    cantrel::test::pumpFor (150);
    EXPECT_TRUE (cantrel::test::saveScreenshot (button, "trigger-button-armed").existsAsFile());

    // The play mark (left 40 %) fills when triggered; the outline appears when armed.
    const auto coverage = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int sum = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    };
    const juce::Rectangle<int> mark (6, 6, 40, 18);
    EXPECT_GT (coverage (lit, mark), coverage (idle, mark) + 40 * 255);
    EXPECT_NE (lit.getPixelAt (1, 15), idle.getPixelAt (1, 15));

    // Without the armed query the button still paints (desaturated), never armed.
    button.isArmed = nullptr;
    const auto plain = render (button);
    EXPECT_GT (countOpaquePixels (plain, button.getLocalBounds()), 0);
}
