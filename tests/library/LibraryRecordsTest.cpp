/*
 * Checks how a LibraryManager fills, looks up, orders and deletes its records of samples and
 * tracks, whether they come from a folder scan, from single files or from the store. The tests
 * write WAV files, let makeLibrary finish its first scan, then act on the library and read its
 * ValueTree lists. A rescan goes on in the background, so its results are read only after
 * waitForScan, and change messages need the message loop to be pumped. One test holds a scan
 * inside an audio format of its own to show that lookups go on meanwhile.
 */
#include "LibraryFixture.h"

#include "library/AudioScanner.h"

#include <atomic>

using namespace library_test;

namespace
{
// Keeps the order of the list, so a caller that expects several scanned titles sorts them first. A
// record without a title gives an empty string.
juce::StringArray titlesOf (const juce::ValueTree& list)
{
    juce::StringArray titles;
    for (const auto& child : list)
        titles.add (child.getProperty ("title").toString());
    return titles;
}

juce::FileSearchPath pathOf (const juce::File& folder)
{
    juce::FileSearchPath path;
    path.add (folder);
    return path;
}

/** A format of ".held" files whose reading waits until the test lets it go (or, so that a fault fails rather than
    hangs, until a long while has passed), and then finds no audio. */
class HeldFormat : public juce::AudioFormat
{
public:
    // The ending ties the format to the one ".held" file, so the WAV files of the same scan are
    // read as usual.
    HeldFormat()
        : juce::AudioFormat ("Held", ".held")
    {
    }

    juce::Array<int> getPossibleSampleRates() override { return {8000}; }
    juce::Array<int> getPossibleBitDepths() override { return {16}; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }

    // Runs on the thread that reads the file. It signals its arrival before it waits, and sets
    // "left" only after the wait, so "left" stays false for as long as the scan is held.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        entered.signal();
        // The wait gives true for a signal and false after 20 seconds, which lets the test tell
        // its own release from a timeout.
        wasLetGo = letGo.wait (20000);
        left = true;
        // With this flag set the stream belongs to the format when no reader is made, so it would
        // leak if it were not deleted here.
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    // A signal given before the other side waits is kept until a wait takes it, so neither thread
    // can miss the other.
    juce::WaitableEvent entered, letGo;
    // Written by the scanning thread and read by the test, hence atomic.
    std::atomic<bool> left{false}, wasLetGo{false};
};
} // namespace

// Pins the edges of the sorting: 59.9 seconds makes a sample and 60.0 a track. The preview ending
// "_p" counts only in lower case and at the very end of the name, so "x_P" and "x_pa" stay.
TEST_F (LibraryTest, AScanSortsFilesByLengthAndLeavesPreviewsOut)
{
    const auto root = scanRoot();
    // At 8000 Hz this is exactly 479200 frames, so rounding cannot lift the file to the limit of
    // 60 seconds.
    writeWav (root.getChildFile ("Artist/short.wav"), 59.9);
    writeWav (root.getChildFile ("Artist/long.wav"), 60.0);
    writeWav (root.getChildFile ("Artist/x_p.wav"), 1.0);
    writeWav (root.getChildFile ("Artist/x_P.wav"), 1.0);
    writeWav (root.getChildFile ("Artist/x_pa.wav"), 1.0);
    writeWav (root.getChildFile (AudioScanner::excludedFolderName + "/hidden.wav"), 1.0);
    // Only files directly in the excluded folder are left out; one in a folder below it is still
    // found.
    writeWav (root.getChildFile (AudioScanner::excludedFolderName + "/kept/inside.wav"), 1.0);
    root.getChildFile ("Artist/notes.txt").replaceWithText ("not audio");

    // A link back up the tree is followed once, not for ever.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("Artist/loop"), true));

    auto library = makeLibrary();
    library->rescanLibrary (pathOf (root));
    ASSERT_TRUE (library->waitForScan (20000));

    auto samples = titlesOf (library->samples);
    // Sorting with case counted puts "x_P" before "x_pa", whatever order the walk met the files
    // in.
    samples.sort (false);
    EXPECT_EQ (samples, juce::StringArray ({"inside", "short", "x_P", "x_pa"}));
    EXPECT_EQ (titlesOf (library->tracks), juce::StringArray ({"long"}));

    const auto shortOne = library->getItemWithPath (root.getChildFile ("Artist/short.wav").getFullPathName());
    EXPECT_NEAR ((double) shortOne.getProperty ("length"), 59.9, 1.0e-3);
    // The file has no tags, so the artist is the name of its folder.
    EXPECT_EQ (shortOne.getProperty ("artist").toString(), "Artist");
    EXPECT_EQ (shortOne.getType().toString(), "Sample");
    EXPECT_TRUE (library->existsInLibrary (root));
    EXPECT_EQ (library->libraryPaths.getNumPaths(), 1);
}

TEST_F (LibraryTest, LookupsOnTheMessageThreadDoNotWaitForAScan)
{
    // The scan is held in the middle of its walk, inside the reading of one file, by a format registered with
    // the library's own format manager; the lookups the interface makes while it draws must complete while it
    // is held there. The hold lets go by itself after a long while only so that a lookup that does wait for
    // the scan fails the test instead of hanging it.
    auto library = makeLibrary();
    // The format manager takes ownership when the format is registered, so this pointer is good
    // only while the library lives. Registering after makeLibrary means that the first scan is
    // already over.
    auto* held = new HeldFormat();
    library->audioFormats.registerFormat (held, false);
    library->addOrUpdateAsset (juce::ValueTree ("r", {{"id", 9}, {"title", "Bought"}}));

    const auto root = scanRoot();
    writeWav (root.getChildFile ("A/one.wav"), 0.05);
    writeWav (root.getChildFile ("B/two.wav"), 0.05);
    root.getChildFile ("hold.held").replaceWithText ("held");

    library->rescanLibrary (pathOf (root));
    ASSERT_TRUE (held->entered.wait (20000)) << "the scan reached the held file";
    EXPECT_TRUE (library->isScanning());

    EXPECT_TRUE (library->getAsset (9).isValid());
    EXPECT_TRUE (library->getPresetsListFor ("Cantrel").isValid());
    // The results of these two calls are not checked, as the held scan may not have reached the
    // file yet; what matters is that the calls return.
    library->getPackMeta ("Cantrel", -1);
    library->getItemWithPath (root.getChildFile ("A/one.wav").getFullPathName());
    // A lookup that waited for the scan could return only after the hold had timed out, and "left"
    // would be true by then.
    EXPECT_FALSE (held->left) << "the lookups waited until the scan was let go";

    // Must come before waitForScan, or the scan would stay held until its own timeout.
    held->letGo.signal();
    ASSERT_TRUE (library->waitForScan (20000));
    EXPECT_TRUE (held->wasLetGo);

    // Held or not, the scan went on to add everything it found, and kept the store's record.
    auto samples = titlesOf (library->samples);
    samples.sort (false);
    EXPECT_EQ (samples, juce::StringArray ({"Bought", "one", "two"})) << samples.joinIntoString ("; ");

    // Frees the held format too, so it must not be used from here on.
    library.reset();
    root.deleteRecursively();
}

TEST_F (LibraryTest, ARescanKeepsStoreAssetsAndRemovesOnlyScannedRecords)
{
    const auto root = scanRoot();
    writeWav (root.getChildFile ("A/one.wav"), 1.0);

    auto library = makeLibrary();
    library->addOrUpdateAsset (juce::ValueTree ("r", {{"id", 5}, {"owned", 1}}));
    // A record with a path but no store id, whose file does not exist: the rescan must drop it
    // while it keeps asset 5.
    library->samples.appendChild (juce::ValueTree ("Sample", {{"path", "/gone.wav"}, {"title", "gone"}}), nullptr);

    // The second call comes without waiting for the first, and the outcome must be that of a
    // single rescan.
    library->rescanLibrary (pathOf (root));
    library->rescanLibrary (pathOf (root));
    ASSERT_TRUE (library->waitForScan (20000));

    // What remains is the store's asset and "one".
    EXPECT_EQ (library->samples.getNumChildren(), 2);
    EXPECT_TRUE (library->isClipOwned (5));
    EXPECT_EQ (titlesOf (library->samples).indexOf ("gone"), -1);
    // The tree has two folders, the root and "A", and asking for the scan twice must not double
    // them.
    EXPECT_EQ (library->library.getChildWithName ("directories").getNumChildren(), 2);
}

TEST_F (LibraryTest, AFileAddedTwiceKeepsOneRecordAndItsFirstLength)
{
    auto file = writeWav (scanRoot().getChildFile ("Kit/snare.wav"), 10.0);
    auto library = makeLibrary();
    ChangeCounter changes (*library);

    const auto first = library->addSample (file, false);
    // The returned record has no parent, so it is not the stored one; the next step therefore
    // edits the child of the list.
    EXPECT_FALSE (first.getParent().isValid());
    // The file is 10 seconds long, so a length of 3.5 survives only if adding the file again
    // leaves the stored record alone.
    library->samples.getChild (0).setProperty ("length", 3.5, nullptr);
    library->addAudio (file, false);

    ASSERT_EQ (library->samples.getNumChildren(), 1);
    EXPECT_EQ ((double) library->samples.getChild (0).getProperty ("length"), 3.5);
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return changes.count > 0; }));

    auto gone = scanRoot().getChildFile ("Kit/missing.wav");
    // A file that does not exist gives an invalid record by either way of adding.
    EXPECT_FALSE (library->addSample (gone, false).isValid());
    EXPECT_FALSE (library->addAudio (gone, false).isValid());
}

TEST_F (LibraryTest, TagsFillTheRecordAndAMissingArtistReadsUnknown)
{
    juce::StringPairArray tags;
    // Only a name tag is written, so artist and album have nothing to read. The title still comes
    // out as the file's name, not as the tag.
    tags.set ("INAM", "A Name");
    auto file = writeWav (scanRoot().getChildFile ("Folder/tagged.wav"), 1.0, 8000.0, tags);

    auto library = makeLibrary();
    auto record = library->addSample (file, true);
    EXPECT_EQ (record.getProperty ("artist").toString(), "unknown");
    EXPECT_EQ (record.getProperty ("album").toString(), "unknown");
    EXPECT_EQ (record.getProperty ("title").toString(), "tagged");

    // Takes the other way in, addAudio, where the missing artist is filled from the folder instead
    // of "unknown". The rate of 1000 Hz keeps 61 seconds down to 61000 frames.
    auto longFile = writeWav (scanRoot().getChildFile ("Band/long.wav"), 61.0, 1000.0, tags);
    EXPECT_EQ (library->addAudio (longFile, true).getProperty ("artist").toString(), "Band");
}

TEST_F (LibraryTest, TrackInfoUsesTheFilesOwnRateAndIsStableAcrossCalls)
{
    auto file = writeWav (scanRoot().getChildFile ("Band/song.wav"), 2.0, 8000.0);
    auto library = makeLibrary();

    auto track = library->getOrCreateTrackWithPath (file.getFullPathName());
    // The URL form of the same path must find the existing track and not add a second one.
    EXPECT_EQ (library->getOrCreateTrackWithPath ("file://localhost" + file.getFullPathName()), track);
    EXPECT_EQ (library->tracks.getNumChildren(), 1);
    // A web address names no local file, so no track is made.
    EXPECT_FALSE (library->getOrCreateTrackWithPath ("https://example.test/a.wav").isValid());

    juce::ValueTree none;
    library->updateTrackFileInfo (track, none);
    // The duration is in milliseconds: 16000 frames at 8000 Hz give 2000. Reckoned at 44100 Hz
    // they would give about 363.
    EXPECT_NEAR ((double) track.getProperty ("duration"), 2000.0, 1.0e-6);

    juce::ValueTree info ("info", {{"bpm", 120}});
    juce::ValueTree fields ("track");
    // Each field is a child with a "value", and this duration is in seconds, so 3.0 becomes 3000
    // in the track.
    fields.appendChild (juce::ValueTree ("duration", {{"value", 3.0}}), nullptr);
    fields.appendChild (juce::ValueTree ("genre", {{"value", "Dub"}}), nullptr);
    info.appendChild (fields, nullptr);

    // Were the seconds converted inside the info tree itself, the second call would turn 3000 into
    // 3000000; the check after the loop confirms that the tree still says 3.0.
    for (int call = 0; call < 2; ++call)
    {
        library->updateTrackFileInfo (track, info);
        EXPECT_NEAR ((double) track.getProperty ("duration"), 3000.0, 1.0e-6);
        EXPECT_EQ (track.getProperty ("genre").toString(), "Dub");
        EXPECT_EQ (track.getProperty ("bpm").toString(), "120");
    }
    EXPECT_EQ ((double) info.getChildWithName ("track").getChild (0).getProperty ("value"), 3.0);
}

TEST_F (LibraryTest, MenusGroupByArtistInNaturalOrder)
{
    auto library = makeLibrary();
    for (const auto& [artist, title] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Beta", "x"}, {"Alpha", "Hit 10"}, {"Alpha", "hit 2"}, {"Beta", "a"}})
        library->samples.appendChild (juce::ValueTree ("Sample", {{"artist", artist}, {"title", title}}), nullptr);

    const auto menu = library->getSamplesMenu();
    juce::StringArray subMenus, items;
    juce::Array<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        subMenus.add (it.getItem().text);
        // Each top-level item is an artist, whose titles sit in its submenu.
        for (juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu); inner.next();)
        {
            items.add (inner.getItem().text);
            ids.add (inner.getItem().itemID);
        }
    }

    EXPECT_EQ (subMenus.size(), 2);
    EXPECT_EQ (items, juce::StringArray ({"hit 2", "Hit 10", "a", "x"}));
    // The ids run on from one submenu to the next, so an id alone tells which sample was picked:
    // "a", the first under Beta, is 100002.
    EXPECT_EQ (ids, juce::Array<int> ({100000, 100001, 100002, 100003}));

    library->tracks.appendChild (juce::ValueTree ("Track", {{"artist", "B"}, {"title", "t"}}), nullptr);
    library->tracks.appendChild (juce::ValueTree ("Track", {{"artist", "A"}, {"title", "t"}}), nullptr);
    library->tracks.appendChild (juce::ValueTree ("Track", {{"artist", "B"}, {"title", "s"}}), nullptr);
    // Unlike the menus, this list keeps the order in which the artists first appear, and names B
    // once.
    EXPECT_EQ (library->getArtistList(), juce::StringArray ({"B", "A"}));
    EXPECT_EQ (library->getTracksMenu().getNumItems(), 2);
}

// The title decides first and the artist breaks a tie. Pairs are compared from both sides because
// a sort needs answers that agree when the arguments are swapped.
TEST (ValueTreeSorter, IsANaturalCaseBlindStrictOrder)
{
    const ValueTreeSorter sorter ("title", "artist");
    const auto node = [] (const char* title, const char* artist) {
        return juce::ValueTree ("n", {{"title", title}, {"artist", artist}});
    };

    EXPECT_LT (sorter.compareElements (node ("Take 2", ""), node ("take 10", "")), 0);
    EXPECT_GT (sorter.compareElements (node ("take 10", ""), node ("Take 2", "")), 0);
    EXPECT_EQ (sorter.compareElements (node ("Loop", "x"), node ("LOOP", "X")), 0);
    EXPECT_LT (sorter.compareElements (node ("Loop", "a"), node ("loop", "b")), 0);

    // Trees without properties or invalid ones still order the same way from both sides.
    const juce::ValueTree empty ("n"), invalid;
    // A missing property reads as empty text, so these two are equal, while an invalid tree comes
    // before every valid one tried here.
    EXPECT_EQ (sorter.compareElements (empty, node ("", "")), 0);
    EXPECT_EQ (sorter.compareElements (node ("", ""), empty), 0);
    EXPECT_LT (sorter.compareElements (empty, node ("a", "")), 0);
    EXPECT_GT (sorter.compareElements (node ("a", ""), empty), 0);
    EXPECT_LT (sorter.compareElements (invalid, empty), 0);
    EXPECT_GT (sorter.compareElements (empty, invalid), 0);
}

TEST_F (LibraryTest, DeletingARecordRemovesOnlyFilesOfThePerUserFolder)
{
    auto library = makeLibrary();
    const auto own = writeWav (appDir().getChildFile ("Samples/Downloads/mine.wav"), 1.0);
    const auto users = writeWav (scanRoot().getChildFile ("Music/theirs.wav"), 1.0);

    // The const originals keep the paths that the later checks rely on, whatever addSample does to
    // the file it is handed.
    auto ownCopy = own;
    auto usersCopy = users;
    const auto ownRecord = library->addSample (ownCopy, false);
    const auto usersRecord = library->addSample (usersCopy, false);
    ASSERT_EQ (library->samples.getNumChildren(), 2);

    ChangeCounter changes (*library);
    // The stored nodes are looked up by path, as addSample hands back records that are not in the
    // list.
    library->deleteItem (library->getItemWithPath (users.getFullPathName()));
    library->deleteItem (library->getItemWithPath (own.getFullPathName()));

    EXPECT_EQ (library->samples.getNumChildren(), 0);
    // Both records are gone, but only the file under the per-user folder went with its record.
    EXPECT_TRUE (users.existsAsFile());
    EXPECT_FALSE (own.exists());
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return changes.count > 0; }));
    (void) ownRecord;
    (void) usersRecord;
}
