/*
 * Follows message windows from showing to deletion through the live count and the desktop's
 * component list. The first two tests are mirror images, so a given process skips one of them,
 * depending on whether it has a screen. The count is shared by the whole process and three tests
 * require it to start at zero, so each test must leave no window behind.
 */
#include <gtest/gtest.h>

#include "support/TestHelpers.h"
#include "ui/DisplayWindow.h"

#include <thread>

namespace
{
DisplayWindow* findShownWindow()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<DisplayWindow*> (juce::Desktop::getInstance().getComponent (i)))
            return w;
    return nullptr;
}
} // namespace

TEST (DisplayWindow, WithoutAScreenNothingIsShownAndNothingIsLeftBehind)
{
    if (DisplayWindow::canShowWindows())
        GTEST_SKIP() << "this process has a screen: the run without a display checks this";
    ASSERT_EQ (DisplayWindow::getNumAlive(), 0);
    DisplayWindow::showMessage ("Mapped CC 7");
    EXPECT_EQ (DisplayWindow::getNumAlive(), 0);
    EXPECT_EQ (findShownWindow(), nullptr);
}

TEST (DisplayWindow, ShowsCentredClickThroughAndDeletesItselfAfterFading)
{
    if (!DisplayWindow::canShowWindows())
        GTEST_SKIP() << "needs a display to show the window";
    ASSERT_EQ (DisplayWindow::getNumAlive(), 0);
    DisplayWindow::showMessage ("Mapped CC 7");

    ASSERT_EQ (DisplayWindow::getNumAlive(), 1);
    auto* window = findShownWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getText(), "Mapped CC 7");
    // The text has 11 characters, so the expected width is 11 * 15 + 80 = 245.
    EXPECT_EQ (window->getWidth(), 11 * 15 + 80);
    EXPECT_EQ (window->getHeight(), 60);
    EXPECT_TRUE (window->isAlwaysOnTop());
    bool clicks = true, childClicks = true;
    window->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    // The component and its native window have separate click settings; the peer's flag is what
    // lets clicks reach whatever lies behind the window.
    ASSERT_NE (window->getPeer(), nullptr);
    EXPECT_NE (window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIgnoresMouseClicks, 0);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    // One pixel of slack is needed because an odd width such as 245 has no exact integer centre.
    EXPECT_LE (window->getBounds().getCentre().getDistanceFrom (display->userArea.getCentre()), 1);

    juce::Image image (juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
    {
        juce::Graphics g (image);
        window->paint (g);
    }
    EXPECT_GT (image.getPixelAt (window->getWidth() / 2, 5).getAlpha(), 0);

    EXPECT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 6000));
}

TEST (DisplayWindow, CallsFromOtherThreadsArePostedToTheMessageThread)
{
    ASSERT_EQ (DisplayWindow::getNumAlive(), 0);
    std::thread worker ([] { DisplayWindow::showMessage ("from a worker"); });
    worker.join();
    // Still zero after the join: the call made no window on the worker, and posted work cannot run
    // until this thread pumps messages.
    EXPECT_EQ (DisplayWindow::getNumAlive(), 0);

    if (DisplayWindow::canShowWindows())
    {
        EXPECT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 1; }, 2000));
    }

    EXPECT_TRUE (cantrel::test::pumpUntil ([] { return DisplayWindow::getNumAlive() == 0; }, 6000));
}

TEST (DisplayWindow, WindowsStillOpenGoAtShutdown)
{
    DisplayWindow::showMessage ("left open");
    // With a screen, this reaches the window only if it is a DeletedAtShutdown object; without one
    // the count is zero anyway.
    juce::DeletedAtShutdown::deleteAll();
    EXPECT_EQ (DisplayWindow::getNumAlive(), 0);
}
