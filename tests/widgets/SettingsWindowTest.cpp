/*
 * Checks the window that frames a settings panel: its layout around scaled content, its closing,
 * and its move from a parent component onto the desktop. Windows on the desktop are kept in a
 * static list, which the tests read through isListed and getNumListed and which must be empty
 * again once the windows are gone. Tests that need real desktop windows skip themselves without a
 * display, and the last one runs only in that case.
 */
#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "support/TestHelpers.h"
#include "support/WindowServer.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"

using namespace widgets_test;

namespace
{
// Content of a fixed size that can report its own deletion. The flag is optional and must outlive
// the panel, because the destructor writes to it.
struct Panel : juce::Component
{
    Panel (int w, int h, bool* deletedFlag = nullptr)
        : deleted (deletedFlag)
    {
        setSize (w, h);
    }
    ~Panel() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }
    bool* deleted;
};
} // namespace

TEST (SettingsWindow, ScaledContentSitsUnderTheTitleBar)
{
    StyleScope style;
    SettingsWindow window ("Presets", new Panel (400, 300), 1.25f);

    EXPECT_EQ (window.getName(), "Settings Window");
    // The content is scaled first and the frame is added unscaled: 400 * 1.25 + 8 = 508 and 300 *
    // 1.25 + 32 = 407. The 32 are 28 above the content and 4 below it.
    EXPECT_EQ (window.getWidth(), 508);
    EXPECT_EQ (window.getHeight(), 407);

    const auto shown = window.getContent()->getBoundsInParent();
    EXPECT_NEAR (shown.getX(), 4, 1);
    EXPECT_NEAR (shown.getY(), 28, 1);
    EXPECT_NEAR (shown.getWidth(), 500, 1);
    EXPECT_NEAR (shown.getHeight(), 375, 1);

    EXPECT_EQ (window.getCloseButton().getBounds(), juce::Rectangle<int> (508 - 22, 2, 20, 20));
    EXPECT_EQ (window.getDesktopButton().getBounds(), juce::Rectangle<int> (508 - 44, 2, 20, 20));
    EXPECT_TRUE (window.getDesktopButton().isVisible());
    EXPECT_EQ (window.getCloseButton().getButtonText(), "X");
}

TEST (SettingsWindow, AResizedPanelRecentresTheWindowInItsParent)
{
    StyleScope style;
    juce::Component overlay;
    overlay.setSize (1000, 800);
    auto* panel = new Panel (400, 300);
    auto* window = new SettingsWindow ("Presets", panel, 1.0f);
    overlay.addAndMakeVisible (window);

    panel->setSize (200, 100);
    // At scale 1 the frame adds the same 8 and 32 pixels: 200 + 8 = 208 and 100 + 32 = 132. The
    // window must then be centred anew at x = 396.
    EXPECT_EQ (window->getWidth(), 208);
    EXPECT_EQ (window->getHeight(), 132);
    EXPECT_EQ (window->getX(), (1000 - 208) / 2);
    // A JUCE parent does not own its children, so the test deletes the window itself.
    delete window;
}

TEST (SettingsWindow, HidingTheContentClosesTheWindowAndDeletesTheContent)
{
    StyleScope style;
    bool deleted = false;
    auto* panel = new Panel (100, 100, &deleted);
    // The SafePointer turns null when the window is deleted, so the wait below can watch for that
    // without touching freed memory.
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Done", panel, 1.25f));

    panel->setVisible (false);
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return window == nullptr; }, 2000));
    EXPECT_TRUE (deleted);
}

TEST (SettingsWindow, OnlyAPressOnTheTitleStripDetachesTheWindow)
{
    StyleScope style;
    if (!DisplayWindow::canShowWindows())
        GTEST_SKIP() << "needs a display";

    struct Case
    {
        float y;
        bool onButton, detaches;
    };
    cantrel::test::WindowServer desk;
    ASSERT_TRUE (desk.isOpen());
    // The strip ends between 29 and 30. The third press is well inside that height but belongs to
    // the close button, so it must not detach the window.
    const Case cases[] = {{29.0f, false, true}, {30.0f, false, false}, {10.0f, true, false}};
    for (const auto& c : cases)
    {
        juce::Component overlay;
        overlay.setBounds (200, 150, 800, 600);
        overlay.setVisible (true);
        overlay.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        auto* window = new SettingsWindow ("Title", new Panel (300, 200), 1.0f);
        window->stopTimer(); // no focus to lose here: only the press moves it
        overlay.addAndMakeVisible (window);
        window->setTopLeftPosition (50, 40);
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return window->isShowing(); }, 3000));
        // The overlay is at 200, 150 on the screen and the window at 50, 40 inside it, which makes
        // 250, 190. The same place is expected after the press, so detaching must not make the
        // window jump.
        EXPECT_EQ (desk.whereIs (*window), juce::Rectangle<int> (250, 190, window->getWidth(), window->getHeight()));

        juce::Component& target = c.onButton ? static_cast<juce::Component&> (window->getCloseButton()) : *window;
        const juce::Point<float> at (100.0f, c.y);
        // The event is built by hand so that it names the close button as its component while the
        // window's own handler receives it.
        if (c.onButton)
            window->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f,
                                                 0.0f, 0.0f, 0.0f, &target, &target, juce::Time::getCurrentTime(), at,
                                                 juce::Time::getCurrentTime(), 1, false));
        else
            window->mouseDown (mouseEvent (*window, at, at));

        EXPECT_EQ (window->isOnDesktop(), c.detaches) << c.y;
        EXPECT_EQ (SettingsWindow::isListed (window), c.detaches) << c.y;
        cantrel::test::pumpFor (100);
        // Where it was seen, on its own or in the overlay.
        EXPECT_EQ (desk.whereIs (*window), juce::Rectangle<int> (250, 190, window->getWidth(), window->getHeight()))
            << c.y;
        EXPECT_EQ (window->getDesktopButton().isVisible(), !c.detaches) << c.y;
        // Deleting a detached window must also take it off the list, so that the next case starts
        // with an empty one.
        delete window;
        EXPECT_EQ (SettingsWindow::getNumListed(), 0);
    }
}

TEST (SettingsWindow, WindowsAreListedOnceAndClosedTogether)
{
    StyleScope style;
    if (!DisplayWindow::canShowWindows())
        GTEST_SKIP() << "needs a display";

    bool deletedA = false, deletedB = false;
    auto* a = new SettingsWindow ("A", new Panel (100, 100, &deletedA), 1.0f);
    auto* b = new SettingsWindow ("B", new Panel (100, 100, &deletedB), 1.0f);
    a->placeOnDesktop();
    // Placing a window that is already on the desktop must not add a second entry.
    a->placeOnDesktop();
    a->getDesktopButton().triggerClick();
    EXPECT_EQ (SettingsWindow::getNumListed(), 1);
    b->placeOnDesktop();
    EXPECT_EQ (SettingsWindow::getNumListed(), 2);

    EXPECT_FALSE (a->getDesktopButton().isVisible()) << "hidden as the window goes, with no layout pass";
    // A later layout pass must not bring the button back.
    a->resized();
    EXPECT_FALSE (a->getDesktopButton().isVisible());

    SettingsWindow::closeAllSettingsWindows();
    EXPECT_EQ (SettingsWindow::getNumListed(), 0);
    EXPECT_TRUE (deletedA);
    EXPECT_TRUE (deletedB);
    SettingsWindow::closeAllSettingsWindows(); // an empty list: nothing happens
}

TEST (SettingsWindow, AProcessorClosesItsOwnWindowsAndLeavesOthers)
{
    StyleScope style;
    if (!DisplayWindow::canShowWindows())
        GTEST_SKIP() << "needs a display";

    // Two made-up addresses serve as distinct owners. They point to no object, so the test relies
    // on owners being compared and not read through.
    auto* mine = reinterpret_cast<InternalPlugin*> (0x1000);
    auto* theirs = reinterpret_cast<InternalPlugin*> (0x2000);
    juce::Component::SafePointer<SettingsWindow> a (new SettingsWindow ("A", new Panel (100, 100), 1.0f));
    juce::Component::SafePointer<SettingsWindow> b (new SettingsWindow ("B", new Panel (100, 100), 1.0f));
    a->setOwner (mine);
    b->setOwner (theirs);
    a->placeOnDesktop();
    b->placeOnDesktop();

    juce::Component::SafePointer<SettingsWindow> unowned (new SettingsWindow ("C", new Panel (100, 100), 1.0f));
    unowned->placeOnDesktop();

    // The closed window must be gone as soon as the call returns, since no message loop runs
    // before the checks. The other two are asserted because they are used again below.
    SettingsWindow::closeSettingsWindowsOf (mine, false);
    EXPECT_EQ (a, nullptr);
    ASSERT_NE (b, nullptr);
    ASSERT_NE (unowned, nullptr);
    EXPECT_TRUE (SettingsWindow::isListed (b));

    SettingsWindow::closeSettingsWindowsOf (mine, true); // a master also closes the windows of no processor
    EXPECT_EQ (unowned, nullptr);
    // This window has another owner, so even the master call left it, and the test has to delete
    // it.
    delete b.getComponent();
    EXPECT_EQ (SettingsWindow::getNumListed(), 0);
}

TEST (SettingsWindow, WithoutADisplayAWindowStaysWhereItIs)
{
    StyleScope style;
    if (DisplayWindow::canShowWindows())
        GTEST_SKIP() << "checks the headless case";

    juce::Component overlay;
    auto* window = new SettingsWindow ("Headless", new Panel (100, 100), 1.0f);
    overlay.addAndMakeVisible (window);
    // Both the direct call and the timer callback are tried, the latter by hand so that the test
    // need not wait for the timer. Neither may take the window out of its parent or list it.
    window->placeOnDesktop();
    window->timerCallback();
    EXPECT_FALSE (window->isOnDesktop());
    EXPECT_EQ (window->getParentComponent(), &overlay);
    EXPECT_EQ (SettingsWindow::getNumListed(), 0);
    delete window;
}
