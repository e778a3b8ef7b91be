/*
 * Exercises presets as files on disk: where a save puts them, which of several copies is found,
 * what becomes of the copies a save replaces, and which files the loader refuses. A typical test
 * puts files in place or sets the effect's metadata, calls the effect, then looks at the disk, the
 * metadata and the messages. TrashFolder and MessageLog change process-wide settings while they
 * live, so a test creates them before the save they are to observe. The folders come from the
 * fixture, and PresetTestEffect opens up the state that the checks read.
 */
#include "PresetTestEffect.h"

#include "presets/PresetFiles.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace presets_test;

namespace
{
// Reads with JUCE's parser directly, not through the effect's loader, so a saved file is judged
// apart from the code that loads it. Null when the text does not parse.
std::unique_ptr<juce::XmlElement> readXml (const juce::File& file) { return juce::parseXML (file); }

/** The user's trash in a data folder of the test's own (named by XDG_DATA_HOME, as desktops name it), gone
    before and after; `block` puts a file where the trash would be, as on a system where none can be made. */
struct TrashFolder
{
    // Deletes first, because a run that was cut short may have left a trash behind, and tests
    // count what they find in it.
    TrashFolder()
    {
        dataHome().deleteRecursively();
        ::setenv ("XDG_DATA_HOME", dataHome().getFullPathName().toRawUTF8(), 1);
    }
    ~TrashFolder()
    {
        ::unsetenv ("XDG_DATA_HOME");
        dataHome().deleteRecursively();
    }

    static juce::File dataHome() { return cantrel::test::testHome().getChildFile ("data-home"); }
    static juce::File root() { return dataHome().getChildFile ("Trash"); }
    juce::File files() const { return root().getChildFile ("files"); }
    juce::File info() const { return root().getChildFile ("info"); }
    // A plain file named "Trash" makes it impossible to create "files" and "info" below it. The
    // data folder has to exist first, as the constructor has just removed it.
    void block() const { ASSERT_TRUE (dataHome().createDirectory() && root().replaceWithText ("no trash here")); }
};

/** "YYYY-MM-DDThh:mm:ss" read as local time; the epoch when the text has another form. */
juce::Time readLocalStamp (const juce::String& text)
{
    const auto digitsAt = [&] (int start, int count) { return text.substring (start, start + count); };
    // The length is checked before anything else, so the positions read below all lie inside the
    // text.
    if (text.length() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':')
        return {};
    // The 14 digit positions are what remains of 19 characters after the five separators. Without
    // this check getIntValue would turn stray letters into zeros and a malformed stamp into a
    // plausible time.
    for (const int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!juce::CharacterFunctions::isDigit (text[i]))
            return {};
    // JUCE counts months from 0, hence the subtraction: "03" becomes 2. The last two arguments are
    // zero milliseconds and local time.
    return juce::Time (digitsAt (0, 4).getIntValue(), digitsAt (5, 2).getIntValue() - 1, digitsAt (8, 2).getIntValue(),
                       digitsAt (11, 2).getIntValue(), digitsAt (14, 2).getIntValue(), digitsAt (17, 2).getIntValue(),
                       0, true);
}

/** Records the messages shown to the user while it lives. */
struct MessageLog
{
    // The recorder keeps a pointer to this object, so the destructor has to take it away before
    // the list and the lock are gone.
    MessageLog()
    {
        API_Adaptor::setMessageRecorder (
            [this] (const juce::String& text)
            {
                // Locked here and in the readers, so a message may arrive from another thread
                // while a test reads the list.
                const juce::ScopedLock sl (lock);
                texts.add (text);
            });
    }
    ~MessageLog() { API_Adaptor::setMessageRecorder (nullptr); }

    juce::StringArray get()
    {
        const juce::ScopedLock sl (lock);
        return texts;
    }
    void clear()
    {
        const juce::ScopedLock sl (lock);
        texts.clear();
    }

    juce::CriticalSection lock;
    juce::StringArray texts;
};

// Tag names in document order with repeats kept, so a comparison checks the number and order of
// the children too.
juce::StringArray childTypes (const juce::XmlElement& xml)
{
    juce::StringArray types;
    for (auto* child : xml.getChildIterator())
        types.add (child->getTagName());
    return types;
}

juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }

/** Presets whose real elements nest n levels deep, each behind n + 10 closing marks that are no elements: in
    text, in attribute values, in a comment, a CDATA section, a processing instruction and an entity reference. */
std::vector<std::pair<const char*, juce::String>> presetsHidingTheirNesting (int n)
{
    // Closes the Preset that each entry below opens. With n = 2 it reads
    // "<a><a></a></a></Preset>".
    const auto nest = repeated ("<a>", n) + repeated ("</a>", n) + "</Preset>";
    // Ten more than the real levels, so a count that took these marks for closing elements would
    // stay low throughout. For n = 30000 it would go from 1 to -30009, climb back to -9 at the
    // deepest point, and see no deep nesting.
    const auto closers = repeated ("/>", n + 10), closingTags = repeated ("</a>", n + 10);
    return {{"closers in text", "<Preset name=\"D\">" + closers + nest},
            {"closers in an attribute value", "<Preset name=\"D\" note=\"" + closers + "\">" + nest},
            {"closing tags in an attribute value", "<Preset name=\"D\" note='" + closingTags + "'>" + nest},
            {"closers in a comment", "<Preset name=\"D\"><!--" + closers + "-->" + nest},
            {"closing tags in a CDATA section", "<Preset name=\"D\"><![CDATA[" + closingTags + "]]>" + nest},
            {"closers in a processing instruction", "<Preset name=\"D\"><?note " + closers + "?>" + nest},
            {"closing tags in an entity reference", "<Preset name=\"D\">&x" + closingTags + ";" + nest}};
}
} // namespace

using PresetFiles = PresetFolders;

TEST_F (PresetFiles, SaveFindAndLoadRoundTripMetadataTwoAssetsAndTheStateNode)
{
    PresetTestEffect effect;
    // A ValueTree is a handle to shared data: what is set through this variable is set in the
    // effect's metadata and goes into the save.
    auto meta = effect.getCurrentMetadata();
    meta.setProperty ("name", "Round Trip", nullptr);
    meta.setProperty ("tags", "dark wide", nullptr);
    meta.setProperty ("comments", "made for the test", nullptr);
    // Set on the preset and on its asset to show that the mark stays in memory: the file must hold
    // it in neither place.
    meta.setProperty ("owned", true, nullptr);
    auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 7, nullptr);
    asset.setProperty ("owned", true, nullptr);
    effect.depth().setParamValue (0.8f);

    effect.saveCurrentPreset();

    const auto file = productFolder().getChildFile ("User/Round Trip.fx");
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = readXml (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    EXPECT_EQ (xml->getStringAttribute ("product_name"), "Cantrel");
    EXPECT_EQ (xml->getStringAttribute ("product_version"), juce::String (effect.getPlugVersion(), 2));
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Round Trip");
    EXPECT_EQ (xml->getStringAttribute ("tags"), "dark wide");
    EXPECT_FALSE (xml->hasAttribute ("owned"));
    // One asset was set above, yet the file holds two, both with id 7, followed by the state node.
    // The order is part of the check.
    EXPECT_EQ (childTypes (*xml), juce::StringArray ({"asset", "asset", "Cantrel"}));
    for (auto* child : xml->getChildWithTagNameIterator ("asset"))
    {
        EXPECT_EQ (child->getIntAttribute ("id"), 7);
        EXPECT_FALSE (child->hasAttribute ("owned"));
    }

    // Found by any spelling that normalises to its name, and loaded back.
    EXPECT_EQ (effect.getPresetFile ("round_trip"), file);
    // Moves the parameter and clears the metadata, so that the values checked after loading can
    // only have come from the file.
    effect.depth().setParamValue (0.1f);
    effect.clearMetaAndState();
    effect.loadPreset ("round_trip", false);

    EXPECT_NEAR (effect.depthValue(), 0.8f, 1.0e-6f);
    EXPECT_EQ (effect.getCurrentPresetName(), "Round Trip");
    EXPECT_EQ (effect.getCurrentMetadata().getProperty ("tags").toString(), "dark wide");
    EXPECT_EQ ((int) effect.getCurrentMetadata().getChildWithName ("asset").getProperty ("id"), 7);
    EXPECT_FALSE (effect.getCurrentMetadata().getChildWithName ("asset").hasProperty ("owned"));
}

// Two rules at once: a user file is preferred whatever the dates say, and among user files the
// modification time decides, not the folder.
TEST_F (PresetFiles, AUserFileBeatsAFactoryFileAndTheNewerOfTwoUserFilesWins)
{
    // The factory folder is shared by the machine: the test works in a product folder of its own there.
    const auto product = "PresetFactoryTest" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    const auto factoryProduct = factoryPresetDir().getChildFile (product);
    // Creating "Core" makes the product folder above it as well. A machine that does not allow
    // this skips the test, as nothing can be said there about factory files.
    if (!factoryProduct.getChildFile ("Core").createDirectory())
        GTEST_SKIP() << "the factory presets folder is not writable here";
    // Taken away however the test ends: the folder outlives the test process.
    struct RemovedAtEnd
    {
        // Bound to the scope, so the folder also goes when an assertion leaves the test early.
        ~RemovedAtEnd() { folder.deleteRecursively(); }
        juce::File folder;
    } removedAtEnd{factoryProduct};

    PresetTestEffect effect (product);
    const auto factoryFile = factoryProduct.getChildFile ("Core/Warm.fx");
    factoryFile.replaceWithText ("<Preset name=\"Warm\"/>");
    // With no user file yet, the factory copy is found; this shows that it was a real candidate in
    // the comparison below.
    EXPECT_EQ (effect.getPresetFile ("Warm"), factoryFile);

    const auto older = productFolder (product).getChildFile ("User/Warm.fx");
    const auto newer = productFolder (product).getChildFile ("Bass/Warm.fx");
    for (const auto& f : {older, newer})
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("<Preset name=\"Warm\"/>");
    }
    const auto now = juce::Time::getCurrentTime();
    // The factory file gets the latest time of the three, an hour ahead, and the user files lie
    // one and two hours back. A search by time alone would pick the factory file, and one that
    // preferred "User" would pick the older copy.
    factoryFile.setLastModificationTime (now + juce::RelativeTime::hours (1));
    older.setLastModificationTime (now - juce::RelativeTime::hours (2));
    newer.setLastModificationTime (now - juce::RelativeTime::hours (1));

    EXPECT_EQ (effect.getPresetFile ("warm"), newer);
}

TEST_F (PresetFiles, AUserSavingPackCoreWritesToUserKeepingCoreAndAnAdministratorWritesToThePack)
{
    const TrashFolder noTrash;
    noTrash.block();
    MessageLog messages;
    PresetTestEffect effect;
    // Copies in the pack the preset names, loose in the product folder, and in an unrelated pack:
    // a save has to clear the name from each of these places.
    const auto strays = {productFolder().getChildFile ("Core/Lead.fx"), productFolder().getChildFile ("Lead.fx"),
                         productFolder().getChildFile ("Bass/Lead.fx")};
    for (const auto& stray : strays)
    {
        stray.getParentDirectory().createDirectory();
        stray.replaceWithText ("<Preset name=\"Lead\"/>");
    }

    effect.getCurrentMetadata().setProperty ("name", "Lead", nullptr);
    effect.getCurrentMetadata().setProperty ("pack", "Core", nullptr);
    effect.saveCurrentPreset();

    // An ordinary user's save goes to "User" although the metadata says "Core"; the pack name is
    // still written into the file.
    const auto saved = productFolder().getChildFile ("User/Lead.fx");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (readXml (saved)->getStringAttribute ("pack"), "Core");

    // With no trash on this system, the older copies stay beside themselves, out of every preset listing.
    for (const auto& stray : strays)
    {
        EXPECT_FALSE (stray.exists()) << stray.getFullPathName();
        EXPECT_EQ (stray.getSiblingFile ("Lead.fx.bak").loadFileAsString(), "<Preset name=\"Lead\"/>")
            << stray.getFullPathName();
    }
    // The .bak files sit beside the old places, and the search must not take one of them for the
    // preset.
    EXPECT_EQ (effect.getPresetFile ("Lead"), saved);
    // One message covers the whole save. The copy that lay loose is named by the product folder
    // itself, since that is the folder it was in.
    EXPECT_EQ (messages.get(),
               juce::StringArray ("Saved; older copies in \"Bass\", \"Core\", \"Cantrel\" are kept as .bak"));

    // From here on the same effect saves as a maintainer, whose preset without a pack goes to
    // "Core".
    signInAsMaintainer (true);
    effect.getCurrentMetadata().setProperty ("name", "Keys", nullptr);
    effect.getCurrentMetadata().removeProperty ("pack", nullptr);
    effect.saveCurrentPreset();
    EXPECT_TRUE (productFolder().getChildFile ("Core/Keys.fx").existsAsFile());

    effect.getCurrentMetadata().setProperty ("name", "Pad", nullptr);
    // A pack name that climbs out of the product folder falls back to "User", for a maintainer
    // too. Taken literally, two steps up from the product folder would create "outside" next to
    // the presets folder, which the last check rules out.
    effect.getCurrentMetadata().setProperty ("pack", "../../outside", nullptr);
    effect.saveCurrentPreset();
    EXPECT_TRUE (productFolder().getChildFile ("User/Pad.fx").existsAsFile());
    EXPECT_FALSE (presetDir().getParentDirectory().getChildFile ("outside").exists());
}

TEST_F (PresetFiles, ASaveMovesTheFilesItReplacesToTheTrashAndNamesTheirFolders)
{
    TrashFolder trash;
    MessageLog messages;

    PresetTestEffect effect;
    effect.getCurrentMetadata().setProperty ("name", "Warm Lead", nullptr);
    effect.saveCurrentPreset();
    const auto saved = productFolder().getChildFile ("User/Warm Lead.fx");
    const auto earlier = saved.loadFileAsString();
    ASSERT_TRUE (earlier.isNotEmpty());
    // A first save replaces nothing, so it must neither report older copies nor create a trash
    // folder.
    EXPECT_TRUE (messages.get().isEmpty()) << "nothing was replaced";
    EXPECT_FALSE (trash.root().exists()) << "nothing was put in the trash";

    // What a save with other settings writes, found by making one (whose replaced file is then dropped), for a
    // copy elsewhere that says exactly that.
    effect.depth().setParamValue (0.9f);
    effect.saveCurrentPreset();
    const auto later = saved.loadFileAsString();
    // The two saves must differ, or the check for a dropped identical copy below could not tell
    // the old text from the new.
    ASSERT_NE (later, earlier);
    // The trial save has put the earlier file into the trash. Emptying it and writing the earlier
    // text back returns the disk to the state before that save, while the effect keeps the new
    // setting.
    ASSERT_TRUE (trash.root().deleteRecursively());
    saved.replaceWithText (earlier);

    const auto mine = productFolder().getChildFile ("My Folder/Warm Lead.fx");
    const auto factory = productFolder().getChildFile ("Factory Pack/Warm Lead.fx");
    // Holds byte for byte what the next save will write, so it has nothing worth keeping.
    const auto identical = productFolder().getChildFile ("Copies/Warm Lead.fx");
    const juce::String mineText ("<Preset name=\"Warm Lead\" mine=\"1\"/>"),
        factoryText ("<Preset name=\"Warm Lead\" pack=\"F\"/>");
    for (const auto& [file, text] :
         {std::pair (mine, mineText), std::pair (factory, factoryText), std::pair (identical, later)})
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
    // Drops the message of the trial save, so the list below holds that of the real one.
    messages.clear();

    effect.saveCurrentPreset();

    EXPECT_EQ (saved.loadFileAsString(), later);
    for (const auto& file : {mine, factory, identical})
        EXPECT_FALSE (file.exists()) << file.getFullPathName();

    juce::StringArray inTrash;
    for (const auto& file : trash.files().findChildFiles (juce::File::findFiles, false))
    {
        inTrash.add (file.loadFileAsString());
        // Every trashed file needs its partner in "info" under the same name plus ".trashinfo".
        // The equal counts further down show that no information file is left without a file.
        EXPECT_TRUE (trash.info().getChildFile (file.getFileName() + ".trashinfo").existsAsFile())
            << file.getFileName();
    }
    EXPECT_EQ (trash.info().getNumberOfChildFiles (juce::File::findFiles), inTrash.size());
    // All the trashed files had the same name, so they lie under different names now. Sorting the
    // contents compares them without relying on which copy got which name.
    inTrash.sort (false);
    juce::StringArray expected{earlier, mineText, factoryText};
    expected.sort (false);
    EXPECT_EQ (inTrash, expected) << "a copy that held exactly the new file needs no keeping";
    // "User" comes first, then the others by name. "Copies" is missing, since its identical file
    // was removed and not put in the trash.
    EXPECT_EQ (messages.get(), juce::StringArray ("Saved; older copies in \"User\", \"Factory Pack\", \"My "
                                                  "Folder\" are in the trash"));
}

TEST_F (PresetFiles, ATrashedCopyCarriesWhereItLayAndWhenSoAFileManagerCanPutItBack)
{
    // A user saves a preset of a downloaded pack under its own name: the save goes into "User", and the pack's
    // copy of that name goes to the trash with the information a file manager reads to list it and to put it
    // back where it lay.
    struct Case
    {
        const char* pack;
        const char* name;
        const char* escapedTail;
    };
    // The second case holds characters that a path in the information file has to escape: "&"
    // becomes %26, "#" %23, "%" %25, and the two UTF-8 bytes C3 BC become %C3%BC. Slashes stay as
    // they are.
    const Case cases[] = {{"Starter", "Bright Ring", "/Starter/Bright%20Ring.fx"},
                          {"Pack & Co", "Ring #2 \xc3\xbc%", "/Pack%20%26%20Co/Ring%20%232%20%C3%BC%25.fx"}};

    // The expected paths are built from the folder's own text, whose only character to escape is the blank
    // (in "Haldenmoor Software").
    const auto folderPath = productFolder().getFullPathName();
    // The shortcut of replacing blanks alone holds only if the folder has no other character to
    // escape, so a test folder with an unusual path stops here with a clear reason.
    ASSERT_TRUE (folderPath.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()/ "))
        << folderPath;
    const auto escapedFolder = folderPath.replace (" ", "%20");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pack);
        // A new trash for each case, so names taken in one do not lead to numbered names in the
        // next.
        TrashFolder trash;
        MessageLog messages;
        const auto name = juce::String::fromUTF8 (c.name);
        const auto packCopy = productFolder().getChildFile (juce::String (c.pack) + "/" + name + ".fx");
        const auto packText = "<Preset name=\"" + name + "\" pack=\"" + c.pack + "\"/>";
        ASSERT_TRUE (packCopy.getParentDirectory().createDirectory() && packCopy.replaceWithText (packText));

        PresetTestEffect effect;
        effect.getCurrentMetadata().setProperty ("name", name, nullptr);
        effect.getCurrentMetadata().setProperty ("pack", c.pack, nullptr);
        // The stamp in the file has whole seconds, so the lower bound is cut to the second as
        // well: at 5700 ms it becomes 5000. Otherwise a stamp of 5 seconds would seem older than
        // the save that wrote it.
        const auto before = juce::Time (juce::Time::currentTimeMillis() / 1000 * 1000);
        effect.saveCurrentPreset();
        const auto after = juce::Time::getCurrentTime();

        EXPECT_TRUE (productFolder().getChildFile ("User/" + name + ".fx").existsAsFile());
        EXPECT_FALSE (packCopy.exists());
        EXPECT_EQ (messages.get(),
                   juce::StringArray ("Saved; the older copy in \"" + juce::String (c.pack) + "\" is in the trash"));

        // Made by the save, readable by the user alone.
        const auto permissions = std::filesystem::status (trash.root().getFullPathName().toStdString()).permissions();
        // The mask leaves out the sticky and set-id bits. What remains must be the owner's read,
        // write and search rights, with nothing for group or others.
        EXPECT_EQ (permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);

        const auto inTrash = trash.files().getChildFile (name + ".fx");
        ASSERT_EQ (inTrash.loadFileAsString(), packText);
        const auto info = trash.info().getChildFile (name + ".fx.trashinfo");
        juce::StringArray lines;
        lines.addLines (info.loadFileAsString());
        ASSERT_EQ (lines.size(), 4) << info.loadFileAsString(); // the last line ends with a line break
        EXPECT_EQ (lines[0], "[Trash Info]");
        EXPECT_EQ (lines[1], "Path=" + escapedFolder + c.escapedTail);
        ASSERT_TRUE (lines[2].startsWith ("DeletionDate="));
        // A stamp in another form comes back as the epoch and fails the lower bound, so the form
        // needs no check of its own.
        const auto stamp = readLocalStamp (lines[2].fromFirstOccurrenceOf ("=", false, false));
        EXPECT_GE (stamp, before) << lines[2];
        EXPECT_LE (stamp, after) << lines[2];
        EXPECT_EQ (lines[3], "");

        // The user's own older copy goes under a name of its own beside the pack's.
        effect.depth().setParamValue (0.7f);
        messages.clear();
        // The effect's own file in "User" is replaced now. The trash already holds that file name,
        // so this copy gets " (2)" before the extension, and its information file follows the new
        // name.
        effect.saveCurrentPreset();
        EXPECT_EQ (messages.get(), juce::StringArray ("Saved; the older copy in \"User\" is in the trash"));
        const auto second = trash.files().getChildFile (name + " (2).fx");
        EXPECT_TRUE (second.existsAsFile());
        EXPECT_TRUE (trash.info()
                         .getChildFile (name + " (2).fx.trashinfo")
                         .loadFileAsString()
                         .contains ("Path=" + escapedFolder + "/User/"));
        // The second copy must not have overwritten the first.
        EXPECT_EQ (inTrash.loadFileAsString(), packText);

        // Put back as a file manager does it: to the decoded path, the information file removed.
        const juce::File original (juce::URL::removeEscapeChars (lines[1].fromFirstOccurrenceOf ("=", false, false)));
        // Decoding the written path has to give exactly the place the file came from, for the case
        // with escaped characters as well.
        EXPECT_EQ (original, packCopy);
        ASSERT_TRUE (inTrash.moveFileTo (original) && info.deleteFile());
        EXPECT_EQ (packCopy.loadFileAsString(), packText);
    }
}

TEST_F (PresetFiles, WhereNoTrashCanBeMadeEachFolderKeepsOneBakPerName)
{
    const TrashFolder noTrash;
    noTrash.block();
    MessageLog messages;
    PresetTestEffect effect;
    effect.getCurrentMetadata().setProperty ("name", "Glass", nullptr);
    const auto saved = productFolder().getChildFile ("User/Glass.fx");

    // The text of the save before, empty in the first round, when there is nothing to replace and
    // no backup to expect.
    juce::String previous;
    // A new depth each round makes each file different, so the backup's text tells which save it
    // came from: after the round at 0.5 it must be the file of 0.3, not that of 0.1.
    for (const float depth : {0.1f, 0.3f, 0.5f, 0.7f})
    {
        messages.clear();
        effect.depth().setParamValue (depth);
        effect.saveCurrentPreset();
        ASSERT_TRUE (saved.existsAsFile()) << depth;
        if (previous.isNotEmpty())
        {
            EXPECT_EQ (saved.getSiblingFile ("Glass.fx.bak").loadFileAsString(), previous) << depth;
            EXPECT_EQ (messages.get(), juce::StringArray ("Saved; the older copy in \"User\" is kept as .bak"));
        }
        previous = saved.loadFileAsString();
    }

    // Exactly two names after four saves: the backup is overwritten and not numbered, and no
    // temporary file stays behind. Folders are listed too, so a leftover folder would show.
    juce::StringArray names;
    for (const auto& file : saved.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({"Glass.fx", "Glass.fx.bak"}));
}

// The new file has to be written before older copies are moved away. In the other order a failed
// write would leave the user without the preset under its name.
TEST_F (PresetFiles, AFailedWriteLeavesEveryOlderCopyOnDisk)
{
    PresetTestEffect effect;
    const auto older = productFolder().getChildFile ("Bass/Lead.fx");
    older.getParentDirectory().createDirectory();
    older.replaceWithText ("<Preset name=\"Lead\" pack=\"Bass\"/>");

    // "User" is a file: the new copy cannot be written there.
    productFolder().getChildFile ("User").replaceWithText ("in the way");

    effect.getCurrentMetadata().setProperty ("name", "Lead", nullptr);
    effect.saveCurrentPreset();

    EXPECT_TRUE (older.existsAsFile());
    EXPECT_EQ (older.loadFileAsString(), "<Preset name=\"Lead\" pack=\"Bass\"/>");
}

TEST_F (PresetFiles, UnreadableAndEmptyFilesAreSkippedAndStayOnDisk)
{
    PresetTestEffect effect;
    // Three kinds of unusable content: text that is no XML, well-formed XML that says nothing, and
    // no bytes at all.
    const std::pair<const char*, const char*> cases[] = {
        {"Garbage", "this is not XML"},
        {"Empty Root", "<Preset/>"},
        {"Empty File", ""},
    };

    for (const auto& [name, text] : cases)
    {
        const auto file = productFolder().getChildFile ("User").getChildFile (juce::String (name) + ".fx");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);

        // The same file goes through reading, loading and filing in turn. None of them may remove
        // it, since a file the loader cannot read may still matter to its owner.
        EXPECT_FALSE (effect.loadPresetXml (file).isValid()) << name;
        effect.loadPreset (name, true);
        effect.addPreset (file);
        EXPECT_TRUE (file.existsAsFile()) << name;
        EXPECT_NE (effect.getCurrentPresetName(), juce::String (name));
    }
}

TEST_F (PresetFiles, AddPresetFilesALooseFileInItsPackOrInUser)
{
    // One effect writes the files and another files them, so the second knows of each preset only
    // through addPreset.
    PresetTestEffect writer;
    PresetTestEffect effect;
    struct Case
    {
        const char* name;
        const char* pack;
        const char* folder;
    };
    // Name, pack written in the file, and the folder expected: a plain pack name becomes the
    // folder, while an empty one or one that climbs upwards leads to "User".
    const Case cases[] = {{"Bass One", "Bass", "Bass"}, {"No Pack", "", "User"}, {"Escape", "../../x", "User"}};

    for (const auto& c : cases)
    {
        const auto loose = productFolder().getChildFile (juce::String (c.name) + ".fx");
        writePresetFile (writer, loose, presetAttributes (c.name, c.pack));
        effect.addPreset (loose);

        const auto filed = productFolder().getChildFile (c.folder).getChildFile (juce::String (c.name) + ".fx");
        EXPECT_TRUE (filed.existsAsFile()) << c.name;
        EXPECT_FALSE (loose.exists()) << c.name;
        EXPECT_TRUE (effect.getPresetsList().contains (c.name)) << c.name;
        // The recorded path must be the new place, since the loose file is gone after the move.
        EXPECT_EQ (effect.getMetaForPreset (c.name).getProperty ("path").toString(), filed.getFullPathName());
    }
    EXPECT_FALSE (presetDir().getChildFile ("x").exists());
}

TEST_F (PresetFiles, SteppingSkipsEntriesWithoutFilesAndStartsFromAnUnknownPosition)
{
    PresetTestEffect writer;
    PresetTestEffect effect;
    const juce::StringArray names{"A", "B", "C", "D", "E"};
    for (const auto& name : names)
        if (name != "C")
            writePresetFile (writer, productFolder().getChildFile ("User/" + name + ".fx"), presetAttributes (name));
    // The list is set by hand and keeps "C", which has no file, as a list does when a file
    // disappears after it was read.
    effect.presetList = names;

    // No position known: previous acts from after the last entry, so it lands on the fourth.
    effect.prevPreset();
    EXPECT_EQ (effect.getCurrentPresetName(), "D");
    EXPECT_EQ (effect.currentPresetIndex, 3);

    // From "B" at index 1 the next entry is index 2, "C"; it cannot be loaded, so the step goes on
    // to index 3.
    effect.currentPresetIndex = 1;
    effect.nextPreset();
    EXPECT_EQ (effect.getCurrentPresetName(), "D") << "C has no file and is skipped";

    // Removing the preset leaves its name in the list. The next step from "D" therefore meets
    // index 4 without a file, passes over it and wraps round to "A".
    effect.removePreset ("E");
    EXPECT_TRUE (effect.getPresetsList().contains ("E"));
    effect.nextPreset();
    EXPECT_EQ (effect.getCurrentPresetName(), "A");

    // In a list of one the next preset is the same one. The count of loaded scenes shows that it
    // is loaded again and that the step does not go round without end.
    PresetTestEffect single;
    single.presetList = {"A"};
    single.nextPreset();
    const int scenes = single.scenesLoaded.load();
    single.nextPreset();
    EXPECT_EQ (single.getCurrentPresetName(), "A");
    EXPECT_EQ (single.scenesLoaded.load(), scenes + 1);
}

TEST_F (PresetFiles, HostileFilesLoadPartlyOrNotAtAllAndTouchNothingOutside)
{
    PresetTestEffect effect;
    const auto folder = productFolder().getChildFile ("User");
    folder.createDirectory();

    // A hundred thousand elements opened and not closed: neither the depth nor the missing ends
    // may bring the loader down.
    folder.getChildFile ("Deep.fx").replaceWithText ("<Preset name=\"Deep\">"
                                                     + juce::String::repeatedString ("<a>", 100000));
    EXPECT_FALSE (effect.loadPresetXml (folder.getChildFile ("Deep.fx")).isValid());

    // Well formed and only two levels deep, so neither syntax nor nesting explains the refusal;
    // the elements alone come to 2,200,000 * 4 = 8.8 million bytes.
    folder.getChildFile ("Huge.fx").replaceWithText ("<Preset name=\"Huge\" pack=\"Bass\">"
                                                     + juce::String::repeatedString ("<x/>", 2200000) + "</Preset>");
    EXPECT_FALSE (effect.loadPresetXml (folder.getChildFile ("Huge.fx")).isValid());

    // Counts beyond what the processor supports are clamped when the state loads.
    folder.getChildFile ("Many.fx").replaceWithText (
        "<Preset name=\"Many\" pack=\"../../../escaped\" owned=\"1\">"
        "<asset owned=\"1\" id=\"3\"/><Cantrel numOfMods=\"100000000\"/></Preset>");
    effect.loadPreset ("Many", true);
    EXPECT_EQ (effect.getCurrentPresetName(), "Many");
    EXPECT_LE (effect.mods.size(), InternalPlugin::maxStoredMods);
    // An "owned" mark that comes with a file is dropped on loading, for the preset and for its
    // asset, so a file cannot declare itself owned.
    EXPECT_FALSE (effect.getCurrentMetadata().hasProperty ("owned"));
    EXPECT_FALSE (effect.getCurrentMetadata().getChildWithName ("asset").hasProperty ("owned"));

    // Filing reads the pack name, which points three folders up. The file has to stay in "User",
    // and no folder may appear at either place checked below.
    effect.addPreset (folder.getChildFile ("Many.fx"));
    EXPECT_FALSE (presetDir().getParentDirectory().getChildFile ("escaped").exists());
    EXPECT_FALSE (presetDir().getChildFile ("escaped").exists());
    EXPECT_TRUE (folder.getChildFile ("Many.fx").existsAsFile());
}

TEST_F (PresetFiles, APresetThatHidesItsNestingIsRefusedFromTheMenuWithoutRecursing)
{
    PresetTestEffect effect;
    // Gives index 0 a name, so that setPreset resolves it to the file written below.
    effect.presetList = {"D"};
    const auto file = productFolder().getChildFile ("User").getChildFile ("D.fx");
    file.getParentDirectory().createDirectory();

    // 30,000 levels (about 270 KB): enough to end the process if the reader ever recursed through them.
    for (const auto& [name, text] : presetsHidingTheirNesting (30000))
    {
        ASSERT_TRUE (file.replaceWithText (text)) << name;
        effect.setPreset (0); // as the preset menu does
        // The effect is shared by all rounds, so the count has to stay at zero from the first
        // variant to the last.
        EXPECT_EQ (effect.scenesLoaded.load(), 0) << name;
        EXPECT_NE (effect.getCurrentPresetName(), "D") << name;
        EXPECT_TRUE (file.existsAsFile()) << name;
    }

    // A document type (whose entities could expand into elements), an entity it would define, and text after a
    // processing instruction (which the reader would read again for ever) are refused as well.
    const char* refused[] = {"<!DOCTYPE Preset><Preset name=\"D\"/>", "<Preset name=\"D\">&custom;</Preset>",
                             "<Preset name=\"D\"><?note?>words</Preset>"};
    for (const auto* text : refused)
    {
        ASSERT_TRUE (file.replaceWithText (text)) << text;
        // These texts are small and shallow, so it is their constructs that are refused, not their
        // size or depth.
        EXPECT_FALSE (effect.loadPresetXml (file).isValid()) << text;
    }

    // The same marks, where they are no elements, count for nothing in a preset that loads.
    ASSERT_TRUE (file.replaceWithText ("<Preset name=\"D\" note=\"a/>b</c\" other='x&amp;&#60;&#x3E;'>words /> more"
                                       "<!-- /> </x> --><![CDATA[</y> />]]><?note /> ?><a/></Preset>"));
    // The counterpart to the refusals: closing marks inside attribute values, text, a comment, a
    // CDATA section and a processing instruction must not cost a legitimate preset its load.
    const auto loaded = effect.loadPresetXml (file);
    ASSERT_TRUE (loaded.isValid());
    EXPECT_EQ (loaded.getProperty ("note").toString(), "a/>b</c");
    // The named entity and both numeric forms are still decoded: &amp; gives "&", decimal 60 gives
    // "<" and hexadecimal 3E gives ">".
    EXPECT_EQ (loaded.getProperty ("other").toString(), "x&<>");
    EXPECT_TRUE (loaded.getChildWithName ("a").isValid());

    // The Preset element counts as a level itself, so one nested element fewer than the limit
    // reaches it exactly. The text after this one has as many nested elements as the limit and so
    // goes one level beyond.
    ASSERT_TRUE (file.replaceWithText ("<Preset name=\"D\">" + repeated ("<a>", cantrel::presets::maxPresetNesting - 1)
                                       + repeated ("</a>", cantrel::presets::maxPresetNesting - 1) + "</Preset>"));
    EXPECT_TRUE (effect.loadPresetXml (file).isValid()) << "nesting at the limit";
    ASSERT_TRUE (file.replaceWithText ("<Preset name=\"D\">" + repeated ("<a>", cantrel::presets::maxPresetNesting)
                                       + repeated ("</a>", cantrel::presets::maxPresetNesting) + "</Preset>"));
    EXPECT_FALSE (effect.loadPresetXml (file).isValid()) << "nesting beyond the limit";
}
