/*
 * Runs the panel's local search, its merging of results and its search box, and checks separately
 * whether image files are whole. The panel tests follow one path: fill a BrowserTestEffect with
 * records, build a SearchLayout on it, wait for the search that it starts, then read the result
 * tree by pack name. Typing or switching a source starts another search, so these tests wait again
 * before they read. The last two tests need no panel: one writes image files to disk, the other
 * drives a SearchBox by itself.
 */
#include "BrowserTestWorld.h"

#include "browser/ImageCheck.h"
#include "browser/SearchBox.h"

#include <utility>
#include <vector>

using namespace browser_test;

namespace
{
juce::File writeFile (const juce::File& file, const juce::String& text = "<Preset/>")
{
    // The folder path is made first, because JUCE replaces a file's content through a temporary
    // file beside it, which needs the folder to exist.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

// Joins a head, a run of zeros and a tail, so that a test can keep the start of an image and vary
// only its end. Two head bytes, the default 32 zeros and two tail bytes give 36 bytes.
juce::File writeBytes (const juce::String& name, std::initializer_list<int> head, std::initializer_list<int> tail,
                       int padding = 32)
{
    juce::MemoryBlock data;
    for (auto b : head)
        data.append (&b, 1);
    for (int i = 0; i < padding; ++i)
    {
        const char zero = 0;
        data.append (&zero, 1);
    }
    for (auto b : tail)
    {
        const auto byte = (juce::uint8) b;
        data.append (&byte, 1);
    }
    const auto file = cantrel::test::testHome().getChildFile ("images").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}
} // namespace

using LocalSearch = BrowserWorld;

TEST_F (LocalSearch, ListsAllThenOnePackEachWithEmptyPacksAsUserAndDownloadsByTheirMediaFolder)
{
    // Below this folder a download's pack is the folder that holds the file: Low One goes to Deep
    // Bass although its record says Wrong Pack.
    const auto media = downloadDirectory().getChildFile ("API/Media/presets");
    const auto deep = writeFile (media.getChildFile ("Deep Bass/Low One.fx"));
    // Only the path is made, no file is written, so the record points at a download that does not
    // exist.
    const auto gone = media.getChildFile ("Gone Pack/Missing.fx");
    const auto loose = writeFile (downloadDirectory().getChildFile ("Elsewhere/Odd Folder/Odd.fx"));

    BrowserTestEffect effect;
    effect.setRecords ({record ("Warm Pad", "Pads"), record ("Cold Pad", "Pads"), record ("Plain"),
                        record ("Low One", "Wrong Pack", deep.getFullPathName()),
                        record ("Missing", "Gone Pack", gone.getFullPathName()),
                        record ("Odd", "Named Pack", loose.getFullPathName())});

    SearchLayout panel (&effect);
    ASSERT_TRUE (waitForSearch (panel));

    const auto packs = packNames (panel.results);
    ASSERT_FALSE (packs.isEmpty());
    EXPECT_EQ (packs[0], "All");
    for (const auto* name : {"Pads", "User", "Deep Bass", "Odd Folder"})
        EXPECT_TRUE (packs.contains (name)) << name;
    // The packs the records name are listed by the pack walk too, but the items go by their files.
    EXPECT_TRUE (itemNames (panel.results, "Wrong Pack").isEmpty());
    EXPECT_TRUE (itemNames (panel.results, "Gone Pack").isEmpty()) << "a missing download is left out";
    EXPECT_TRUE (itemNames (panel.results, "Named Pack").isEmpty());

    EXPECT_EQ (itemNames (panel.results, "Pads"), juce::StringArray ("Cold Pad", "Warm Pad"));
    EXPECT_EQ (itemNames (panel.results, "User"), juce::StringArray ("Plain"));
    EXPECT_EQ (itemNames (panel.results, "Deep Bass"), juce::StringArray ("Low One"));
    // Five of the six records are left: Missing has no file behind its path, while Plain, with no
    // pack at all, is kept under User.
    EXPECT_EQ (itemNames (panel.results, "All"), juce::StringArray ("Cold Pad", "Low One", "Odd", "Plain", "Warm Pad"));
    {
        // This read walks the shared tree directly, so it takes the lock that guards the results.
        // The id -1 is also the value that means no pack filter.
        const juce::ScopedLock sl (SearchLayout::searchLock);
        EXPECT_EQ ((int) panel.results.getChildWithName ("packs").getChild (0).getProperty ("id"), -1);
    }
}

TEST_F (LocalSearch, MatchesNamePackTagsAndProducerIgnoringCaseAndResearchIsAWordLikeAnyOther)
{
    BrowserTestEffect effect;
    auto tagged = record ("Glass", "Keys");
    tagged.setProperty ("tags", "bright,Research", nullptr);
    auto produced = record ("Grit", "Drive");
    produced.setProperty ("producer", "Ann Researcher", nullptr);
    // Each match has the word in another field: Research Lab in its name, Glass in its tags, Grit
    // within Researcher in its producer. Search Light stays out, as it holds search but not
    // research.
    effect.setRecords ({record ("Research Lab", "Science"), tagged, produced, record ("Search Light", "Beams"),
                        record ("Other", "Misc")});

    SearchLayout panel (&effect);
    ASSERT_TRUE (waitForSearch (panel));

    panel.searchBox.setText ("research", juce::sendNotification);
    ASSERT_TRUE (waitForSearch (panel));
    EXPECT_EQ (panel.getSearchParams()->search, "research");
    EXPECT_EQ (itemNames (panel.results, "All"), juce::StringArray ("Glass", "Grit", "Research Lab"));

    // Only the box's own default text means "no text".
    panel.searchBox.setText ("SEARCH", juce::sendNotification);
    ASSERT_TRUE (waitForSearch (panel));
    EXPECT_TRUE (panel.getSearchParams()->search.isEmpty());
    // A plain word match for search would find four records and miss Other, so a count of five
    // shows that the text was taken as the default.
    EXPECT_EQ (itemNames (panel.results, "All").size(), 5);
}

TEST_F (LocalSearch, TypingFastSearchesOnlyTheLastTextAndANewTextStartsAtPageOneWithoutAPackFilter)
{
    BrowserTestEffect effect;
    juce::ValueTree many ("presets");
    // Even numbers become Alpha and odd ones Beta, so beta 1 fits only odd numbers starting with
    // 1, such as 1, 13 and 157.
    for (int i = 0; i < 400; ++i)
        many.appendChild (record ((i % 2 == 0 ? "Alpha " : "Beta ") + juce::String (i), "Pack " + juce::String (i % 7)),
                          nullptr);
    effect.setPresetsTree (many);

    SearchLayout panel (&effect);
    // A pack filter and a later page are set before typing; if the new text kept them, it would
    // search inside that pack or begin at page four.
    panel.getSearchParams()->packId = 12;
    panel.getSearchParams()->packName = "Some Pack";
    panel.getSearchParams()->page = 4;
    for (const auto* text : {"a", "al", "alp", "alph", "beta 1"})
        panel.searchBox.setText (text, juce::sendNotification);
    ASSERT_TRUE (waitForSearch (panel));

    const auto all = itemNames (panel.results, "All");
    EXPECT_FALSE (all.isEmpty());
    for (const auto& name : all)
        EXPECT_TRUE (name.startsWith ("Beta 1")) << name;
    EXPECT_EQ (panel.getSearchParams()->page, 1);
    EXPECT_EQ (panel.getSearchParams()->packId, -1);
    EXPECT_TRUE (panel.getSearchParams()->packName.isEmpty());
}

TEST_F (LocalSearch, InsertingKeepsOneNodePerPackAndOneEntryPerItemUpdatingOnlyWhenAsked)
{
    BrowserTestEffect effect;
    effect.setRecords ({});
    SearchLayout panel (&effect);
    ASSERT_TRUE (waitForSearch (panel));
    panel.clearSearch();

    auto first = record ("Lead", "Synths");
    first.setProperty ("id", 5, nullptr);
    first.setProperty ("price", 1, nullptr);
    panel.addPresetResultToPack ("Synths", first, false);

    // The name differs only in case and the last argument is false, so this record is dropped and
    // the first spelling stays.
    auto renamedCase = record ("LEAD", "Synths");
    renamedCase.setProperty ("price", 2, nullptr);
    panel.addPresetResultToPack ("Synths", renamedCase, false);
    EXPECT_EQ (itemNames (panel.results, "Synths"), juce::StringArray ("Lead"));

    auto newer = record ("Lead", "Synths");
    newer.setProperty ("id", 5, nullptr);
    newer.setProperty ("price", 3, nullptr);
    // With true as the last argument the stored entry takes the new values. The price is read from
    // All below, so the update must reach that list too.
    panel.addPresetResultToPack ("Synths", newer, true);
    panel.addPresetResultToPack ("Synths", record ("Bass", "Synths"), false);

    const juce::ScopedLock sl (SearchLayout::searchLock);
    EXPECT_EQ (packNames (panel.results), juce::StringArray ("All", "Synths"));
    const auto all = panel.results.getChildWithName ("packs").getChild (0).getChildWithName ("presets");
    ASSERT_EQ (all.getNumChildren(), 2);
    EXPECT_EQ ((int) all.getChildWithProperty ("name", "Lead").getProperty ("price"), 3);
}

TEST_F (LocalSearch, ResultRowsKeepOneOrderWhicheverSourceArrivesFirst)
{
    // The local search and the online pages race: the rows of a list must not depend on which came first.
    struct Arrival
    {
        const char* name;
        std::vector<std::pair<const char*, bool>> records; // name, from the store
    };
    const Arrival arrivals[] = {
        {"online first", {{"pad 10", true}, {"Bass", true}, {"pad 9", false}, {"Air", false}, {"bass", false}}},
        {"local first", {{"pad 9", false}, {"Air", false}, {"bass", false}, {"pad 10", true}, {"Bass", true}}},
        {"interleaved", {{"Air", false}, {"pad 10", true}, {"pad 9", false}, {"Bass", true}, {"bass", false}}},
    };

    BrowserTestEffect effect;
    effect.setRecords ({});
    SearchLayout panel (&effect);
    ASSERT_TRUE (waitForSearch (panel));

    for (const auto& arrival : arrivals)
    {
        SCOPED_TRACE (arrival.name);
        panel.clearSearch();
        int id = 100;
        for (const auto& [name, online] : arrival.records)
        {
            auto r = record (name, "Mixed");
            // Only store records are given an id here, counted from 101, so Bass and bass have to
            // be recognised as one item by name.
            if (online)
                r.setProperty ("id", ++id, nullptr);
            panel.addPresetResultToPack ("Mixed", r, online);
        }
        // "Bass" and "bass" are one item; natural order puts "pad 9" before "pad 10".
        for (const auto* pack : {"All", "Mixed"})
            EXPECT_EQ (itemNames (panel.results, pack),
                       juce::StringArray ("Air", itemNames (panel.results, pack)[1], "pad 9", "pad 10"))
                << pack;
        // The surviving spelling may depend on the arrival, so the list check above takes it from
        // the results and this line pins it to bass in either case.
        EXPECT_TRUE (itemNames (panel.results, "All")[1].equalsIgnoreCase ("bass"));
    }
}

TEST_F (LocalSearch, WithLocalOffNothingIsFoundHereAndTheSearchBoxWidthFollowsThePanel)
{
    BrowserTestEffect effect;
    effect.setRecords ({record ("One", "P")});
    SearchLayout panel (&effect);
    ASSERT_TRUE (waitForSearch (panel));
    EXPECT_EQ (itemNames (panel.results, "All").size(), 1);

    panel.localButton.setToggleState (false, juce::sendNotificationSync);
    ASSERT_TRUE (waitForSearch (panel));
    EXPECT_FALSE (panel.getSearchParams()->local);
    EXPECT_TRUE (packNames (panel.results).isEmpty());

    // At 600 and 420 the expected box is 23/60 of the panel, 230 and 161. That share of 300 would
    // be 115, yet 140 is expected, so a narrow panel keeps a relatively wider box.
    const std::pair<int, int> widths[] = {{300, 140}, {600, 230}, {420, 161}};
    for (const auto& [panelWidth, boxWidth] : widths)
    {
        panel.setSize (panelWidth, 400);
        EXPECT_EQ (panel.searchBox.getWidth(), boxWidth) << panelWidth;
        EXPECT_EQ (panel.searchBox.getHeight(), 30);
        EXPECT_EQ (panel.cols.getY(), 38);
        EXPECT_EQ (panel.onlineButton.getRight() + 4, panel.searchBox.getX());
    }
}

TEST (ImageCheckTable, EndMarkersDecideForPngAndJpegAndOtherFilesCountAsComplete)
{
    const int png[] = {0x89, 'P', 'N', 'G'};
    struct Case
    {
        juce::File file;
        bool complete;
    };
    // Each whole and cut pair has the same head, so only the tail can decide. The file's extension
    // picks the rule: named.png holds no PNG data and fails, while any.gif passes without an end
    // marker. A file that does not exist, none.png, counts as incomplete.
    const Case cases[] = {
        {writeBytes ("whole.png", {png[0], png[1], png[2], png[3]},
                     {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}),
         true},
        {writeBytes ("cut.png", {png[0], png[1], png[2], png[3]}, {1, 2, 3}), false},
        {writeBytes ("whole.jpg", {0xFF, 0xD8, 0xFF, 0xE0}, {0xFF, 0xD9}), true},
        {writeBytes ("cut.jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, {0x12, 0x34}), false},
        {writeBytes ("named.png", {'x', 'y', 'z', 'w'}, {7, 7}), false},
        {writeBytes ("any.gif", {'G', 'I', 'F', '8'}, {0}), true},
        {writeBytes ("empty.png", {}, {}, 0), false},
        {cantrel::test::testHome().getChildFile ("images/none.png"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ImageCheck::isImageComplete (c.file), c.complete) << c.file.getFileName();
}

TEST (SearchBoxRules, PlaceholderIsOnlyTheDefaultTextOrSpacesAndEmptyingRestoresTheDefault)
{
    SearchBox box ("search", "search");
    box.setSize (200, 30);
    // The text must equal the default as a whole, ignoring case; merely containing it, as research
    // and searching do, makes it a real search.
    const std::pair<const char*, bool> cases[] = {{"search", true},    {"Search", true},     {"   ", true},
                                                  {"research", false}, {"searching", false}, {"x", false}};
    for (const auto& [text, placeholder] : cases)
    {
        box.setText (text, juce::dontSendNotification);
        EXPECT_EQ (box.isShowingPlaceholder(), placeholder) << text;
    }

    struct Listener : juce::Label::Listener
    {
        void labelTextChanged (juce::Label* l) override { heard.add (l->getText()); }
        juce::StringArray heard;
    } listener;
    box.addListener (&listener);
    box.setText ("bass", juce::dontSendNotification);
    box.setText ({}, juce::sendNotificationSync);
    EXPECT_EQ (box.getText(), "search");
    EXPECT_TRUE (listener.heard.contains ("search"));
    // The listener was declared after the box and is destroyed first, so it is taken off while
    // both exist.
    box.removeListener (&listener);

    EXPECT_EQ (box.clearButtonSize(), 22);
    box.setSize (200, 28);
    EXPECT_EQ (box.clearButtonSize(), 20);
}
