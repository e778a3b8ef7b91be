#include "PresetTestEffect.h"

#include "library/LibraryManager.h"
#include "support/WebStandIn.h"

using namespace presets_test;

using PresetThreads = PresetFolders;

namespace
{
// The folder is made first because replaceWithText does not create missing parents. Its result is
// not checked, so a failed write shows up only in a test's later expectations. Returning the file
// lets a caller write it and keep it as a const in one statement.
juce::File writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

// A void id or path leaves the property off the record instead of storing an empty one. The deep
// refresh test relies on this to tell "no id" from an id.
juce::ValueTree record (const juce::String& name, const juce::String& pack, const juce::var& id, const juce::var& path)
{
    juce::ValueTree tree ("Preset");
    tree.setProperty ("name", name, nullptr);
    tree.setProperty ("pack", pack, nullptr);
    if (!id.isVoid())
        tree.setProperty ("id", id, nullptr);
    if (!path.isVoid())
        tree.setProperty ("path", path, nullptr);
    return tree;
}
} // namespace

// The underscore in the file name is the bait: a master's refresh renames such a file to "My
// Preset.fx", as the next test shows, so finding the old name afterwards means that no refresh
// touched the folder.
TEST_F (PresetThreads, ANonMasterSearcherNeverScansNorRefreshes)
{
    const auto file = writeFile (productFolder().getChildFile ("User/my_preset.fx"), "<Preset name=\"x\"/>");
    PresetTestEffect effect;
    effect.refreshPresetsTree();
    effect.getPresetsMatching ({}, juce::ValueTree ("results"));
    // Nothing is expected to happen, so there is no condition to wait for; a fixed second gives a
    // thread started by mistake time to show itself.
    cantrel::test::pumpFor (1000);

    EXPECT_FALSE (effect.presetSearcher->isThreadRunning());
    EXPECT_FALSE (effect.presetSearcher->isDeepRefreshDone());
    EXPECT_TRUE (effect.getPresetsList().isEmpty());
    EXPECT_TRUE (file.existsAsFile());
}

// "my_preset" has a free proper name and becomes "My Preset". "low_end" would become "Low End",
// which is taken by another file, so both files stay as they are.
TEST_F (PresetThreads, TheQuickRefreshListsProperNamesAndKeepsBothFilesOfATrueCollision)
{
    const auto alone = writeFile (productFolder().getChildFile ("User/my_preset.fx"), "<Preset name=\"a\"/>");
    const auto existing = writeFile (productFolder().getChildFile ("Bass/Low End.fx"), "<Preset name=\"b\"/>");
    const auto clash = writeFile (productFolder().getChildFile ("Bass/low_end.fx"), "<Preset name=\"c\"/>");

    PresetTestEffect effect;
    effect.setAsMasterProcessor (true);
    // The refresh that comes with becoming master has to be over first, so that the mode read
    // below belongs to the quick refresh asked for here.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return effect.presetSearcher->isDeepRefreshDone(); }, 10000));
    ASSERT_TRUE (effect.waitForSearcher());
    effect.refreshPresetsTree();
    ASSERT_TRUE (effect.waitForSearcher());
    EXPECT_EQ (effect.presetSearcher->getMode(), InternalPlugin::PresetSearcher::quickRefreshDone);

    EXPECT_FALSE (alone.exists());
    // The contents are compared as well as the names, so a rename that overwrote or mixed up files
    // would be noticed.
    EXPECT_EQ (productFolder().getChildFile ("User/My Preset.fx").loadFileAsString(), "<Preset name=\"a\"/>");
    EXPECT_EQ (existing.loadFileAsString(), "<Preset name=\"b\"/>");
    EXPECT_EQ (clash.loadFileAsString(), "<Preset name=\"c\"/>");

    const auto names = effect.getPresetsList();
    EXPECT_TRUE (names.contains ("My Preset"));
    EXPECT_TRUE (names.contains ("Low End"));
    // Three files give two names: the clashing pair shares the single entry "Low End".
    EXPECT_EQ (names.size(), 2);
}

TEST_F (PresetThreads, TheDeepRefreshKeepsTheLaterOfTwoDuplicatesRecordsOnlyPresetsWithAFileAndNeverDeletesOne)
{
    auto* library = shared->getLibrary();
    ASSERT_NE (library, nullptr);
    // The library's reader has to finish before the test replaces the list, or the two could
    // change it at the same time.
    ASSERT_TRUE (library->waitForReader (10000));
    // This file lies in the "Cantrel" folder, outside the folder of "DeepTest", the product being
    // refreshed. The "Stray" record below points at it.
    const auto loose = writeFile (productFolder().getChildFile ("Loose.fx"), "<Preset name=\"Loose\"/>");
    const auto deep = productFolder ("DeepTest");
    const auto neither = writeFile (deep.getChildFile ("Bass/Neither.fx"), "<Preset name=\"Neither\"/>");
    const auto moved = writeFile (deep.getChildFile ("Bass/Moved.fx"), "<Preset name=\"Moved\"/>");
    const auto onDisk = writeFile (deep.getChildFile ("Bass/On Disk.fx"), "<Preset name=\"On Disk\"/>");
    const auto unlisted = writeFile (deep.getChildFile ("Bass/Unlisted.fx"), "<Preset name=\"Unlisted\" tags=\"t\"/>");

    PresetTestEffect effect ("DeepTest");
    // A juce::ValueTree is a handle to shared data, so this copy shows the changes the searcher
    // makes later.
    auto list = library->getPresetsListFor ("DeepTest");
    {
        // The lock covers the whole replacement and is released at the end of this block, before
        // the test starts the refresh and waits for another thread.
        const juce::ScopedLock sl (library->libraryLock);
        list.removeAllChildren (nullptr);
        // The first of the two "Twin" records; the one with id 2, added last, is the one that
        // survives.
        list.appendChild (record ("Twin", "Bass", 1, {}), nullptr);
        // No id: kept while its file is there, by the file its name finds when its path is gone; without any
        // file, a record of nothing that goes.
        list.appendChild (record ("Path Only", "Bass", {}, "/somewhere/Path Only.fx"), nullptr);
        list.appendChild (record ("On Disk", "Bass", {}, onDisk.getFullPathName()), nullptr);
        list.appendChild (record ("Moved", "Bass", {}, "/somewhere/else/Moved.fx"), nullptr);
        list.appendChild (record ("Neither", "Bass", {}, {}), nullptr);
        list.appendChild (record ("Nowhere", "Bass", {}, {}), nullptr);
        // A store preset keeps its record without a file: it is fetched again when it is loaded.
        list.appendChild (record ("Stored", "Bass", 7, deep.getChildFile ("Bass/Stored.fx").getFullPathName()),
                          nullptr);
        // The pack is the product's own name in lower case and the file belongs to another
        // product. The record is dropped although it has an id and an existing file; the file
        // itself must stay.
        list.appendChild (record ("Stray", "deeptest", 5, loose.getFullPathName()), nullptr);
        // An id does not save a record without a name: this one goes too.
        list.appendChild (record ("", "Bass", 6, {}), nullptr);
        list.appendChild (record ("Twin", "Bass", 2, {}), nullptr);
    }

    effect.setAsMasterProcessor (true);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return effect.presetSearcher->isDeepRefreshDone(); }, 10000));

    // Declared after the effect, so it is released before the effect's destructor, which ends the
    // preset threads.
    const juce::ScopedLock sl (library->libraryLock);
    juce::StringArray left;
    // Each record becomes "name/id/file name", with "-" for a missing id. "Stored/7/" therefore
    // means that the record was kept but no longer has the path of its absent file.
    for (const auto& child : list)
        left.add (child.getProperty ("name").toString() + "/" + child.getProperty ("id", "-").toString() + "/"
                  + juce::File (child.getProperty ("path").toString()).getFileName());
    // Sorting makes the comparison independent of the order in which the refresh leaves the
    // records.
    left.sort (true);
    EXPECT_EQ (left, juce::StringArray ({"Moved/-/Moved.fx", "Neither/-/Neither.fx", "On Disk/-/On Disk.fx",
                                         "Stored/7/", "Twin/2/", "Unlisted/-/Unlisted.fx"}));
    // This preset had a file but no record. Its tags come from the file's root attribute; its
    // pack, which the file does not state, is the name of its folder.
    EXPECT_EQ (list.getChildWithProperty ("name", "Unlisted").getProperty ("tags").toString(), "t");
    EXPECT_EQ (list.getChildWithProperty ("name", "Unlisted").getProperty ("pack").toString(), "Bass");
    for (const auto& file : {loose, neither, moved, onDisk, unlisted})
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
}

// One matching term is enough, and case does not count: "Kick" matches by "drum" in its tags,
// "Tape" by "lo fi" in its comments. "Pad" holds both "lo" and "fi" but not the phrase, so it
// stays out.
TEST_F (PresetThreads, TheTextSearchFindsWordsAndQuotedPhrasesInAnyField)
{
    EXPECT_EQ (InternalPlugin::PresetSearcher::searchWords ("drum \"lo fi\""), juce::StringArray ({"drum", "lo fi"}));

    PresetTestEffect effect;
    effect.setAsMasterProcessor (true);
    // The refresh must be over before the records are made: a deep refresh drops records with
    // neither a file nor an id, and these three are given neither.
    ASSERT_TRUE (effect.waitForSearcher());
    effect.getMetaForPreset ("Kick").setProperty ("tags", "Drum heavy", nullptr);
    effect.getMetaForPreset ("Tape").setProperty ("comments", "warm LO FI hiss", nullptr);
    effect.getMetaForPreset ("Pad").setProperty ("tags", "lo and fi", nullptr);

    SearchParameters params;
    params.search = "drum \"lo fi\"";
    juce::ValueTree results ("results");
    effect.getPresetsMatching (params, results);
    // The search fills the tree after getPresetsMatching has returned, so the test waits for the
    // count instead of reading it at once.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return results.getNumChildren() == 2; }, 10000));
    cantrel::test::pumpFor (100);
    EXPECT_EQ (results.getChild (0).getProperty ("name").toString(), "Kick");
    EXPECT_EQ (results.getChild (1).getProperty ("name").toString(), "Tape");
}

// A pack's files are copied to "Cantrel/Bass/Presets/Cantrel/Bass" in the export folder and zipped
// from "Presets" down, so the entries keep the path they have below the per-user folder.
TEST_F (PresetThreads, ExportAllPacksZipsEachPackWithPathsOfThePerUserFolderAndARerunCopiesNothingNew)
{
    PresetTestEffect writer;
    writePresetFile (writer, productFolder().getChildFile ("Bass/Sub.fx"), presetAttributes ("Sub", "Bass"));
    writePresetFile (writer, productFolder().getChildFile ("Bass/Growl.fx"), presetAttributes ("Growl", "Bass"));
    writePresetFile (writer, productFolder().getChildFile ("User/Mine.fx"), presetAttributes ("Mine"));

    PresetTestEffect effect;
    auto run = [&] (int mode)
    {
        effect.launchPresetScanner (mode);
        return cantrel::test::pumpUntil ([&] { return !effect.presetScanner->isThreadRunning(); }, 60000);
    };

    // Only an administrator's scanner does anything.
    ASSERT_TRUE (run (InternalPlugin::Preset_Scanner::exportAllPacksMode));
    // The fixture's SetUp emptied the maintainers' list, so this first run is that of an ordinary
    // user and must not even create the folder.
    EXPECT_FALSE (exportFolder().exists());

    signInAsMaintainer (true);
    ASSERT_TRUE (run (InternalPlugin::Preset_Scanner::exportAllPacksMode));

    const auto copied = exportFolder().getChildFile ("Cantrel/Bass/Presets/Cantrel/Bass/Sub.fx");
    ASSERT_TRUE (copied.existsAsFile());
    // The "User" folder is not a pack and gets no export.
    EXPECT_FALSE (exportFolder().getChildFile ("Cantrel/User").exists());

    const auto archive = exportFolder().getChildFile ("Cantrel/Bass.zip");
    ASSERT_TRUE (archive.existsAsFile());
    {
        juce::ZipFile zip (archive);
        juce::StringArray entries;
        for (int i = 0; i < zip.getNumEntries(); ++i)
            entries.add (zip.getEntry (i)->filename);
        entries.sort (false);
        EXPECT_EQ (entries, juce::StringArray ({"Presets/Cantrel/Bass/Growl.fx", "Presets/Cantrel/Bass/Sub.fx"}));
    }

    // Dating both files an hour back makes any later write visible: the untouched copy keeps the
    // old time, while the archive, built again on each run, gets a new one.
    const auto stamp = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    copied.setLastModificationTime (stamp);
    archive.setLastModificationTime (stamp);
    ASSERT_TRUE (run (InternalPlugin::Preset_Scanner::exportAllPacksMode));
    // Compared in whole seconds, since a file system may store times less finely than
    // milliseconds.
    EXPECT_EQ (copied.getLastModificationTime().toMilliseconds() / 1000, stamp.toMilliseconds() / 1000);
    // A new archive is about 60 minutes later than the stamp, so a margin of 30 minutes clearly
    // tells it from the old one.
    EXPECT_GT (archive.getLastModificationTime(), stamp + juce::RelativeTime::minutes (30));
}

// Forty names without files keep the job busy while the web client points at a closed port. The
// sign-in is needed, as the scanner does nothing for other users.
TEST_F (PresetThreads, TheRescannerStopsPromptlyWhenAsked)
{
    signInAsMaintainer (true);
    PresetTestEffect effect;
    for (int i = 0; i < 40; ++i)
        effect.presetList.add ("Missing " + juce::String (i));

    effect.launchPresetScanner (InternalPlugin::Preset_Scanner::rescanPresets);
    cantrel::test::pumpFor (300);
    // stopThread returns false when the thread outlasts the timeout and has to be killed, so a
    // true result means that the job noticed the request and left by itself.
    EXPECT_TRUE (effect.presetScanner->stopThread (10000)) << "the thread had to be killed";
}

//==============================================================================
/** The presets folders with the web client pointed at a running stand-in of the store, for the
    administrators' rescanner. */
class PresetRescanner : public PresetFolders
{
protected:
    // The base class goes first because it points the web client at a closed port, which would
    // undo the roots set here. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        PresetFolders::SetUp();
        ASSERT_TRUE (standIn.isRunning());
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        API_Adaptor::setUserData (shared->getUserData());
    }

    // A test that returns early at an ASSERT can leave its recorder set, holding a reference to a
    // local list that no longer exists, so it is removed here as well.
    void TearDown() override
    {
        API_Adaptor::setMessageRecorder (nullptr);
        PresetFolders::TearDown();
    }

    /** Runs one job of the effect's rescanner to its end. */
    static bool runJob (PresetTestEffect& effect, int mode)
    {
        effect.launchPresetScanner (mode);
        return cantrel::test::pumpUntil ([&] { return !effect.presetScanner->isThreadRunning(); }, 60000);
    }

    /** The values of one field in the recorded requests to an endpoint, in order. */
    juce::StringArray fieldsSentTo (const juce::String& path, const juce::String& field) const
    {
        juce::StringArray values;
        for (const auto& request : standIn.requestsTo (path))
            values.add (cantrel::test::WebStandIn::field (request, field));
        return values;
    }

    // Makes the text a store preset carries by writing a real preset file and reading it back, so
    // downloaded content has the same form as files on disk. The temporary file is deleted before
    // returning.
    static juce::String presetText (InternalPlugin& writer, const juce::StringPairArray& attributes)
    {
        const auto file = juce::File::createTempFile (".fx");
        writePresetFile (writer, file, attributes);
        const auto text = file.loadFileAsString();
        file.deleteFile();
        return text;
    }

    // Constructed before SetUp and destroyed after TearDown, so the web roots have left it by the
    // time it goes.
    cantrel::test::WebStandIn standIn;
};

TEST_F (PresetRescanner, RefreshCurrentAsksForThePresetsAndTheAssetsRecordsForAnAdministratorOnly)
{
    standIn.seed (R"({"items": [{"kind": "preset", "id": 5, "name": "Store Lead", "product": "Cantrel", "price": 0},
                                {"kind": "clip", "id": 12, "name": "Cello", "price": 0}]})");
    for (const auto administrator : {false, true})
    {
        standIn.clearRequests();
        signInAsMaintainer (administrator);
        PresetTestEffect effect;
        effect.setAsMasterProcessor (true);
        ASSERT_TRUE (effect.waitForSearcher());
        auto meta = effect.getCurrentMetadata();
        meta.setProperty ("name", "Store Lead", nullptr);
        meta.setProperty ("asset_id", 12, nullptr);

        ASSERT_TRUE (runJob (effect, InternalPlugin::Preset_Scanner::refreshMetadata));
        const auto asked = fieldsSentTo ("presets/get_preset/", "preset_name");
        const auto clips = fieldsSentTo ("clip/get_audio_info/", "id");
        if (!administrator)
        {
            EXPECT_TRUE (asked.isEmpty());
            EXPECT_TRUE (clips.isEmpty());
            continue;
        }
        EXPECT_EQ (asked.joinIntoString ("|"), "Store Lead");
        EXPECT_EQ (fieldsSentTo ("presets/get_preset/", "product_name").joinIntoString ("|"), "Cantrel");
        // Checks only that the clip was among those asked for, so repeated requests for it are
        // allowed.
        EXPECT_TRUE (clips.contains ("12"));
        EXPECT_EQ ((int) effect.getMetaForPreset ("Store Lead").getProperty ("id", -1), 5);
        EXPECT_EQ (effect.getAssetMetaData ({}).getProperty ("name").toString(), "Cello");
    }
}

TEST_F (PresetRescanner, RefreshAllWalksTheListOnceANameSkippingEmptyAndRepeatedOnesAndUploadsEach)
{
    PresetTestEffect writer;
    for (const auto* name : {"Alpha", "Beta"})
        writePresetFile (writer, productFolder().getChildFile (juce::String ("Leads/") + name + ".fx"),
                         presetAttributes (name, "Leads"));

    juce::StringArray messages;
    API_Adaptor::setMessageRecorder ([&] (const juce::String& text) { messages.add (text); });
    signInAsMaintainer (true);
    PresetTestEffect effect;
    effect.setAsMasterProcessor (true);
    ASSERT_TRUE (effect.waitForSearcher());
    // Set after the searcher has ended, since a refresh rebuilds this list from the files. The
    // repeated "Alpha" and the empty entry are the cases to be skipped.
    effect.presetList = juce::StringArray ({"Alpha", "Alpha", "", "Beta"});
    standIn.clearRequests();

    ASSERT_TRUE (runJob (effect, InternalPlugin::Preset_Scanner::rescanPresets));
    API_Adaptor::setMessageRecorder (nullptr);

    // The progress runs over every entry; the work over each new name once.
    juce::StringArray progress;
    for (const auto& m : messages)
        if (m.startsWith ("REFRESH - "))
            progress.add (m);
    // The percentage is the entry's position out of four: the first gives 25.0, the last 100.0.
    // The empty third entry leaves two spaces before 75.0.
    EXPECT_EQ (progress.joinIntoString ("|"),
               "REFRESH - Alpha 25.0|REFRESH - Alpha 50.0|REFRESH -  75.0|REFRESH - Beta 100.0");
    EXPECT_EQ (fieldsSentTo ("presets/get_preset/", "preset_name").joinIntoString ("|"), "Alpha|Beta");
    EXPECT_EQ (fieldsSentTo ("presets/upload_preset/", "name").joinIntoString ("|"), "Alpha|Beta");
    for (const auto* name : {"Alpha", "Beta"})
        EXPECT_TRUE (productFolder().getChildFile (juce::String ("Leads/") + name + ".fx").existsAsFile()) << name;
}

TEST_F (PresetRescanner, DownloadAllPackPresetsFetchesEveryPresetOfTheLoadedPresetsPackIntoItsFolder)
{
    PresetTestEffect writer;
    // JSON::toString adds the quotes and escapes, which the content needs because it is XML full
    // of quotes and line breaks. Pack 7 gives the preset the pack "Leads"; any other id gives
    // "Pads".
    const auto item = [&] (int id, const juce::String& name, int packId)
    {
        return "{\"kind\":\"preset\",\"id\":" + juce::String (id) + ",\"name\":" + juce::JSON::toString (name)
               + ",\"product\":\"Cantrel\",\"price\":0,\"pack_id\":" + juce::String (packId) + ",\"content\":"
               + juce::JSON::toString (presetText (writer, presetAttributes (name, packId == 7 ? "Leads" : "Pads")))
               + "}";
    };
    standIn.seed ("{\"items\":[{\"kind\":\"pack\",\"id\":7,\"name\":\"Leads\",\"product\":\"Cantrel\",\"price\":0},"
                  + item (1, "Lead One", 7) + "," + item (2, "Lead Two", 7) + "," + item (3, "Soft Pad", 8) + "]}");

    signInAsMaintainer (true);
    PresetTestEffect effect;
    // No preset is loaded: the pack name in the current metadata is what tells the job which pack
    // to fetch.
    effect.getCurrentMetadata().setProperty ("pack", "Leads", nullptr);
    ASSERT_TRUE (runJob (effect, InternalPlugin::Preset_Scanner::downloadPackPresets));

    EXPECT_EQ (fieldsSentTo ("presets/get_pack/", "pack_name").joinIntoString ("|"), "Leads");
    for (const auto* name : {"Lead One", "Lead Two"})
        EXPECT_TRUE (productFolder().getChildFile (juce::String ("Leads/") + name + ".fx").existsAsFile()) << name;
    EXPECT_FALSE (fieldsSentTo ("presets/download_preset/", "preset_name").contains ("Soft Pad"));
}

TEST_F (PresetRescanner, ExportCurrentCopiesAPackPresetUnderItsFolderAndRenamesAStrayPackFirst)
{
    // The installer keeps the preset's path below the per-user folder; a preset whose own pack names another
    // folder is saved with its folder's pack first; a preset of "User" is not exported.
    struct Case
    {
        const char *folder, *pack;
        bool exported;
    };
    // The middle case is the stray one: the file lies in "Bass" but says "Keys", and must end up
    // saying "Bass". The null pack leaves the attribute out of the file.
    const Case cases[] = {{"Bass", "Bass", true}, {"Bass", "Keys", true}, {"User", nullptr, false}};
    signInAsMaintainer (true);
    for (const auto& c : cases)
    {
        // The fixture cleans up only around the whole test, so each case clears the folders
        // itself; otherwise an earlier "Sub.fx" could be loaded or counted as exported.
        exportFolder().deleteRecursively();
        presetDir().deleteRecursively();
        PresetTestEffect writer;
        const auto file = writePresetFile (writer, productFolder().getChildFile (juce::String (c.folder) + "/Sub.fx"),
                                           presetAttributes ("Sub", c.pack != nullptr ? c.pack : ""));
        PresetTestEffect effect;
        effect.loadPreset ("Sub", false);
        // Loading goes on after loadPreset returns. The name and the end of loading are both
        // awaited, because the job exports whichever preset is current.
        ASSERT_TRUE (cantrel::test::pumpUntil (
            [&] { return effect.getCurrentPresetName() == "Sub" && !effect.isLoadingOrSaving(); }, 10000))
            << c.folder;

        ASSERT_TRUE (runJob (effect, InternalPlugin::Preset_Scanner::exportCurrentPreset));
        const auto exported = exportFolder().getChildFile (juce::String ("Cantrel/") + c.folder + "/Presets/Cantrel/"
                                                           + c.folder + "/Sub.fx");
        EXPECT_EQ (exported.existsAsFile(), c.exported) << c.folder << " " << (c.pack != nullptr ? c.pack : "");
        if (!c.exported)
        {
            EXPECT_FALSE (exportFolder().exists()) << c.folder;
            continue;
        }
        const auto xml = juce::XmlDocument::parse (exported);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("pack"), c.folder) << c.pack;
        // The original in the presets folder must carry the corrected pack too, not just the
        // exported copy.
        EXPECT_EQ (juce::XmlDocument::parse (file)->getStringAttribute ("pack"), c.folder) << c.pack;
    }
}
