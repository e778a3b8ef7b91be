/*
 * Checks the tree a LibraryView builds from the library, the known plug-ins and an effect's
 * presets: its order, grouping, search and rebuild. The fixture fills the shared library and
 * plug-in list before each test and empties them afterwards, and tests that need presets add them
 * to an effect before they build the view. Nodes are complete as soon as the view is built, but
 * tree items appear when their parent is opened, so tests open a branch before they look below it.
 * A search or a rebuild replaces items, so pointers have to be fetched again afterwards.
 */
#include "LibraryViewsWorld.h"

#include "libraryview/LibraryColumn.h"
#include "presets/PresetTestEffect.h"
#include "support/WebStandIn.h"

using namespace library_test;

namespace
{
// Gives null for an index without an item. The helpers below use the result unchecked, so they
// keep to valid indices and to trees of LibraryTreeItem.
LibraryTreeItem* itemAt (juce::TreeViewItem* parent, int index)
{
    return dynamic_cast<LibraryTreeItem*> (parent->getSubItem (index));
}

juce::StringArray subItemTypes (juce::TreeViewItem* parent)
{
    juce::StringArray types;
    for (int i = 0; i < parent->getNumSubItems(); ++i)
        types.add (itemAt (parent, i)->getNode().getType().toString());
    return types;
}

// A node without the key gives an empty string, so the result keeps one entry for each sub-item.
juce::StringArray subItemNames (juce::TreeViewItem* parent, const char* key)
{
    juce::StringArray names;
    for (int i = 0; i < parent->getNumSubItems(); ++i)
        names.add (itemAt (parent, i)->getNode()[key].toString());
    return names;
}

// Looks at direct sub-items and returns the first of that type, or null. It does not open
// anything, so a closed parent may have none.
LibraryTreeItem* findSubItem (juce::TreeViewItem* parent, const juce::String& type)
{
    for (int i = 0; i < parent->getNumSubItems(); ++i)
        if (itemAt (parent, i)->getNode().getType().toString() == type)
            return itemAt (parent, i);
    return nullptr;
}

// The name sets the file path and the uid sets both ids, so two plug-ins need different names and
// uids to count as different.
juce::PluginDescription plugInDescription (const juce::String& name, bool instrument, int uid)
{
    juce::PluginDescription description;
    description.name = name;
    description.isInstrument = instrument;
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/plugins/" + name + ".vst3";
    description.uniqueId = uid;
    description.deprecatedUid = uid;
    return description;
}

/** The world of a tree test: a library with samples and tracks, known plug-ins and an effect with presets. */
class LibraryTreeWorld : public LibraryViewsWorld
{
protected:
    void SetUp() override
    {
        // Comes first, as the lines below use the shared object of the base world.
        LibraryViewsWorld::SetUp();
        cantrel::test::useClosedWebRoots();
        library = shared->getLibrary();
        ASSERT_NE (library, nullptr);
        // A reader or scan still at work could add entries after the lists are emptied.
        library->waitForReader (10000);
        library->waitForScan (10000);

        {
            // Released before the message loop runs below, so the lock is not held while change
            // messages are handled.
            const juce::ScopedLock sl (library->libraryLock);
            library->samples.removeAllChildren (nullptr);
            library->tracks.removeAllChildren (nullptr);
            // Two samples share artist X but do not stand next to each other, so grouping has to
            // gather them.
            const std::pair<const char*, const char*> sampleArtists[] = {{"Kick", "X"}, {"Snare", "Y"}, {"Hat", "X"}};
            for (const auto& [title, artist] : sampleArtists)
                library->samples.appendChild (
                    makeNode ("Sample", {{"title", title},
                                         {"artist", artist},
                                         {"path", "/music/Drums/" + juce::String (title) + ".WAV"}}),
                    nullptr);
            library->tracks.appendChild (makeNode ("Track", {{"title", "Song"}, {"artist", "X"}}), nullptr);
        }
        // Delivers the changes now, so they do not rebuild a view while a test holds pointers to
        // its items.
        cantrel::test::pumpFor (100);

        shared->knownPluginList.clear();
        // An instrument stands between two effects, to show that it is left out of the list.
        shared->knownPluginList.addType (plugInDescription ("Echo", false, 11));
        shared->knownPluginList.addType (plugInDescription ("Organ", true, 12));
        shared->knownPluginList.addType (plugInDescription ("Chorus", false, 13));
    }

    // Undoes SetUp in reverse, with the base world last because the shared object is still needed
    // here.
    void TearDown() override
    {
        shared->knownPluginList.clear();
        {
            const juce::ScopedLock sl (library->libraryLock);
            library->samples.removeAllChildren (nullptr);
            library->tracks.removeAllChildren (nullptr);
        }
        LibraryViewsWorld::TearDown();
    }

    void addPresets (InternalPlugin& effect)
    {
        // Takes the preset lock first and the library lock second. Code that needs both should
        // keep this order, as two threads taking them in opposite orders could block each other.
        const juce::ScopedLock sl (effect.presetLock);
        // A ValueTree refers to shared data, so appending to this variable changes the effect's
        // own records.
        auto records = effect.getPresetRecords();
        const juce::ScopedLock librarySl (library->libraryLock);
        // Pack 10 goes in before Pack 2, and the last preset has no pack, so the order seen in the
        // tree cannot come from the order of adding.
        records.appendChild (makeNode ("preset", {{"preset_name", "Warm"}, {"name", "Warm"}, {"pack", "Pack 10"}}),
                             nullptr);
        records.appendChild (makeNode ("preset", {{"preset_name", "Cold"}, {"name", "Cold"}, {"pack", "Pack 2"}}),
                             nullptr);
        records.appendChild (makeNode ("preset", {{"preset_name", "Loose"}, {"name", "Loose"}}), nullptr);
    }

    // Belongs to the shared object; the fixture just borrows it.
    LibraryManager* library = nullptr;
};
} // namespace

TEST_F (LibraryTreeWorld, TheTopLevelListsTheCategoriesInInsertionOrder)
{
    presets_test::PresetTestEffect effect;
    addPresets (effect);

    LibraryView withProcessor (&effect);
    EXPECT_EQ (subItemTypes (withProcessor.getRootItem()),
               juce::StringArray ({"Presets", "Effects", "Tracks", "Samples"}));

    LibraryView withoutProcessor (nullptr);
    EXPECT_EQ (subItemTypes (withoutProcessor.getRootItem()), juce::StringArray ({"Samples", "Effects", "Tracks"}));

    // Effects in reverse list order, instruments never listed.
    auto* effects = findSubItem (withoutProcessor.getRootItem(), "Effects");
    ASSERT_NE (effects, nullptr);
    juce::StringArray listed;
    // The expected order is worked out from the plug-in list itself, since the list may not keep
    // the order of adding. Inserting at 0 reverses it.
    for (const auto& description : shared->knownPluginList.getTypes())
        if (!description.isInstrument)
            listed.insert (0, description.name);
    ASSERT_EQ (listed.size(), 2);
    EXPECT_EQ (effects->getNode().getNumChildren(), 2);
    EXPECT_EQ (effects->getNode().getChild (0)["name"].toString(), listed[0]);
    EXPECT_EQ (effects->getNode().getChild (1)["name"].toString(), listed[1]);
    // A category is dragged under its type name, an effect under its identString.
    EXPECT_EQ (effects->getDragSourceDescription().toString(), "Effects");

    // The node already has its children, but the items for them are made on opening.
    effects->setOpen (true);
    auto* echo = findSubItem (effects, "effect");
    ASSERT_NE (echo, nullptr);
    EXPECT_EQ (echo->getDragSourceDescription().toString(), echo->getNode()["identString"].toString());
    // Two empty strings would pass the comparison above, so this rules them out.
    EXPECT_TRUE (echo->getDragSourceDescription().toString().isNotEmpty());
}

TEST_F (LibraryTreeWorld, PresetsStandUnderTheirPacksInNaturalOrder)
{
    presets_test::PresetTestEffect effect;
    addPresets (effect);
    LibraryView view (&effect);

    auto* presets = findSubItem (view.getRootItem(), "Presets");
    ASSERT_NE (presets, nullptr);
    presets->setOpen (true);
    EXPECT_EQ (subItemTypes (presets)[0], "No Pack");
    // The group without a pack has no name and comes first. Plain text order would put "Pack 10"
    // before "Pack 2", as 1 sorts before 2.
    EXPECT_EQ (subItemNames (presets, "name"), juce::StringArray ({"", "Pack 2", "Pack 10"}));

    auto* noPack = itemAt (presets, 0);
    EXPECT_EQ (noPack->getNode().getNumChildren(), 1);

    // Opening, closing and reopening leaves one set of sub-items; a preset never offers to open.
    auto* pack10 = itemAt (presets, 2);
    pack10->setOpen (true);
    pack10->setOpen (false);
    pack10->setOpen (true);
    // If reopening added to the old items, there would be more than one here.
    ASSERT_EQ (pack10->getNumSubItems(), 1);
    auto* warm = itemAt (pack10, 0);
    // Gives the preset's node a child, so the check below cannot pass just because the node is
    // empty.
    warm->getNode().appendChild (juce::ValueTree ("asset"), nullptr);
    EXPECT_FALSE (warm->mightContainSubItems());

    // The view's nodes are copies: editing them leaves the processor's records alone.
    warm->getNode().setProperty ("name", "Changed", nullptr);
    EXPECT_EQ (effect.getPresetRecords().getChild (0)["name"].toString(), "Warm");
}

TEST_F (LibraryTreeWorld, AudioIsGroupedByArtistWithinItsCategory)
{
    LibraryView view (nullptr);
    auto* samples = findSubItem (view.getRootItem(), "Samples");
    auto* tracks = findSubItem (view.getRootItem(), "Tracks");
    ASSERT_NE (samples, nullptr);
    ASSERT_NE (tracks, nullptr);

    const auto samplesNode = samples->getNode();
    // Three samples make two groups: X with Kick and Hat, Y with Snare.
    ASSERT_EQ (samplesNode.getNumChildren(), 2);
    EXPECT_EQ (samplesNode.getChild (0)["artist"].toString(), "X");
    EXPECT_EQ (samplesNode.getChild (0).getNumChildren(), 2);
    EXPECT_EQ (samplesNode.getChild (1)["artist"].toString(), "Y");
    EXPECT_EQ (samplesNode.getChild (1).getNumChildren(), 1);

    // Artist X also has samples, but the song stands in an X group of its own under Tracks.
    ASSERT_EQ (tracks->getNode().getNumChildren(), 1);
    EXPECT_EQ (tracks->getNode().getChild (0).getChild (0)["title"].toString(), "Song");

    const auto kick = makeNode ("Sample", {{"title", "Kick"}, {"owned", 1}});
    // The name is the node's type followed by its title; owned has no part in it.
    EXPECT_EQ (LibraryTreeItem (kick).getUniqueName(), "SampleKick");
}

TEST_F (LibraryTreeWorld, SearchingKeepsWhatMatchesAndAnEmptyTextBringsTheTreeBack)
{
    presets_test::PresetTestEffect effect;
    addPresets (effect);
    LibraryView view (&effect);
    // Kept to show at the end that clearing the search brings back this very tree, not a new one.
    auto* full = view.getRootItem();

    // Found in other letter case, only in a path.
    view.searchFor ("drums/kick.wav");
    ASSERT_NE (view.getSearchRoot(), nullptr);
    EXPECT_EQ (view.getTree().getRootItem(), view.getSearchRoot());
    ASSERT_EQ (subItemTypes (view.getSearchRoot()), juce::StringArray ({"Samples"}));
    auto* samples = itemAt (view.getSearchRoot(), 0);
    EXPECT_TRUE (samples->isOpen());
    ASSERT_EQ (samples->getNumSubItems(), 1);
    // The group of artist X had two samples; Hat does not match and is left out.
    EXPECT_EQ (itemAt (samples, 0)->getNode().getNumChildren(), 1);

    // A pack's own name brings all its presets; a preset's name only that preset.
    view.searchFor ("pack 10");
    ASSERT_EQ (subItemTypes (view.getSearchRoot()), juce::StringArray ({"Presets"}));
    // Fetched from the new search root, as items of the previous search are out of date.
    auto presetsNode = itemAt (view.getSearchRoot(), 0)->getNode();
    ASSERT_EQ (presetsNode.getNumChildren(), 1);
    EXPECT_EQ (presetsNode.getChild (0)["name"].toString(), "Pack 10");
    EXPECT_EQ (presetsNode.getChild (0).getNumChildren(), 1);

    view.searchFor ("nothing like this");
    // Without a match the search root is there but empty, so the view shows nothing instead of the
    // full tree.
    EXPECT_EQ (view.getSearchRoot()->getNumSubItems(), 0);

    view.searchFor ({});
    EXPECT_EQ (view.getTree().getRootItem(), full);
}

TEST_F (LibraryTreeWorld, ALibraryChangeWhileSearchingShowsTheFullTree)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";

    presets_test::PresetTestEffect effect;
    addPresets (effect);
    LibraryView view (&effect);
    view.setSize (320, 400);
    ASSERT_TRUE (showInWindow (view));

    auto* presets = findSubItem (view.getRootItem(), "Presets");
    presets->setOpen (true);
    findSubItem (view.getRootItem(), "Samples")->setOpen (true);
    cantrel::test::pumpFor (200);
    const auto shot = cantrel::test::saveScreenshot (view, "LibraryView");
    EXPECT_TRUE (shot.existsAsFile());

    view.searchFor ("kick");
    // Makes sure the search tree is the one shown, or the wait below would pass without a rebuild.
    ASSERT_EQ (view.getTree().getRootItem(), view.getSearchRoot());

    // Change messages are delivered later by the message loop, so the test pumps until the full
    // tree is shown.
    library->sendChangeMessage();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return view.getTree().getRootItem() == view.getRootItem(); }));
    // The rebuild keeps what was open in the tree shown before it.
    auto* rebuiltSamples = findSubItem (view.getRootItem(), "Samples");
    // Looked up again, because the rebuild replaced the items found earlier.
    ASSERT_NE (rebuiltSamples, nullptr);
    EXPECT_TRUE (rebuiltSamples->isOpen());

    view.removeFromDesktop();
}
