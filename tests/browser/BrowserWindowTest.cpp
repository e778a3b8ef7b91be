#include "BrowserTestWorld.h"

#include "browser/AdBox.h"
#include "browser/PresetBrowserLayout.h"
#include "browser/SearchCols.h"
#include "online/AccountLinks.h"
#include "online/DownloadPaths.h"
#include "support/WebStandIn.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

#include <atomic>
#include <map>
#include <thread>

using namespace browser_test;

namespace
{
/** A pressed and released click as the framework delivers it to a component (with its listeners). */
/** Presses on the component as the framework delivers them: a double click is a first press and a second one
    that counts two clicks, followed by the double click itself. */
void clickOn (juce::Component& c, juce::Point<int> at, int clicks = 1)
{
    for (int count = clicks == 2 ? 1 : clicks; count <= clicks; ++count)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto pos = at.toFloat();
        const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(), pos,
                                     juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, &c, &c, now, pos, now, count, false);
        c.mouseDown (down);
        for (auto* listenerOwner = c.getParentComponent(); listenerOwner != nullptr;
             listenerOwner = listenerOwner->getParentComponent())
            if (auto* cols = dynamic_cast<SearchCols*> (listenerOwner))
            {
                cols->mouseDown (down);
                if (count == 2)
                    cols->mouseDoubleClick (down);
                break;
            }
    }
}

} // namespace

class BrowserWindow : public BrowserWorld
{
protected:
    void SetUp() override
    {
        BrowserWorld::SetUp();
        if (!DisplayWindow::canShowWindows())
            GTEST_SKIP() << "no display";
        shared->uiPainted.store (true);
    }
};

TEST_F (BrowserWindow, TilesGrowRowsShowTagsTheStripDescribesAndADoubleClickLoadsAndCloses)
{
    StyleScope style;
    BrowserTestEffect effect;
    juce::ValueTree records ("presets");
    for (int p = 0; p < 24; ++p) // with "All", 25 packs
        for (int i = 0; i < (p == 0 ? 30 : 1); ++i)
        {
            auto r = record ("Sound " + juce::String (p) + "-" + juce::String (i), "Pack " + juce::String (p + 1));
            r.setProperty ("tags", "bass, ,lo-fi", nullptr);
            r.setProperty ("producer", "Ann", nullptr);
            records.appendChild (r, nullptr);
        }
    effect.setPresetsTree (records);

    auto browser = std::make_unique<PresetBrowserLayout> (&effect);
    EXPECT_EQ (browser->getWidth(), 550);
    EXPECT_EQ (browser->getHeight(), 600);
    browser->searchLayout.onlineButton.setToggleState (false, juce::sendNotificationSync);
    ASSERT_TRUE (showInWindow (*browser));
    ASSERT_TRUE (waitForSearch (browser->searchLayout));
    browser->searchLayout.cols.refreshUI();
    cantrel::test::pumpFor (100);

    auto& cols = browser->searchLayout.cols;
    auto& tiles = cols.packColumn;
    ASSERT_EQ (tiles.items.size(), 10) << "ten tiles before any scrolling";
    auto* first = tiles.items.getFirst();
    EXPECT_TRUE (first->isFocused);
    EXPECT_EQ (tiles.getTimerInterval(), 16);

    // The focused tile eases towards min(width, 200) by a fifth of the distance per tick.
    const auto target = (float) juce::jmin (first->getWidth(), 200);
    // The column's ticks are taken by hand from the height a new tile starts at, with no message running in
    // between, so every step is seen however many ticks the column's own timer took while the window opened.
    first->currentHeight = 100.0f;
    std::vector<float> heights{first->currentHeight};
    for (int tick = 0; tick < 200 && first->currentHeight != target; ++tick)
    {
        tiles.timerCallback();
        heights.push_back (first->currentHeight);
    }
    EXPECT_EQ (first->currentHeight, target);
    EXPECT_GE (heights.size(), 5u) << "grows over several steps";
    for (size_t i = 1; i < heights.size(); ++i)
        EXPECT_GT (heights[i], heights[i - 1]);

    // Scrolling the tiles to their end shows ten more each time, then the rest.
    const auto scrollPacksToEnd = [&]
    {
        tiles.resized();
        cols.packViewport.setViewPosition (0, tiles.getHeight());
        cantrel::test::pumpFor (100);
    };
    for (int expected : {20, 25})
    {
        scrollPacksToEnd();
        EXPECT_EQ (tiles.items.size(), expected);
    }

    // The focused pack's rows: 20 high, from the top.
    auto& rows = cols.presetColumn;
    ASSERT_FALSE (rows.items.isEmpty());
    for (int i = 0; i < rows.items.size(); ++i)
        EXPECT_EQ (rows.items[i]->getBounds(), juce::Rectangle<int> (0, 20 * i, rows.getWidth(), 20)) << i;

    // Tag chips sit at the right end of a row, where the row's own fill is otherwise plain. A row skips a paint
    // while a worker holds the result lock and draws again shortly, so the row is looked at until it has drawn.
    auto* row = rows.items[3];
    const auto chipPixels = [row]
    {
        const auto image = row->createComponentSnapshot (row->getLocalBounds());
        const auto fill = image.getPixelAt (100, 2);
        int differing = 0;
        for (int x = row->getWidth() - 60; x < row->getWidth() - 4; ++x)
            differing += image.getPixelAt (x, 10) != fill ? 1 : 0;
        return differing;
    };
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return chipPixels() > 10; }, 3000)) << "chips drawn";

    cantrel::test::saveScreenshot (*browser, "preset-browser");

    // A click selects the row and the strip describes it.
    clickOn (*row, {40, 10});
    cantrel::test::pumpFor (50);
    EXPECT_TRUE (row->isSelected);
    ASSERT_TRUE (browser->propertiesBox.isVisible());
    const auto description = browser->propertiesBox.getDescription();
    EXPECT_TRUE (description.startsWith (row->item.getProperty ("name").toString())) << description;
    EXPECT_TRUE (description.contains ("     Pack: ")) << description;
    EXPECT_TRUE (description.contains ("     By: Ann")) << description;
    EXPECT_EQ (browser->searchLayout.getHeight(), 600 - 60);
    cantrel::test::saveScreenshot (*browser, "preset-browser-selected");

    // A double-click asks for the preset and hides the browser.
    const auto name = rows.items[2]->item.getProperty ("name").toString();
    clickOn (*rows.items[2], {40, 10}, 2);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !browser->isVisible(); }, 3000));
    {
        const juce::ScopedLock sl (effect.presetLock);
        EXPECT_EQ (effect.requestedPresetName, name);
    }
}

TEST_F (BrowserWindow, ResultsAPackRecordAndNewPacksPouringInFromASearchThreadAllReachTheColumns)
{
    StyleScope style;
    BrowserTestEffect effect;
    SearchLayout panel (&effect);
    panel.setSize (600, 400);
    panel.onlineButton.setToggleState (false, juce::sendNotificationSync);
    ASSERT_TRUE (showInWindow (panel));
    ASSERT_TRUE (waitForSearch (panel));

    panel.addPresetResultToPack ("Store", record ("Pad 0", "Store"), false);
    panel.cols.refreshUI();
    juce::ValueTree store;
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        store = panel.results.getChildWithName ("packs").getChildWithProperty ("name", "Store");
    }
    panel.cols.packColumn.setFocusedPack (store);
    panel.cols.refreshUI();

    // A worker merges results as the online parser does: the focused pack's record again and again, rows of
    // that pack and new packs, while the view is rebuilt and asks whether the pack needs more rows.
    constexpr int added = 12;
    std::atomic<bool> done{false};
    std::thread parser (
        [&]
        {
            for (int i = 1; i <= 400; ++i)
            {
                panel.addPackResult (juce::ValueTree ("pack", {{"name", "Store"}, {"preset_count", 1 + i % 2}}));
                if (i % 40 == 0)
                {
                    panel.addPresetResultToPack ("Store", record ("Pad " + juce::String (i / 40), "Store"), false);
                    panel.addPresetResultToPack ("New " + juce::String (i / 40), record ("Lead", "New"), false);
                }
                if (i % 4 == 0)
                    juce::Thread::sleep (1);
            }
            panel.addPresetResultToPack ("Store", record ("Pad 11", "Store"), false);
            done = true;
        });
    while (!done)
    {
        panel.cols.refreshUI();
        panel.cols.checkForMorePresets();
        cantrel::test::pumpFor (1);
    }
    parser.join();

    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return panel.cols.presetColumn.items.size() == added; }, 5000))
        << panel.cols.presetColumn.items.size();
    EXPECT_EQ (panel.cols.packColumn.items.size(), panel.cols.packColumn.shownLimit) << "the new packs' tiles";
}

TEST_F (BrowserWindow, TheColumnsActOnAPackOnlyBetweenTheRewritesOfASearchThread)
{
    BrowserTestEffect effect;
    SearchLayout panel (&effect);
    panel.onlineButton.setToggleState (false, juce::sendNotificationSync);
    ASSERT_TRUE (waitForSearch (panel));

    auto one = record ("One", "Store"), two = record ("Two", "Store");
    one.setProperty ("id", 1, nullptr);
    two.setProperty ("id", 2, nullptr);
    panel.addPresetResultToPack ("Store", one, false);
    panel.addPresetResultToPack ("Store", two, false);
    juce::ValueTree store;
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        store = panel.results.getChildWithName ("packs").getChildWithProperty ("name", "Store");
        store.setProperty ("id", 5, nullptr).setProperty ("preset_count", 2, nullptr);
    }
    auto& cols = panel.cols;
    cols.packColumn.setFocusedPack (store);
    cols.presetColumn.setPresets (store.getChildWithName ("presets"));
    ASSERT_FALSE (cols.presetViewport.getVerticalScrollBar().isVisible());

    // Every row of the pack is shown: nothing more is asked for.
    auto& search = *panel.getSearchParams();
    const auto before = search;
    search.search = {};
    search.packId = 5;
    search.page = 1;
    search.pages = 3;
    cols.checkForMorePresets();
    ASSERT_EQ (search.page, 1);

    // A merge of the pack's records on a search thread passes through a count that is not the pack's, under the
    // result lock; the view looks meanwhile and must see the pack as it is before or after, never between.
    juce::WaitableEvent midway;
    std::thread merge (
        [&]
        {
            const juce::ScopedLock sl (SearchLayout::searchLock);
            store.setProperty ("preset_count", 40, nullptr);
            midway.signal();
            juce::Thread::sleep (300);
            store.setProperty ("preset_count", 2, nullptr);
        });
    ASSERT_TRUE (midway.wait (5000));
    cols.checkForMorePresets();
    merge.join();
    EXPECT_EQ (search.page, 1) << "the view asked for more items of a pack caught halfway through a merge";
    cantrel::test::pumpFor (50);
    search = before;
}

TEST_F (BrowserWindow, TheSearchBoxClearsFromItsRightSquareAndOpensEmptyOnItsPlaceholder)
{
    StyleScope style;
    BrowserTestEffect effect;
    effect.setRecords ({record ("One", "P")});
    SearchLayout panel (&effect);
    panel.setSize (600, 400);
    ASSERT_TRUE (showInWindow (panel));
    ASSERT_TRUE (waitForSearch (panel));

    panel.searchBox.setText ("bass", juce::sendNotificationSync);
    ASSERT_EQ (panel.getSearchParams()->search, "bass");
    const auto box = panel.searchBox.getLocalBounds();
    clickOn (panel.searchBox, {box.getRight() - 5, box.getCentreY()});
    cantrel::test::pumpFor (50);
    EXPECT_EQ (panel.searchBox.getText(), "search");
    EXPECT_TRUE (panel.getSearchParams()->search.isEmpty());
    panel.searchBox.hideEditor (true);

    panel.searchBox.setText ("search", juce::dontSendNotification);
    panel.searchBox.showEditor();
    ASSERT_NE (panel.searchBox.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (panel.searchBox.getCurrentTextEditor()->getText().isEmpty());
    panel.searchBox.hideEditor (true);
    cantrel::test::saveScreenshot (panel, "search-panel");
}

TEST_F (BrowserWindow, ARowBuysOnlyThroughItsPriceControlAndOnlyAfterTheUserConfirms)
{
    StyleScope style;
    cantrel::test::WebStandIn standIn;
    ASSERT_TRUE (standIn.isRunning());
    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
    API_Adaptor::setUserData (shared->getUserData());
    shared->getUserData().setProperty ("id", 41, nullptr);
    struct SignOut
    {
        ~SignOut() { data.removeProperty ("id", nullptr); }
        juce::ValueTree data;
    } signOut{shared->getUserData()};

    BrowserTestEffect effect;
    SearchLayout panel (&effect);
    panel.setSize (600, 400);
    panel.onlineButton.setToggleState (false, juce::sendNotificationSync);
    ASSERT_TRUE (showInWindow (panel));
    ASSERT_TRUE (waitForSearch (panel));

    auto priced = record ("Priced Pad", "Store");
    priced.setProperty ("id", 77, nullptr);
    priced.setProperty ("price", 2.5, nullptr);
    priced.appendChild (juce::ValueTree ("asset", {{"id", 5}}), nullptr);
    auto free = record ("Free Pad", "Store");
    free.setProperty ("id", 78, nullptr);
    panel.addPresetResultToPack ("Store", priced, false);
    panel.addPresetResultToPack ("Store", free, false);
    panel.cols.refreshUI();
    cantrel::test::pumpFor (100);

    auto& rows = panel.cols.presetColumn;
    const auto rowNamed = [&] (const juce::String& name) -> SearchCols::PresetColumn::PresetItem*
    {
        for (auto* row : rows.items)
            if (row->item.getProperty ("name").toString() == name)
                return row;
        return nullptr;
    };
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return rowNamed ("Priced Pad") != nullptr; }, 3000));
    auto* row = rowNamed ("Priced Pad");
    using Action = SearchCols::PresetColumn::PresetItem::StoreAction;
    ASSERT_EQ (row->getStoreAction(), Action::buy);
    ASSERT_NE (rowNamed ("Free Pad"), nullptr);
    EXPECT_EQ (rowNamed ("Free Pad")->getStoreAction(), Action::none) << "a free item has nothing to buy";
    EXPECT_TRUE (rowNamed ("Free Pad")->getStoreControlArea().isEmpty());

    // The control is drawn at the row's right end: its pixels differ from the row's plain fill.
    const auto area = row->getStoreControlArea();
    ASSERT_FALSE (area.isEmpty());
    EXPECT_EQ (area.getRight(), row->getWidth() - 2);
    const auto image = row->createComponentSnapshot (row->getLocalBounds());
    int differing = 0;
    for (int x = area.getX(); x < area.getRight(); ++x)
        differing += image.getPixelAt (x, area.getCentreY()) != image.getPixelAt (area.getX() - 30, 2) ? 1 : 0;
    EXPECT_GT (differing, area.getWidth() / 2) << "the price control is visible";
    cantrel::test::saveScreenshot (panel, "search-panel-buy");

    juce::StringArray asked;
    std::function<void (bool)> answer;
    panel.cols.confirmPurchase =
        [&] (const juce::String& name, const juce::String& price, std::function<void (bool)> reply)
    {
        asked.add (name + " " + price);
        answer = std::move (reply);
    };
    const auto purchases = [&] { return standIn.requestsTo ("presets/purchase/"); };

    // A press elsewhere on the row only selects it.
    clickOn (*row, {40, 10});
    cantrel::test::pumpFor (50);
    EXPECT_TRUE (row->isSelected);
    EXPECT_TRUE (asked.isEmpty());

    // A balance change on the selected item (any top-up or other purchase) owns nothing: only a purchase reply
    // that names the item does.
    ASSERT_EQ (panel.getFocused(), row->item);
    panel.getFocused().setProperty ("balance", 3, nullptr);
    cantrel::test::pumpFor (100);
    EXPECT_FALSE ((bool) row->item.getChild (0).getProperty ("owned", false));
    EXPECT_EQ (row->getStoreAction(), Action::buy);

    // On the control it asks first; "no" buys nothing.
    clickOn (*row, area.getCentre());
    ASSERT_EQ (asked, juce::StringArray ("Priced Pad 2.5"));
    ASSERT_TRUE (answer != nullptr);
    answer (false);
    cantrel::test::pumpFor (300);
    EXPECT_TRUE (purchases().isEmpty());

    // "yes" sends the purchase of this preset.
    answer = nullptr;
    clickOn (*row, area.getCentre());
    ASSERT_EQ (asked.size(), 2);
    ASSERT_TRUE (answer != nullptr);
    answer (true);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !purchases().isEmpty(); }, 30000));
    EXPECT_EQ (purchases().size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (purchases()[0], "preset_id"), "77");
}

class AdBoxTest : public BrowserWindow
{
protected:
    void SetUp() override
    {
        BrowserWindow::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE (standIn.isRunning());
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        AccountLinks::setBrowserLauncher (
            [this] (const juce::String& address)
            {
                opened.add (address);
                return true;
            });
    }

    void TearDown() override
    {
        AccountLinks::setBrowserLauncher (nullptr);
        BrowserWindow::TearDown();
    }

    void seedAd (const juce::String& fields)
    {
        standIn.seed (R"({"items":[{"kind":"ad","id":1,"name":"Spring",)" + fields + "}]}");
    }

    cantrel::test::WebStandIn standIn;
    juce::StringArray opened;
};

TEST_F (AdBoxTest, ShowsOnlyAboveTheDrawPlacesReadMoreBesideCloseAndOpensOnlySafeLinks)
{
    StyleScope style;
    // A link opens only at the site's own scheme, host and port: here an HTTPS site at the stand-in's address.
    const auto site = "https://127.0.0.1:" + juce::String (standIn.getPort()) + "/";
    WebApiSettings::setRoots (standIn.apiRoot(), site);
    const auto safe = site + "products/cantrel";
    seedAd (R"("headline":"Spring sale","view_link":")" + safe + R"(")");

    juce::Component host;
    host.setSize (400, 300);
    auto* hidden = new AdBox ([] { return 0.95; });
    host.addChildComponent (hidden);
    EXPECT_FALSE (hidden->isVisible());
    EXPECT_EQ (hidden->headline, "Spring sale");
    hidden->closeButton.triggerClick();
    cantrel::test::pumpFor (100);

    auto* shown = new AdBox ([] { return 0.951; });
    host.addChildComponent (shown);
    shown->parentSizeChanged();
    EXPECT_TRUE (shown->isVisible());
    EXPECT_EQ (shown->getBounds(), host.getLocalBounds());
    ASSERT_EQ (shown->downloadLink, nullptr);
    ASSERT_NE (shown->readMoreLink, nullptr);
    EXPECT_EQ (shown->closeButton.getBounds(), juce::Rectangle<int> (300, 270, 60, 25));
    EXPECT_EQ (shown->readMoreLink->getBounds(), juce::Rectangle<int> (200, 270, 100, 25));
    shown->readMoreLink->triggerClick();
    cantrel::test::pumpFor (50);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_TRUE (opened[0].startsWith ("https://127.0.0.1")) << opened[0];
    cantrel::test::saveScreenshot (*shown, "ad-box");

    const juce::Component::SafePointer<AdBox> gone (shown);
    shown->closeButton.triggerClick();
    cantrel::test::pumpUntil ([&] { return gone == nullptr; }, 2000);
    EXPECT_EQ (gone, nullptr);

    for (const auto& unsafe : {juce::String ("http://127.0.0.1/x"), juce::String ("https://example.com/x"),
                               juce::String ("https://127.0.0.1:1/x"), site.dropLastCharacters (1) + "@example.com/x"})
        EXPECT_FALSE (AdBox::Link::mayOpen (juce::URL (unsafe))) << unsafe;
    AdBox::Link plain ("Read More", juce::URL ("https://example.com/offer"));
    plain.triggerClick();
    cantrel::test::pumpFor (50);
    EXPECT_EQ (opened.size(), 1) << "a foreign host opens nothing";
}

TEST_F (BrowserWindow, APackTilesArtworkIsFetchedOnceAndAnUnusableFileIsDeletedAndFetchedAgain)
{
    StyleScope style;
    cantrel::test::WebStandIn standIn;
    ASSERT_TRUE (standIn.isRunning());
    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());

    // The store's artwork, as a PNG and as a JPEG.
    juce::Image artwork (juce::Image::RGB, 64, 48, true);
    juce::Graphics (artwork).setGradientFill (
        juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::navy, 64.0f, 48.0f, false));
    juce::Graphics (artwork).fillAll();
    std::map<juce::String, juce::MemoryBlock> served;
    for (const auto& [extension, format] :
         {std::pair<juce::String, juce::ImageFileFormat*>{"png", new juce::PNGImageFormat()},
          std::pair<juce::String, juce::ImageFileFormat*>{"jpg", new juce::JPEGImageFormat()}})
    {
        std::unique_ptr<juce::ImageFileFormat> owned (format);
        juce::MemoryOutputStream out;
        ASSERT_TRUE (format->writeImageToStream (artwork, out));
        served[extension] = out.getMemoryBlock();
        standIn.seed (R"({"files": [{"path": "/API/Media/1/Packs/Bass.)" + extension
                      + R"(", "kind": "image", "content_b64": ")"
                      + juce::Base64::toBase64 (served[extension].getData(), served[extension].getSize()) + "\"}]}");
    }

    // A complete-looking file that no decoder reads: the PNG signature, noise and the closing chunk.
    juce::MemoryBlock undecodable;
    undecodable.append ("\x89PNG\r\n\x1a\n", 8);
    undecodable.append ("not an image at all, only noise", 31);
    undecodable.append ("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    // Cut short: a PNG at half its length decodes as nothing; a JPEG without its last two bytes (the end
    // marker) still decodes, and only the completeness check finds it unfinished.
    const auto cutShort = [&] (const juce::String& extension, size_t keep)
    { return juce::MemoryBlock (served[extension].getData(), keep); };
    struct Case
    {
        const char* name;
        juce::String extension;
        juce::MemoryBlock onDisk;
    };
    const Case cases[] = {{"missing", "png", {}},
                          {"cut short", "png", cutShort ("png", served["png"].getSize() / 2)},
                          {"cut short", "jpg", cutShort ("jpg", served["jpg"].getSize() - 2)},
                          {"undecodable", "png", undecodable}};
    for (const auto& c : cases)
    {
        const auto where = juce::String (c.name) + " " + c.extension;
        const auto link = standIn.siteRoot() + "API/Media/1/Packs/Bass." + c.extension;
        const auto local = getLocalFileForDownload (juce::URL (link));
        ASSERT_TRUE (local.isAChildOf (downloadDirectory()));
        local.deleteFile();
        if (!c.onDisk.isEmpty())
        {
            ASSERT_TRUE (local.getParentDirectory().createDirectory());
            ASSERT_TRUE (local.replaceWithData (c.onDisk.getData(), c.onDisk.getSize()));
        }
        standIn.clearRequests();
        // The fetch waits a while at the store, so the tile refreshes several times while it is missing.
        standIn.fault (R"({"path":"Media/1/Packs/Bass.)" + c.extension
                       + R"(","kind":"delay","delay_ms":800,"count":1})");

        juce::ValueTree pack ("pack");
        pack.setProperty ("id", 3, nullptr);
        pack.setProperty ("name", "Bass", nullptr);
        pack.setProperty ("image_link", link, nullptr);
        API_Adaptor api;
        SearchCols::PackColumn::PackItem tile (pack);
        tile.api = &api;
        tile.setSize (120, 120);
        ASSERT_TRUE (showInWindow (tile));
        for (int i = 0; i < 4; ++i)
        {
            tile.refreshUI();
            cantrel::test::pumpFor (100);
        }

        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return tile.image.isValid(); }, 10000)) << where;
        EXPECT_EQ (tile.imageFile, local) << where;
        EXPECT_EQ (tile.image.getWidth(), 64) << where;
        EXPECT_EQ (standIn.requestsTo ("Media/1/Packs/Bass." + c.extension).size(), 1) << where;
        EXPECT_EQ (local.getSize(), (juce::int64) served[c.extension].getSize()) << where;
    }

    // Artwork the store does not have is asked for once: the tile's timer goes on looking for the file, but
    // does not ask again.
    standIn.clearRequests();
    juce::ValueTree pack ("pack");
    pack.setProperty ("id", 4, nullptr);
    pack.setProperty ("name", "Keys", nullptr);
    pack.setProperty ("image_link", standIn.siteRoot() + "API/Media/1/Packs/Keys.png", nullptr);
    API_Adaptor api;
    SearchCols::PackColumn::PackItem tile (pack);
    tile.api = &api;
    tile.setSize (120, 120);
    ASSERT_TRUE (showInWindow (tile));
    tile.refreshUI();
    cantrel::test::pumpFor (2000);
    EXPECT_FALSE (tile.image.isValid());
    EXPECT_EQ (standIn.requestsTo ("Media/1/Packs/Keys.png").size(), 1);
}
