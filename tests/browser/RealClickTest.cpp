// The browser under a person's hands: the pointer and the keys go through the window server (its test
// extension), so the toolkit reads each press and key from the display as it reads a person's, with the
// search box's editor open and holding typed text that a press elsewhere commits.

#include "BrowserTestWorld.h"

#include "browser/PresetBrowserLayout.h"
#include "browser/SearchCols.h"
#include "editor/Screen.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"

#include <dlfcn.h>
#include <vector>

using namespace browser_test;

namespace
{
/** The pointer and the keyboard as the window server holds them, through a connection of the test's own.
    libX11 and the server's test extension are opened at run time with the few calls needed (Xlib's own header
    clashes with the editor's Screen). */
class Hands
{
    using Display = void;
    using Bool = int;

public:
    Hands()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_LAZY);
        xtest = ::dlopen ("libXtst.so.6", RTLD_LAZY);
        if (x11 == nullptr || xtest == nullptr)
            return;
        find (x11, "XOpenDisplay", open);
        find (x11, "XCloseDisplay", close);
        find (x11, "XSync", sync);
        find (x11, "XStringToKeysym", keysymOf);
        find (x11, "XKeysymToKeycode", keycodeOf);
        find (xtest, "XTestFakeMotionEvent", fakeMotion);
        find (xtest, "XTestFakeButtonEvent", fakeButton);
        find (xtest, "XTestFakeKeyEvent", fakeKey);
        if (open != nullptr && close != nullptr && sync != nullptr && keysymOf != nullptr && keycodeOf != nullptr
            && fakeMotion != nullptr && fakeButton != nullptr && fakeKey != nullptr)
            display = open (nullptr);
    }

    ~Hands()
    {
        if (display != nullptr)
            close (display);
        if (xtest != nullptr)
            ::dlclose (xtest);
        if (x11 != nullptr)
            ::dlclose (x11);
    }

    bool isOpen() const { return display != nullptr; }

    /** Moves the pointer onto the centre of the area of the component (its own coordinates) in a few steps. */
    void moveOnto (juce::Component& c, juce::Rectangle<int> area)
    {
        const auto target = c.localPointToGlobal (area.getCentre().toFloat());
        const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        const auto end = (target * scale).roundToInt();
        constexpr int steps = 5;
        for (int i = 1; i <= steps; ++i)
        {
            const auto at = pointer + (end - pointer) * i / steps;
            fakeMotion (display, -1, at.x, at.y, 0);
            sync (display, 0);
            cantrel::test::pumpFor (15);
        }
        pointer = end;
    }

    /** Leaves the pointer in the screen's lower left corner, off the windows the tests put up. */
    void park()
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        pointer = {screen.getX() + 10, screen.getBottom() - 10};
        fakeMotion (display, -1, pointer.x, pointer.y, 0);
        sync (display, 0);
        cantrel::test::pumpFor (15);
    }

    /** Presses and releases the left button where the pointer is. */
    void click()
    {
        for (const auto down : {1, 0})
        {
            fakeButton (display, 1, down, 0);
            sync (display, 0);
            cantrel::test::pumpFor (60);
        }
    }

    /** Types the text key by key (ASCII letters, digits and spaces), with the shift key for capitals. */
    void type (const juce::String& text)
    {
        for (auto c : text)
        {
            const bool capital = juce::CharacterFunctions::isUpperCase (c);
            const auto name = c == ' ' ? juce::String ("space") : juce::String::charToString (c);
            if (capital)
                key ("Shift_L", true);
            press (name);
            if (capital)
                key ("Shift_L", false);
        }
    }

    /** Presses and releases one key by its name ("Return", "End", "a"). */
    void press (const juce::String& name)
    {
        key (name, true);
        key (name, false);
    }

private:
    void key (const juce::String& name, bool down)
    {
        const auto code = keycodeOf (display, keysymOf (name.toRawUTF8()));
        fakeKey (display, code, down ? 1 : 0, 0);
        sync (display, 0);
        cantrel::test::pumpFor (15);
    }

    template <typename Function>
    static void find (void* library, const char* name, Function& f)
    {
        f = reinterpret_cast<Function> (::dlsym (library, name));
    }

    void* x11 = nullptr;
    void* xtest = nullptr;
    Display* display = nullptr;
    juce::Point<int> pointer{5, 5};
    Display* (*open) (const char*) = nullptr;
    int (*close) (Display*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    unsigned long (*keysymOf) (const char*) = nullptr;
    unsigned char (*keycodeOf) (Display*, unsigned long) = nullptr;
    int (*fakeMotion) (Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (Display*, unsigned int, Bool, unsigned long) = nullptr;
    int (*fakeKey) (Display*, unsigned int, Bool, unsigned long) = nullptr;
};

juce::Component* openModal()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
}

juce::TextButton* buttonOf (juce::Component& dialog, const juce::String& text)
{
    for (auto* child : dialog.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

juce::StringArray shownRows (SearchCols& cols)
{
    const juce::ScopedLock sl (SearchLayout::searchLock);
    juce::StringArray names;
    for (auto* row : cols.presetColumn.items)
        names.add (row->item.getProperty ("name").toString());
    return names;
}

juce::StringArray shownTiles (SearchCols& cols)
{
    const juce::ScopedLock sl (SearchLayout::searchLock);
    juce::StringArray names;
    for (auto* tile : cols.packColumn.items)
        names.add (tile->pack.getProperty ("name").toString());
    return names;
}
} // namespace

enum class Target
{
    firstRow,
    packTile,
    buyControl
};

struct Press
{
    const char* name;
    bool committedFirst; // "Blue" was entered with Return, the box opened again and " 1" typed after it
    Target target;
    const char* search;
    std::vector<const char*> found;
};

const Press presses[] = {
    {"FirstResultRow", false, Target::firstRow, "Blue", {"Blue 1", "Blue 2"}},
    {"ResultRowAfterAnEnteredSearch", true, Target::firstRow, "Blue 1", {"Blue 1"}},
    {"PackTile", false, Target::packTile, "Blue", {"Blue 1", "Blue 2"}},
    {"BuyControl", false, Target::buyControl, "Blue", {"Blue 1", "Blue 2"}},
};

/** The browser as the editor opens it, over its dimmed screen, with local presets only: "Blue 1" and "Blue 2"
    in the pack "Ocean", "Red 3" in "Fire", and "Priced Pad" (id 77, 2.5) for sale in "Store". */
class RealClicks : public BrowserWorld, public ::testing::WithParamInterface<Press>
{
protected:
    void SetUp() override
    {
        BrowserWorld::SetUp();
        if (!DisplayWindow::canShowWindows())
            GTEST_SKIP() << "no display to put the browser on";
        ASSERT_TRUE (hands.isOpen()) << "the display or the server's test extension cannot be reached";
        shared->uiPainted.store (true);
        effect.setRecords ({record ("Blue 1", "Ocean"), record ("Blue 2", "Ocean"), record ("Red 3", "Fire")});
    }

    void TearDown() override
    {
        if (hands.isOpen())
            hands.park();
        closeBrowser();
        BrowserWorld::TearDown();
    }

    void openBrowser()
    {
        browser = new PresetBrowserLayout (&effect);
        browser->searchLayout.onlineButton.setToggleState (false, juce::sendNotificationSync);
        window = new SettingsWindow ("Cantrel Presets", browser, 1.25f);
        screen = new Screen (window);
        window->stopTimer(); // it stays on the screen as it does while the plug-in has the focus
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return browser->isShowing(); }, 3000));
        ASSERT_TRUE (waitForSearch (panel()));
        offerPricedPad();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return shownRows (cols()).size() == 4; }, 3000))
            << shownRows (cols()).joinIntoString (", ");
        cantrel::test::pumpFor (300); // the window manager has placed what was mapped
    }

    void closeBrowser()
    {
        if (auto* modal = openModal())
            if (auto* cancel = buttonOf (*modal, "Cancel"))
                cancel->triggerClick();
        cantrel::test::pumpFor (50);
        if (screen != nullptr)
            delete screen.getComponent();
        else if (window != nullptr)
            delete window.getComponent();
        cantrel::test::pumpFor (50);
    }

    void offerPricedPad()
    {
        auto priced = record ("Priced Pad", "Store");
        priced.setProperty ("id", 77, nullptr);
        priced.setProperty ("price", 2.5, nullptr);
        panel().addPresetResultToPack ("Store", priced, false);
        cols().refreshUI();
    }

    /** Clicks into the search box and types the text into its editor, without committing it. */
    void typeIntoSearchBox (const juce::String& text)
    {
        auto& box = panel().searchBox;
        hands.moveOnto (box, box.getLocalBounds().withWidth (box.getWidth() / 2));
        hands.click();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return box.getCurrentTextEditor() != nullptr; }, 3000));
        hands.press ("End");
        hands.type (text);
        ASSERT_TRUE (cantrel::test::pumpUntil (
            [&]
            { return box.getCurrentTextEditor() != nullptr && box.getCurrentTextEditor()->getText().endsWith (text); },
            3000))
            << "the typed text did not reach the search box's editor";
    }

    SearchLayout& panel() { return browser->searchLayout; }
    SearchCols& cols() { return browser->searchLayout.cols; }

    BrowserTestEffect effect;
    Hands hands;
    PresetBrowserLayout* browser = nullptr;
    juce::Component::SafePointer<SettingsWindow> window;
    juce::Component::SafePointer<Screen> screen;
};

TEST_P (RealClicks, APressThatCommitsATypedSearchReachesWhatItPressedAndTheResultsFollowTheText)
{
    StyleScope style;
    const auto& c = GetParam();
    openBrowser();
    if (HasFatalFailure())
        return;

    typeIntoSearchBox ("Blue");
    if (HasFatalFailure())
        return;
    if (c.committedFirst)
    {
        hands.press ("Return");
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return panel().searchBox.getCurrentTextEditor() == nullptr; }));
        ASSERT_TRUE (waitForSearch (panel()));
        offerPricedPad();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return shownRows (cols()).size() == 3; }, 3000))
            << shownRows (cols()).joinIntoString (", ");
        typeIntoSearchBox (" 1");
        if (HasFatalFailure())
            return;
    }

    // Nothing is committed yet: the rows of the text before are still there to be pressed.
    ASSERT_EQ (panel().getSearchParams()->search, c.committedFirst ? "Blue" : "");
    juce::Component* pressed = nullptr;
    juce::Rectangle<int> area;
    switch (c.target)
    {
        case Target::firstRow:
            pressed = cols().presetColumn.items.getFirst();
            area = pressed->getLocalBounds().withWidth (pressed->getWidth() / 3);
            break;
        case Target::packTile:
            pressed = cols().packColumn.items.getLast();
            area = pressed->getLocalBounds();
            break;
        case Target::buyControl:
            for (auto* row : cols().presetColumn.items)
                if (row->getStoreAction() == SearchCols::PresetColumn::PresetItem::StoreAction::buy)
                {
                    pressed = row;
                    area = row->getStoreControlArea();
                }
            break;
    }
    ASSERT_NE (pressed, nullptr);
    ASSERT_FALSE (area.isEmpty());

    hands.moveOnto (*pressed, area);
    hands.click();

    // The press committed the text and the results followed it.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return panel().searchBox.getCurrentTextEditor() == nullptr; }));
    EXPECT_EQ (panel().getSearchParams()->search, c.search);
    ASSERT_TRUE (waitForSearch (panel()));
    juce::StringArray found;
    for (auto* name : c.found)
        found.add (name);
    EXPECT_EQ (itemNames (panel().results, "All"), found);
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return shownRows (cols()) == found; }, 3000))
        << shownRows (cols()).joinIntoString (", ");
    EXPECT_TRUE (shownTiles (cols()).contains ("Ocean"));
    EXPECT_FALSE (shownTiles (cols()).contains ("Fire"));

    // The press itself was delivered: a press on Buy asks to confirm the purchase of its row.
    if (c.target == Target::buyControl)
    {
        ASSERT_TRUE (cantrel::test::pumpUntil ([] { return openModal() != nullptr; }, 3000));
        auto* cancel = buttonOf (*openModal(), "Cancel");
        ASSERT_NE (cancel, nullptr);
        cancel->triggerClick();
        EXPECT_TRUE (cantrel::test::pumpUntil ([] { return openModal() == nullptr; }, 3000));
    }
}

INSTANTIATE_TEST_SUITE_P (Presses, RealClicks, ::testing::ValuesIn (presses),
                          [] (const ::testing::TestParamInfo<Press>& press) { return std::string (press.param.name); });
