// The browser under a person's hands: the pointer and the keys go through the window server (its test
// extension), so the toolkit reads each press and key from the display as it reads a person's, with the
// search box's editor open and holding typed text that a press elsewhere commits.

#include "BrowserTestWorld.h"

#include "browser/PresetBrowserLayout.h"
#include "browser/SearchCols.h"
#include "editor/Screen.h"
#include "support/WindowServer.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"

#include <optional>
#include <vector>

using namespace browser_test;

namespace
{
/** The pointer and the keyboard as the window server holds them. */
using Hands = cantrel::test::WindowServer;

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
    oceanTile,
    buyControl
};

struct Press
{
    const char* name;
    bool committedFirst; // "Blue" was entered with Return, the box opened again and " 1" typed after it
    Target target;
    const char* search;
    std::vector<const char*> found;
    const char* endsOn;   // the pack focused once the results have followed the text
    const char* selected; // the row selected then ("": none)
};

const Press presses[] = {
    {"FirstResultRow", false, Target::firstRow, "Blue", {"Blue 1", "Blue 2"}, "All", "Blue 1"},
    {"ResultRowAfterAnEnteredSearch", true, Target::firstRow, "Blue 1", {"Blue 1"}, "All", "Blue 1"},
    // The last tile is "Store", which the search leaves out: the view falls back to "All".
    {"PackTile", false, Target::packTile, "Blue", {"Blue 1", "Blue 2"}, "All", ""},
    {"OceanTile", false, Target::oceanTile, "Blue", {"Blue 1", "Blue 2"}, "Ocean", ""},
    {"BuyControl", false, Target::buyControl, "Blue", {"Blue 1", "Blue 2"}, "All", ""},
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
        open.reset();
        BrowserWorld::TearDown();
    }

    void openBrowser()
    {
        open.emplace (effect);
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return open->browser->isShowing(); }, 3000));
        ASSERT_TRUE (waitForSearch (panel()));
        offerPricedPad();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return shownRows (cols()).size() == 4; }, 3000))
            << shownRows (cols()).joinIntoString (", ");
        cantrel::test::pumpFor (300); // the window manager has placed what was mapped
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

    SearchLayout& panel() { return open->panel(); }
    SearchCols& cols() { return open->cols(); }

    BrowserTestEffect effect;
    Hands hands;
    std::optional<EditorBrowser> open;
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
        case Target::oceanTile:
            for (auto* tile : cols().packColumn.items)
                if (tile->pack.getProperty ("name").toString() == "Ocean")
                {
                    pressed = tile;
                    area = tile->getLocalBounds().withHeight (juce::jmin (20, tile->getHeight()));
                }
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

    // What the press chose holds in the rebuilt results: the pack it focused, the row it selected.
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return cols().getChoice().pack == c.endsOn && cols().getChoice().itemName == c.selected; }, 3000))
        << cols().getChoice().pack << " / " << cols().getChoice().itemName;
    if (juce::String (c.selected).isNotEmpty())
    {
        EXPECT_EQ (panel().getFocused().getProperty ("name").toString(), c.selected);
    }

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
