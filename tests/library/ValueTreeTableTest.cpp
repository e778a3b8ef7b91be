/*
 * Checks the cells and the table that show library rows held in a value tree. Cells are tested
 * alone, without a table, for their text, buy button and colour. Table tests then change the tree
 * or call the table and read back columns, order, focus and requests. Much of the table's work
 * happens later on the message loop, so those tests pump it before they look, and one holds it
 * still on purpose. Rows are shared nodes: sorting reorders the tree itself, and a cell can write
 * to the row it was given.
 */
#include "LibraryViewsWorld.h"

#include "libraryview/ValueTreeTable.h"
#include "online/DownloadPaths.h"
#include "support/WebStandIn.h"

#include <future>
#include <thread>

using namespace library_test;

namespace
{
// The cell gets no table, so the text has to come from the row and the column name alone. The row
// may also be an invalid tree.
juce::String cellText (const juce::ValueTree& row, const juce::String& column)
{
    CellComponent cell (nullptr, row, column);
    return cell.getDisplayedText();
}

// Reads the children in tree order. Sorting moves the rows in the tree, so this is also the order
// on screen.
juce::StringArray columnOrder (const juce::ValueTree& rows, const juce::String& key)
{
    juce::StringArray order;
    for (const auto& row : rows)
        order.add (row[key].toString());
    return order;
}

int columnWidth (ValueTreeTable& table, int id) { return table.getList().getHeader().getColumnWidth (id); }
} // namespace

TEST_F (LibraryViewsWorld, CellsFormatTheirColumnsValue)
{
    const auto folder = cantrel::test::testHome().getChildFile ("Folder");
    // Whole prices show no decimals and others show two; a price of zero, no price or an owned
    // item all show "Owned". A length of 3725 seconds is 1 hour, 2 minutes and 5 seconds, and
    // hours appear only when there are some. A tempo of 128.6 is cut to 128, not rounded. Several
    // columns fall back to a related property: "artist" takes the producer and "name" the title,
    // but "name" doesn't take the artist. An invalid row gives "-" for a title, while a valid row
    // without a name gives empty text.
    const struct
    {
        juce::ValueTree row;
        const char* column;
        juce::String expected;
    } cases[] = {
        {makeNode ("item", {{"price", 5}}), "price", "$5"},
        {makeNode ("item", {{"price", 4.5}}), "price", "$4.50"},
        {makeNode ("item", {{"price", 0.5}}), "price", "$0.50"},
        {makeNode ("item", {{"price", 5}, {"owned", true}}), "price", "Owned"},
        {makeNode ("item", {{"price", 0}}), "price", "Owned"},
        {makeNode ("item", {{"title", "x"}}), "price", "Owned"},
        {makeNode ("item", {{"price", 7}}), "Price", "$7"},
        {makeNode ("item", {{"length", 3725}}), "length", "1:02:05"},
        {makeNode ("item", {{"length", 65}}), "length", "01:05"},
        {makeNode ("item", {{"length", 5}}), "length", "00:05"},
        {makeNode ("item", {{"bpm", 128.6}}), "bpm", "128"},
        {makeNode ("item", {{"path", folder.getChildFile ("kick.wav").getFullPathName()}}), "path", "../Folder"},
        {makeNode ("item", {{"user_name", "ann"}}), "user", "Ann"},
        {makeNode ("item", {{"user_name", "ann"}}), "user_name", "Ann"},
        {makeNode ("item", {{"producer", "bo"}}), "artist", "Bo"},
        {makeNode ("item", {{"title", "kick"}}), "name", "Kick"},
        {makeNode ("item", {{"artist", "x"}}), "name", ""},
        {makeNode ("item", {{"preset_name", "warm"}}), "preset", "Warm"},
        {makeNode ("item", {{"pack_subdir", "drums"}}), "pack_name", "Drums"},
        {makeNode ("item", {{"pack_name", "one"}, {"pack_subdir", "two"}}), "pack_name", "One"},
        {makeNode ("item", {{"group_name", "g"}}), "group", "G"},
        {juce::ValueTree(), "title", "-"},
        {juce::ValueTree(), "bpm", "0"},
        {juce::ValueTree(), "length", "00:00"},
        {juce::ValueTree(), "price", "Owned"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (cellText (c.row, c.column), c.expected) << c.column << " of " << c.row.toXmlString();
}

TEST_F (LibraryViewsWorld, TheBuyButtonTakesAnyPriceAboveNothing)
{
    // The price of 0.5 matters here: cut to a whole number it would be zero and the button would
    // be disabled. The button stays visible in the price column even when it can't be pressed.
    const struct
    {
        juce::ValueTree row;
        bool enabled;
    } cases[] = {
        {makeNode ("item", {{"price", 5}}), true},
        {makeNode ("item", {{"price", 0.5}}), true},
        {makeNode ("item", {{"price", 0}}), false},
        {makeNode ("item", {{"title", "free"}}), false},
        {makeNode ("item", {{"price", 5}, {"owned", true}}), false},
    };

    for (const auto& c : cases)
    {
        CellComponent cell (nullptr, c.row, "price");
        EXPECT_TRUE (cell.getBuyButton().isVisible());
        EXPECT_EQ (cell.getBuyButton().isEnabled(), c.enabled) << c.row.toXmlString();
    }

    // The row has a price, so it is the column that decides whether the button shows.
    CellComponent titleCell (nullptr, makeNode ("item", {{"price", 5}}), "title");
    EXPECT_FALSE (titleCell.getBuyButton().isVisible());
}

TEST_F (LibraryViewsWorld, CellsColourRowsByTheirFile)
{
    // The file lies at the same sub-path below the downloads folder as the link has after its
    // host, which is how the cell can match one to the other.
    const auto downloaded = downloadDirectory().getChildFile ("API/Media/1/kick.wav");
    writeWav (downloaded, 0.1);
    const auto link = juce::String ("https://store.example.test/API/Media/1/kick.wav");

    auto linked = makeNode ("item", {{"download_link", link}});
    CellComponent cell (nullptr, linked, "title");
    cell.setSize (100, 20);
    (void) cell.getTextColour();
    // Asking for the colour has a side effect: the cell finds the downloaded file and stores its
    // path in the row. Copies of a value tree refer to one node, so the change shows up in the
    // test's own variable.
    EXPECT_EQ (linked["path"].toString(), downloaded.getFullPathName());

    // A link whose sub-path climbs out of the downloads folder never becomes the row's path.
    writeWav (appDir().getChildFile ("Secret/owned.wav"), 0.1);
    auto climbing = makeNode ("item", {{"download_link", "https://store.example.test/../../Secret/owned.wav"}});
    CellComponent climbingCell (nullptr, climbing, "title");
    (void) climbingCell.getTextColour();
    EXPECT_FALSE (climbing.hasProperty ("path"));

    // With neither a link nor a path there is no file to look for, and the title is drawn in a
    // dull red.
    CellComponent bare (nullptr, makeNode ("item", {{"title", "x"}}), "title");
    EXPECT_EQ (bare.getTextColour(), juce::Colours::red.withSaturation (0.3f));

    CellComponent local (nullptr, makeNode ("item", {{"download_link", link}, {"path", downloaded.getFullPathName()}}),
                         "title");
    EXPECT_EQ (local.getTextColour(), juce::Colours::greenyellow);
}

TEST_F (LibraryViewsWorld, ColumnsFollowTheRowsProperties)
{
    juce::ValueTree rows ("results");
    ValueTreeTable table (rows);
    EXPECT_EQ (table.getList().getHeader().getNumColumns (false), 0);

    // The first row builds the columns, its last property leftmost, headers cut at the first "_".
    table.makeColumnInvisible ("secret");
    rows.appendChild (makeNode ("item", {{"title", "Kick"}, {"pack_name", "Drums"}, {"secret", 1}}), nullptr);
    auto& header = table.getList().getHeader();
    // The row is added at once, but the columns are built from the message loop, so the header has
    // to be waited for.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return header.getNumColumns (false) > 0; }));
    ASSERT_EQ (header.getNumColumns (false), 2);
    // Ids follow the order of the properties, title 1 and pack_name 2, while the display runs the
    // other way, so the leftmost column has id 2. The hidden property gets no column.
    EXPECT_EQ (header.getColumnIdOfIndex (0, false), 2);
    EXPECT_EQ (header.getColumnName (2), "pack");
    // The header shows the shortened "pack", but the column remembers the full property name.
    // Looking up values by the header text would find nothing in the row.
    EXPECT_EQ (table.getColumnProperty (2), "pack_name");
    EXPECT_EQ (header.getColumnName (1), "title");

    // Naming the columns replaces the existing set at once, without pumping, and numbers them from
    // 1 in the order given: name 1, title 2, price 3.
    table.setColumnNames ({"name", "title", "price"});
    ASSERT_EQ (header.getNumColumns (false), 3);
    EXPECT_EQ (columnWidth (table, 2), 110); // held at its minimum, not the 65 asked for
    EXPECT_EQ (columnWidth (table, 1), 120);

    // Asking for a hidden column by name takes it off the hidden list again, so the explicit
    // request wins.
    table.makeColumnInvisible ("bpm");
    table.setColumnNames ({"bpm", "pack_name"});
    EXPECT_FALSE (table.getInvisibleColumns().contains ("bpm"));
    EXPECT_EQ (header.getColumnName (2), "pack");
    EXPECT_EQ (table.getColumnProperty (2), "pack_name");

    table.setColumnNames ({"artist_name", "title_long", "price"});
    EXPECT_EQ (table.getColumnAutoSizeWidth (1), 100);
    EXPECT_EQ (table.getColumnAutoSizeWidth (2), 130);
    EXPECT_EQ (table.getColumnAutoSizeWidth (3), 28);
}

TEST_F (LibraryViewsWorld, SortingReadsTheColumnsPropertyBothWays)
{
    juce::ValueTree rows ("results");
    // The rows start in descending order, so neither click can pass by leaving them as they are at
    // that moment.
    for (const auto* pack : {"Pack 10", "Pack 2", "Pack 1"})
        rows.appendChild (makeNode ("item", {{"title", juce::String ("Clip of ") + pack}, {"pack_name", pack}}),
                          nullptr);

    ValueTreeTable table (rows);
    table.setColumnNames ({"title", "pack_name"});
    auto& header = table.getList().getHeader();

    // Numbers inside the text are compared as numbers: "Pack 2" comes before "Pack 10", where a
    // plain text sort would put it after. A second click on the same header turns the order round.
    // The header reports clicks through the message loop, hence the waits.
    header.columnClicked (2, {});
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return rows.getChild (0)["pack_name"] == "Pack 1"; }));
    EXPECT_EQ (columnOrder (rows, "pack_name"), juce::StringArray ({"Pack 1", "Pack 2", "Pack 10"}));

    header.columnClicked (2, {});
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return rows.getChild (0)["pack_name"] == "Pack 10"; }));
    EXPECT_EQ (columnOrder (rows, "pack_name"), juce::StringArray ({"Pack 10", "Pack 2", "Pack 1"}));
}

TEST_F (LibraryViewsWorld, FocusPublishesACopyOfTheRow)
{
    juce::ValueTree rows ("results");
    rows.appendChild (makeNode ("item", {{"title", "A"}}), nullptr);
    rows.appendChild (makeNode ("item", {{"title", "B"}}), nullptr);
    ValueTreeTable table (rows);
    ChangeCounter changes (table);

    table.setFocusedItem (rows.getChild (1), false);
    auto focus = table.getFocusTree();
    ASSERT_EQ (focus.getNumChildren(), 1);
    // Equal content but a different node: a value tree node can have only one parent, so
    // publishing the row itself would take it out of the list.
    EXPECT_TRUE (focus.getChild (0).isEquivalentTo (rows.getChild (1)));
    EXPECT_NE (focus.getChild (0), rows.getChild (1));
    EXPECT_EQ (table.getList().getSelectedRow(), 1);
    // Change messages arrive through the message loop, so the count proves something only after
    // pumping. Focusing with false stays silent, while selecting a row below announces one change.
    cantrel::test::pumpFor (50);
    EXPECT_EQ (changes.count, 0);

    table.setSelectedRow (0);
    EXPECT_EQ (changes.countAfterFirst(), 1);
    EXPECT_EQ (table.getFocusTree().getChild (0)["title"].toString(), "A");
}

TEST_F (LibraryViewsWorld, RowsAddedOnAWorkerNeverWaitForTheMessageThread)
{
    juce::ValueTree rows ("results");
    ValueTreeTable table (rows);
    table.setSize (400, 300);

    // The message thread waits for the worker without pumping: a table that took the message thread's
    // lock from the worker would never let it finish.
    auto worker =
        std::async (std::launch::async,
                    [&]
                    {
                        // A value tree calls its listeners on the thread that changes it, so the
                        // table's reaction to each new row starts on this worker.
                        for (int i = 0; i < 20; ++i)
                            rows.appendChild (makeNode ("item", {{"title", "Clip " + juce::String (i)}}), nullptr);
                    });
    ASSERT_EQ (worker.wait_for (std::chrono::seconds (10)), std::future_status::ready);

    // Only now does the message loop run and let the table catch up with the twenty rows. Column
    // ids start at 1 and rows at 0, so this is the title cell of the sixth row.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return table.getList().getCellComponent (1, 5) != nullptr; }));
    auto* cell = dynamic_cast<CellComponent*> (table.getList().getCellComponent (1, 5));
    ASSERT_NE (cell, nullptr);
    EXPECT_EQ (cell->getRow(), rows.getChild (5));
}

TEST_F (LibraryViewsWorld, PagingAsksOnlyWhileTheLibraryClientIsIdle)
{
    cantrel::test::WebStandIn standIn;
    ASSERT_TRUE (standIn.isRunning());
    auto& client = shared->getLibrary()->getWebClient();
    // Page 1 of 5 leaves further pages to ask for, so a request that isn't made can't be explained
    // by the end of the results.
    client.lastSearch.page = 1;
    client.lastSearch.pages = 5;

    juce::ValueTree rows ("results");
    ValueTreeTable table (rows);
    // The first search answer is held back for 1500 ms, which keeps the client busy long enough
    // for the second call below to meet it at work.
    standIn.fault (R"({"path":"audioclip/search_audio/","kind":"delay","delay_ms":1500,"count":1})");

    table.getMoreResults();
    EXPECT_EQ (client.lastSearch.page, 2);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return client.isThreadRunning(); }, 2000));
    // This call has to be dropped altogether: the page stays at 2, and a page counted here but
    // never fetched would leave a gap in the results.
    table.getMoreResults();
    EXPECT_EQ (client.lastSearch.page, 2);

    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return !client.isThreadRunning() && client.getNumQueuedRequests() == 0; }, 10000));
    table.getMoreResults();
    EXPECT_EQ (client.lastSearch.page, 3);
    EXPECT_TRUE (
        cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("audioclip/search_audio/").size() == 2; }, 10000));
}

TEST_F (LibraryViewsWorld, TheTableShowsInAWindow)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";

    juce::ValueTree rows ("results");
    const char* titles[] = {"Kick", "Snare", "Hat", "Pad"};
    for (int i = 0; i < 4; ++i)
        rows.appendChild (makeNode ("item", {{"title", titles[i]},
                                             {"artist", "Ann"},
                                             {"price", i * 1.5},
                                             {"length", 60 * i + 5},
                                             {"bpm", 120 + i}}),
                          nullptr);

    ValueTreeTable table (rows);
    table.setColumnNames ({"title", "artist", "price", "length", "bpm"});
    table.setSize (560, 160);
    ASSERT_TRUE (showInWindow (table));
    cantrel::test::pumpFor (200);
    table.refreshUI();

    // Column 3 is the price and row 2 costs 3, so the cell carries a buy button, laid out as a
    // square as wide as the cell is high.
    auto* priceCell = dynamic_cast<CellComponent*> (table.getList().getCellComponent (3, 2));
    ASSERT_NE (priceCell, nullptr);
    EXPECT_TRUE (priceCell->getBuyButton().isVisible());
    EXPECT_EQ (priceCell->getBuyButton().getWidth(), priceCell->getHeight());

    // A press on a cell focuses its row without a message; a double click announces it.
    ChangeCounter changes (table);
    auto* titleCell = table.getList().getCellComponent (1, 3);
    ASSERT_NE (titleCell, nullptr);
    // Clears modifier keys left over from elsewhere, so that the made-up event below counts as a
    // plain single press.
    juce::ModifierKeys::currentModifiers = {};
    titleCell->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                            0.0f, 0.0f, titleCell, titleCell, juce::Time::getCurrentTime(), {},
                                            juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (table.getFocusTree().getChild (0)["title"], rows.getChild (3)["title"]);
    EXPECT_EQ (changes.count, 0);

    cantrel::test::pumpFor (100);
    const auto shot = cantrel::test::saveScreenshot (table, "ValueTreeTable");
    EXPECT_TRUE (shot.existsAsFile());
    table.removeFromDesktop();
}
