/*
 * Checks how LibraryManager reads its tree files at start and writes them at exit. Apart from the
 * lookup test at the end, each test builds a manager in an inner block and looks at its trees
 * there. The end of the block destroys it, which is when the files are written, so checks of what
 * was saved have to come after the block. Where a test needs stored data, it puts the files in
 * place before the manager is built.
 */
#include "LibraryFixture.h"

using namespace library_test;

TEST_F (LibraryTest, AFirstStartLoadsNothingAnnouncesOnceAndLeavesSixFilesAtExit)
{
    {
        auto library = std::make_unique<LibraryManager>();
        // Declared after the library, so it is destroyed first and does not outlive what it
        // listens to.
        ChangeCounter changes (*library);

        EXPECT_EQ (changes.countAfterFirst(), 1);
        EXPECT_TRUE (library->isLibraryLoaded());
        EXPECT_EQ (childTypes (library->library),
                   juce::StringArray ({"AudioPacks", "Packs", "Presets", "Samples", "Tracks", "directories"}));
        EXPECT_TRUE (libraryFile ("Settings").existsAsFile());
        // While the manager runs, Settings is an empty file; its content is written at exit and
        // read back below.
        EXPECT_EQ (libraryFile ("Settings").getSize(), 0);
        EXPECT_TRUE (appDir().getChildFile ("Samples/Downloads").isDirectory());
    }

    for (const auto& name : LibraryManager::categoryNames())
    {
        const auto tree = TreeFile::read (libraryFile (name));
        // An empty category is still saved as a valid tree with its own type, so the next start
        // can tell it from a damaged file.
        EXPECT_TRUE (tree.isValid()) << name;
        EXPECT_EQ (tree.getType().toString(), name);
        EXPECT_EQ (tree.getNumChildren() + tree.getNumProperties(), 0) << name;
    }

    const auto settings = TreeFile::read (libraryFile ("Settings"));
    ASSERT_TRUE (settings.isValid());
    EXPECT_EQ (settings.getType().toString(), "settings");
    EXPECT_EQ (childTypes (settings), juce::StringArray ({"Library", "PathList"}));
    EXPECT_EQ (settings.getChild (0).getNumChildren(), 0);
    EXPECT_EQ (settings.getChild (1).getNumChildren(), 0);
}

TEST_F (LibraryTest, ADamagedFileIsSetAsideWhileTheOthersLoadAndStayIntact)
{
    juce::ValueTree samples ("Samples");
    samples.appendChild (juce::ValueTree ("Sample", {{"path", "/music/kick.wav"}, {"title", "kick"}}), nullptr);
    writeTree ("Samples", samples);

    juce::ValueTree packs ("AudioPacks");
    // The mark is set at two depths, on the pack and on the node inside it, to show that loading
    // strips it from nested nodes too.
    juce::ValueTree pack ("pack", {{"id", 3}, {"name", "Drums"}, {"checkedServer", true}});
    pack.appendChild (juce::ValueTree ("presets", {{"checkedServer", true}}), nullptr);
    packs.appendChild (pack, nullptr);
    writeTree ("AudioPacks", packs);

    // The escape ends after 01 because the letter n is not a hex digit.
    const juce::String garbage ("\x01not a tree at all");
    libraryFile ("Packs").replaceWithText (garbage);

    {
        auto library = std::make_unique<LibraryManager>();
        ChangeCounter changes (*library);

        EXPECT_EQ (changes.countAfterFirst(), 1);
        EXPECT_TRUE (library->isLibraryLoaded());
        EXPECT_EQ (library->samples.getNumChildren(), 1);
        EXPECT_EQ (library->samples.getChild (0).getProperty ("title").toString(), "kick");

        // The run's own mark never comes back from disk, however deep it was stored.
        ASSERT_EQ (library->audioPacks.getNumChildren(), 1);
        EXPECT_FALSE (library->audioPacks.getChild (0).hasProperty ("checkedServer"));
        EXPECT_FALSE (library->audioPacks.getChild (0).getChild (0).hasProperty ("checkedServer"));

        // The damaged file is moved away during loading, not at exit, and its bytes stay unchanged
        // under the new name.
        EXPECT_FALSE (libraryFile ("Packs").exists());
        EXPECT_EQ (libraryFile ("Packs.damaged").loadFileAsString(), garbage);
    }

    // At exit a new, readable Packs takes the old name, beside the copy.
    EXPECT_TRUE (TreeFile::read (libraryFile ("Packs")).isValid());
    EXPECT_EQ (libraryFile ("Packs.damaged").loadFileAsString(), garbage);
    EXPECT_EQ (TreeFile::read (libraryFile ("Samples")).getNumChildren(), 1);
}

TEST_F (LibraryTest, ATruncatedFileKeepsEveryRecordBeforeTheCutAndACopyOfItsWholeSelf)
{
    juce::ValueTree samples ("Samples");
    // The records are nearly equal in size, so a cut at three quarters falls a little past record
    // 150. The bounds of 140 and 200 below leave room for that.
    for (int i = 0; i < 200; ++i)
        samples.appendChild (juce::ValueTree ("Sample", {{"path", "/music/take" + juce::String (i) + ".wav"},
                                                         {"title", "take " + juce::String (i)}}),
                             nullptr);
    juce::MemoryOutputStream whole;
    samples.writeToStream (whole);

    // Cut three quarters of the way in, as a full disk leaves a file.
    const auto cut = whole.getDataSize() * 3 / 4;
    // No manager has run yet, so the folder may not exist.
    ASSERT_TRUE (libraryFile ("Samples").getParentDirectory().createDirectory());
    ASSERT_TRUE (libraryFile ("Samples").replaceWithData (whole.getData(), cut));

    // A copy left by an earlier damage stays as it is.
    ASSERT_TRUE (libraryFile ("Samples.damaged").replaceWithText ("an earlier copy"));

    // Used twice: on the tree in memory, and on the file written from it at exit.
    const auto checkRecords = [&] (const juce::ValueTree& read)
    {
        // Every whole record before the cut, each as written; at most the one the cut went through is partial.
        EXPECT_GE (read.getNumChildren(), 140);
        EXPECT_LT (read.getNumChildren(), 200);
        // Leaves out the last child, which may be the partial one. With 151 children it compares 0
        // to 149.
        for (int i = 0; i + 1 < read.getNumChildren(); ++i)
            EXPECT_TRUE (read.getChild (i).isEquivalentTo (samples.getChild (i))) << i;
    };

    {
        auto library = makeLibrary();
        checkRecords (library->samples);
    }

    EXPECT_EQ (libraryFile ("Samples.damaged").loadFileAsString(), "an earlier copy");
    // Samples.damaged is taken, so the new copy gets a number instead of replacing the older one.
    const auto kept = libraryFile ("Samples2.damaged");
    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (kept.loadFileAsData (keptBytes)) << "the damaged file was not kept";
    // The copy holds all the cut bytes, including those of the half record that could not be read.
    EXPECT_EQ (keptBytes, juce::MemoryBlock (whole.getData(), cut));

    checkRecords (TreeFile::read (libraryFile ("Samples")));
}

TEST_F (LibraryTest, CategoriesThatWereNotReadAreNotWrittenBack)
{
    juce::ValueTree presets ("Presets");
    presets.appendChild (juce::ValueTree ("Cantrel"), nullptr);
    writeTree ("Presets", presets);
    const auto stored = libraryFile ("Presets").loadFileAsString();

    {
        // Built with false, the manager does not load the categories, and asking for a preset list
        // does not change that. Writing its nearly empty Presets at exit would destroy the stored
        // one.
        LibraryManager library (false);
        library.getPresetsListFor ("Brookwell");
        EXPECT_FALSE (library.isLibraryLoaded());
    }

    EXPECT_EQ (libraryFile ("Presets").loadFileAsString(), stored);
    // Not even an empty file is made for an unread category, while Settings is still written.
    EXPECT_FALSE (libraryFile ("Samples").exists());
    EXPECT_TRUE (libraryFile ("Settings").existsAsFile());
}

TEST_F (LibraryTest, StoredFoldersThatNoLongerExistAreDropped)
{
    // Folder b is listed but not created. It stands between the others, so dropping it must move c
    // up to index 1 and keep the order.
    const auto a = scanRoot().getChildFile ("a"), b = scanRoot().getChildFile ("b"), c = scanRoot().getChildFile ("c");
    for (const auto& folder : {a, c})
        ASSERT_TRUE (folder.createDirectory());

    juce::ValueTree settings ("settings");
    settings.appendChild (juce::ValueTree ("Library"), nullptr);
    juce::ValueTree list ("PathList");
    for (const auto& folder : {a, b, c})
        list.appendChild (juce::ValueTree ("pathType", {{"path", folder.getFullPathName()}}), nullptr);
    settings.appendChild (list, nullptr);
    writeTree ("Settings", settings);

    {
        auto library = makeLibrary();
        ASSERT_EQ (library->libraryPaths.getNumPaths(), 2);
        EXPECT_EQ (library->libraryPaths[0], a);
        EXPECT_EQ (library->libraryPaths[1], c);
    }

    // The missing folder is gone from the saved list too, not just from memory.
    const auto written = TreeFile::read (libraryFile ("Settings")).getChildWithName ("PathList");
    ASSERT_EQ (written.getNumChildren(), 2);
    EXPECT_EQ (written.getChild (1).getProperty ("path").toString(), c.getFullPathName());
}

TEST_F (LibraryTest, GenericLookupsWalkTheRootInOrder)
{
    auto library = makeLibrary();

    // The track is added first, yet the lookup finds the sample: the order of the categories
    // decides, not the order of adding.
    library->tracks.appendChild (juce::ValueTree ("Track", {{"title", "same"}, {"where", "tracks"}}), nullptr);
    library->samples.appendChild (juce::ValueTree ("Sample", {{"title", "same"}, {"where", "samples"}}), nullptr);
    library->samples.appendChild (juce::ValueTree ("Sample", {{"audioFile", "/a/b.wav"}, {"id", 4}}), nullptr);

    EXPECT_EQ (library->getNodeWithProp ("title", "same").getProperty ("where").toString(), "samples");
    EXPECT_FALSE (library->getNodeWithProp ("title", "absent").isValid());
    // The record has no path property, so the match comes from audioFile.
    EXPECT_EQ ((int) library->getItemWithPath ("/a/b.wav").getProperty ("id"), 4);

    // The id 4 picks the record, and the rating is copied to it.
    library->copyMeta (juce::ValueTree ("x", {{"id", 4}, {"rating", 5}}));
    EXPECT_EQ ((int) library->getItemWithPath ("/a/b.wav").getProperty ("rating"), 5);

    // Without an id there is no record to match, so the rating stays 5.
    library->copyMeta (juce::ValueTree ("x", {{"rating", 1}}));
    EXPECT_EQ ((int) library->getItemWithPath ("/a/b.wav").getProperty ("rating"), 5);
}
