#include "PresetTestEffect.h"

#include "library/LibraryManager.h"

using namespace presets_test;

using PresetThreads = PresetFolders;

namespace
{
juce::File writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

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

TEST_F (PresetThreads, ANonMasterSearcherNeverScansNorRefreshes)
{
    const auto file = writeFile (productFolder().getChildFile ("User/my_preset.fx"), "<Preset name=\"x\"/>");
    PresetTestEffect effect;
    effect.refreshPresetsTree();
    effect.getPresetsMatching ({}, juce::ValueTree ("results"));
    cantrel::test::pumpFor (1000);

    EXPECT_FALSE (effect.presetSearcher->isThreadRunning());
    EXPECT_FALSE (effect.presetSearcher->isDeepRefreshDone());
    EXPECT_TRUE (effect.getPresetsList().isEmpty());
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (PresetThreads, TheQuickRefreshListsProperNamesAndKeepsBothFilesOfATrueCollision)
{
    const auto alone = writeFile (productFolder().getChildFile ("User/my_preset.fx"), "<Preset name=\"a\"/>");
    const auto existing = writeFile (productFolder().getChildFile ("Bass/Low End.fx"), "<Preset name=\"b\"/>");
    const auto clash = writeFile (productFolder().getChildFile ("Bass/low_end.fx"), "<Preset name=\"c\"/>");

    PresetTestEffect effect;
    effect.setAsMasterProcessor (true);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return effect.presetSearcher->isDeepRefreshDone(); }, 10000));
    ASSERT_TRUE (effect.waitForSearcher());
    effect.refreshPresetsTree();
    ASSERT_TRUE (effect.waitForSearcher());
    EXPECT_EQ (effect.presetSearcher->getMode(), InternalPlugin::PresetSearcher::quickRefreshDone);

    EXPECT_FALSE (alone.exists());
    EXPECT_EQ (productFolder().getChildFile ("User/My Preset.fx").loadFileAsString(), "<Preset name=\"a\"/>");
    EXPECT_EQ (existing.loadFileAsString(), "<Preset name=\"b\"/>");
    EXPECT_EQ (clash.loadFileAsString(), "<Preset name=\"c\"/>");

    const auto names = effect.getPresetsList();
    EXPECT_TRUE (names.contains ("My Preset"));
    EXPECT_TRUE (names.contains ("Low End"));
    EXPECT_EQ (names.size(), 2);
}

TEST_F (PresetThreads, TheDeepRefreshKeepsTheLaterOfTwoDuplicatesAndNeverDeletesAFile)
{
    auto* library = shared->getLibrary();
    ASSERT_NE (library, nullptr);
    const auto loose = writeFile (productFolder().getChildFile ("Loose.fx"), "<Preset name=\"Loose\"/>");

    PresetTestEffect effect ("DeepTest");
    auto list = library->getPresetsListFor ("DeepTest");
    {
        const juce::ScopedLock sl (library->libraryLock);
        list.removeAllChildren (nullptr);
        list.appendChild (record ("Twin", "Bass", 1, {}), nullptr);
        list.appendChild (record ("Path Only", "Bass", {}, "/somewhere/Path Only.fx"), nullptr);
        list.appendChild (record ("Neither", "Bass", {}, {}), nullptr);
        list.appendChild (record ("Stray", "deeptest", 5, loose.getFullPathName()), nullptr);
        list.appendChild (record ("", "Bass", 6, {}), nullptr);
        list.appendChild (record ("Twin", "Bass", 2, {}), nullptr);
    }

    effect.setAsMasterProcessor (true);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return effect.presetSearcher->isDeepRefreshDone(); }, 10000));

    const juce::ScopedLock sl (library->libraryLock);
    juce::StringArray left;
    for (const auto& child : list)
        left.add (child.getProperty ("name").toString() + "/" + child.getProperty ("id", "-").toString());
    EXPECT_EQ (left, juce::StringArray ({"Path Only/-", "Twin/2"}));
    EXPECT_TRUE (loose.existsAsFile());
}

TEST_F (PresetThreads, TheTextSearchFindsWordsAndQuotedPhrasesInAnyField)
{
    EXPECT_EQ (InternalPlugin::PresetSearcher::searchWords ("drum \"lo fi\""), juce::StringArray ({"drum", "lo fi"}));

    PresetTestEffect effect;
    effect.setAsMasterProcessor (true);
    ASSERT_TRUE (effect.waitForSearcher());
    effect.getMetaForPreset ("Kick").setProperty ("tags", "Drum heavy", nullptr);
    effect.getMetaForPreset ("Tape").setProperty ("comments", "warm LO FI hiss", nullptr);
    effect.getMetaForPreset ("Pad").setProperty ("tags", "lo and fi", nullptr);

    SearchParameters params;
    params.search = "drum \"lo fi\"";
    juce::ValueTree results ("results");
    effect.getPresetsMatching (params, results);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return results.getNumChildren() == 2; }, 10000));
    cantrel::test::pumpFor (100);
    EXPECT_EQ (results.getChild (0).getProperty ("name").toString(), "Kick");
    EXPECT_EQ (results.getChild (1).getProperty ("name").toString(), "Tape");
}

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
    EXPECT_FALSE (exportFolder().exists());

    signInAsMaintainer (true);
    ASSERT_TRUE (run (InternalPlugin::Preset_Scanner::exportAllPacksMode));

    const auto copied = exportFolder().getChildFile ("Cantrel/Bass/Presets/Cantrel/Bass/Sub.fx");
    ASSERT_TRUE (copied.existsAsFile());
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

    const auto stamp = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    copied.setLastModificationTime (stamp);
    archive.setLastModificationTime (stamp);
    ASSERT_TRUE (run (InternalPlugin::Preset_Scanner::exportAllPacksMode));
    EXPECT_EQ (copied.getLastModificationTime().toMilliseconds() / 1000, stamp.toMilliseconds() / 1000);
    EXPECT_GT (archive.getLastModificationTime(), stamp + juce::RelativeTime::minutes (30));
}

TEST_F (PresetThreads, TheRescannerStopsPromptlyWhenAsked)
{
    signInAsMaintainer (true);
    PresetTestEffect effect;
    for (int i = 0; i < 40; ++i)
        effect.presetList.add ("Missing " + juce::String (i));

    effect.launchPresetScanner (InternalPlugin::Preset_Scanner::rescanPresets);
    cantrel::test::pumpFor (300);
    EXPECT_TRUE (effect.presetScanner->stopThread (10000)) << "the thread had to be killed";
}
