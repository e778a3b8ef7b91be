#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "support/TestHelpers.h"
#include "ui/DisplayWindow.h"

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

TEST (Toast, TwoToastsStackAndEachFadesWithinAboutTwoSeconds)
{
    StyleScope style;
    if (!DisplayWindow::canShowWindows())
        GTEST_SKIP() << "needs a display";

    const auto start = juce::Time::getMillisecondCounter();
    displayMessageWindow ("first");
    displayMessageWindow ("second");
    const auto toasts = shownToasts();
    ASSERT_EQ (toasts.size(), 2u);
    EXPECT_EQ (toasts[0]->getBounds().getCentre(), toasts[1]->getBounds().getCentre());
    EXPECT_NE (toasts[0]->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses, 0);
    EXPECT_FALSE (toasts[0]->getWantsKeyboardFocus());

    // Shrinking towards half its size around the same centre.
    const auto centre = toasts[0]->getBounds().getCentre();
    juce::Component::SafePointer<DisplayWindow> first (toasts[0]);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return first == nullptr || first->getAge() >= 20.0f; }, 3000));
    if (first != nullptr)
    {
        EXPECT_LT (first->getWidth(), DisplayWindow::sizeFor ("first").getWidth());
        EXPECT_LE (first->getBounds().getCentre().getDistanceFrom (centre), 2);
    }

    ASSERT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 6000));
    const auto lifetime = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (lifetime, 1900u);
    EXPECT_LE (lifetime, 4000u);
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
