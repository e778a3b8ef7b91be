/*
 * Exercises loading presets from disk and merging store records into an effect's metadata. Most
 * tests write a file through one effect instance, load it by name into a second one, and judge the
 * result by the depth parameter, the count of loaded scenes and the current metadata. Two tests
 * make the effect the master processor and check the fade that comes before a restore, with and
 * without audio blocks running. The last download attempt is static and the library is shared, so
 * tests that use them set up the value they compare with or take their entry out again.
 */
#include "PresetTestEffect.h"

#include "library/LibraryManager.h"

#include <thread>

using namespace presets_test;

using PresetLoad = PresetFolders;

namespace
{
// The file goes into the "User" folder whatever pack is given; the pack is written into the
// attributes alone. The writer's parameters must be set before the call, since the file holds the
// state it has at that moment.
juce::File writeUserPreset (InternalPlugin& writer, const juce::String& name, const juce::String& pack = {})
{
    return writePresetFile (writer, presetDir().getChildFile ("Cantrel/User/" + name + ".fx"),
                            presetAttributes (name, pack));
}

void processBlocks (InternalPlugin& effect, int count);

/** A master that has played long enough for its wet signal to be fully in, and the preset to load written. */
void prepareMasterAtFullLevel (PresetTestEffect& effect, const juce::String& presetName)
{
    // A separate instance writes the file, so the effect under test has not yet loaded or saved
    // anything itself.
    PresetTestEffect writer;
    writeUserPreset (writer, presetName);

    effect.setAsMasterProcessor (true);
    effect.oversampleBelowRate = 0;
    effect.prepareToPlay (44100.0, 512);
    // 40 blocks of 512 frames at 44100 Hz make 20480 frames, about 0.46 s of audio, run without
    // waiting for real time.
    processBlocks (effect, 40);
}

void processBlocks (InternalPlugin& effect, int count)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        // processBlock works in place, so without this the output of one block would be the input
        // of the next.
        buffer.clear();
        effect.processBlock (buffer, midi);
    }
}
} // namespace

TEST_F (PresetLoad, TheCurrentPresetReloadsOnlyWithForceWhichClearsTheLastDownloadAttempt)
{
    PresetTestEffect writer;
    writer.depth().setParamValue (0.6f);
    writeUserPreset (writer, "Warm Ring");

    PresetTestEffect effect;
    effect.loadPreset ("Warm Ring", false);
    ASSERT_EQ (effect.getCurrentPresetName(), "Warm Ring");
    // Kept as a baseline, so that the checks below count further loads and not the first one.
    const int scenes = effect.scenesLoaded.load();

    // A marker that no load here would write: if it is still there after the loop, the unforced
    // loads did not reach the step that clears it.
    InternalPlugin::setLastDownloadAttempt ("Something");
    // The spellings differ in case alone, so the comparison with the current name has to ignore
    // case for the scene count to stay.
    for (const auto* name : {"Warm Ring", "warm ring", "WARM RING"})
        effect.loadPreset (name, false);
    EXPECT_EQ (effect.scenesLoaded.load(), scenes);
    EXPECT_EQ (InternalPlugin::getLastDownloadAttempt(), "Something");

    // Moves depth away from the stored 0.6, so that finding 0.6 again proves the file was really
    // applied.
    effect.depth().setParamValue (0.1f);
    effect.loadPreset ("Warm Ring", true);
    EXPECT_EQ (effect.scenesLoaded.load(), scenes + 1);
    EXPECT_NEAR (effect.depthValue(), 0.6f, 1.0e-6f);
    EXPECT_EQ (InternalPlugin::getLastDownloadAttempt(), "");
    EXPECT_TRUE (effect.presetLoadRequested);
    EXPECT_EQ (effect.requestedPresetName, "Warm Ring");
}

TEST_F (PresetLoad, APresetWithoutAStateOfOursIsNotReportedLoadedAndTheOldStateStays)
{
    PresetTestEffect writer;
    writer.depth().setParamValue (0.8f);
    writeUserPreset (writer, "Full");

    const auto bare = presetDir().getChildFile ("Cantrel/User/Bare.fx");
    // This is well-formed and has a name, but its children are two assets and another effect's
    // element, so there is no state here to restore.
    bare.replaceWithText ("<Preset name=\"Bare\" product_name=\"Cantrel\" tags=\"x\"><asset/><asset/>"
                          "<SomeOtherEffect a=\"1\"/></Preset>");

    PresetTestEffect effect;
    effect.presetList = {"Bare", "Full"};
    effect.loadPreset ("Full", false);
    ASSERT_EQ (effect.getCurrentPresetName(), "Full");

    effect.loadPreset ("Bare", false);
    EXPECT_NE (effect.getCurrentPresetName(), "Bare");
    EXPECT_EQ (effect.unappliedPresetName, "Bare");
    // "Bare" is at position 0 and "Full" at 1: the index follows the request although the name is
    // not reported as loaded.
    EXPECT_EQ (effect.currentPresetIndex, 0);
    EXPECT_EQ (effect.getCurrentMetadata().getNumProperties(), 0);
    EXPECT_NEAR (effect.depthValue(), 0.8f, 1.0e-6f);

    // A preset that has a state clears the mark again.
    effect.loadPreset ("Full", true);
    EXPECT_EQ (effect.unappliedPresetName, "");
    EXPECT_EQ (effect.getCurrentPresetName(), "Full");
}

TEST_F (PresetLoad, TheMastersFadeWaitGivesUpWhenNoBlockComes)
{
    PresetTestEffect effect;
    prepareMasterAtFullLevel (effect, "Stalled");
    // Checked first, because a signal that is already faded out would give the load nothing to
    // wait for.
    ASSERT_GT (effect.fadeLevelDb.load(), -1.0f);

    // No block comes, so the fade stays at full level: the load gives up its wait by itself. A guard stands in for
    // an audio thread's fade only after a long while, so that a wait without an end comes back (and fails here)
    // rather than hang the test.
    juce::WaitableEvent loaded;
    std::atomic<bool> guardNeeded{false};
    std::thread guard (
        [&]
        {
            if (loaded.wait (20000.0))
                return;
            guardNeeded = true;
            effect.fadeLevelDb = -200.0f;
        });

    // The lower bound cannot fail by load: it shows that the load did wait for the fade first.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    effect.loadPreset ("Stalled", true);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // Signalled before the join; otherwise the guard would sleep out its 20 s and report itself as
    // needed.
    loaded.signal();
    guard.join();

    EXPECT_FALSE (guardNeeded.load()) << "the wait ended only when the fade did";
    EXPECT_EQ (effect.getCurrentPresetName(), "Stalled");
    EXPECT_GE (elapsed, 400.0);
    EXPECT_FALSE (effect.presetFadePending.load());
}

TEST_F (PresetLoad, WhileBlocksRunTheWetSignalIsFadedOutBeforeTheRestore)
{
    PresetTestEffect effect;
    prepareMasterAtFullLevel (effect, "Faded");

    // Starts at 0 dB, so the check for -99 or less also fails if the callback did not run at all.
    std::atomic<float> levelAtRestore{0.0f};
    // The level is taken inside the scene load, because after loadPreset returns the signal may
    // already be rising again.
    effect.onLoadScene = [&] { levelAtRestore = effect.fadeLevelDb.load(); };

    std::atomic<bool> running{true};
    std::thread audio (
        [&]
        {
            // Plays the part of the audio device, one block about every 2 ms, while the test's own
            // thread is inside loadPreset.
            while (running)
            {
                processBlocks (effect, 1);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    effect.loadPreset ("Faded", true);
    running = false;
    audio.join();

    EXPECT_LE (levelAtRestore.load(), -99.0f);
    EXPECT_FALSE (effect.presetFadePending.load());
}

TEST_F (PresetLoad, TheMergeKeepsOwnershipIdsAndPathsAndOnlyTakesThisProductsNamedRecords)
{
    PresetTestEffect effect;
    // A ValueTree is a handle to shared data, so the merges below show through this variable
    // without fetching it again.
    auto node = effect.getMetaForPreset ("Deep Bass");
    node.setProperty ("owned", true, nullptr);
    node.setProperty ("path", "/home/me/Deep Bass.fx", nullptr);

    auto record = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree tree ("Preset");
        tree.setProperty ("product_name", "Cantrel", nullptr);
        for (const auto& [key, value] : properties)
            tree.setProperty (key, value, nullptr);
        return tree;
    };

    // Each field has its own fate: false does not take ownership away, an id of -1 is not stored,
    // the price is merged, the local path stays, and the last four are left out.
    effect.updateLibraryMeta (record ({{"name", "Deep Bass"},
                                       {"owned", false},
                                       {"id", -1},
                                       {"price", 3},
                                       {"path", "/etc/passwd"},
                                       {"group", "g"},
                                       {"state", "00"},
                                       {"dirty", false},
                                       {"download_link", "https://x/Deep.fx"}}),
                              false);
    EXPECT_TRUE ((bool) node.getProperty ("owned"));
    EXPECT_FALSE (node.hasProperty ("id"));
    EXPECT_EQ ((int) node.getProperty ("price"), 3);
    EXPECT_EQ (node.getProperty ("path").toString(), "/home/me/Deep Bass.fx");
    EXPECT_FALSE (node.hasProperty ("group"));
    EXPECT_FALSE (node.hasProperty ("state"));
    EXPECT_FALSE (node.hasProperty ("dirty"));
    EXPECT_FALSE (node.hasProperty ("download_link"));

    // The node has no id yet, so the first real one is filled in.
    effect.updateLibraryMeta (record ({{"name", "Deep Bass"}, {"id", 12}}), false);
    EXPECT_EQ ((int) node.getProperty ("id"), 12);

    // Records that are not this product's, or name nothing, or are assets, change nothing.
    auto other = record ({{"name", "Deep Bass"}, {"price", 9}});
    other.setProperty ("product_name", "Elsewhere", nullptr);
    effect.updateLibraryMeta (other, false);
    effect.updateLibraryMeta (record ({{"price", 9}}), false);
    auto asset = record ({{"name", "Deep Bass"}, {"price", 9}});
    juce::ValueTree assetRecord ("asset");
    assetRecord.copyPropertiesFrom (asset, nullptr);
    effect.updateLibraryMeta (assetRecord, false);
    EXPECT_EQ ((int) node.getProperty ("price"), 3);

    // Another store preset of the same name replaces the node only when it carries an id (or with force).
    effect.updateLibraryMeta (record ({{"name", "Deep Bass"}, {"id", -1}, {"price", 5}}), false);
    EXPECT_EQ ((int) node.getProperty ("id"), 12);
    effect.updateLibraryMeta (record ({{"name", "Deep Bass"}, {"id", 40}, {"price", 6}}), false);
    EXPECT_EQ ((int) node.getProperty ("id"), 40);
    EXPECT_EQ ((int) node.getProperty ("price"), 6);
    EXPECT_EQ (node.getProperty ("path").toString(), "/home/me/Deep Bass.fx");
}

TEST_F (PresetLoad, MetadataUpdatesAreDroppedWhilePresetLockIsHeldElsewhere)
{
    PresetTestEffect effect;
    effect.getCurrentMetadata().setProperty ("name", "Before", nullptr);

    // Another thread has to hold the lock: a CriticalSection can be entered again by its owner, so
    // holding it on this thread would not keep setMetadata out.
    juce::WaitableEvent locked, release;
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (effect.presetLock);
            locked.signal();
            release.wait (10000);
        });
    ASSERT_TRUE (locked.wait (10000));

    juce::ValueTree tree ("Preset");
    tree.setProperty ("name", "After", nullptr);
    // The holder lets go after this call returns. If setMetadata blocked instead of dropping the
    // update, it would get the lock once the 10 s wait ran out and the name would become "After".
    effect.setMetadata (tree);
    release.signal();
    holder.join();

    EXPECT_EQ (effect.getCurrentPresetName(), "Before");
    effect.setMetadata (tree);
    EXPECT_EQ (effect.getCurrentPresetName(), "After");
}

TEST_F (PresetLoad, ANewerStoreVersionAsksForTheFileAgain)
{
    PresetTestEffect writer;
    auto attributes = presetAttributes ("Versioned");
    attributes.set ("product_version", "1.00");
    writePresetFile (writer, presetDir().getChildFile ("Cantrel/User/Versioned.fx"), attributes);

    auto* library = shared->getLibrary();
    ASSERT_NE (library, nullptr);
    {
        // The inner scope gives the library lock back before the load starts.
        const juce::ScopedLock sl (library->libraryLock);
        juce::ValueTree record ("Preset");
        record.setProperty ("name", "Versioned", nullptr);
        record.setProperty ("product_version", "2.00", nullptr);
        library->getPresetsListFor ("Cantrel").appendChild (record, nullptr);
    }

    PresetTestEffect effect;
    // The file says 1.00 and the library 2.00. The local file is still loaded at once, and the
    // download attempt shows that the newer one was asked for as well.
    effect.loadPreset ("Versioned", false);
    EXPECT_EQ (effect.getCurrentPresetName(), "Versioned");
    EXPECT_EQ (InternalPlugin::getLastDownloadAttempt(), "Versioned");

    // The list belongs to the shared library, so the added record is removed instead of being left
    // for its next user.
    const juce::ScopedLock sl (library->libraryLock);
    auto list = library->getPresetsListFor ("Cantrel");
    list.removeChild (list.getChildWithProperty ("name", "Versioned"), nullptr);
}
