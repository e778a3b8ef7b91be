#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "support/TestHelpers.h"
#include "ui/DisplayWindow.h"
#include "ui/HelpPopups.h"
#include "ui/StyleSheet.h"

#include <algorithm>
#include <thread>

using namespace widgets_test;

namespace
{
std::vector<DisplayWindow*> shownToasts()
{
    std::vector<DisplayWindow*> found;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<DisplayWindow*> (juce::Desktop::getInstance().getComponent (i)))
            found.push_back (w);
    return found;
}
} // namespace

TEST (Toast, SizeFollowsTheTextLength)
{
    EXPECT_EQ (DisplayWindow::sizeFor ("0123456789").getWidth(), 230);
    EXPECT_EQ (DisplayWindow::sizeFor ("0123456789").getHeight(), 60);
    EXPECT_EQ (DisplayWindow::sizeFor ("").getWidth(), 80);
}

TEST (Toast, WithoutADisplayNothingIsShownAndNothingIsLeft)
{
    StyleScope style;
    if (DisplayWindow::canShowWindows())
        GTEST_SKIP() << "checks the headless case";

    displayMessageWindow ("nothing to show on");
    EXPECT_EQ (DisplayWindow::getNumAlive(), 0);
}

TEST (Toast, TwoToastsComeOneAfterTheOtherInTheSamePlaceAndEachFadesWithinAboutTwoSeconds)
{
    StyleScope style;
    if (!DisplayWindow::canShowWindows())
        GTEST_SKIP() << "needs a display";

    // Toasts an earlier test of this process showed are let go first: only this test's two are counted.
    ASSERT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 6000));

    const auto start = juce::Time::getMillisecondCounter();
    displayMessageWindow ("first");
    displayMessageWindow ("second");
    auto toasts = shownToasts();
    ASSERT_EQ (toasts.size(), 1u) << "two toasts in one place cannot be read";
    EXPECT_EQ (toasts[0]->getText(), "first");
    EXPECT_NE (toasts[0]->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses, 0);
    EXPECT_FALSE (toasts[0]->getWantsKeyboardFocus());

    // Shrinking towards half its size around the same centre, alone on the screen all the while.
    const auto centre = toasts[0]->getBounds().getCentre();
    juce::Component::SafePointer<DisplayWindow> first (toasts[0]);
    size_t mostAtOnce = 0;
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            mostAtOnce = std::max (mostAtOnce, shownToasts().size());
            return first == nullptr || first->getAge() >= 20.0f;
        },
        20000));
    if (first != nullptr)
    {
        EXPECT_LT (first->getWidth(), DisplayWindow::sizeFor ("first").getWidth());
        EXPECT_LE (first->getBounds().getCentre().getDistanceFrom (centre), 2);
    }

    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            mostAtOnce = std::max (mostAtOnce, shownToasts().size());
            return first == nullptr;
        },
        20000)); // bounds a hang only: a loaded machine may draw the fade out, never cut it short
    const auto lifetime = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (lifetime, 1900u);
    EXPECT_EQ (mostAtOnce, 1u);

    // The second comes once the first has gone, where the first was.
    ASSERT_TRUE (cantrel::test::pumpUntil ([] { return shownToasts().size() == 1; }, 20000));
    toasts = shownToasts();
    EXPECT_EQ (toasts[0]->getText(), "second");
    EXPECT_EQ (toasts[0]->getBounds().getCentre(), centre);
    ASSERT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 20000));
}

TEST (Toast, ABurstShowsItsFirstAndItsNewestFewOnceEach)
{
    StyleScope style;
    if (!DisplayWindow::canShowWindows())
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 6000));

    for (int i = 1; i <= 9; ++i)
        displayMessageWindow ("message " + juce::String (i));
    displayMessageWindow ("message 9");

    // Each toast is taken away as if it had faded; the next one then comes alone.
    juce::StringArray shown;
    for (int turn = 0; turn < 20 && cantrel::test::pumpUntil ([] { return !shownToasts().empty(); }, 1000); ++turn)
    {
        const auto toasts = shownToasts();
        EXPECT_EQ (toasts.size(), 1u);
        shown.add (toasts[0]->getText());
        delete toasts[0];
    }

    EXPECT_EQ (shown, juce::StringArray ({"message 1", "message 6", "message 7", "message 8", "message 9"}))
        << shown.joinIntoString ("; ");
}

TEST (Toast, AfterFifteenTicksTheFillHasReachedBlack)
{
    StyleScope style;
    auto* toast = new DisplayWindow ("aged", true);
    auto image = render (*toast);
    EXPECT_GT (image.getPixelAt (6, 30).getBrightness(), 0.05f);

    toast->age = 15.0f;
    image = render (*toast);
    EXPECT_LT (image.getPixelAt (6, 30).getBrightness(), 0.01f);
    delete toast;
}

TEST (Toast, TheAudioThreadHandsOverWithoutWaitingForTheMessageThread)
{
    StyleScope style;
    displayMessageWindow ("collector"); // made on the message thread first, as learning does
    ASSERT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 6000));

    // The message thread is blocked in join() below: a call that waited for it would never return.
    std::thread worker ([] { displayMessageWindow ("Mapped CC 7"); });
    worker.join();

    if (DisplayWindow::canShowWindows())
    {
        EXPECT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 1; }, 2000));
    }
    EXPECT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 6000));
}

//==============================================================================
TEST (ValueTooltip, ReadsOutTheSlidersNameAndValueUnderItOnlyWhileEnabledThenFadesOut)
{
    StyleScope style;
    juce::Component host;
    host.setBounds (0, 0, 400, 300);
    juce::Slider slider;
    slider.setName ("Cutoff");
    slider.setRange (0.0, 10.0);
    slider.setBounds (30, 40, 100, 20);
    host.addAndMakeVisible (slider);

    // In a parent of its own, so that the test needs no screen.
    auto* tooltip = new Tooltip(); // owned by the framework's shutdown list
    host.addChildComponent (tooltip);
    slider.addListener (tooltip);

    slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_FALSE (tooltip->isVisible());
    EXPECT_TRUE (tooltip->getText().isEmpty());

    tooltip->enabled = true;
    slider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (tooltip->getText(), "Cutoff: 0.50");
    EXPECT_TRUE (tooltip->isVisible());
    const auto expected = Tooltip::sizeFor ("Cutoff: 0.50").withPosition (30, 40 + 20 + 4);
    EXPECT_EQ (expected.getWidth(), 12 * 15 + 20);
    EXPECT_EQ (expected.getHeight(), 50);
    EXPECT_EQ (tooltip->getBounds(), expected);
    EXPECT_FLOAT_EQ (tooltip->getAlpha(), 1.0f);

    // It fades towards nothing while nothing changes, and the next change brings it back whole.
    cantrel::test::pumpFor (600);
    EXPECT_LT (tooltip->getAlpha(), 1.0f);
    EXPECT_LT (tooltip->getWidth(), expected.getWidth());
    slider.setValue (7.25, juce::sendNotificationSync);
    EXPECT_EQ (tooltip->getText(), "Cutoff: 7.25");
    EXPECT_FLOAT_EQ (tooltip->getAlpha(), 1.0f);
    EXPECT_EQ (tooltip->getBounds(), Tooltip::sizeFor ("Cutoff: 7.25").withPosition (30, 64));

    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return tooltip->getAlpha() == 0.0f; }, 4000));
    slider.removeListener (tooltip);
    host.removeChildComponent (tooltip);
    delete tooltip;
}

TEST (HelpWindow, ShowsTheTooltipOfTheFocusedComponentAndKeepsItForOneWithout)
{
    StyleScope style;
    HelpWindow help;
    juce::TextButton withTip ("a"), withoutTip ("b");
    withTip.setTooltip ("Attack Time\nHow quickly it responds");
    juce::Component plain;

    // The window shows tooltips only while this process is in front, and on Linux it is in front only once one
    // of its own windows holds the keyboard focus: a window of the test takes it first.
    if (!DisplayWindow::canShowWindows())
        GTEST_SKIP() << "needs a display with a window manager to give a window of this process the focus";

    // Until then (when no earlier test of this process held the focus) the window keeps what it shows.
    if (!juce::Process::isForegroundProcess())
    {
        help.globalFocusChanged (&withTip);
        EXPECT_TRUE (help.getText().isEmpty());
    }

    juce::Component front;
    front.setWantsKeyboardFocus (true);
    front.setSize (120, 60);
    front.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    front.setVisible (true);
    front.toFront (true);
    front.grabKeyboardFocus();
    if (!cantrel::test::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000))
        GTEST_SKIP() << "the window manager of this display gave no window of this process the focus";

    help.globalFocusChanged (&withTip);
    EXPECT_EQ (help.getText(), "Attack Time\nHow quickly it responds");

    help.globalFocusChanged (&withoutTip);
    help.globalFocusChanged (&plain);
    help.globalFocusChanged (nullptr);
    EXPECT_EQ (help.getText(), "Attack Time\nHow quickly it responds");

    // Painted in the style's background with the text inside.
    help.setSize (240, 80);
    const auto image = help.createComponentSnapshot (help.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (230, 75), help.findColour (StyleColourIds::background));
    bool textDrawn = false;
    for (int y = 5; y < 30 && !textDrawn; ++y)
        for (int x = 10; x < 120 && !textDrawn; ++x)
            textDrawn = image.getPixelAt (x, y) != help.findColour (StyleColourIds::background);
    EXPECT_TRUE (textDrawn);
}
