/*
 * Checks how settings and user data travel between trees in memory and files on disk, and what
 * remains when a file is unreadable, damaged, linked or cannot be written. getSettingsFor reads a
 * product's file into a tree held by the shared object; a test changes that tree, and the last
 * release writes it back, so scopes around the SharedResourcePointer decide when reading and
 * writing happen. User data takes another path: property changes are saved at once, but only after
 * settingsLoaded is set. The last tests follow the signed-in identity and the maintainer list from
 * the message thread to worker threads.
 */
#include "core/SharedConstants.h"
#include "core/TreeFile.h"
#include "online/API_Adaptor.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <linux/capability.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
juce::File userFile() { return settingsDir().getChildFile ("user"); }

// Gives the binary form of a tree. Tests store these bytes as a file, cut or extend them to cause
// damage, and compare them later to see whether a file was kept byte for byte.
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Builds a new tree on each call. ValueTree copies share their content, so a common instance would
// let a test change its own expected values. The tree has properties of three types and one child,
// so that a cut can fall into either part.
juce::ValueTree sampleSettings()
{
    juce::ValueTree tree ("Cantrel");
    tree.setProperty ("width", 820, nullptr);
    tree.setProperty ("UISeedColor", "ff336699", nullptr);
    tree.setProperty ("contrast", 0.25, nullptr);
    juce::ValueTree map ("midiMap");
    map.setProperty ("cc", 7, nullptr);
    tree.appendChild (map, nullptr);
    return tree;
}

// While alive, no file of this process can grow beyond the given size: the next write past it fails as it
// would on a full disk.
struct ScopedFileSizeLimit
{
    // The limit applies to the whole process, including files that other threads write, so keep
    // the scope small.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        // By default SIGXFSZ ends the process. When it is ignored, a write past the limit returns
        // an error, which is the case the tests want to see.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        // The hard limit keeps its value. A process without privileges cannot raise a lowered hard
        // limit, and the destructor could then not restore the old state.
        rlimit limit{bytes, previous.rlim_max};
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~ScopedFileSizeLimit()
    {
        // The limit goes back before the signal handler does, so the small limit is never in force
        // while SIGXFSZ has its old effect.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};
// While alive, this thread and the threads it starts meet file permissions as any user does, even as root:
// the capabilities that let root past them are left out of its effective set.
struct ScopedPermissionsApply
{
    ScopedPermissionsApply()
    {
        // If the capabilities cannot be read, changed stays false and the destructor leaves
        // everything alone.
        if (syscall (SYS_capget, &header, data) != 0)
            return;

        previous = data[0].effective;
        // Both capabilities have numbers below 32, so their bits are in the first element. Only
        // the effective set is reduced; the permitted set stays, which is what allows the
        // destructor to raise the bits again.
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed = syscall (SYS_capset, &header, data) == 0;
    }

    ~ScopedPermissionsApply()
    {
        if (!changed)
            return;

        data[0].effective = previous;
        syscall (SYS_capset, &header, data);
    }

    // A pid of 0 means the calling thread, so an object of this type has to be created and
    // destroyed on the same thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of this interface splits the 64 capability bits over two elements, and the kernel
    // fills both.
    __user_cap_data_struct data[2]{};
    __u32 previous = 0;
    bool changed = false;
};
} // namespace

//==============================================================================
TEST (SettingsFiles, AFileThatCannotBeReadIsKeptWholeThroughAStartAndAnExit)
{
    // Each entry names a file and a change that gives the shared object a reason to write it. The
    // library settings need no change of their own: there the object is just created and released.
    const struct
    {
        const char* name;
        juce::File file;
        std::function<void (MySharedData&)> use;
    } cases[] = {
        {"product settings", settingsDir().getChildFile ("Cantrel.settings"),
         [] (MySharedData& shared) { shared.getSettingsFor ("Cantrel").setProperty ("width", 640, nullptr); }},
        {"user file", userFile(),
         [] (MySharedData& shared)
         {
             // Set before the property, because a change to the user data is not saved while the
             // flag is false.
             shared.settingsLoaded = true;
             shared.userData.setProperty ("name", "New", nullptr);
         }},
        {"web settings", settingsDir().getChildFile ("WebAPI.settings"),
         [] (MySharedData& shared) { shared.getSettingsFor ("WebAPI").setProperty ("api_root", "x", nullptr); }},
        {"library settings", libraryDir().getChildFile ("Settings"), [] (MySharedData&) {}},
    };

    for (const auto& c : cases)
    {
        // All four files receive the same bytes. Their type does not fit each file, but they are
        // not readable during the test and are only compared as bytes.
        const auto original = streamOf (sampleSettings());
        ASSERT_TRUE (c.file.getParentDirectory().createDirectory()) << c.name;
        ASSERT_TRUE (c.file.replaceWithData (original.getData(), original.getSize())) << c.name;
        ASSERT_EQ (::chmod (c.file.getFullPathName().toRawUTF8(), 0), 0) << c.name;

        {
            // Declared before the shared object and so destroyed after it: the write at the last
            // release still meets the file permissions.
            ScopedPermissionsApply permissionsApply;
            // Some systems let the file be opened even with mode 0. The test could prove nothing
            // there, so it restores the mode and skips.
            if (juce::FileInputStream (c.file).openedOk())
            {
                ::chmod (c.file.getFullPathName().toRawUTF8(), 0600);
                GTEST_SKIP() << "a file with no permissions can still be read here";
            }

            juce::SharedResourcePointer<MySharedData> shared;
            c.use (*shared);
        }

        // The original may still be in place or may have been moved aside, so both paths are made
        // readable again before they are compared.
        const auto copy = TreeFile::unreadableCopyOf (c.file);
        for (const auto& f : {c.file, copy})
            ::chmod (f.getFullPathName().toRawUTF8(), 0600);

        const auto holdsOriginal = [&] (const juce::File& f)
        {
            juce::MemoryBlock data;
            return f.loadFileAsData (data) && data == original;
        };
        // Either place will do. What counts is that the old bytes still exist somewhere after a
        // start and an exit.
        EXPECT_TRUE (holdsOriginal (c.file) || holdsOriginal (copy)) << c.name;

        // Clears the traces of this case for the next one. The user file goes too, because each
        // start creates it.
        for (const auto& f : {c.file, copy, userFile()})
            f.deleteFile();
    }
}

TEST (SettingsFiles, ATreeFileThatCannotBeReadIsNeverReplacedAndIsMovedAsideWhenRead)
{
    const auto file = settingsDir().getChildFile ("Locked.settings");
    const auto original = streamOf (sampleSettings());
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (original.getData(), original.getSize()));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    // Starts as true, so that the later check for false depends on what write returned.
    bool written = true;
    juce::ValueTree read;
    {
        ScopedPermissionsApply permissionsApply;
        if (juce::FileInputStream (file).openedOk())
        {
            ::chmod (file.getFullPathName().toRawUTF8(), 0600);
            GTEST_SKIP() << "a file with no permissions can still be read here";
        }

        // The target exists but cannot be read, and write must refuse to replace it.
        written = TreeFile::write (juce::ValueTree ("Other"), file);
        ::chmod (file.getFullPathName().toRawUTF8(), 0600);
        // The file was opened up for a moment to compare its bytes. It is locked again afterwards,
        // because the next step has to meet an unreadable file.
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data) && data == original);
        ::chmod (file.getFullPathName().toRawUTF8(), 0);

        // Reading gives an invalid tree and moves the file to the path from unreadableCopyOf, so
        // that a later write to the original path cannot destroy it.
        read = TreeFile::readKeepingDamaged (file);
    }

    EXPECT_FALSE (written);
    EXPECT_FALSE (read.isValid());
    EXPECT_FALSE (file.exists());

    const auto copy = TreeFile::unreadableCopyOf (file);
    ::chmod (copy.getFullPathName().toRawUTF8(), 0600);
    // The moved file kept its mode of 0 and had to be made readable before its bytes can be
    // loaded.
    juce::MemoryBlock data;
    EXPECT_TRUE (copy.loadFileAsData (data) && data == original);
    copy.deleteFile();
}

TEST (UserData, PropertyChangesAreWrittenOnlyOnceSettingsWereLoaded)
{
    juce::SharedResourcePointer<MySharedData> shared;

    shared->userData.setProperty ("user_name", "Ada", nullptr);
    // The file was created empty at the start. A size of 0 shows that the change above was not
    // saved.
    EXPECT_EQ (userFile().getSize(), 0);

    shared->settingsLoaded = true;
    // The value must differ from the one before, because a ValueTree sends no change message when
    // a property is set to an equal value, and without the message nothing is saved.
    shared->userData.setProperty ("user_name", "Ada B", nullptr);

    const auto stored = TreeFile::read (userFile());
    EXPECT_EQ (stored.getProperty ("user_name"), juce::var ("Ada B"));
    // The directory was not set by this test. Saving adds it from userDirectory.
    EXPECT_EQ (stored.getProperty ("directory").toString(), shared->userDirectory.getFullPathName());
}

TEST (UserData, ChangesBelowTheUserDataAreSavedButAddingChildrenIsNot)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->settingsLoaded = true;

    // This is a handle to the same node that is appended below, so a later change through card is
    // a change inside the user data.
    auto card = juce::ValueTree ("Tamberlane");
    shared->userData.appendChild (card, nullptr);
    // Appending alone triggers no save, so the file is still empty and reads as an invalid tree.
    EXPECT_FALSE (TreeFile::read (userFile()).isValid());

    // A property change travels up through the parents to the listener on the user data, which
    // then saves the whole tree, including the child added before.
    card.setProperty ("balance", 4, nullptr);
    EXPECT_EQ (TreeFile::read (userFile()).getChildWithName ("Tamberlane").getProperty ("balance"), juce::var (4));

    // A tree that is not part of the user data saves nothing.
    juce::ValueTree stranger ("Tamberlane");
    // This tree has the same type but no parent, so its change reaches nobody and the stored
    // balance remains 4.
    stranger.setProperty ("balance", 99, nullptr);
    EXPECT_EQ (TreeFile::read (userFile()).getChildWithName ("Tamberlane").getProperty ("balance"), juce::var (4));
}

TEST (UserData, AccountFieldsComeFromTheRecord)
{
    juce::SharedResourcePointer<MySharedData> shared;

    shared->userData.setProperty ("user_name", "ada", nullptr);
    // A balance set while nobody is signed in is kept but reported as 0. After the record below
    // brings an id, the same 12 becomes visible.
    shared->setUserBalance (12);
    EXPECT_EQ (shared->getUserName(), "ada");
    EXPECT_EQ (shared->getUserBalance(), 0.0f);

    juce::ValueTree record ("userData");
    record.setProperty ("id", 42, nullptr);
    record.setProperty ("email", "ada@example.org", nullptr);
    record.setProperty ("name", "Ada Lovelace", nullptr);
    // On the message thread the merge happens before the call returns, so the checks can follow at
    // once. From a worker it has to be waited for, as
    // MergeFromAWorkerThreadLandsOnTheMessageThread does.
    shared->update_HM_UserData (record);

    EXPECT_EQ (shared->getUserId(), 42);
    EXPECT_TRUE (shared->is_Logged_In());
    EXPECT_EQ (shared->getEmail(), "ada@example.org");
    // The name from the record takes precedence over the user_name set earlier, which served as
    // the fallback.
    EXPECT_EQ (shared->getUserName(), "Ada Lovelace");
    EXPECT_EQ (shared->getUserBalance(), 12.0f);
}

TEST (UserData, MergeReplacesChildrenOfTheSameTypeInsteadOfPilingThemUp)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->settingsLoaded = true;

    // This child exists only locally and is in none of the records, so the merges have to leave it
    // alone.
    shared->userData.appendChild (juce::ValueTree ("Window").setProperty ("width", 10, nullptr), nullptr);

    juce::ValueTree record ("userData");
    record.setProperty ("id", 7, nullptr);
    record.setProperty ("email", "x@example.org", nullptr);
    record.setProperty ("name", "X", nullptr);
    record.appendChild (juce::ValueTree ("Tamberlane").setProperty ("balance", 3, nullptr), nullptr);
    record.appendChild (juce::ValueTree ("pack").setProperty ("id", 1, nullptr), nullptr);
    // Two children of one type in a single record: the second takes the place of the first, so
    // pack 2 is the one that stays.
    record.appendChild (juce::ValueTree ("pack").setProperty ("id", 2, nullptr), nullptr);

    shared->update_HM_UserData (record);
    // Merging the same record twice must not add anything. Plain appending would already give four
    // packs here.
    shared->update_HM_UserData (record);

    auto fresher = record.createCopy();
    fresher.getChildWithName ("Tamberlane").setProperty ("balance", 9, nullptr);
    // getChildWithName returns the first match, which is pack 1, so the fresher record still holds
    // pack 2.
    fresher.removeChild (fresher.getChildWithName ("pack"), nullptr);
    shared->update_HM_UserData (fresher);

    const auto& user = shared->userData;
    // The three are Window, Tamberlane and one pack.
    EXPECT_EQ (user.getNumChildren(), 3);
    EXPECT_EQ (user.getChildWithName ("Window").getProperty ("width"), juce::var (10));

    int tamberlanes = 0, packs = 0;

    for (const auto& child : user)
    {
        tamberlanes += child.hasType ("Tamberlane") ? 1 : 0;
        packs += child.hasType ("pack") ? 1 : 0;
    }

    EXPECT_EQ (tamberlanes, 1);
    EXPECT_EQ (packs, 1);
    EXPECT_EQ (user.getChildWithName ("Tamberlane").getProperty ("balance"), juce::var (9));
    EXPECT_EQ (user.getChildWithName ("pack").getProperty ("id"), juce::var (2));

    // The record's properties were saved as they came in.
    EXPECT_EQ (TreeFile::read (userFile()).getProperty ("email"), juce::var ("x@example.org"));
}

TEST (UserData, MergeFromAWorkerThreadLandsOnTheMessageThread)
{
    juce::SharedResourcePointer<MySharedData> shared;

    juce::ValueTree record ("userData");
    record.setProperty ("id", 5, nullptr);
    record.setProperty ("email", "worker@example.org", nullptr);

    std::thread worker ([&] { shared->update_HM_UserData (record); });
    // The join only ends the worker. The merge may still be waiting for the message thread, which
    // is why the next check keeps pumping until the id arrives.
    worker.join();

    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return shared->getUserId() == 5; }));
    EXPECT_EQ (shared->getEmail(), "worker@example.org");
}

TEST (UserData, LogoutLeavesOnlyTheDirectoryOnDisk)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->settingsLoaded = true;

    juce::ValueTree record ("userData");
    record.setProperty ("id", 3, nullptr);
    record.setProperty ("email", "y@example.org", nullptr);
    record.appendChild (juce::ValueTree ("Tamberlane"), nullptr);
    shared->update_HM_UserData (record);

    shared->logout();

    // Read while the shared object is still held, so the file must have been written by logout and
    // not by the last release.
    const auto stored = TreeFile::read (userFile());
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored.getNumChildren(), 0);
    // The directory belongs to this machine and not to the account, so it is the one property that
    // outlives the sign-out.
    EXPECT_EQ (stored.getNumProperties(), 1);
    EXPECT_TRUE (stored.hasProperty ("directory"));
    EXPECT_EQ (shared->getEmail(), MySharedData::unregisteredEmail);
}

TEST (UserData, SavedBoundsUseTheSanitisedWindowName)
{
    juce::SharedResourcePointer<MySharedData> shared;

    // Asking for an unknown window gives an empty rectangle and also leaves an empty child behind,
    // whose type is the name without its space.
    EXPECT_EQ (shared->getSavedBounds ("Never Stored"), juce::Rectangle<int> (0, 0, 0, 0));
    EXPECT_TRUE (shared->userData.getChildWithName ("NeverStored").isValid());

    // Spaces and punctuation are dropped from the name, so "Preset Browser!" and "Preset Browser"
    // both lead to the child PresetBrowser and share one size.
    shared->setSavedBounds ("Preset Browser!", {5, 6, 640, 480});
    EXPECT_EQ (shared->userData.getChildWithName ("PresetBrowser").getProperty ("width"), juce::var (640));
    // Only the size comes back: stored at 5, 6 with 640 × 480, the rectangle is returned at 0, 0.
    EXPECT_EQ (shared->getSavedBounds ("Preset Browser"), juce::Rectangle<int> (0, 0, 640, 480));

    // Nothing is left of this name after the clean-up, so there is no child to look for and the
    // result is an empty rectangle.
    EXPECT_EQ (shared->getSavedBounds ("!!!"), juce::Rectangle<int>());
}

TEST (UserData, StoredDirectoryIsUsedOnlyWhenItExists)
{
    const auto library = cantrel::test::testHome().getChildFile ("MyLibrary");
    library.createDirectory();

    juce::ValueTree stored ("userData");
    stored.setProperty ("directory", library.getFullPathName(), nullptr);
    ASSERT_TRUE (TreeFile::write (stored, userFile()));

    {
        juce::SharedResourcePointer<MySharedData> shared;
        EXPECT_EQ (shared->userDirectory, library);
    }

    // The user file still names this folder, so the next start finds a path that no longer exists.
    library.deleteRecursively();

    juce::SharedResourcePointer<MySharedData> shared;
    shared->settingsLoaded = true;
    EXPECT_EQ (shared->userDirectory, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));

    // Saving writes the directory now in use, so the stale path in the file is replaced by the
    // desktop.
    shared->saveUserData();
    EXPECT_EQ (TreeFile::read (userFile()).getProperty ("directory").toString(),
               juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getFullPathName());
}

TEST (UserData, ATruncatedFileKeepsWhatCanBeReadAndACopyAndIsRewrittenWhole)
{
    juce::ValueTree previous ("userData");
    previous.setProperty ("email", "z@example.org", nullptr);
    previous.setProperty ("name", "Zed", nullptr);
    const auto whole = streamOf (previous);

    ASSERT_TRUE (settingsDir().createDirectory());
    // The three missing bytes reach into the value of name, the last property. The email before it
    // is whole and can be recovered.
    ASSERT_TRUE (userFile().replaceWithData (whole.getData(), whole.getSize() - 3));

    juce::SharedResourcePointer<MySharedData> shared;
    EXPECT_EQ (shared->userData.getNumProperties(), 1);
    EXPECT_EQ (shared->getEmail(), "z@example.org");

    const auto copy = settingsDir().getChildFile ("user.damaged");
    // The copy is as long as the cut file, so it keeps the bytes as they were found and not the
    // recovered tree.
    EXPECT_EQ (copy.getSize(), (juce::int64) whole.getSize() - 3);

    shared->settingsLoaded = true;
    // This change saves the complete tree. The email recovered from the damaged file has to be
    // part of it.
    shared->userData.setProperty ("name", "New", nullptr);

    const auto stored = TreeFile::read (userFile());
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored.getProperty ("name"), juce::var ("New"));
    EXPECT_EQ (stored.getProperty ("email"), juce::var ("z@example.org"));
    copy.deleteFile();
}

//==============================================================================
TEST (ProductSettings, RoundTripThroughTheSettingsFile)
{
    {
        juce::SharedResourcePointer<MySharedData> shared;
        auto settings = shared->getSettingsFor ("Cantrel");
        // The returned tree is a handle to the one held by the shared object, so filling it also
        // changes what the last release will write.
        settings.copyPropertiesAndChildrenFrom (sampleSettings(), nullptr);
        EXPECT_TRUE (shared->saveSettingsForProduct ("Cantrel", settings));
    }

    juce::SharedResourcePointer<MySharedData> shared;
    const auto settings = shared->getSettingsFor ("Cantrel");
    EXPECT_TRUE (settings.isEquivalentTo (sampleSettings()));

    // One tree per product, read once.
    settingsDir().getChildFile ("Cantrel.settings").deleteFile();
    // Comparing ValueTrees with == asks whether both refer to the same node, not whether their
    // contents match. With the file deleted, this shows that the tree comes from memory.
    EXPECT_EQ (shared->getSettingsFor ("Cantrel"), settings);
    int cantrelTrees = 0;
    for (const auto product : shared->allSettings)
        cantrelTrees += product.hasType ("Cantrel") ? 1 : 0;
    EXPECT_EQ (cantrelTrees, 1);
}

TEST (ProductSettings, MissingFileGivesAnEmptyTreeOfTheProductsName)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const auto settings = shared->getSettingsFor ("Widenor");

    EXPECT_TRUE (settings.isValid());
    // The type has to be the product name, because the same tree is later written as that
    // product's settings.
    EXPECT_EQ (settings.getType().toString(), "Widenor");
    EXPECT_EQ (settings.getNumProperties(), 0);
    EXPECT_EQ (settings.getNumChildren(), 0);
}

TEST (ProductSettings, DamagedFilesKeepWhatCanBeReadAndACopyBeside)
{
    const auto whole = streamOf (sampleSettings());

    juce::MemoryBlock hugeChildCount;
    {
        // The stream trims the block to its real length when it is destroyed, hence the inner
        // scope: the block is ready only after it.
        juce::MemoryOutputStream out (hugeChildCount, false);
        out.writeString ("Cantrel");
        out.writeCompressedInt (0);
        // Announces 2147483647 children and supplies none. A reader that reserved memory for the
        // announced count would fail on a file of a few bytes.
        out.writeCompressedInt (0x7fffffff);
    }

    juce::MemoryBlock deepNesting;
    {
        juce::MemoryOutputStream out (deepNesting, false);

        // Each of the 10000 levels has no properties and announces one child, which is the next
        // level. A reader that recursed without a limit could run out of stack. The innermost
        // level announces a child that never comes.
        for (int i = 0; i < 10000; ++i)
        {
            out.writeString ("a");
            out.writeCompressedInt (0);
            out.writeCompressedInt (1);
        }
    }

    const auto followedBy = [&] (juce::MemoryBlock tail)
    {
        // Works on a copy, because whole is also the base of the other cases.
        auto d = whole;
        d.append (tail.getData(), tail.getSize());
        return d;
    };

    // Only the properties and children before the damage can come back; `keepsAll` says that is all of them.
    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        // damaged says whether a copy beside the file is expected. An empty file has nothing to
        // preserve and does not count as damaged.
        bool damaged, keepsAll;
    };

    // The junk blocks state their length explicitly, since one of them contains a zero byte at
    // which a C string would end. With extra bytes after a whole tree nothing is lost, yet the
    // file still counts as damaged.
    const Case cases[] = {
        {"empty", juce::MemoryBlock(), false, false},
        {"truncated", juce::MemoryBlock (whole.getData(), whole.getSize() / 2), true, false},
        {"cut by one byte", juce::MemoryBlock (whole.getData(), whole.getSize() - 1), true, false},
        {"cut in the child", juce::MemoryBlock (whole.getData(), whole.getSize() - 6), true, false},
        {"garbage", juce::MemoryBlock ("\x07\xff\xff\xff\xffnonsense", 13), true, false},
        {"eight junk bytes after it", followedBy (juce::MemoryBlock ("\x01junk\xff\x00z", 8)), true, true},
        {"70 MB of zeros after it", followedBy (juce::MemoryBlock (70 * 1024 * 1024, true)), true, true},
        {"huge child count", hugeChildCount, true, false},
        {"deep nesting", deepNesting, true, false},
    };

    const auto file = settingsDir().getChildFile ("Cantrel.settings");
    const auto copy = settingsDir().getChildFile ("Cantrel.settings.damaged");

    for (const auto& c : cases)
    {
        // Without this, a copy from the previous case would make the existence check below
        // meaningless.
        copy.deleteFile();
        ASSERT_TRUE (settingsDir().createDirectory());
        ASSERT_TRUE (file.replaceWithData (c.data.getData(), c.data.getSize()));

        {
            juce::SharedResourcePointer<MySharedData> shared;
            auto settings = shared->getSettingsFor ("Cantrel");
            // Even for pure garbage the caller gets a valid tree it can write to.
            ASSERT_TRUE (settings.isValid()) << c.name;

            if (c.keepsAll)
            {
                EXPECT_TRUE (settings.isEquivalentTo (sampleSettings())) << c.name;
            }

            // Whatever came back is what was stored.
            for (int i = 0; i < settings.getNumProperties(); ++i)
            {
                const auto key = settings.getPropertyName (i);
                // Properties may be missing after damage, but one that is there must have its
                // original value. An invented or half-read value would fail here.
                EXPECT_EQ (settings[key], sampleSettings()[key]) << c.name << " " << key.toString();
            }

            // 700 differs from the 820 in the sample, so finding it in the file later proves a new
            // write.
            settings.setProperty ("width", 700, nullptr);
        }

        // The last release wrote the tree whole; the damaged file is still there beside it, byte for byte.
        const auto rewritten = TreeFile::read (file);
        EXPECT_EQ (rewritten.getProperty ("width"), juce::var (700)) << c.name;

        if (c.keepsAll)
        {
            EXPECT_EQ (rewritten.getProperty ("UISeedColor"), juce::var ("ff336699")) << c.name;
        }

        // Checked in both directions: a damaged file must leave a copy, and the empty file must
        // not.
        EXPECT_EQ (copy.existsAsFile(), c.damaged) << c.name;

        if (c.damaged)
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (copy.loadFileAsData (kept)) << c.name;
            EXPECT_TRUE (kept == c.data) << c.name;
        }
    }

    copy.deleteFile();
}

TEST (ProductSettings, TruncatedFilesKeepEveryWholePropertyAndChild)
{
    auto settings = sampleSettings();
    // A second child of another type, so that some cuts fall between two children, and so that a
    // child can be found again by its type alone.
    juce::ValueTree favourites ("favourites");
    favourites.setProperty ("first", "Bright", nullptr);
    settings.appendChild (favourites, nullptr);
    const auto whole = streamOf (settings);
    const auto file = cantrel::test::testHome().getChildFile ("cut.settings");

    // Cut at every length: the prefix read back never holds a value the file did not, and it holds every
    // property written whole before the cut.
    int previousKept = 0;
    // Starts at 1 because an empty file is not reported as damaged, which would contradict the
    // check on the flag below.
    for (size_t length = 1; length <= whole.getSize(); ++length)
    {
        ASSERT_TRUE (file.replaceWithData (whole.getData(), length));
        bool damaged = false;
        const auto read = TreeFile::readSalvaging (file, damaged);
        // Every proper prefix counts as damaged, even one that lacks only the last byte. Only the
        // full length is whole.
        EXPECT_EQ (damaged, length < whole.getSize()) << length;

        // The shortest cuts do not give a tree at all, so there is nothing to compare.
        if (!read.isValid())
            continue;

        // Counts what was recovered: one for each property, one for each child and one for each
        // property of a child.
        int kept = read.getNumProperties();
        for (int i = 0; i < read.getNumProperties(); ++i)
            EXPECT_EQ (read[read.getPropertyName (i)], settings[read.getPropertyName (i)]) << length;

        for (const auto& child : read)
        {
            kept += 1 + child.getNumProperties();
            for (int i = 0; i < child.getNumProperties(); ++i)
                EXPECT_EQ (child[child.getPropertyName (i)],
                           settings.getChildWithName (child.getType())[child.getPropertyName (i)])
                    << length;
        }

        // One more byte in the file may add something to the result but must never take anything
        // away.
        EXPECT_GE (kept, previousKept) << length;
        previousKept = kept;
    }

    // At full length this is 3 properties, 2 children and one property in each child, 7 in all.
    // The check makes sure that the loop really reached the complete tree.
    EXPECT_EQ (previousKept, settings.getNumProperties() + 2 + 1 + 1);
}

TEST (ProductSettings, ASettingsFileThatIsALinkStaysALink)
{
    const auto elsewhere = cantrel::test::testHome().getChildFile ("synced/Cantrel.settings");
    // The folder synced does not exist yet, so this also relies on write creating the parent
    // folder.
    ASSERT_TRUE (TreeFile::write (sampleSettings(), elsewhere));
    ASSERT_TRUE (settingsDir().createDirectory());
    const auto link = settingsDir().getChildFile ("Cantrel.settings");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));

    {
        juce::SharedResourcePointer<MySharedData> shared;
        auto settings = shared->getSettingsFor ("Cantrel");
        EXPECT_TRUE (settings.isEquivalentTo (sampleSettings()));
        // Written at the end of the scope through the link. Simply renaming a new file over the
        // path would replace the link with an ordinary file and leave the linked file outdated.
        settings.setProperty ("width", 640, nullptr);
    }

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getLinkedTarget(), elsewhere);
    EXPECT_EQ (TreeFile::read (elsewhere).getProperty ("width"), juce::var (640));
}

TEST (ProductSettings, FailedWriteLeavesThePreviousFileWhole)
{
    const auto file = settingsDir().getChildFile ("Cantrel.settings");
    // Written before the limit is in force, so there is a whole file that the failed attempts
    // could spoil.
    ASSERT_TRUE (TreeFile::write (sampleSettings(), file));
    const auto before = file.getSize();

    auto large = sampleSettings();
    // With 200000 characters the tree is far larger than the 16384 bytes allowed below, so writing
    // has to fail part of the way through.
    large.setProperty ("blob", juce::String::repeatedString ("x", 200000), nullptr);

    {
        const ScopedFileSizeLimit limit (16384);
        EXPECT_FALSE (TreeFile::write (large, file));

        // Declared after the limit and therefore released before it ends, so the last release also
        // runs with the small limit.
        juce::SharedResourcePointer<MySharedData> shared;
        EXPECT_FALSE (shared->saveSettingsForProduct ("Cantrel", large));
    }

    EXPECT_EQ (file.getSize(), before);
    EXPECT_TRUE (TreeFile::read (file).isEquivalentTo (sampleSettings()));

    // Nothing of the failed attempts is left beside the file.
    for (const auto& entry : juce::RangedDirectoryIterator (settingsDir(), false, "*", juce::File::findFiles))
        EXPECT_TRUE (entry.getFile().getFileName() == "user" || entry.getFile().hasFileExtension (".settings"))
            << entry.getFile().getFileName();
    // Guards the loop above, which would also pass on an empty folder.
    EXPECT_TRUE (settingsDir().getChildFile ("user").existsAsFile());
}

TEST (ProductSettings, NamesThatCannotNameAFileInTheSettingsFolderAreRefused)
{
    juce::SharedResourcePointer<MySharedData> shared;

    // A folder that a bad name would point at stays, and so does its content.
    const auto outside = settingsDir().getParentDirectory().getChildFile ("Keep.settings");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.getChildFile ("precious").replaceWithText ("data"));

    // Covers the empty name, both kinds of separator, steps to the parent folder and an absolute
    // path. Two dots are refused even in the middle of a name.
    for (const auto* name : {"", "../Keep", "a/b", "a\\b", "..", "/tmp/evil", "x..y"})
    {
        EXPECT_FALSE (MySharedData::isValidProductName (name)) << name;
        // A refused name gives an empty File, so no path outside the settings folder is ever
        // formed from it.
        EXPECT_EQ (MySharedData::getSettingsFileFor (name), juce::File()) << name;
        EXPECT_FALSE (shared->saveSettingsForProduct (name, sampleSettings())) << name;
    }

    EXPECT_FALSE (shared->getSettingsFor ("").isValid());
    EXPECT_TRUE (outside.getChildFile ("precious").existsAsFile());

    // Spaces and digits are allowed and go into the file name unchanged.
    for (const auto* name : {"Cantrel", "Sample Player", "Widenor 2"})
    {
        EXPECT_TRUE (MySharedData::isValidProductName (name)) << name;
        EXPECT_EQ (MySharedData::getSettingsFileFor (name),
                   settingsDir().getChildFile (juce::String (name) + ".settings"));
    }

    // A settings folder entry that is a folder is not replaced.
    const auto folderInTheWay = settingsDir().getChildFile ("Folder.settings");
    // Creating the inner file also creates its parent, so Folder.settings becomes a folder at the
    // very path where the settings file would go.
    ASSERT_TRUE (folderInTheWay.getChildFile ("inside").create().wasOk());
    EXPECT_FALSE (shared->saveSettingsForProduct ("Folder", sampleSettings()));
    EXPECT_TRUE (folderInTheWay.getChildFile ("inside").existsAsFile());
}

TEST (ProductSettings, EveryValidProductIsWrittenAtTheLastRelease)
{
    {
        juce::SharedResourcePointer<MySharedData> shared;
        shared->getSettingsFor ("Cantrel").setProperty ("width", 1, nullptr);
        // The refused name stands beside a valid one: it must not create a file in the parent
        // folder, nor keep Cantrel from being written at the release.
        shared->getSettingsFor ("../Escape").setProperty ("width", 2, nullptr);
    }

    EXPECT_TRUE (settingsDir().getChildFile ("Cantrel.settings").existsAsFile());
    EXPECT_FALSE (settingsDir().getParentDirectory().getChildFile ("Escape.settings").exists());

    // Without settingsLoaded the user data is not written: the file stays as first start left it.
    EXPECT_EQ (userFile().getSize(), 0);
}

//==============================================================================
TEST (Maintainers, OnlyAWholeListedAddressIsAMaintainer)
{
    juce::SharedResourcePointer<MySharedData> shared;

    // Signs in by merging a record, so each call replaces the previous e-mail while the id stays
    // 1.
    auto signIn = [&] (const juce::String& email)
    {
        juce::ValueTree record ("userData");
        record.setProperty ("id", 1, nullptr);
        record.setProperty ("email", email, nullptr);
        shared->update_HM_UserData (record);
    };

    signIn ("keeper@haldenmoor.software");
    EXPECT_FALSE (shared->isUserAdmin()); // nobody is listed by default

    // The list is separated by commas, and the blank after a comma does not belong to the entry,
    // so this names the address and "ops".
    shared->getSettingsFor ("Maintainers").setProperty ("identities", "keeper@haldenmoor.software, ops", nullptr);

    struct Case
    {
        const char* email;
        bool admin;
    };

    const Case cases[] = {
        {"keeper@haldenmoor.software", true},
        {"KEEPER@Haldenmoor.Software", true},
        {"notkeeper@haldenmoor.software", false},
        {"keeper@haldenmoor.software.evil.example", false},
        {"ops@example.org", false},
        {"ops", true},
    };

    for (const auto& c : cases)
    {
        signIn (c.email);
        EXPECT_EQ (shared->isUserAdmin(), c.admin) << c.email;
    }

    // The list is unchanged, but without a signed-in address there is nothing left to match it.
    shared->logout();
    EXPECT_FALSE (shared->isUserAdmin());
}

TEST (Maintainers, TheListInItsFileCountsFromTheStartOnEveryThread)
{
    juce::ValueTree maintainers ("Maintainers");
    maintainers.setProperty ("identities", "keeper@haldenmoor.software", nullptr);
    juce::ValueTree user ("userData");
    user.setProperty ("id", 1, nullptr);
    user.setProperty ("email", "keeper@haldenmoor.software", nullptr);
    const auto maintainersFile = MySharedData::getSettingsFileFor ("Maintainers");
    ASSERT_TRUE (settingsDir().createDirectory());
    ASSERT_TRUE (TreeFile::write (maintainers, maintainersFile));
    // Both files are in place before the shared object exists, so the first answer has to come
    // from what the start itself reads.
    ASSERT_TRUE (TreeFile::write (user, userFile()));

    {
        juce::SharedResourcePointer<MySharedData> shared;
        bool onAWorker = false;
        // Asked on a worker before this thread has called getSettingsFor for the list, so it must
        // already be loaded. The join ends the worker before the plain bool is read.
        std::thread ([&] { onAWorker = shared->isUserAdmin(); }).join();
        EXPECT_TRUE (onAWorker);

        // Emptying the list in memory must reach the next worker too. An answer remembered from
        // the start would still be true.
        shared->getSettingsFor ("Maintainers").setProperty ("identities", "", nullptr);
        std::thread ([&] { onAWorker = shared->isUserAdmin(); }).join();
        EXPECT_FALSE (onAWorker);
        shared->logout();
    }

    // Deleted only after the scope, because the last release writes the product settings and would
    // create the file again.
    maintainersFile.deleteFile();
    userFile().deleteFile();
}

TEST (SignedInUser, WorkersReadTheIdentityTheMessageThreadLastGaveAndNothingElse)
{
    struct Identity
    {
        int id;
        juce::String email; // empty: none
        juce::String partnerId;
    };

    const Identity ada{11, "ada@example.org", "partner-11"};
    const Identity bo{12, "bo@example.org", "partner-12"};
    // The one user without a partner id. Going from dee to cy, the web client must drop partner-14
    // and not keep it beside the new id.
    const Identity cy{13, "cy@example.org", ""};
    const Identity dee{14, "dee@example.org", "partner-14"};
    const Identity nobody{-1, "", ""};

    auto recordOf = [] (const Identity& user)
    {
        juce::ValueTree record ("userData");
        record.setProperty ("id", user.id, nullptr);
        record.setProperty ("email", user.email, nullptr);
        // For a user without a partner id the property is left out entirely instead of being
        // stored as an empty string.
        if (user.partnerId.isNotEmpty())
            record.setProperty ("orvo_id", user.partnerId, nullptr);
        return record;
    };

    juce::SharedResourcePointer<MySharedData> shared;
    // From here on the web client takes its identity from the same tree as the shared data, so a
    // sign-in has to reach both.
    API_Adaptor::setUserData (shared->getUserData());
    auto otherTree = recordOf (dee);

    // What the web client and the shared data each answer after a step, on any thread.
    struct Expected
    {
        // The two parts differ in one step only: when the web client follows another tree, it
        // reports dee while the shared data stays with cy.
        Identity shared, web;
    };

    enum class Step
    {
        signInAda,
        signInBo,
        signOut,
        loadCyFromFile,
        webClientFollowsAnotherTree,
        webClientFollowsTheSharedTreeAgain
    };

    // The order matters, because each expectation builds on the steps before it. The list is
    // repeated, so the first sign-in of a later round starts from cy.
    const std::pair<Step, Expected> steps[] = {
        {Step::signInAda, {ada, ada}},
        {Step::signInBo, {bo, bo}},
        {Step::signOut, {nobody, nobody}},
        {Step::loadCyFromFile, {cy, cy}},
        {Step::webClientFollowsAnotherTree, {cy, dee}},
        {Step::webClientFollowsTheSharedTreeAgain, {cy, cy}},
    };

    auto take = [&] (Step step)
    {
        switch (step)
        {
            case Step::signInAda:
                shared->update_HM_UserData (recordOf (ada));
                break;
            case Step::signInBo:
                shared->update_HM_UserData (recordOf (bo));
                break;
            case Step::signOut:
                shared->logout();
                break;
            case Step::loadCyFromFile:
                // ASSERT_TRUE leaves the function it is used in, so this lambda must return void.
                // A failure here ends only this step, not the test.
                ASSERT_TRUE (TreeFile::write (recordOf (cy), userFile()));
                shared->loadUserData();
                break;
            case Step::webClientFollowsAnotherTree:
                API_Adaptor::setUserData (otherTree);
                break;
            case Step::webClientFollowsTheSharedTreeAgain:
                API_Adaptor::setUserData (shared->getUserData());
                break;
        }
    };

    auto describeReads = [&]
    {
        // The identity is fetched as one value, and id and e-mail are also read through their own
        // getters, so the text shows whether the two ways agree.
        const auto web = API_Adaptor::userIdentity();
        return juce::String (shared->getUserId()) + " " + shared->getEmail() + " "
               + (shared->is_Logged_In() ? "in" : "out") + " / " + juce::String (API_Adaptor::userId()) + " "
               + API_Adaptor::userEmail() + " " + juce::String (web.id) + " " + web.email + " " + web.partnerId;
    };

    auto describeExpected = [] (const Expected& e)
    {
        // Without a user the shared data reports its unregistered address, while the web client
        // reports an empty e-mail, so only the shared part is translated.
        const auto sharedEmail = e.shared.email.isEmpty() ? MySharedData::unregisteredEmail : e.shared.email;
        const auto loggedIn = e.shared.id != -1 || e.shared.partnerId.isNotEmpty();
        return juce::String (e.shared.id) + " " + sharedEmail + " " + (loggedIn ? "in" : "out") + " / "
               + juce::String (e.web.id) + " " + e.web.email + " " + juce::String (e.web.id) + " " + e.web.email + " "
               + e.web.partnerId;
    };

    // Between two steps the worker reads without pause, so that its reads meet the message thread's writes;
    // whatever it reads then must be a value some step gave, never a half-written one.
    const juce::StringArray knownIds{"-1", "11", "12", "13", "14"};
    const juce::StringArray knownEmails{"", MySharedData::unregisteredEmail, ada.email, bo.email, cy.email, dee.email};
    const juce::StringArray knownPartnerIds{"", ada.partnerId, bo.partnerId, dee.partnerId};

    constexpr int rounds = 100;
    // The two numbers form a handshake: this thread publishes a step once it is done, and the
    // worker confirms it after checking. The value -1 means that there has been no step yet.
    std::atomic<int> published{-1}, acknowledged{-1};
    std::atomic<bool> stop{false};
    std::mutex failuresLock;
    juce::StringArray failures;

    auto fail = [&] (const juce::String& text)
    {
        const std::lock_guard<std::mutex> guard (failuresLock);
        // Keeps at most 20 messages, since the worker reads in a tight loop and one wrong value
        // could otherwise be reported over and over.
        if (failures.size() < 20)
            failures.add (text);
    };

    std::thread worker (
        [&]
        {
            // Equal to the initial value of published, so no exact comparison is made before the
            // first step.
            int checked = -1;
            while (!stop.load())
            {
                // These reads may fall into the middle of a step, so old and new values are both
                // acceptable. Each value is checked by itself, because separate calls may see
                // different steps.
                const auto web = API_Adaptor::userIdentity();
                for (const auto& id :
                     {juce::String (shared->getUserId()), juce::String (API_Adaptor::userId()), juce::String (web.id)})
                    if (!knownIds.contains (id))
                        fail ("an id never given: " + id);
                for (const auto& email : {shared->getEmail(), API_Adaptor::userEmail(), web.email})
                    if (!knownEmails.contains (email))
                        fail ("an e-mail never given: " + email);
                if (!knownPartnerIds.contains (web.partnerId))
                    fail ("a partner id never given: " + web.partnerId);

                // The acquire pairs with the release store after the step, so that everything the
                // step wrote is visible before the exact comparison.
                const auto step = published.load (std::memory_order_acquire);
                if (step == checked)
                    continue;

                const auto expected = describeExpected (steps[(size_t) step % std::size (steps)].second);
                // An exact match can be demanded here, because the message thread waits for the
                // confirmation and changes nothing meanwhile.
                if (const auto read = describeReads(); read != expected)
                    fail ("step " + juce::String (step) + ": read " + read + ", expected " + expected);
                checked = step;
                // Confirmed even after a mismatch, so a failed comparison is recorded and does not
                // leave the message thread waiting.
                acknowledged.store (step, std::memory_order_release);
            }
        });

    // Goes through the six steps 100 times, 600 in all, so that the free reads of the worker meet
    // many writes.
    for (int step = 0; step < rounds * (int) std::size (steps); ++step)
    {
        const auto& [what, expected] = steps[(size_t) step % std::size (steps)];
        take (what);
        EXPECT_EQ (describeReads(), describeExpected (expected)) << "on the message thread, step " << step;

        published.store (step, std::memory_order_release);
        // Holds back the next step until the worker has compared this one. Without the wait, the
        // state could change while it is being read.
        while (acknowledged.load (std::memory_order_acquire) != step)
            std::this_thread::yield();
    }

    stop = true;
    worker.join();
    // Read after the join, when the worker can no longer add to the list.
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");

    // Signs out first and then deletes the file, because logout itself writes the user file.
    shared->logout();
    userFile().deleteFile();
}
