/*
 * Tests what the shared data object does when it comes to life: it reads the saved plugin list,
 * unpacks zip packs and clears the updates folder, and later sets up the audio device.
 * SharedResourcePointer creates the object with the first pointer and destroys it with the last,
 * so declaring one stands for a program start and leaving its scope for a shutdown. Files
 * therefore have to be in place before the pointer is declared. The tests also count on starting
 * with a per-user folder free of earlier leftovers.
 */
#include "core/SharedConstants.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
using Entries = std::map<juce::String, juce::String>;

// Builds a zip archive holding each entry name with its text.
void writeArchive (const juce::File& archive, const Entries& entries)
{
    // The parent may not exist yet, as with a pack nested in Presets. The old file is deleted
    // because FileOutputStream continues at the end of an existing one, which would leave stale
    // bytes in front of the new archive.
    archive.getParentDirectory().createDirectory();
    archive.deleteFile();

    juce::ZipFile::Builder builder;

    // Entries is a map, so names are unique and are added in sorted order. The builder takes
    // ownership of each stream, and the true makes the stream copy the text, so it does not depend
    // on the map's strings.
    for (const auto& [name, text] : entries)
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name,
                          juce::Time::getCurrentTime());

    juce::FileOutputStream out (archive);
    // A failing ASSERT returns from this helper only; the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}

// Fills in a record only, so no plugin has to exist at the path. The path and ids derive from the
// name, which keeps differently named entries from being taken as duplicates by KnownPluginList.
juce::PluginDescription describe (const juce::String& name, bool instrument)
{
    juce::PluginDescription description;
    description.name = name;
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/usr/lib/vst3/" + name + ".vst3";
    description.uniqueId = name.hashCode();
    description.deprecatedUid = name.hashCode();
    description.isInstrument = instrument;
    return description;
}
} // namespace

TEST (PluginList, AMissingFileIsCreatedEmptyAndChangesAreWritten)
{
    const auto file = appDir().getChildFile ("plugins_nonNative.xml");
    // The test is about a first start, so a list left by an earlier run would make everything
    // below meaningless.
    ASSERT_FALSE (file.exists());

    juce::SharedResourcePointer<MySharedData> shared;
    EXPECT_TRUE (file.existsAsFile());
    // Zero bytes, not an empty XML document: the file is merely created, and XML arrives with the
    // first change.
    EXPECT_EQ (file.getSize(), 0);
    EXPECT_EQ (shared->knownPluginList.getNumTypes(), 0);

    shared->knownPluginList.addType (describe ("Echo", false));
    shared->knownPluginList.addType (describe ("Organ", true));
    shared->knownPluginList.addType (describe ("Phaser", false));

    // The file may be written some time after addType returns, and a read may catch it incomplete.
    // A null parse therefore counts as "not yet" and the check is repeated.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            const auto xml = juce::parseXML (file);
            return xml != nullptr && xml->getNumChildElements() == 3;
        }));

    juce::KnownPluginList reread;
    reread.recreateFromXml (*juce::parseXML (file));
    EXPECT_EQ (reread.getNumTypes(), 3);

    // The list is split by isInstrument: Echo and Phaser come back as effects, Organ as the only
    // instrument.
    const auto effects = shared->getEffectsList();
    ASSERT_EQ (effects.size(), 2);
    EXPECT_EQ (effects[0].name, "Echo");
    EXPECT_EQ (effects[1].name, "Phaser");
    const auto instruments = shared->getInstrumentsList();
    ASSERT_EQ (instruments.size(), 1);
    EXPECT_EQ (instruments[0].name, "Organ");

    shared->clearPluginList();
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            // After clearing, the file must still parse as XML with no children, unlike the empty
            // file of a first start.
            const auto xml = juce::parseXML (file);
            return xml != nullptr && xml->getNumChildElements() == 0;
        }));
}

TEST (PluginList, TheSavedListIsReadAtStartAndAMalformedOneReadsEmpty)
{
    const auto file = appDir().getChildFile ("plugins_nonNative.xml");
    {
        // A separate list writes the file, so the shared object is first created afterwards and
        // has to read it from disk.
        juce::KnownPluginList list;
        list.addType (describe ("Delay", false));
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (list.createXml()->writeTo (file));
    }

    {
        // This pointer is confined to its own scope so that the object is destroyed at the brace.
        // Otherwise the pointer further down would share it and never read the damaged file.
        juce::SharedResourcePointer<MySharedData> shared;
        ASSERT_EQ (shared->knownPluginList.getNumTypes(), 1);
        EXPECT_EQ (shared->knownPluginList.getTypes()[0].name, "Delay");
        cantrel::test::pumpFor (50);
    }

    // The text breaks off inside an attribute, so it cannot be parsed; the start has to cope with
    // that and end up with no types.
    file.replaceWithText ("<KNOWNPLUGINS><PLUGIN name=");
    juce::SharedResourcePointer<MySharedData> shared;
    EXPECT_EQ (shared->knownPluginList.getNumTypes(), 0);
}

TEST (PluginList, HostsTheLinuxFormatsAndUnpacksNothingUntilAskedTo)
{
    // The LV2 format unpacks its description files into the temporary folder once it is made.
    const auto temporary = cantrel::test::testHome().getChildFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    // The environment belongs to the whole process, so the old value is kept and put back for
    // later tests.
    const auto previous = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    // Has to come before anything asks JUCE for the temporary folder. Only EXPECT checks stand
    // between here and the restore, since a failing ASSERT would return early and leave TMPDIR
    // changed.
    setenv ("TMPDIR", temporary.getFullPathName().toRawUTF8(), 1);

    {
        juce::SharedResourcePointer<MySharedData> shared;
        // Creating the shared object alone must not make the plugin formats; the folder is still
        // empty until getFormatManager is called below.
        EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        juce::StringArray names;
        for (auto* format : shared->getFormatManager().getFormats())
            names.add (format->getName());

        EXPECT_EQ (names, juce::StringArray ({"VST3", "LV2"}));
        // Repeated calls return the same manager, so the formats are made once and not once per
        // caller.
        EXPECT_EQ (&shared->getFormatManager(), &shared->getFormatManager());
        EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }

    // What LV2 unpacked goes away together with the shared object, whose last pointer ended with
    // the scope above.
    EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // An empty value stands for a variable that was not set, so it is removed rather than set to
    // an empty string.
    if (previous.isEmpty())
        unsetenv ("TMPDIR");
    else
        setenv ("TMPDIR", previous.toRawUTF8(), 1);
}

TEST (PackArchives, AreUnpackedOnceIntoThePackFolders)
{
    const auto root = appDir();
    const auto userFile = settingsDir().getChildFile ("user");
    const auto settingsFile = settingsDir().getChildFile ("Cantrel.settings");
    const auto listFile = root.getChildFile ("plugins_nonNative.xml");
    settingsDir().createDirectory();
    userFile.replaceWithText ("user data");
    settingsFile.replaceWithText ("settings");
    listFile.replaceWithText ("");

    // Only the first Presets entry and the Samples entry may be unpacked. Beginning with an
    // accepted folder is not enough: "Presets/../Settings/user" leads to Settings/user, and
    // "Presets/../../escaped.txt" leads above the root. The text "stolen" marks content that must
    // not turn up anywhere.
    writeArchive (root.getChildFile ("pack.zip"), {{"Presets/Cantrel/Bright/One.fx", "one"},
                                                   {"Downloads/clips/kick.wav", "kick"},
                                                   {"Samples/Drums/snare.wav", "snare"},
                                                   {"Library/index.txt", "index"},
                                                   {"Settings/user", "stolen"},
                                                   {"Settings/Cantrel.settings", "stolen"},
                                                   {"plugins_nonNative.xml", "<stolen/>"},
                                                   {"crashLog", "stolen"},
                                                   {"Presets/../Settings/user", "stolen"},
                                                   {"Presets/../../escaped.txt", "stolen"},
                                                   {"../escaped.txt", "stolen"},
                                                   {"/tmp/absolute.txt", "stolen"},
                                                   {"Presets\\..\\Settings\\Cantrel.settings", "stolen"},
                                                   {"Updates/installer.run", "stolen"}});

    {
        juce::SharedResourcePointer<MySharedData> shared;

        EXPECT_EQ (root.getChildFile ("Presets/Cantrel/Bright/One.fx").loadFileAsString(), "one");
        EXPECT_EQ (root.getChildFile ("Samples/Drums/snare.wav").loadFileAsString(), "snare");

        // The library's own files are not a pack's to replace, nor are the downloads a pack's to pre-empt.
        EXPECT_FALSE (root.getChildFile ("Library/index.txt").exists());
        EXPECT_FALSE (root.getChildFile ("Downloads/clips/kick.wav").exists());

        // The archive is gone once installed.
        EXPECT_FALSE (root.getChildFile ("pack.zip").exists());
    }

    EXPECT_EQ (userFile.loadFileAsString(), "user data");
    EXPECT_EQ (settingsFile.loadFileAsString(), "settings");
    // Rules out only the pack's text rather than demanding an empty file, so the check still holds
    // if the program saves its own list here.
    EXPECT_NE (listFile.loadFileAsString(), "<stolen/>");
    EXPECT_FALSE (root.getChildFile ("crashLog").exists());
    // Both escaping entries resolve to the folder above the root. The next check makes sure they
    // were not stripped of their dots and put into the root instead.
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("escaped.txt").exists());
    EXPECT_FALSE (root.getChildFile ("escaped.txt").exists());
    EXPECT_FALSE (juce::File ("/tmp/absolute.txt").exists());
    EXPECT_FALSE (root.getChildFile ("Updates/installer.run").exists());

    // A second start finds nothing to unpack: what the user changed stays.
    root.getChildFile ("Presets/Cantrel/Bright/One.fx").replaceWithText ("edited");
    juce::SharedResourcePointer<MySharedData> shared;
    // With pack.zip gone, neither the new start nor this explicit call may bring back the pack's
    // version of the edited file.
    shared->checkForNewInstallers();
    EXPECT_EQ (root.getChildFile ("Presets/Cantrel/Bright/One.fx").loadFileAsString(), "edited");
}

TEST (PackArchives, OnlyLowerCaseZipsDirectlyInThePerUserFolderAreUnpackedInNameOrderNeverOverAFile)
{
    const auto root = appDir();
    // b.zip is written before a.zip, so unpacking in order of creation would give the opposite
    // result for shared.txt.
    writeArchive (root.getChildFile ("b.zip"), {{"Presets/shared.txt", "from b"}, {"Presets/b.txt", "b"}});
    writeArchive (root.getChildFile ("a.zip"), {{"Presets/shared.txt", "from a"}, {"Presets/a.txt", "a"}});
    writeArchive (root.getChildFile ("LOUD.ZIP"), {{"Presets/loud.txt", "loud"}});
    writeArchive (root.getChildFile ("Presets/nested.zip"), {{"Presets/nested.txt", "nested"}});

    juce::SharedResourcePointer<MySharedData> shared;

    // The earlier name's file was there first; the later one's goes beside it.
    EXPECT_EQ (root.getChildFile ("Presets/shared.txt").loadFileAsString(), "from a");
    // On a name clash the later file gets a number in its name, so neither pack's content is lost.
    EXPECT_EQ (root.getChildFile ("Presets/shared (2).txt").loadFileAsString(), "from b");
    EXPECT_TRUE (root.getChildFile ("Presets/a.txt").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("Presets/b.txt").existsAsFile());
    EXPECT_FALSE (root.getChildFile ("Presets/loud.txt").exists());
    EXPECT_FALSE (root.getChildFile ("Presets/nested.txt").exists());
    // Archives that are passed over stay where they are; only those taken up are removed.
    EXPECT_TRUE (root.getChildFile ("LOUD.ZIP").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("Presets/nested.zip").existsAsFile());
}

TEST (PackArchives, AnUnreadableArchiveIsSetAsideAndALinkCannotLeadOut)
{
    const auto root = appDir();
    root.createDirectory();
    root.getChildFile ("broken.zip").replaceWithText ("not a zip archive");

    // A link inside a pack folder that points elsewhere must not carry a write out of the folders.
    const auto outside = cantrel::test::testHome().getChildFile ("outside");
    outside.createDirectory();
    root.getChildFile ("Presets").createDirectory();
    // The link sits at Presets/link and points to the outside folder. This has to be an ASSERT:
    // without the link, planted.txt would land in an ordinary folder and the check on outside
    // would pass without proving anything.
    ASSERT_TRUE (outside.createSymbolicLink (root.getChildFile ("Presets/link"), true));
    writeArchive (root.getChildFile ("linked.zip"),
                  {{"Presets/link/planted.txt", "planted"}, {"Presets/ok.txt", "ok"}});

    juce::SharedResourcePointer<MySharedData> shared;

    EXPECT_FALSE (root.getChildFile ("broken.zip").exists());
    // The added suffix keeps the file for inspection while its name no longer ends in .zip, so a
    // later start does not pick it up again.
    EXPECT_TRUE (root.getChildFile ("broken.zip.failed").existsAsFile());
    EXPECT_FALSE (outside.getChildFile ("planted.txt").exists());
    // The refused entry was added to the archive first, so finding this one shows that a refusal
    // skips a single entry and not the rest of the pack.
    EXPECT_EQ (root.getChildFile ("Presets/ok.txt").loadFileAsString(), "ok");
}

TEST (UpdatesFolder, LosesItsFilesButKeepsItsFolders)
{
    updateDir().createDirectory();
    updateDir().getChildFile ("installer-1.run").replaceWithText ("x");
    // Names starting with a dot are hidden on Linux and are easily missed by a directory scan, so
    // one is included on purpose.
    updateDir().getChildFile (".hidden").replaceWithText ("x");
    updateDir().getChildFile ("keep").createDirectory();
    updateDir().getChildFile ("keep/inside.txt").replaceWithText ("x");

    juce::SharedResourcePointer<MySharedData> shared;

    EXPECT_FALSE (updateDir().getChildFile ("installer-1.run").exists());
    EXPECT_FALSE (updateDir().getChildFile (".hidden").exists());
    EXPECT_TRUE (updateDir().getChildFile ("keep").isDirectory());
    // Clearing does not descend: a file inside a subfolder survives along with the folder.
    EXPECT_TRUE (updateDir().getChildFile ("keep/inside.txt").existsAsFile());
}

TEST (AudioDevice, InitialisingMarksTheSettingsLoaded)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // Creating the shared object does not set the flag; it turns true only through initAudioDevice
    // below.
    EXPECT_FALSE (shared->settingsLoaded.load());

    auto& manager = shared->getDeviceManager();
    EXPECT_EQ (&manager, &shared->getDeviceManager());

    shared->initAudioDevice (-1, -1);
    EXPECT_TRUE (shared->settingsLoaded.load());

    // Without a focused processor (inside a host) no settings tree learns the device.
    for (auto product : shared->allSettings)
        EXPECT_FALSE (product.hasProperty ("audioDevice"));
}
