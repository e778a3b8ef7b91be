/*
 * Checks a slider that acts as a rotary knob, a bar or a switch, depending on its size and its
 * parameter. Tests build it over one host-registered parameter, send mouse events, menu results or
 * timer ticks by direct call, and then read the parameter, the host's event log or the rendered
 * image. Several tests share the parameter between controls or cases, so they set its value before
 * each step that depends on it. The link mode flag lives in shared data and has to be switched
 * back after use.
 */
#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "support/TestHelpers.h"
#include "ui/BarDrawing.h"
#include "ui/HM_Slider.h"

using namespace widgets_test;

namespace
{
struct KnobFixture : ::testing::Test
{
    KnobFixture()
    {
        param = &host.add (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
        param->setName ("Depth", true);
        param->updateValue (0.0f, false, 0.0);
    }

    // The size selects the behaviour: 60 by 80 gives a knob with relative drags, while 200 by 20
    // and 20 by 200 give bars that jump to the pressed point.
    std::unique_ptr<HM_Slider> makeKnob (int w, int h)
    {
        auto knob = std::make_unique<HM_Slider> (param);
        knob->setSize (w, h);
        return knob;
    }

    StyleScope style;
    HostStub host;
    MidiParam* param = nullptr;
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (KnobFixture, RotaryDragsMapThreeHundredPixelsToTheWholeRange)
{
    struct Case
    {
        // Screen coordinates: a negative y is upwards and raises the value.
        juce::Point<float> offset;
        int modifiers;
        float start, expected;
    };
    const Case cases[] = {
        {{300.0f, 0.0f}, 0, 0.0f, 1.0f},                                  // right
        {{0.0f, -300.0f}, 0, 0.0f, 1.0f},                                 // up
        {{150.0f, 0.0f}, 0, 0.0f, 0.5f},                                  // half way
        {{-50.0f, -50.0f}, 0, 0.4f, 0.4f},                                // left and up cancel
        {{150.0f, 0.0f}, juce::ModifierKeys::shiftModifier, 0.0f, 0.05f}, // fine: a tenth as far
        {{0.0f, -150.0f}, juce::ModifierKeys::shiftModifier, 0.2f, 0.25f},
        {{600.0f, 0.0f}, 0, 0.5f, 1.0f}, // clamped
    };

    for (const auto& c : cases)
    {
        // A new knob for each case keeps drag state from carrying over.
        auto knob = makeKnob (60, 80);
        param->updateValue (c.start, false, 0.0);
        pressDragRelease (*knob, {30.0f, 30.0f}, juce::Point<float> (30.0f, 30.0f) + c.offset, c.modifiers);
        // The result is start + (right + up) / 300, with the distance cut to a tenth under shift,
        // and then clamped. With shift, 150 up from 0.2 adds 0.05 and gives 0.25; 600 right from
        // 0.5 would give 2.5 and stops at 1.
        EXPECT_NEAR (param->getValue(), c.expected, 1.0e-4f) << c.offset.toString() << " " << c.modifiers;
    }
}

TEST_F (KnobFixture, ADragIsOneHostGesture)
{
    auto knob = makeKnob (60, 80);
    pressDragRelease (*knob, {30.0f, 30.0f}, {130.0f, 30.0f});
    EXPECT_EQ (host.events, (std::vector<char>{'b', 'e'}));
    EXPECT_FALSE (param->isGesturing());
    ASSERT_FALSE (host.values.empty());
    // 100 of 300 pixels, so the last value sent to the host is a third.
    EXPECT_NEAR (host.values.back(), 1.0f / 3.0f, 1.0e-4f);
}

TEST_F (KnobFixture, AltClickResetsToTheDefaultInsideOneGesture)
{
    param->setDefaultValue (0.25f, true);
    param->updateValue (0.9f, false, 0.0);
    auto knob = makeKnob (60, 80);

    click (*knob, {30.0f, 30.0f}, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (param->getValue(), 0.25f, 1.0e-5f);
    EXPECT_EQ (host.events, (std::vector<char>{'b', 'e'}));

    // The modifier checks come before MIDI learn: an armed parameter still resets.
    param->updateValue (0.9f, false, 0.0);
    param->mapNextMidi();
    click (*knob, {30.0f, 30.0f}, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (param->getValue(), 0.25f, 1.0e-5f);
    // Disarms the parameter again, since the reset click did not use up the pending MIDI learn.
    param->clearMap();
}

TEST_F (KnobFixture, APressOnABarJumpsButAPressOnAKnobDoesNot)
{
    auto bar = makeKnob (200, 20);
    bar->mouseDown (mouseEvent (*bar, {50.0f, 10.0f}, {50.0f, 10.0f}));
    // On a horizontal bar the value is the pressed x over the width: 50 / 200.
    EXPECT_NEAR (param->getValue(), 0.25f, 1.0e-4f);
    bar->mouseUp (mouseEvent (*bar, {50.0f, 10.0f}, {50.0f, 10.0f}, {}));

    auto column = makeKnob (20, 200);
    column->mouseDown (mouseEvent (*column, {10.0f, 150.0f}, {10.0f, 150.0f}));
    // On a vertical bar the distance is taken from the bottom: (200 - 150) / 200.
    EXPECT_NEAR (param->getValue(), 0.25f, 1.0e-4f); // bottom is 0
    column->mouseUp (mouseEvent (*column, {10.0f, 150.0f}, {10.0f, 150.0f}, {}));

    param->updateValue (0.4f, false, 0.0);
    auto knob = makeKnob (60, 80);
    // The press is far from the centre, so a control that jumped to the pointer would move away
    // from 0.4.
    click (*knob, {5.0f, 70.0f});
    EXPECT_NEAR (param->getValue(), 0.4f, 1.0e-5f);
}

TEST_F (KnobFixture, SwitchParametersToggleOnClickAndIgnoreDrags)
{
    // Integer rounding is what puts the slider in button mode; it is set before the knob is built.
    param->getParam()->integerRounding = true;
    auto knob = makeKnob (40, 40);
    ASSERT_TRUE (knob->isButtonMode());

    click (*knob, {20.0f, 20.0f});
    EXPECT_EQ (param->getValue(), 1.0f);
    // A drag far above the knob would change a continuous parameter, but a switch reacts only to
    // the click.
    knob->mouseDrag (mouseEvent (*knob, {20.0f, -300.0f}, {20.0f, 20.0f}, withButton (0), true));
    EXPECT_EQ (param->getValue(), 1.0f);
    click (*knob, {20.0f, 20.0f});
    EXPECT_EQ (param->getValue(), 0.0f);
    // Unlike a drag on a knob, these toggles open no gesture with the host.
    EXPECT_TRUE (host.events.empty());
}

TEST_F (KnobFixture, LinkModeAndDisabledParametersChangeNothing)
{
    auto knob = makeKnob (60, 80);
    param->updateValue (0.5f, false, 0.0);

    shared->modLinkMode = true;
    pressDragRelease (*knob, {30.0f, 30.0f}, {330.0f, 30.0f});
    // Switched off before the second half, so that the disabled parameter alone has to block that
    // drag.
    shared->modLinkMode = false;
    EXPECT_EQ (param->getValue(), 0.5f);

    param->setEnabled (false);
    pressDragRelease (*knob, {30.0f, 30.0f}, {330.0f, 30.0f});
    EXPECT_EQ (param->getValue(), 0.5f);
    EXPECT_TRUE (host.events.empty());
}

TEST_F (KnobFixture, APanelsDisablingHoldsThroughPaintsUntilTheParameterItselfSwitches)
{
    auto knob = makeKnob (60, 80);
    ASSERT_TRUE (knob->isEnabled());

    knob->setEnabled (false);
    // Painting is where the knob picks up the parameter's enabled state. It follows only a change
    // of that state, so repeated paints while the parameter stays enabled must not undo the
    // panel's setting.
    render (*knob);
    render (*knob);
    EXPECT_FALSE (knob->isEnabled()) << "a paint keeps what the panel set";

    param->setEnabled (false);
    render (*knob);
    EXPECT_FALSE (knob->isEnabled());
    // The paint before this saw the parameter disabled, so switching it on is now a change and the
    // next paint enables the knob, overriding the panel.
    param->setEnabled (true);
    render (*knob);
    EXPECT_TRUE (knob->isEnabled()) << "a change of the parameter's own switch is followed";

    param->setEnabled (false);
    render (*knob);
    EXPECT_FALSE (knob->isEnabled());
}

TEST_F (KnobFixture, ADeletedParameterLeavesTheKnobInertAndGrey)
{
    // Not added to the host stub, so the test owns this parameter and can delete it while the knob
    // still refers to it.
    auto* own = new MidiParam ("Gone", juce::NormalisableRange<float> (0.0f, 1.0f));
    HM_Slider knob (own);
    knob.setSize (60, 80);
    delete own;

    EXPECT_EQ (knob.getMidiParam(), nullptr);
    // Mouse input and timer ticks both reach for the parameter, so each must accept that it is
    // gone.
    pressDragRelease (knob, {30.0f, 30.0f}, {330.0f, 30.0f});
    knob.timerCallback();

    const auto image = render (knob);
    const auto expected = knob.findColour (StyleColourIds::shade).withAlpha (0.75f);
    const auto pixel = image.getPixelAt (5, 5);
    EXPECT_NEAR (pixel.getFloatAlpha(), expected.getFloatAlpha(), 0.02f);
}

TEST_F (KnobFixture, TypedValuesAreReadInRealUnitsAndRatiosAsRatios)
{
    auto* ratio = &host.add (new MidiParam ("Ratio", juce::NormalisableRange<float> (0.0f, 1.0f)));
    HM_Slider knob (ratio);
    // This text makes the label treat typed numbers as ratios: a ratio r is stored as 1 - 1 / r,
    // so 4 becomes 0.75 and 2 becomes 0.5.
    knob.customPrefix = ":1";
    knob.setSize (60, 80);

    // The order matters: the last two texts are rejected, so they keep the 0.5 left by the "2"
    // before them. Read as 1000, "1e3" would give 0.999.
    const std::pair<const char*, float> cases[] = {{"4", 0.75f}, {"2", 0.5f}, {"abc", 0.5f}, {"1e3", 0.5f}};
    for (const auto& [text, expected] : cases)
    {
        juce::TextEditor editor;
        editor.setText (text, false);
        knob.editorHidden (&knob.label, editor);
        EXPECT_NEAR (ratio->getParamValue(), expected, 1.0e-5f) << text;
    }
    // The label converts back: 1 / (1 - 0.5) is 2.0.
    EXPECT_EQ (knob.label.getCurrentValueString(), "2.0:1 ");
}

TEST_F (KnobFixture, ChoiceMenuResultsSpreadOverTheRangeAndASingleChoiceSelectsZero)
{
    auto knob = makeKnob (60, 80);
    param->valueNames = {"Sine", "Saw", "Square"};
    // Menu results start at 1 and map to (result - 1) / (count - 1), so the second of three names
    // gives 0.5.
    const std::pair<int, float> cases[] = {{1, 0.0f}, {2, 0.5f}, {3, 1.0f}};
    for (const auto& [result, expected] : cases)
    {
        enumMenuCallback (result, knob.get());
        EXPECT_NEAR (param->getValue(), expected, 1.0e-5f) << result;
    }

    // With one name the divisor count - 1 is zero, so this case needs its own answer. Starting
    // from 0.7 shows that 0 is really written.
    param->valueNames = {"Only"};
    param->updateValue (0.7f, false, 0.0);
    enumMenuCallback (1, knob.get());
    EXPECT_EQ (param->getValue(), 0.0f);

    param->valueNames = {"off", "1/4", "2"};
    // The names are now read as values instead of being spread evenly: "1/4" gives 0.25 where its
    // position would give 0.5, and "off" gives 0.
    param->valueNamesAreNumbers = true;
    enumMenuCallback (2, knob.get());
    EXPECT_NEAR (param->getParamValue(), 0.25f, 1.0e-5f);
    enumMenuCallback (1, knob.get());
    EXPECT_EQ (param->getParamValue(), 0.0f);
}

TEST_F (KnobFixture, ContextMenuResultsSetQuantisationKeyAndInversion)
{
    auto* pitch = &host.add (new MidiParam ("Pitch", juce::NormalisableRange<float> (-24.0f, 24.0f)));
    pitch->setQProps (pitchQuantize, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, true);
    HM_Slider knob (pitch);

    // Results are a base plus an index: 40000 for scales, 50000 for beat divisions, 60000 for
    // keys. Keys wrap at twelve, so 14 is stored as 2.
    myMenuCallback (60000 + 14, &knob);
    EXPECT_EQ (pitch->getParam()->getQKey(), 2);
    myMenuCallback (40000 + MusicalScales::major, &knob);
    EXPECT_EQ (pitch->getParam()->getPitchQuant(), (int) MusicalScales::major);
    myMenuCallback (50000 + BeatQuantizations::triplets, &knob);
    EXPECT_EQ (pitch->getParam()->getBeatQuant(), (int) BeatQuantizations::triplets);
    myMenuCallback (12, &knob);
    EXPECT_TRUE (pitch->isInverted());
    // JUCE reports 0 when a menu is dismissed, so the inversion set just before must stay.
    myMenuCallback (0, &knob);
    EXPECT_TRUE (pitch->isInverted());

    const auto menu = getMidiParamMenu (pitch, false);
    std::vector<int> keyIds;
    // The true argument makes the iterator enter submenus as well.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID >= 60000)
        {
            keyIds.push_back (it.getItem().itemID);
            // Only the key chosen above, 2, may carry a tick.
            EXPECT_EQ (it.getItem().isTicked, it.getItem().itemID == 60002);
        }
    ASSERT_EQ (keyIds.size(), 12u);
    EXPECT_EQ (keyIds.front(), 60000);
    EXPECT_EQ (keyIds.back(), 60011);
}

TEST_F (KnobFixture, TheAudioModulationTrailFreezesAndFadesInAboutTwoSeconds)
{
    auto knob = makeKnob (60, 80);
    auto* value = param->getParam();

    value->audioModPeakMax = 0.2f;
    value->audioModPeakMin = -0.1f;
    // The test calls the timer itself and never runs the message loop, so the number of ticks is
    // exact. Each tick with a non-zero peak adds one entry to the live trail.
    knob->timerCallback();
    knob->timerCallback();
    EXPECT_EQ (knob->getModTrail().writeCount, 2);

    value->audioModPeakMax = 0.0f;
    value->audioModPeakMin = 0.0f;
    // The first tick without modulation moves the live entries into the frozen trail and already
    // fades it once, from 1 to 0.9.
    knob->timerCallback();
    EXPECT_EQ (knob->getModTrail().writeCount, 0);
    EXPECT_EQ (knob->getModTrail().frozenCount, 2);
    EXPECT_NEAR (knob->getModTrail().frozenAlpha, 0.9f, 1.0e-6f);
    EXPECT_EQ (knob->getModTrail().frozenUpper[0], 0.2f);

    // Starts at 1 to count the freezing tick above; the limit of 200 ends the loop if the trail
    // never clears.
    int ticks = 1;
    while (knob->getModTrail().frozenCount > 0 && ticks < 200)
    {
        knob->timerCallback();
        ++ticks;
    }
    EXPECT_NEAR (ticks, 66, 2); // 0.9^66 < 0.001: about two seconds of 33 ms ticks

    // Builds and freezes a second trail, so that the next non-zero peak arrives while it is still
    // fading.
    value->audioModPeakMax = 0.2f;
    knob->timerCallback();
    value->audioModPeakMax = 0.0f;
    knob->timerCallback();
    value->audioModPeakMax = 0.3f;
    knob->timerCallback();
    EXPECT_EQ (knob->getModTrail().frozenCount, 0); // live modulation cancels the fading trail
    value->audioModPeakMax = 0.0f;
}

TEST_F (KnobFixture, TheCaptionShowsTheValueAfterAChangeAndThenTheName)
{
    param->setUnits ("Hz");
    // The range is widened first so that 1500 is a reachable real value; the caption then shows it
    // scaled to kHz.
    param->setMaxRange (0.0f, 2000.0f);
    auto knob = makeKnob (60, 80);
    EXPECT_EQ (knob->label.getText(), "Depth");

    param->setParamValue (1500.0f);
    knob->label.valueUpdated();
    EXPECT_EQ (knob->label.getText(), "1.5 kHz");
    // The name comes back by itself after a delay, which needs a running message loop, so the test
    // pumps it for up to 3000 ms.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return knob->label.getText() == "Depth"; }, 3000));
}
