/*
 * Opens plug-in, list and about windows on the test display and checks their contents, their
 * layout and who deletes them. FakeInstance provides processors whose editors write their names to
 * deletedEditors as they are destroyed, which makes the closing order readable afterwards. An
 * editor refers to its processor, so windows have to close before the processors go; the tests get
 * this from the order of their local variables. Clicks and change messages arrive through the
 * message loop, so tests pump it before they look at the outcome.
 */
#include "core/SharedConstants.h"
#include "editor/AP_Editor.h"
#include "editor/AboutBox.h"
#include "hosting/HostingWindows.h"
#include "pluginwindows/PluginListWindow.h"
#include "pluginwindows/PluginWindow.h"
#include "processor/InternalPlugin.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Oldest deletion first. It is global because an editor has no way back to the test that opened
// it, so SetUp empties it for each test.
std::vector<juce::String> deletedEditors;

/** An editor that notes its deletion, so the order in which windows go can be seen. */
struct NotingEditor : juce::AudioProcessorEditor
{
    explicit NotingEditor (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p)
    {
        // JUCE expects an editor to have its size by the end of its constructor, as the window is
        // fitted around it.
        setSize (400, 300);
    }
    ~NotingEditor() override { deletedEditors.push_back (getName()); }
};

/** A hosted plug-in stand-in with an editor of its own. */
struct FakeInstance : juce::AudioPluginInstance
{
    explicit FakeInstance (juce::String n)
        : name (std::move (n))
    {
    }

    const juce::String getName() const override { return name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new NotingEditor (*this); }
    // Makes a window in the plug-in's own view take the editor from createEditor; without one it
    // would show the generic parameter view.
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::String name;
};

/** Declared after the processors of a test, so their windows go before they do. */
struct CloseWindowsFirst
{
    // This also runs when a failed ASSERT leaves the test early, so no window outlives the
    // processor it shows.
    ~CloseWindowsFirst() { PluginWindow::closeAllCurrentlyOpenWindows(); }
};

bool hasDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

struct Windows : ::testing::Test
{
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running too, so the tests need no check of
        // their own.
        if (!hasDisplay())
            GTEST_SKIP() << "needs the test display (scripts/with-display.sh)";
        deletedEditors.clear();
    }

    // Keeps the process's shared object alive for the whole test; it is deleted when its last such
    // pointer goes.
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (Windows, OneWindowPerProcessorAndViewKindClosedNewestFirst)
{
    FakeInstance echo ("Echo"), organ ("Organ");
    CloseWindowsFirst closeFirst;

    auto* own = PluginWindow::getWindowFor (&echo, false);
    ASSERT_NE (own, nullptr);
    // Asking again for the same processor and view gives the open window rather than a second one.
    EXPECT_EQ (PluginWindow::getWindowFor (&echo, false), own);
    EXPECT_NE (dynamic_cast<NotingEditor*> (own->getContentComponent()), nullptr);
    // The editor notes this name when it is deleted, so the closing order checked below depends on
    // it.
    EXPECT_EQ (own->getContentComponent()->getName(), "Echo");
    EXPECT_EQ (own->getName(), "Echo");
    EXPECT_EQ (own->getTitleBarHeight(), 15);
    EXPECT_TRUE (own->isAlwaysOnTop());
    EXPECT_TRUE (own->isOnDesktop());

    // The view kind is part of what identifies a window, so one processor can have both open at
    // once.
    auto* generic = PluginWindow::getWindowFor (&echo, true);
    EXPECT_NE (generic, own);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (generic->getContentComponent()), nullptr);
    EXPECT_EQ (PluginWindow::getWindowFor (&echo, true), generic);

    PluginWindow::getWindowFor (&organ, false);
    ASSERT_EQ (PluginWindow::getOpenWindows().size(), 3);

    cantrel::test::pumpFor (200);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*own, "plugin-window").existsAsFile());

    // Closing one processor's windows leaves the other's.
    PluginWindow::closeCurrentlyOpenWindowsFor (&organ);
    EXPECT_EQ (PluginWindow::getOpenWindows().size(), 2);
    EXPECT_EQ (deletedEditors, std::vector<juce::String> ({"Organ"}));

    // Organ is now the newest window, after Echo's own and Echo's generic one. Closing them all
    // adds Organ and then Echo to the Organ noted above, which makes three names.
    PluginWindow::getWindowFor (&organ, false);
    PluginWindow::closeAllCurrentlyOpenWindows();
    EXPECT_TRUE (PluginWindow::getOpenWindows().isEmpty());
    // The generic editor notes nothing; the two own editors go newest first.
    EXPECT_EQ (deletedEditors, std::vector<juce::String> ({"Organ", "Organ", "Echo"}));
    // A processor keeps a pointer to its active editor until that editor is destroyed, so null
    // shows that the editor was deleted and not just hidden.
    EXPECT_EQ (echo.getActiveEditor(), nullptr);
}

TEST_F (Windows, TheCloseButtonDeletesOnlyItsWindow)
{
    FakeInstance echo ("Echo");
    CloseWindowsFirst closeFirst;
    auto* window = PluginWindow::getWindowFor (&echo, false);
    PluginWindow::getWindowFor (&echo, true);

    // This deletes the window, so the pointer must not be used again; the checks below go through
    // the list of open windows.
    window->closeButtonPressed();
    ASSERT_EQ (PluginWindow::getOpenWindows().size(), 1);
    EXPECT_TRUE (PluginWindow::getOpenWindows()[0]->isGenericView());
}

TEST_F (Windows, AMemberEffectOpensInThePlainEditorAndTheMasterClosesAllWindows)
{
    // The factory returns a plain pointer, and the test takes ownership of it. The closer is
    // declared after it, so the window goes first.
    std::unique_ptr<InternalPlugin> flanger (InternalPlugin::CreatePluginInstance (FLANGER));
    ASSERT_NE (flanger, nullptr);
    ASSERT_FALSE (flanger->isMasterProcessor());
    CloseWindowsFirst closeFirst;

    auto* window = PluginWindow::getWindowFor (flanger.get(), false);
    EXPECT_NE (dynamic_cast<AP_Editor*> (window->getContentComponent()), nullptr);
    cantrel::test::pumpFor (300);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*window, "plugin-window-internal").existsAsFile());

    {
        FakeInstance echo ("Echo");
        // Echo dies at the end of this block, before the outer closer runs, so the block needs a
        // closer of its own.
        CloseWindowsFirst closeEcho;
        PluginWindow::getWindowFor (&echo, false);
        EXPECT_EQ (PluginWindow::getOpenWindows().size(), 2);
        // Closes the flanger's window as well, although that processor lives on outside the block.
        closeAllPluginWindows();
    }
    EXPECT_TRUE (PluginWindow::getOpenWindows().isEmpty());
}

TEST_F (Windows, AContainerFramesItsEditorAndResizesWithinItsLimits)
{
    juce::Component editor;
    editor.setSize (400, 300);
    PluginContainer container (&editor);
    // A border of 10 pixels on each side: 400 + 20 is 420 wide, and 300 + 20 is 320 high.
    EXPECT_EQ (container.getWidth(), 420);
    EXPECT_EQ (container.getHeight(), 320);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (10, 10, 400, 300));

    // The corner is the second child and so lies above the editor. That is needed because they
    // overlap: the editor reaches to x 410, while the corner starts at 420 - 20 = 400.
    auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (container.getChildComponent (1));
    ASSERT_NE (corner, nullptr);
    EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (400, 300, 20, 20));

    // Dragging the corner far out and far in stops at the limits: real mouse events through a window's peer.
    // The container sits in a larger window, so the screen's size plays no part.
    juce::Component window;
    // Larger than the container's upper limit of 1200 by 1000, so the window does not cut the drag
    // short.
    window.setBounds (0, 0, 1400, 1200);
    window.addAndMakeVisible (container);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    const auto drag = [&] (juce::Point<float> by)
    {
        // Static, so the second drag continues the clock of the first. The jump of 1000 ms before
        // each drag keeps two presses from counting as a double click.
        static juce::int64 time = juce::Time::currentTimeMillis();
        // These bounds are relative to the container. It sits at the window's origin, so they
        // serve as window positions too, and they are read anew because each drag moves the
        // corner.
        const auto start = corner->getBounds().getCentre().toFloat();
        const auto type = juce::MouseInputSource::InputSourceType::mouse;
        const auto pressure = juce::MouseInputSource::defaultPressure;
        const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
        // The mouse first arrives with no button down, then presses, moves in two steps and lets
        // go. The order matters: the corner follows the mouse only while it holds the press.
        peer->handleMouseEvent (type, start, {}, pressure, 0.0f, time += 1000);
        peer->handleMouseEvent (type, start, down, pressure, 0.0f, ++time);
        peer->handleMouseEvent (type, start + by * 0.5f, down, pressure, 0.0f, time += 50);
        peer->handleMouseEvent (type, start + by, down, pressure, 0.0f, time += 50);
        peer->handleMouseEvent (type, start + by, {}, pressure, 0.0f, time += 50);
    };

    // Unlimited, this would give 5420 by 5320. The size stops at 1200 by 1000, and the border
    // leaves the editor 1180 by 980.
    drag ({5000.0f, 5000.0f});
    EXPECT_EQ (container.getWidth(), 1200);
    EXPECT_EQ (container.getHeight(), 1000);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (10, 10, 1180, 980));

    // Starting from 1200 by 1000 this would go below zero, and it stops at the lower limit
    // instead.
    drag ({-5000.0f, -5000.0f});
    EXPECT_EQ (container.getWidth(), 300);
    EXPECT_EQ (container.getHeight(), 200);

    // As the user sees it.
    container.setSize (420, 320);
    cantrel::test::pumpFor (200);
    EXPECT_TRUE (cantrel::test::saveScreenshot (container, "plugin-container").existsAsFile());
    window.removeFromDesktop();
}

TEST_F (Windows, TheListWindowHasOneCloseButtonOnTheLeftAndOpensOnEveryCommand)
{
    // These turn null when their window is deleted, so the test can watch a window go without
    // touching freed memory.
    juce::Component::SafePointer<juce::Component> first, second;
    const auto listWindows = []
    {
        // The desktop holds every component with a window of its own, so the cast picks out the
        // list windows.
        juce::Array<PluginListWindow*> found;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<PluginListWindow*> (juce::Desktop::getInstance().getComponent (i)))
                found.add (w);
        return found;
    };

    // Each command opens another window instead of raising the first, hence two below.
    ASSERT_TRUE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand)));
    ASSERT_TRUE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand)));
    const auto windows = listWindows();
    ASSERT_EQ (windows.size(), 2);
    first = windows[0];
    second = windows[1];

    auto* window = windows[0];
    EXPECT_EQ (window->getName(), "Available Plugins");
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    EXPECT_LT (window->getCloseButton()->getX(), window->getWidth() / 2);
    EXPECT_TRUE (window->isAlwaysOnTop());

    auto* list = dynamic_cast<juce::PluginListComponent*> (window->getContentComponent());
    ASSERT_NE (list, nullptr);

    // Both windows show the one list of the process: a change made through one shows in the other.
    juce::PluginDescription echo;
    // The list stores a description as given, so the file does not have to exist.
    echo.name = "Echo";
    echo.pluginFormatName = "VST3";
    echo.fileOrIdentifier = "/nowhere/Echo.vst3";
    shared->knownPluginList.addType (echo);
    // The list announces its change through the message loop, so the tables have their new row
    // only after pumping.
    cantrel::test::pumpFor (200);
    for (auto* w : windows)
        EXPECT_EQ (dynamic_cast<juce::PluginListComponent*> (w->getContentComponent())->getTableListBox().getNumRows(),
                   1);

    EXPECT_TRUE (cantrel::test::saveScreenshot (*window, "plugin-list-window").existsAsFile());

    // Pressing its close button deletes that window, and the list stays.
    // The title bar's buttons work in the active window only: the user first brings this one to the front.
    auto* close = window->getCloseButton();
    window->toFront (true);
    EXPECT_TRUE (cantrel::test::pumpUntil ([close] { return close->isEnabled(); }, 3000));
    EXPECT_TRUE (close->isShowing());
    // The click is posted, not carried out here. Once it has been handled, the window and its
    // button are gone, and only the safe pointers may be asked.
    close->triggerClick();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return first.getComponent() == nullptr; }, 2000));
    EXPECT_NE (second.getComponent(), nullptr);
    EXPECT_EQ (shared->knownPluginList.getNumTypes(), 1);
    // Nobody pressed this window's close button, so the test deletes it.
    delete second.getComponent();
    // The list is shared by the process, and an entry left in it would upset the row count of a
    // later test.
    shared->knownPluginList.clear();
}

TEST_F (Windows, TheAboutBoxShowsTheBuildsVersionAndClosesItself)
{
    // Nothing here owns the box: it deletes itself when closed, and the safe pointer then turns
    // null.
    juce::Component::SafePointer<AboutBox> box (new AboutBox());
    ASSERT_NE (box.getComponent(), nullptr);
    EXPECT_EQ (box->getWidth(), 400);
    EXPECT_EQ (box->getHeight(), 250);
    EXPECT_TRUE (box->isOnDesktop());
    EXPECT_TRUE (box->isAlwaysOnTop());

    EXPECT_EQ (AboutBox::getVersionText(), "9.42.0");
    EXPECT_EQ (AboutBox::getVersionArea (400, 250).getY(), 40);
    EXPECT_EQ (AboutBox::getNoticeArea (400, 250).getY(), 131);
    EXPECT_EQ (AboutBox::getCreditsArea (400, 250).getY(), 171);
    // The year is passed in, so the check does not depend on today's date.
    EXPECT_TRUE (AboutBox::getNoticeText (2031).endsWith ("2031"));
    EXPECT_TRUE (juce::String (AboutBox::siteAddress).startsWith ("https://"));
    // The link's text ends with the notice's, inside the window.
    EXPECT_EQ (box->getLinkButton().getRight(), AboutBox::getNoticeArea (400, 250).getRight());
    // The right edge is at 330 + 60 = 390 and the bottom at 220 + 25 = 245, which leaves margins
    // of 10 and 5.
    EXPECT_EQ (box->getCloseButton().getBounds(), juce::Rectangle<int> (330, 220, 60, 25));

    cantrel::test::pumpFor (200);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*box, "about-box").existsAsFile());

    // The three texts are drawn, right-aligned, in their rows.
    juce::Image image (juce::Image::ARGB, 400, 250, true);
    {
        // The inner block ends the drawing before the pixels are read.
        juce::Graphics g (image);
        // paint draws the box alone and not its child buttons, so a button cannot be mistaken for
        // text.
        box->paint (g);
    }
    // The background is a vertical gradient, so a row's text shows against the same row right of it.
    const auto differsFromBackground = [&] (juce::Rectangle<int> row)
    {
        int n = 0;
        for (int y = row.getY(); y < row.getBottom(); ++y)
        {
            const auto background = image.getPixelAt (390, y);
            // Right-aligned text ends at the row's right edge, so its last 60 columns are enough.
            for (int x = row.getRight() - 60; x < row.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The three channel differences are added up: 20 in each gives 60 and does not
                // count, 21 in each gives 63 and does. Slight shading is thus not taken for text.
                if (std::abs (p.getRed() - background.getRed()) + std::abs (p.getGreen() - background.getGreen())
                        + std::abs (p.getBlue() - background.getBlue())
                    > 60)
                    ++n;
            }
        }
        return n;
    };
    EXPECT_GT (differsFromBackground (AboutBox::getVersionArea (400, 250)), 0);
    EXPECT_GT (differsFromBackground (AboutBox::getNoticeArea (400, 250)), 0);
    EXPECT_GT (differsFromBackground (AboutBox::getCreditsArea (400, 250)), 0);

    box->getCloseButton().triggerClick();
    cantrel::test::pumpFor (100);
    EXPECT_EQ (box.getComponent(), nullptr);
}
