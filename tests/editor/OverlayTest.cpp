/*
 * Checks the panels and dialogs that appear over the editor: the colour panel, the dimming Screen
 * overlay, the windows shown in it and the audio settings page. A Screen takes over the component
 * it is given and deletes it along with itself unless that component is moved to another parent
 * first, so the tests watch both through safe pointers and Probe flags while the message loop
 * runs. The dialog tests go further and use Desk to read real pixels and window positions and to
 * send real pointer and key input. These need a display, and the window has to be painted before
 * anything is measured.
 */
#include "EditorTestWorld.h"
#include "browser/PresetBrowserLayout.h"
#include "core/PluginTypes.h"
#include "editor/AP_Editor.h"
#include "editor/AudioSettingsLayout.h"
#include "editor/ColorShifter.h"
#include "editor/Screen.h"
#include "ui/SettingsWindow.h"

// Last: it brings the window system's declarations.
#include "ScreenDesk.h"

using namespace editor_test;

namespace
{
// Reports its own destruction through a flag that belongs to the test, which shows whether an
// owner really deleted it. The flag has to outlive the probe.
struct Probe : juce::Component
{
    explicit Probe (bool* flag)
        : deleted (flag)
    {
    }
    ~Probe() override { *deleted = true; }
    bool* deleted;
};
} // namespace

TEST (ColorShifterPanel, SlidersSitAtTheirRowsAndStartInsideTheirRanges)
{
    widgets_test::StyleScope style;
    struct Case
    {
        juce::Colour seed;
        double saturation, brightness;
    };
    // The expected values show the limits: saturation 0.9 comes down to 0.66 and 0.05 goes up to
    // 0.1, brightness 0.02 goes up to 0.05 and 0.99 comes down to 0.95. Values inside the ranges,
    // such as 0.4, stay as they are.
    const Case cases[] = {{juce::Colour::fromHSV (0.3f, 0.9f, 0.5f, 1.0f), 0.66, 0.5},
                          {juce::Colour::fromHSV (0.7f, 0.05f, 0.02f, 1.0f), 0.1, 0.05},
                          {juce::Colour::fromHSV (0.5f, 0.4f, 0.99f, 1.0f), 0.4, 0.95}};
    for (const auto& c : cases)
    {
        // The panel has no parent here, so the test deletes it itself at the end of each case.
        auto* shifter = new ColorShifter (c.seed);
        shifter->setSize (150, 150);
        EXPECT_EQ (shifter->hue.getY(), 27);
        EXPECT_EQ (shifter->saturation.getY(), 75);
        EXPECT_EQ (shifter->brightness.getY(), 122);
        // Setting y to 0 leaves x, width and height to be compared in one go, as the row positions
        // were checked above.
        EXPECT_EQ (shifter->hue.getBounds().withY (0), juce::Rectangle<int> (10, 0, 130, 15));
        // The expected hue is read back from the seed and not from the number it was made with,
        // because a colour keeps eight bits a channel and a very dark one loses much of its hue.
        // The tolerance covers the same rounding for the other two.
        EXPECT_NEAR (shifter->hue.getValue(), c.seed.getHue(), 0.01);
        EXPECT_NEAR (shifter->saturation.getValue(), c.saturation, 0.01);
        EXPECT_NEAR (shifter->brightness.getValue(), c.brightness, 0.01);
        delete shifter;
    }
}

TEST (ColorShifterPanel, MovingASliderReseedsEveryPanelAndLosingTheFocusClosesIt)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component layout;
    juce::TextButton elsewhere ("elsewhere");
    layout.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (400, 10, 80, 30);
    ASSERT_TRUE (showOnDesktop (layout, {100, 100, 600, 300}));

    auto* shifter = new ColorShifter (juce::Colours::teal);
    // The panel deletes itself when it loses the focus, so a safe pointer is the only way to see
    // that it went without touching freed memory.
    juce::Component::SafePointer<ColorShifter> safe (shifter);
    layout.addAndMakeVisible (shifter);
    // 600 / 2 - 75 = 225 centres the 150 px panel at the top. It ends at x 375, clear of the
    // button at 400.
    shifter->setBounds (600 / 2 - 75, 0, 150, 150);
    // The panel has to hold the focus first, since losing it is what closes it.
    shifter->grabKeyboardFocus();

    shifter->hue.setValue (0.0, juce::sendNotificationSync);
    shifter->saturation.setValue (0.6, juce::sendNotificationSync);
    shifter->brightness.setValue (0.5, juce::sendNotificationSync);
    // The seed is read from the style sheet and not from the panel, which proves that moving the
    // sliders reached the palette other components draw with.
    const auto seed = style.sheet.findColour (StyleColourIds::seed);
    EXPECT_NEAR (seed.getHue(), 0.0f, 0.01f);
    EXPECT_NEAR (seed.getSaturation(), 0.6f, 0.02f);
    EXPECT_NEAR (seed.getBrightness(), 0.5f, 0.02f);

    // While the panel keeps the focus it has to stay open, even after its sliders have changed the
    // palette. The wait gives a wrong closing time to happen.
    cantrel::test::pumpFor (250);
    EXPECT_NE (safe, nullptr);
    cantrel::test::saveScreenshot (layout, "color-shifter");

    // The button must accept the keyboard focus for grabKeyboardFocus to take it away from the
    // panel.
    elsewhere.setWantsKeyboardFocus (true);
    elsewhere.grabKeyboardFocus();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return safe == nullptr; }, 1000));
    // Only the button is left, so the panel has taken itself out of its parent as well.
    EXPECT_EQ (layout.getNumChildComponents(), 1);
}

//==============================================================================
TEST (ScreenOverlay, AContentWithoutASizeIsShownAtThreeHundredByFourHundredFiftyCentred)
{
    // The probe is given no size on purpose: at 0 by 0 the overlay has to choose one.
    bool deleted = false;
    auto* content = new Probe (&deleted);
    juce::Component::SafePointer<Screen> screen (new Screen (content, true));

    EXPECT_EQ (screen->getName(), "Screen");
    EXPECT_EQ (content->getWidth(), 300);
    EXPECT_EQ (content->getHeight(), 450);
    EXPECT_EQ (content->getBounds().getCentre(), screen->getLocalBounds().getCentre());

    const auto image = widgets_test::render (*screen);
    // The point (2, 2) is in the corner, away from the centred content, so it shows the dimming
    // alone: black at 70 percent.
    const auto dim = image.getPixelAt (2, 2);
    EXPECT_NEAR (dim.getFloatAlpha(), 0.7f, 0.01f);
    EXPECT_EQ (dim.getRed(), 0);

    // Deleting the overlay has to delete its content too, which the flag confirms.
    delete screen.getComponent();
    EXPECT_TRUE (deleted);
}

TEST (ScreenOverlay, AClickBesideTheWindowClosesItAndClosingTheWindowRemovesTheDimming)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";

    {
        bool deleted = false;
        auto* probe = new Probe (&deleted);
        probe->setSize (200, 150);
        auto* window = new SettingsWindow ("Audio", probe, 1.25f);
        // The overlay owns the window and the window owns the probe, so one flag at the far end
        // shows that the whole chain was deleted.
        juce::Component::SafePointer<Screen> screen (new Screen (window, true));
        // The overlay goes onto the desktop by itself. A press sent before it shows would reach
        // nothing.
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return screen->isShowing(); }, 2000));
        EXPECT_TRUE (screen->isOnDesktop());
        cantrel::test::saveScreenshot (*screen, "screen-overlay");

        // The window is centred, so a press near the overlay's corner falls beside it.
        realClick (*screen, {5, 5});
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return screen == nullptr; }, 2000));
        EXPECT_TRUE (deleted);
    }
    {
        bool deleted = false;
        auto* probe = new Probe (&deleted);
        probe->setSize (200, 150);
        auto* window = new SettingsWindow ("Audio", probe, 1.25f);
        juce::Component::SafePointer<Screen> screen (new Screen (window, true));
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return screen->isShowing(); }, 2000));

        // A click on the window itself is not beside it.
        realClick (*window, {window->getWidth() / 2, window->getHeight() / 2});
        // This gives a mistaken closing 100 ms to show itself. The assertion after it also guards
        // window, which is used next and would be gone with the overlay.
        cantrel::test::pumpFor (100);
        ASSERT_NE (screen, nullptr);

        window->getCloseButton().triggerClick();
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return screen == nullptr; }, 2000));
        EXPECT_TRUE (deleted);
    }
}

TEST (ScreenOverlay, HidingTheContentOrTakingItOutDeletesTheOverlayOnce)
{
    bool deleted = false;
    auto* content = new Probe (&deleted);
    content->setSize (100, 80);
    juce::Component::SafePointer<Screen> screen (new Screen (content));
    // Content that has a size keeps it; only content without one gets the 300 by 450 default.
    EXPECT_EQ (content->getWidth(), 100);
    // Hiding the content counts as closing it: the overlay goes and takes the content with it.
    content->setVisible (false);
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return screen == nullptr; }, 2000));
    EXPECT_TRUE (deleted);

    bool keptDeleted = false;
    auto* kept = new Probe (&keptDeleted);
    juce::Component::SafePointer<Screen> second (new Screen (kept));
    juce::Component other;
    // Adding the component to another parent takes it out of the overlay. The overlay then goes
    // alone, because the content is no longer its own to delete.
    other.addChildComponent (kept);
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return second == nullptr; }, 2000));
    EXPECT_FALSE (keptDeleted);
    other.removeChildComponent (kept);
    // A plain component does not own its children, so the test has to delete this one.
    delete kept;
}

//==============================================================================
namespace
{
/** A window of one known colour, standing for the desktop behind a dialog. */
struct Backdrop : juce::Component
{
    // Opaque is a promise to cover every pixel, which paint keeps by filling the whole area.
    Backdrop() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    const juce::Colour colour{0xff40a0d0};
};
} // namespace

TEST (DialogOnAPlainDesktop, TheSaveAccountAndBrowserWindowsLeaveTheDesktopBehindThemToBeSeen)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    // The toolkit's own answer, not the overlay's: a Screen that dims where it cannot must fail here, not skip.
    if (juce::Desktop::canUseSemiTransparentWindows())
        GTEST_SKIP() << "this desktop shows translucent windows, where the dimming is meant to be seen";
    // The pixel checks below mean something only after the interface has really been drawn.
    ASSERT_TRUE (waitForPaintedInterface());
    Desk desk;
    ASSERT_TRUE (desk.isOpen()) << "the display or the server's test extension cannot be reached";

    Backdrop backdrop;
    ASSERT_TRUE (showOnDesktop (backdrop, {100, 100, 1400, 1000}));
    // The application has the focus, as it has while a person works in it (a settings window of an
    // application without it goes onto the desktop by itself).
    backdrop.setWantsKeyboardFocus (true);
    backdrop.grabKeyboardFocus();
    // The effect is declared before the editor that points to it, so the editor is destroyed
    // first.
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance (CANTREL));
    AP_Editor editor (effect->createNativeUI(), effect.get());
    auto& layout = editor.getLayout();

    // Each entry opens a dialog through the same layout, as the editor does, and the name appears
    // in any failure message.
    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"save", [&] { layout.launchSavePanel(); }},
        {"account", [&] { layout.launchAccountUI(); }},
        {"browser", [&] { layout.launchPresetBrowser(); }}};
    for (const auto& [name, open] : dialogs)
    {
        SCOPED_TRACE (name);
        cantrel::test::pumpFor (200);
        open();
        juce::Component::SafePointer<Screen> screen;
        ASSERT_TRUE (cantrel::test::pumpUntil (
            [&]
            {
                // The search runs again on each pass and the result is kept in a safe pointer,
                // because the overlay can appear late or go again while the loop runs.
                screen = dynamic_cast<Screen*> (
                    findOnDesktop ([] (juce::Component& c) { return dynamic_cast<Screen*> (&c) != nullptr; }));
                return screen != nullptr && screen->getContent() != nullptr && screen->getContent()->isShowing();
            },
            3000));
        cantrel::test::pumpFor (500);
        // After half a second the dialog must still be in its overlay; one that had moved to the
        // desktop by itself would leave nothing to check.
        ASSERT_NE (screen, nullptr) << "the dialog left its overlay";
        if (juce::String (name) == "save")
            cantrel::test::saveScreenshot (*screen, "dialog-on-a-plain-desktop");

        // Around the dialog the desktop still shows itself.
        const auto area = backdrop.getScreenBounds();
        const auto dialog = screen->getContent()->getScreenBounds();
        // If the two did not overlap, the pixels around the dialog would say nothing about what
        // the overlay does to the window behind it.
        ASSERT_TRUE (area.intersects (dialog)) << "the dialog is not over the backdrop";
        // The mask drops the alpha byte, so only red, green and blue are compared: 0xff40a0d0
        // becomes 0x40a0d0.
        const auto expected = backdrop.colour.getARGB() & 0xffffffu;
        // The backdrop repaints what the previous dialog uncovered when its expose event is served, which the
        // toolkit can leave in the display's queue (the editor's views serve it on each vertical blank; the
        // backdrop has none, so the wait here does). A dimming overlay never clears; a late repaint does.
        int around = 0, hidden = 0;
        // Grows to enclose the wrong pixels found, so a failure tells where they are and not only
        // how many.
        juce::Rectangle<int> where;
        cantrel::test::pumpUntil (
            [&]
            {
                cantrel::serveQueuedWindowEvents();
                const auto pixels = desk.read (area);
                // The loops below index a full area row by row, so a short or failed reading is
                // thrown away and tried again on the next pass.
                if (pixels.size() != (size_t) area.getWidth() * (size_t) area.getHeight())
                    return false;
                // The counts start again with each reading. What remains after the wait is the
                // last picture and not a sum over several.
                around = hidden = 0;
                where = {};
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                    {
                        // Pixels are counted from the backdrop's corner but the dialog's bounds
                        // are in screen coordinates, so the area's position is added. With its
                        // corner at (100, 100), pixel (5, 7) is screen point (105, 107).
                        const auto at = area.getPosition() + juce::Point<int> (x, y);
                        if (dialog.contains (at))
                            continue;
                        ++around;
                        if (far (pixels[(size_t) (y * area.getWidth() + x)], expected))
                        {
                            ++hidden;
                            where = where.isEmpty() ? juce::Rectangle<int> (at.x, at.y, 1, 1)
                                                    : where.getUnion ({at.x, at.y, 1, 1});
                        }
                    }
                // Requiring at least one pixel outside the dialog keeps an empty reading from
                // passing as a clean desktop.
                return around > 0 && hidden == 0;
            },
            3000);
        ASSERT_GT (around, 0);
        EXPECT_EQ (hidden, 0) << "of " << around << " pixels around the dialog at " << dialog.toString() << ", within "
                              << where.toString();

        // A press in another window of the application is a click beside the dialog.
        realClick (backdrop, {5, 5});
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return screen == nullptr; }, 2000));
        // If the press failed to close the overlay, it is removed here so the next dialog does not
        // find the old one. After a normal close the pointer is null and deleting it does nothing.
        delete screen.getComponent();
    }
    backdrop.removeFromDesktop();
    cantrel::test::pumpFor (100);
}

//==============================================================================
namespace
{
// The ways a user can act on a dialog shown in the overlay. Each has its own case in the switch of
// the test below.
enum class Trigger
{
    desktopButton,
    titlePress,
    returnInSearch,
    otherApplication
};

struct Move
{
    const char* name;
    bool browser; // the preset browser; else the save panel
    Trigger trigger;
    // The expected outcome: true if the window must end up on the desktop by itself, false if it
    // must stay in the overlay.
    bool leavesTheOverlay;
};
} // namespace

TEST (DialogPlace, EveryWayOntoTheDesktopLeavesTheDialogWhereTheUserSawIt)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE (waitForPaintedInterface());
    Desk desk;
    ASSERT_TRUE (desk.isOpen()) << "the display or the server's test extension cannot be reached";

    // Another application's window, beside the application's own.
    const auto stranger = desk.openStrangerWindow ({40, 1120, 300, 50});
    // Zero means the window could not be opened.
    ASSERT_NE (stranger, 0u);
    const auto strangerArea = desk.whereIs (stranger);
    ASSERT_FALSE (strangerArea.isEmpty());

    Backdrop backdrop;
    ASSERT_TRUE (showOnDesktop (backdrop, {100, 100, 1400, 980}));
    backdrop.setWantsKeyboardFocus (true);
    // The backdrop covers y 100 to 1080 and the other window is asked for at y 1120. If they met,
    // a click meant for one could land on the other, so the real positions are checked.
    ASSERT_FALSE (backdrop.getScreenBounds().intersects (strangerArea));
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance (CANTREL));
    AP_Editor editor (effect->createNativeUI(), effect.get());
    auto& layout = editor.getLayout();
    // The part of the main display that windows may use, whose centre is where the overlay should
    // put a dialog.
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // Only Return in the search box is expected to leave the browser in its overlay; the other
    // four put the window on the desktop. In all five its position must not change.
    const Move moves[] = {
        {"the save panel's Desktop button", false, Trigger::desktopButton, true},
        {"a press on the save panel's title bar", false, Trigger::titlePress, true},
        {"Return in the browser's search box", true, Trigger::returnInSearch, false},
        {"a click in another application over the save panel", false, Trigger::otherApplication, true},
        {"a click in another application over the browser", true, Trigger::otherApplication, true}};
    for (const auto& m : moves)
    {
        SCOPED_TRACE (m.name);
        // The application has the keyboard, as it has while a person works in it.
        desk.moveTo (backdrop.getScreenBounds().getPosition() + juce::Point<int> (20, 20));
        desk.click();
        // The focus has to be the backdrop's own before the dialog opens, so that every case
        // starts from the same state. The argument false leaves out focus held by a child.
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return backdrop.hasKeyboardFocus (false); }, 2000));

        m.browser ? layout.launchPresetBrowser() : layout.launchSavePanel();
        juce::Component::SafePointer<SettingsWindow> window;
        ASSERT_TRUE (cantrel::test::pumpUntil (
            [&]
            {
                auto* screen = dynamic_cast<Screen*> (
                    findOnDesktop ([] (juce::Component& c) { return dynamic_cast<Screen*> (&c) != nullptr; }));
                // The window is taken from inside the overlay. It is held by a safe pointer
                // because it may move from there to the desktop or close during the steps that
                // follow.
                window = screen != nullptr ? dynamic_cast<SettingsWindow*> (screen->getContent()) : nullptr;
                return window != nullptr && window->isShowing();
            },
            3000));
        cantrel::test::pumpFor (500);
        ASSERT_NE (window, nullptr) << "the dialog went before it was moved";
        // A dialog that had already left its overlay would make the trigger meaningless, so the
        // case stops here.
        ASSERT_FALSE (window->isOnDesktop()) << "the dialog left its overlay by itself";

        // The overlay shows the dialog in the middle of the main display.
        const auto before = desk.whereIs (*window);
        // One pixel of difference is allowed for the halves lost when an odd size is centred. The
        // position is the one the window system reports, not the component's own idea of it.
        EXPECT_NEAR (before.getCentreX(), userArea.getCentreX(), 1) << before.toString();
        EXPECT_NEAR (before.getCentreY(), userArea.getCentreY(), 1) << before.toString();

        switch (m.trigger)
        {
            case Trigger::desktopButton:
                desk.moveOnto (window->getDesktopButton(), window->getDesktopButton().getLocalBounds());
                desk.click();
                break;
            case Trigger::titlePress:
                // A small patch near the top left of the window, on the title bar. This is a press
                // without a drag, so the window must not move at all.
                desk.moveOnto (*window, {40, 4, 20, 16});
                desk.click();
                break;
            case Trigger::returnInSearch:
            {
                auto* browser = dynamic_cast<PresetBrowserLayout*> (window->getContent());
                ASSERT_NE (browser, nullptr);
                auto& box = browser->searchLayout.searchBox;
                desk.moveOnto (box, box.getLocalBounds().withWidth (box.getWidth() / 2));
                desk.click();
                // The editor opens in answer to the click, so the test waits for it; letters typed
                // earlier would not go into the box.
                ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return box.getCurrentTextEditor() != nullptr; }, 3000));
                desk.type ("pad");
                desk.press ("Return");
                // Return closes the box's editor, which moves the keyboard focus inside the
                // browser. The window must not take that for the user going to another
                // application.
                ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return box.getCurrentTextEditor() == nullptr; }, 3000));
                break;
            }
            case Trigger::otherApplication:
                desk.moveTo (strangerArea.getCentre());
                desk.click();
                break;
        }

        // The window's timer has looked at the keyboard several times by now.
        cantrel::test::pumpUntil ([&] { return window == nullptr || window->isOnDesktop(); }, 1000);
        ASSERT_NE (window, nullptr) << "the dialog closed";
        // Where the window is meant to stay, the wait above runs its full second, which gives a
        // wrong move time to happen before this check.
        EXPECT_EQ (window->isOnDesktop(), m.leavesTheOverlay);
        const auto after = desk.whereIs (*window);
        // The rectangles must match exactly. Even one pixel of shift on the way from the overlay
        // to the desktop would be seen as a jump.
        EXPECT_EQ (after, before) << "before " << before.toString() << ", after " << after.toString();
        ::testing::Test::RecordProperty (juce::String (m.name).replaceCharacter (' ', '_').toStdString(),
                                         (before.toString() + " -> " + after.toString()).toStdString());
        if (window->isOnDesktop())
        {
            // Once the window is on the desktop the button has nothing left to do and is hidden.
            EXPECT_FALSE (window->getDesktopButton().isVisible());
        }

        window->closeSoon();
        EXPECT_TRUE (cantrel::test::pumpUntil (
            [&]
            {
                // Both the window and the overlay have to be gone. The next case looks for the
                // first Screen on the desktop and would otherwise pick up this one.
                return window == nullptr
                       && findOnDesktop ([] (juce::Component& c) { return dynamic_cast<Screen*> (&c) != nullptr; })
                              == nullptr;
            },
            3000));
    }
    desk.park();
    // The other window does not belong to the toolkit, so it is closed by hand along with putting
    // the pointer away.
    desk.closeStrangerWindow (stranger);
    backdrop.removeFromDesktop();
    cantrel::test::pumpFor (100);
}

//==============================================================================
TEST (AudioSettingsPage, ShowsWithoutAnyAudioDevice)
{
    widgets_test::StyleScope style;
    // The manager is never initialised, so no device is open. It is declared before the page that
    // uses it and so outlives it.
    juce::AudioDeviceManager manager;
    AudioSettingsLayout page (&manager);
    EXPECT_EQ (page.getWidth(), 400);
    EXPECT_EQ (page.getHeight(), 500);
    // The selector sets its own height to what its rows need.
    EXPECT_EQ (page.getSelector().getBounds().withHeight (0), juce::Rectangle<int> (10, 10, 380, 0));
    EXPECT_EQ (page.getSelector().findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);

    // The colour is changed after the page was built. The checks in the loop then show that the
    // selector passes its text colour on to its parts, since findColour does not ask a parent
    // unless told to.
    page.getSelector().setColour (juce::Label::textColourId, juce::Colours::orange);
    // The loop starts at the second child; nothing is claimed about the first.
    for (int i = 1; i < page.getSelector().getNumChildComponents(); ++i)
    {
        auto* child = page.getSelector().getChildComponent (i);
        EXPECT_EQ (child->findColour (juce::Slider::thumbColourId), juce::Colours::green) << i;
        EXPECT_EQ (child->findColour (juce::Label::textColourId), juce::Colours::orange) << i;
    }

    // The page has the palette's background under the selector's parts, not the bare window.
    const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (3, 3), style.sheet.findColour (StyleColourIds::background));
    // At scale 1 image pixels match the page's own. Both points are in the 10 px margin beside the
    // selector, where only the page's background can show.
    EXPECT_EQ (image.getPixelAt (396, 496), style.sheet.findColour (StyleColourIds::background));

    cantrel::test::saveScreenshot (page, "audio-settings");
}
