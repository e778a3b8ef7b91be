/*
 * Builds small zip archives in memory, writes them to disk and installs them into the per-user
 * folder, then checks three things together: the reason or flags in the result, the counts of
 * written and refused entries, and what really lies in the pack folders. Sizes too large to pack
 * for real are only declared, by rewriting the size field of a finished zip. A refused, damaged or
 * stopped archive has to leave the pack folders absent, not just empty, and several tests rely on
 * that because they install repeatedly into the same folder.
 */
#include "LibraryFixture.h"

#include "library/PackArchive.h"

#include <utility>
#include <vector>

using namespace library_test;

namespace
{
using Entry = std::pair<juce::String, juce::String>;

// The builder takes ownership of each stream, and each stream keeps its own copy of the text, so
// nothing points into the entries once they are added. Names go in as given, without merging,
// which is how two entries of one name end up in the same archive.
juce::MemoryBlock zipOf (const std::vector<Entry>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, text] : entries)
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name,
                          juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

/** The archive with the size its central directory declares for one entry changed, as a crafted archive
    states it: the central directory is all a reader goes by before it unpacks. */
juce::MemoryBlock declaring (juce::MemoryBlock zip, const juce::String& entryName, juce::uint32 size)
{
    auto* bytes = static_cast<juce::uint8*> (zip.getData());
    // Walks byte by byte looking for the signature of a central directory header. Stopping 46
    // bytes before the end keeps the fixed part of a header inside the block, so the name length
    // at offset 28 and the size at offset 24 can be reached.
    for (size_t pos = 0; pos + 46 <= zip.getSize(); ++pos)
    {
        if (juce::ByteOrder::littleEndianInt (bytes + pos) != 0x02014b50)
            continue;
        const auto nameLength = juce::ByteOrder::littleEndianShort (bytes + pos + 28);
        if (juce::String::fromUTF8 ((const char*) bytes + pos + 46, nameLength) != entryName)
            continue;
        // The size is stored low byte first: 70 MB is 0x04600000 and becomes 00 00 60 04. The
        // packed data stays as it was, so only the statement about it changes. The scan goes on
        // after a match, so further headers of the same name are changed too.
        for (int i = 0; i < 4; ++i)
            bytes[pos + 24 + (size_t) i] = (juce::uint8) (size >> (8 * i));
    }
    return zip;
}

// With the default name each call replaces the archive of the call before, so an archive has to be
// installed before the next one is written.
juce::File writeArchive (const juce::MemoryBlock& zip, const juce::String& name = "pack.zip")
{
    const auto file = cantrel::test::testHome().getChildFile ("archives").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (zip.getData(), zip.getSize());
    return file;
}

// Keeps failure messages short: 40 names print as the first eight followed by "and 32 more", and
// an empty list prints as nothing.
juce::String firstFew (const juce::StringArray& names)
{
    return juce::StringArray (names.strings.getRawDataPointer(), juce::jmin (8, names.size())).joinIntoString (", ")
           + (names.size() > 8 ? " and " + juce::String (names.size() - 8) + " more" : juce::String());
}

/** Every file and folder below the per-user folder's pack folders, hidden ones included. */
juce::StringArray packFolderContent()
{
    juce::StringArray found;
    for (const auto& folder : PackArchive::folderNames())
        for (const auto& f : appDir().getChildFile (folder).findChildFiles (juce::File::findFilesAndDirectories, true,
                                                                            "*", juce::File::FollowSymlinks::no))
            found.add (f.getRelativePathFrom (appDir()));
    // The pack folders themselves count as content. An empty result therefore means that they
    // don't exist at all, so a folder created and then left empty also fails the comparison.
    for (const auto& folder : PackArchive::folderNames())
        if (appDir().getChildFile (folder).exists())
            found.add (folder);
    found.sort (false);
    return found;
}

// The copies share a name but differ in text, from "copy 0" upwards, so they can't pass for one
// file stored twice.
std::vector<Entry> repeated (const juce::String& name, int copies)
{
    std::vector<Entry> entries;
    for (int i = 0; i < copies; ++i)
        entries.push_back ({name, "copy " + juce::String (i)});
    return entries;
}
} // namespace

class PackArchiveTest : public LibraryTest
{
};

// Each archive here holds valid entries besides what gets it refused, except the five samples and
// the one that is no zip. A refusal must cover the whole archive, the valid entries included.
TEST_F (PackArchiveTest, AnArchiveThatRepeatsANameOrExpandsPastWhatPacksHoldWritesNothing)
{
    using Refusal = PackArchive::Refusal;
    const std::vector<Entry> good{{"Presets/Cantrel/Bright/One.fx", "one"},
                                  {"Presets/Cantrel/Bright/Two.fx", "two"},
                                  {"Samples/Kit/kick.wav", "kick"},
                                  {"Samples/Kit/cover.png", "cover"},
                                  {"Samples/Kit/notes.txt", "notes"}};
    // Multiplies in 64 bits before narrowing to the 32-bit field of the zip header. Values below
    // 4096 fit; the largest used here is 512, or 536870912 bytes.
    const auto mb = [] (juce::int64 n) { return (juce::uint32) (n * 1024 * 1024); };

    auto dup = repeated ("Presets/Cantrel/Dup/a.fx", 2000);
    // The valid entries go in front of the copies, so an installer that wrote files as it met them
    // would have written five before the first repeat.
    dup.insert (dup.begin(), good.begin(), good.end());
    auto fileAndFolder = good;
    // Without its trailing slash the folder entry has the same name as the file entry after it,
    // and a path can't be both.
    fileAndFolder.push_back ({"Presets/Cantrel/Bright/", ""});
    fileAndFolder.push_back ({"Presets/Cantrel/Bright", "a file where the folder is"});
    auto backslashTwin = good;
    // The doubled backslashes are C++ escapes for single ones. With separators made alike, this is
    // the name of the first entry.
    backslashTwin.push_back ({"Presets\\Cantrel\\Bright\\One.fx", "the same name, written another way"});

    // 90 MB declared in a few hundred bytes, each file within its kind's bound; five 500 MB samples.
    auto bomb = declaring (zipOf (good), "Samples/Kit/kick.wav", mb (70));
    // 70, 10 and 10 MB stay under the bounds of 512, 64 and 16 MB for their kinds, so only the
    // total can get this archive refused.
    bomb = declaring (bomb, "Samples/Kit/cover.png", mb (10));
    bomb = declaring (bomb, "Samples/Kit/notes.txt", mb (10));
    // Five times 500 MB is 2621440000 bytes, more than a signed 32-bit sum can hold, while each
    // file stays below the 512 MB for samples.
    std::vector<Entry> five;
    for (int i = 0; i < 5; ++i)
        five.push_back ({"Samples/Long/take " + juce::String (i) + ".wav", "take"});
    auto huge = zipOf (five);
    for (int i = 0; i < 5; ++i)
        huge = declaring (huge, "Samples/Long/take " + juce::String (i) + ".wav", mb (500));

    // The cases for a single file lie one byte over the bound, such as 8388609 for a preset. The
    // sample over 512 MB also exceeds the 90 MB refused as a total, yet fileTooLarge is expected,
    // so the bound for a file has to be judged before the sum. The size 0xfffffff0 would be -16 as
    // a signed number and slip under a bound.
    const struct
    {
        const char* name;
        juce::MemoryBlock zip;
        Refusal refusal;
    } cases[] = {
        {"2000 copies of one entry", zipOf (dup), Refusal::repeatedName},
        {"one name twice", zipOf ({good[0], good[1], good[0]}), Refusal::repeatedName},
        {"a folder and a file of one name", zipOf (fileAndFolder), Refusal::repeatedName},
        {"one name with either separator", zipOf (backslashTwin), Refusal::repeatedName},
        {"a preset over 8 MB", declaring (zipOf (good), "Presets/Cantrel/Bright/One.fx", mb (8) + 1),
         Refusal::fileTooLarge},
        {"a sample over 512 MB", declaring (zipOf (good), "Samples/Kit/kick.wav", mb (512) + 1), Refusal::fileTooLarge},
        {"a picture over 64 MB", declaring (zipOf (good), "Samples/Kit/cover.png", mb (64) + 1), Refusal::fileTooLarge},
        {"another file over 16 MB", declaring (zipOf (good), "Samples/Kit/notes.txt", mb (16) + 1),
         Refusal::fileTooLarge},
        {"an entry of 4 GB or more", declaring (zipOf (good), "Samples/Kit/kick.wav", 0xfffffff0u),
         Refusal::fileTooLarge},
        {"90 MB from a few hundred bytes", bomb, Refusal::tooLarge},
        {"2.5 GB in all", huge, Refusal::tooLarge},
        {"no zip at all", juce::MemoryBlock ("not an archive", 14), Refusal::unreadable},
    };

    for (const auto& c : cases)
    {
        const auto archive = writeArchive (c.zip);
        const auto result = PackArchive::install (archive, appDir());
        EXPECT_EQ (result.refusal, c.refusal) << c.name;
        EXPECT_FALSE (result.succeeded()) << c.name;
        EXPECT_EQ (result.written, 0) << c.name;
        EXPECT_EQ (packFolderContent(), juce::StringArray()) << c.name << ": " << firstFew (packFolderContent());
    }

    // The same entries, each named once and as large as they are, install.
    const auto result = PackArchive::install (writeArchive (zipOf (good)), appDir());
    EXPECT_TRUE (result.succeeded());
    EXPECT_EQ (result.written, (int) good.size());
    for (const auto& [name, text] : good)
        EXPECT_EQ (appDir().getChildFile (name).loadFileAsString(), text) << name;
}

// The kind comes from the extension, whatever its case: "a.FX" and "a.MP3" get the bounds of their
// lower-case forms. A name with an unlisted extension, or with none, falls to 16 MB.
TEST_F (PackArchiveTest, EachKindOfFileHasItsOwnBound)
{
    const struct
    {
        const char* name;
        juce::int64 bound;
    } cases[] = {{"Presets/Cantrel/P/a.fx", 8 << 20},        {"Presets/Cantrel/P/a.FX", 8 << 20},
                 {"Samples/Kit/a.wav", 512 << 20},           {"Samples/Kit/a.aiff", 512 << 20},
                 {"Samples/Kit/a.flac", 512 << 20},          {"Samples/Kit/a.MP3", 512 << 20},
                 {"Presets/Cantrel/P/cover.jpeg", 64 << 20}, {"Presets/Cantrel/P/cover.png", 64 << 20},
                 {"Presets/Cantrel/P/readme.txt", 16 << 20}, {"Presets/Cantrel/P/no extension", 16 << 20}};
    for (const auto& c : cases)
        EXPECT_EQ (PackArchive::maxBytesFor (c.name), c.bound) << c.name;
}

TEST_F (PackArchiveTest, OnlyThePresetAndSampleFoldersAreWrittenUnderNamesAUserCouldType)
{
    // The literals are split after an escape because a hex escape runs on through following hex
    // digits: "\x9cbe" would be read as one number instead of a byte and the letters "be".
    const std::vector<Entry> allowed{{"Presets/Cantrel/Bright/Good One.fx", "good"},
                                     {juce::CharPointer_UTF8 ("Presets/Cantrel/\xc3\x9c"
                                                              "ber Pack/Gr\xc3\xb6\xc3\x9f"
                                                              "e.fx"),
                                      "unicode"},
                                     {"Samples/Kit/kick (old).wav", "kick"},
                                     {"Presets/loose.txt", "loose"}};
    // The second text does double duty: it is the reason shown when a check fails and the content
    // stored in the archive, so a file that got written can be recognised by it later.
    const std::vector<Entry> refused{{"Downloads/API/Users/2/profile_image", "someone else's picture"},
                                     {"Downloads/API/Media/clips/55/kick.wav", "a clip before it is bought"},
                                     {"Presets/Cantrel/Bright/ctl\x01.fx", "a control character"},
                                     {"Presets/Cantrel/Bright/tab\t.fx", "a tab"},
                                     {"Presets/Cantrel/Bright/line\nbreak.fx", "a line break"},
                                     {"Presets/Cantrel/Bright/del\x7f.fx", "delete"},
                                     {juce::CharPointer_UTF8 ("Presets/Cantrel/Bright/c1\xc2\x85.fx"), "a C1 control"},
                                     {"Presets/Cantrel/Bright/what?.fx", "a question mark"},
                                     {"Presets/Cantrel/Bright/a:b.fx", "a colon"},
                                     {"Presets/Cantrel/Bright/quote\".fx", "a quote"},
                                     {"Presets/Cantrel//empty part.fx", "an empty part"},
                                     {"Presets/./dot.fx", "a dot part"},
                                     {"Presets/../Settings/user", "up and out"},
                                     {"presets/lower.fx", "another folder's case"},
                                     {"Library/Samples", "the catalogue"},
                                     {"Settings/user", "the user data"},
                                     {"Updates/installer.run", "an installer"},
                                     {"crashLog", "the per-user folder itself"},
                                     {"/tmp/cantrel-absolute.fx", "absolute"}};

    for (const auto& [name, text] : allowed)
        EXPECT_TRUE (PackArchive::isEntryAllowed (name)) << name;
    for (const auto& [name, why] : refused)
        EXPECT_FALSE (PackArchive::isEntryAllowed (name)) << why;

    // Both lists go into one archive. Refused names are skipped and counted without failing the
    // install, so four files are written, nineteen are refused and the result still succeeds.
    auto entries = allowed;
    entries.insert (entries.end(), refused.begin(), refused.end());
    const auto result = PackArchive::install (writeArchive (zipOf (entries)), appDir());

    EXPECT_TRUE (result.succeeded());
    EXPECT_EQ (result.written, (int) allowed.size());
    EXPECT_EQ (result.refused, (int) refused.size());
    for (const auto& [name, text] : allowed)
        EXPECT_EQ (appDir().getChildFile (name).loadFileAsString(), text) << name;

    // The pack folders hold the allowed files and nothing else; nothing went anywhere else.
    juce::StringArray written;
    for (const auto& folder : PackArchive::folderNames())
        for (const auto& f : appDir().getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*",
                                                                            juce::File::FollowSymlinks::no))
            written.add (f.getRelativePathFrom (appDir()));
    juce::StringArray expected;
    for (const auto& [name, text] : allowed)
        expected.add (name);
    // A folder search promises no order, so both lists are sorted the same way before they are
    // compared.
    written.sort (false);
    expected.sort (false);
    EXPECT_EQ (written, expected) << written.joinIntoString (", ");

    for (const auto& [name, why] : refused)
    {
        // Names under the preset folder are covered by the listing above, and an absolute name
        // would lead out of the per-user folder, so it is checked on its own below. The rest are
        // compared by content: a file that is missing reads as empty text and passes.
        if (!name.startsWithIgnoreCase ("Presets") && !name.startsWithChar ('/'))
        {
            EXPECT_NE (appDir().getChildFile (name).loadFileAsString(), why) << name;
        }
    }
    EXPECT_FALSE (downloadDirectory().exists());
    EXPECT_FALSE (juce::File ("/tmp/cantrel-absolute.fx").exists());
}

TEST_F (PackArchiveTest, AnArchiveThatFailsOrIsStoppedHalfWayLeavesNothingBehind)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back ({"Presets/Cantrel/Half/Preset " + juce::String (i) + ".fx", "preset " + juce::String (i)});
    // Forty presets come before this sample, so the damage sits behind entries that unpack without
    // trouble.
    entries.push_back ({"Samples/Half/loop.wav", "loop"});

    // The last entry states more than its data holds: it can only be written cut short.
    const auto damaged = declaring (zipOf (entries), "Samples/Half/loop.wav", 4000);
    // 4000 bytes is far below the bounds, so the archive gets past the checks on declared sizes.
    // It opens and then fails while unpacking, hence opened and failed are both set and nothing
    // counts as written.
    const auto failed = PackArchive::install (writeArchive (damaged), appDir());
    EXPECT_TRUE (failed.opened);
    EXPECT_TRUE (failed.failed);
    EXPECT_EQ (failed.written, 0);
    EXPECT_EQ (packFolderContent(), juce::StringArray()) << firstFew (packFolderContent());

    // Asked to stop after some of the entries: none of them takes its place.
    for (const int stopAt : {1, 20, 45, 60})
    {
        // The callback says stop from its stopAt-th call onwards. The archive has 41 entries, so
        // 45 and 60 are reached only if the installer asks more often than once an entry, and a
        // stop that late must still undo everything.
        int asked = 0;
        const auto stopped =
            PackArchive::install (writeArchive (zipOf (entries)), appDir(), [&] { return ++asked >= stopAt; });
        EXPECT_TRUE (stopped.stopped) << stopAt;
        EXPECT_FALSE (stopped.succeeded()) << stopAt;
        EXPECT_EQ (stopped.written, 0) << stopAt;
        EXPECT_EQ (packFolderContent(), juce::StringArray()) << stopAt << ": " << firstFew (packFolderContent());
    }

    // Left alone, the same archive installs whole.
    const auto whole = PackArchive::install (writeArchive (zipOf (entries)), appDir(), [] { return false; });
    EXPECT_TRUE (whole.succeeded());
    EXPECT_EQ (whole.written, (int) entries.size());
}

TEST_F (PackArchiveTest, ACopyKeptBesideAFileOfTheUsersNeverTakesTheNameOfOneOfTheArchivesOwnFiles)
{
    const auto mine = presetDir().getChildFile ("Cantrel/Bright/a.fx");
    ASSERT_TRUE (mine.getParentDirectory().createDirectory());
    ASSERT_TRUE (mine.replaceWithText ("my own a"));

    // The pack's "a.fx" meets the user's file and needs another name. "a (2).fx" and "a (3).fx"
    // are free on disk at the start but belong to the archive, so the copy has to move on to "a
    // (4).fx", whichever order the entries are handled in.
    const auto result = PackArchive::install (writeArchive (zipOf ({{"Presets/Cantrel/Bright/a.fx", "the pack's a"},
                                                                    {"Presets/Cantrel/Bright/a (2).fx", "a two"},
                                                                    {"Presets/Cantrel/Bright/a (3).fx", "a three"}})),
                                              appDir());

    EXPECT_TRUE (result.succeeded());
    EXPECT_EQ (mine.loadFileAsString(), "my own a");
    EXPECT_EQ (mine.getSiblingFile ("a (2).fx").loadFileAsString(), "a two");
    EXPECT_EQ (mine.getSiblingFile ("a (3).fx").loadFileAsString(), "a three");
    EXPECT_EQ (mine.getSiblingFile ("a (4).fx").loadFileAsString(), "the pack's a");
    // Only the renamed file is reported, with its path relative to the per-user folder, so the
    // user can be told where it went.
    EXPECT_EQ (result.keptBeside, juce::StringArray ("Presets/Cantrel/Bright/a (4).fx"));
}
