/*
 * Checks when a restore takes effect and on which thread, relative to saving, audio processing and
 * the message loop. Chunks built from trees or from a configured processor go into
 * setStateInformation, which has to finish the restore before it returns. Two tests use the
 * onLoadScene hook to hold a restore open at a known point while another thread saves or processes
 * blocks. The remaining ones cover the product's shared settings, who is notified, built-in
 * modulators, the default preset and nested processors.
 */
#include <gtest/gtest.h>

#include "StateTestEffects.h"

#include <atomic>
#include <thread>

using cantrel::test::bytesOf;
using cantrel::test::chunkOf;
using cantrel::test::numMods;
using cantrel::test::pumpFor;
using cantrel::test::pumpUntil;
using cantrel::test::StateTestEffect;
using cantrel::test::treeOf;
using cantrel::test::withChild;

namespace
{
/** The chunk of a processor with three modulators (two linked), Depth at 0.6 and the scene colour green. */
juce::MemoryBlock richChunk()
{
    // Modulator 1 gets no explicit kind, so the chunk also covers a slot left as setNumMods made
    // it. The two links go to different parameters with different scalars, so mixing them up would
    // show in a comparison.
    StateTestEffect source;
    source.setNumMods (3);
    source.setMod (0, AutoMod::LFO);
    source.setMod (2, AutoMod::SEQ);
    source.getMod (0)->addLink (&source.rate(), 0.5f);
    source.getMod (2)->addLink (&source.depth(), 0.25f);
    source.depth().setParamValue (0.6f);
    source.colour = "green";
    source.meta.setProperty ("name", "Rich", nullptr);
    return chunkOf (source);
}

// The smallest chunk in use here that still counts as content: one parameter value and no
// modulator count.
juce::MemoryBlock chunkWithDepth (double depth)
{
    juce::ValueTree node ("StateTest");
    node.appendChild (juce::ValueTree ("Depth").setProperty ("value", depth, nullptr), nullptr);
    return bytesOf (withChild (juce::ValueTree ("state"), node));
}

/** A master that has processed long enough for its fade to reach 0 dB and then stopped processing, so that a
    restore finds the fade above -100 dB and nothing running that would move it. */
void prepareStalledMaster (StateTestEffect& effect)
{
    // The fatal assertions in this helper leave only the helper, not the calling test, so a test
    // goes on even when the preparation failed.
    effect.initParams();
    effect.setAsMasterProcessor (true);
    effect.oversampleBelowRate = 0;
    effect.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    // 40 blocks of 256 samples are 10240 samples, about 213 ms at 48 kHz, for the fade to reach
    // exactly 0 dB.
    for (int i = 0; i < 40; ++i)
    {
        block.clear();
        effect.processBlock (block, midi);
    }
    ASSERT_EQ (effect.fadeLevelDb.load(), 0.0f);
    // Let the settings load that the master role posts run first.
    ASSERT_TRUE (pumpUntil ([&] { return effect.settings.hasProperty ("pluginName"); }));
    ASSERT_TRUE (pumpUntil ([&] { return !effect.isLoading(); }));
}

// Counts both ways a processor announces a change: JUCE's change messages and the host
// notification. The counters are atomic because a host notification arrives on whatever thread
// sends it. Parameter changes are ignored on purpose, but JUCE requires the override.
struct ChangeCounter : public juce::ChangeListener, public juce::AudioProcessorListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++hostUpdates; }

    std::atomic<int> changes{0}, hostUpdates{0};
};
} // namespace

TEST (LoadSaveThread, SaveRightAfterRestoreStoresTheRestoredState)
{
    const auto chunk = richChunk();
    StateTestEffect effect;
    // Starts from one modulator, so finding three afterwards proves that the restore changed the
    // count.
    effect.setNumMods (1);

    effect.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // Without a message loop turning: the restore is done when the call returns.
    EXPECT_FALSE (effect.isLoading());
    EXPECT_EQ (effect.scenesLoaded.load(), 1);
    EXPECT_EQ (numMods (effect), 3);
    EXPECT_NEAR (effect.depth().getParamValue(), 0.6f, 1.0e-6f);
    EXPECT_EQ (effect.colour, "green");
    EXPECT_TRUE (treeOf (chunkOf (effect)).isEquivalentTo (treeOf (chunk)));
}

// Order of events: the host thread enters the restore and stops in onLoadScene, the saver sees
// entered and takes a chunk, then its signal lets the restore go on. The chunk saved in between
// must already equal the incoming state.
TEST (LoadSaveThread, SaveDuringARunningRestoreStoresTheFullStateAndTheRestoreFinishes)
{
    const auto chunk = richChunk();
    StateTestEffect effect;
    effect.setNumMods (1);

    std::atomic<bool> entered{false};
    juce::WaitableEvent release;
    effect.onLoadScene = [&]
    {
        entered = true;
        // The timeout keeps the host thread from hanging for good if the saver does not signal.
        release.wait (20000);
    };

    // A host may restore on one thread and save on another. The message thread stays parked while a restore
    // runs off it, so this one only pumps until both are done.
    std::thread host ([&] { effect.setStateInformation (chunk.getData(), (int) chunk.getSize()); });
    juce::ValueTree duringRestore;
    std::atomic<bool> loadingBeforeSave{false}, loadingAfterSave{false}, saved{false};
    std::thread saver (
        [&]
        {
            // Polls for at most 20000 sleeps of 1 ms, so the saver also ends if the scene is not
            // reached.
            for (int waited = 0; !entered.load() && waited < 20000; ++waited)
                juce::Thread::sleep (1);
            loadingBeforeSave = effect.isLoading();
            // isLoading is read on both sides of the save, to show that the save happened inside
            // the restore and did not end it.
            duringRestore = treeOf (chunkOf (effect));
            loadingAfterSave = effect.isLoading();
            saved = true;
            release.signal();
        });
    EXPECT_TRUE (pumpUntil ([&] { return saved.load(); }, 20000));
    // duringRestore is a plain ValueTree written by the saver, so it may be read only after this
    // join. Both threads also hold references to locals of this test and must end before it does.
    saver.join();
    host.join();

    EXPECT_TRUE (loadingBeforeSave.load());
    EXPECT_TRUE (duringRestore.isEquivalentTo (treeOf (chunk)));
    EXPECT_TRUE (loadingAfterSave.load()) << "the save must not cancel the restore";

    EXPECT_FALSE (effect.isLoading());
    EXPECT_EQ (numMods (effect), 3);
    EXPECT_EQ (effect.getMod (2)->getType(), AutoMod::SEQ);
    EXPECT_EQ (effect.colour, "green");
    EXPECT_TRUE (treeOf (chunkOf (effect)).isEquivalentTo (treeOf (chunk)));
}

// Each value is checked right after its own call, so the first chunk is really applied and not
// just replaced. Pumping afterwards would expose a late message that brought 0.1 back.
TEST (LoadSaveThread, TwoChunksInARowEndInTheLast)
{
    StateTestEffect effect;
    const auto first = chunkWithDepth (0.1);
    const auto second = chunkWithDepth (0.9);
    effect.setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_NEAR (effect.depth().getParamValue(), 0.1f, 1.0e-6f);
    effect.setStateInformation (second.getData(), (int) second.getSize());
    EXPECT_NEAR (effect.depth().getParamValue(), 0.9f, 1.0e-6f);

    pumpFor (100);
    EXPECT_NEAR (effect.depth().getParamValue(), 0.9f, 1.0e-6f);
}

TEST (LoadSaveThread, MasterFadeWaitEndsWithin500Ms)
{
    // A master whose fade stands at 0 dB with nothing processing, as in an offline export before its first
    // block: the restore no longer waits for a fade at all.
    StateTestEffect effect;
    prepareStalledMaster (effect);

    const auto chunk = chunkWithDepth (0.3);
    // Only the call is timed, not the preparation. The restore is complete on return, so the
    // measured time covers all of it.
    const double start = juce::Time::getMillisecondCounterHiRes();
    effect.setStateInformation (chunk.getData(), (int) chunk.getSize());
    const double took = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_LT (took, 500.0);
    EXPECT_EQ (effect.scenesLoaded.load(), 1);
    EXPECT_NEAR (effect.depth().getParamValue(), 0.3f, 1.0e-6f);
    EXPECT_EQ (effect.fadeLevelDb.load(), 0.0f) << "no block ran, so the next one starts at full level";
}

// A thread processes blocks without pause while the restore stays inside the scene hook for 30 ms.
// The effect's block counter must stand still during that time and move again afterwards.
TEST (LoadSaveThread, NoBlockRunsTheEffectWhileARestoreChangesTheProcessor)
{
    StateTestEffect effect;
    prepareStalledMaster (effect);

    std::atomic<bool> stop{false};
    // Starts at -1 so that the final comparison with 0 fails if the hook did not run.
    std::atomic<int> blocksDuringScene{-1};
    effect.onLoadScene = [&]
    {
        const int before = effect.effectBlocks.load();
        juce::Thread::sleep (30);
        blocksDuringScene = effect.effectBlocks.load() - before;
    };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                block.clear();
                effect.processBlock (block, midi);
            }
        });

    // The audio thread has to be running before the restore starts, or a count of 0 would prove
    // nothing.
    ASSERT_TRUE (pumpUntil ([&] { return effect.effectBlocks.load() > 10; }));
    const auto chunk = chunkWithDepth (0.3);
    effect.setStateInformation (chunk.getData(), (int) chunk.getSize());
    const int afterRestore = effect.effectBlocks.load();
    EXPECT_NEAR (effect.depth().getParamValue(), 0.3f, 1.0e-6f);
    // Ten more blocks after the restore show that processing is not left suspended.
    const bool resumed = pumpUntil ([&] { return effect.effectBlocks.load() > afterRestore + 10; });

    stop = true;
    audio.join();

    EXPECT_EQ (blocksDuringScene.load(), 0);
    EXPECT_TRUE (resumed);
}

TEST (LoadSaveThread, TheMastersSettingsAreAppliedOnTheMessageThread)
{
    // The product's settings tree is the one the editors read and write on the message thread.
    const juce::String product ("SettingsOwner");
    juce::SharedResourcePointer<MySharedData> shared;
    // A ValueTree is a handle to shared data, so values written here are visible through other
    // handles to the same tree. The seeded Depth entry is what the effect has to pick up.
    auto productSettings = shared->getSettingsFor (product);
    productSettings.setProperty ("armToRec", true, nullptr);
    productSettings.getOrCreateChildWithName ("Depth", nullptr).setProperty ("inverted", true, nullptr);

    struct Recorder : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { note(); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { note(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { note(); }
        void note()
        {
            // Counts all changes, and separately those made off the message thread. Both counters
            // are atomic because the listener is called on the thread that makes the change.
            ++changes;
            if (!juce::MessageManager::existsAndIsCurrentThread())
                ++elsewhere;
        }
        std::atomic<int> changes{0}, elsewhere{0};
    } recorder;
    // Added after the seeding above, so only changes made from here on are counted.
    productSettings.addListener (&recorder);

    {
        // The inner scope destroys the effect while the recorder still listens, so changes made
        // during its destruction are checked too.
        StateTestEffect effect (product);
        effect.initParams();
        effect.setAsMasterProcessor (true);
        EXPECT_TRUE (pumpUntil ([&] { return effect.depth().isInverted(); }));
        EXPECT_TRUE (pumpUntil ([&] { return !effect.isLoading(); }));
        EXPECT_TRUE (effect.settings.hasProperty ("pluginName"));
        // Rate has no seeded entry and must stay as it was; the inversion stored for Depth may not
        // spill over.
        EXPECT_FALSE (effect.rate().isInverted());
    }

    // The listener is registered on this handle and the recorder is a local, so it is removed
    // before it goes out of scope.
    productSettings.removeListener (&recorder);
    EXPECT_GT (recorder.changes.load(), 0) << "the load writes the product's name and each parameter's entry";
    EXPECT_EQ (recorder.elsewhere.load(), 0) << "changed off the message thread while its editors may read it";
}

// A node with a modulator count but no children is treated as no state at all. Applying its count
// of 0 would remove the two modulators, so their survival shows that nothing was loaded.
TEST (LoadSaveThread, EmptyNodeRestoresNothingAndTellsNobody)
{
    StateTestEffect effect;
    effect.setNumMods (2);
    ChangeCounter counter;
    effect.addChangeListener (&counter);
    effect.addListener (&counter);

    juce::ValueTree node ("StateTest");
    node.setProperty ("numOfMods", 0, nullptr);
    const auto bytes = bytesOf (withChild (juce::ValueTree ("state"), node));
    effect.setStateInformation (bytes.getData(), (int) bytes.getSize());
    // Change messages are delivered by the message loop, so it has to turn before a count of 0
    // means anything.
    pumpFor (200);

    EXPECT_EQ (effect.scenesLoaded.load(), 0);
    EXPECT_EQ (numMods (effect), 2);
    EXPECT_EQ (counter.changes.load(), 0);
    EXPECT_EQ (counter.hostUpdates.load(), 0);

    // A node with content is announced to both.
    const auto full = chunkWithDepth (0.2);
    effect.setStateInformation (full.getData(), (int) full.getSize());
    ASSERT_TRUE (effect.waitForRestore (0));
    EXPECT_TRUE (pumpUntil ([&] { return counter.changes.load() > 0; }));
    EXPECT_GT (counter.hostUpdates.load(), 0);

    // The counter is declared after the effect and destroyed before it, so it must be unregistered
    // or the effect would keep pointers to a dead object.
    effect.removeListener (&counter);
    effect.removeChangeListener (&counter);
}

// With isBuiltIn set, the stored ADSR kind must not replace the LFO, and the stored link to
// parameter 0 is not added either.
TEST (LoadSaveThread, FixedModulatorKeepsItsKindAndItsStoredLinksAreDropped)
{
    StateTestEffect effect;
    effect.setNumMods (1);
    effect.setMod (0, AutoMod::LFO);
    effect.getMod (0)->isBuiltIn = true;

    juce::ValueTree mod ("mod0");
    mod.setProperty ("modType", (int) AutoMod::ADSR, nullptr);
    mod.appendChild (
        withChild (juce::ValueTree ("modLinks"), juce::ValueTree ("link").setProperty ("paramIndex", 0, nullptr)),
        nullptr);
    juce::ValueTree node ("StateTest");
    node.setProperty ("numOfMods", 1, nullptr);
    node.appendChild (mod, nullptr);

    effect.LoadStateNode (withChild (juce::ValueTree ("state"), node), false);
    ASSERT_TRUE (effect.waitForRestore (0));
    EXPECT_EQ (effect.getMod (0)->getType(), AutoMod::LFO);
    EXPECT_EQ (effect.getMod (0)->getNumLinks(), 0);
}

TEST (LoadSaveThread, DefaultPresetBecomesOwned)
{
    StateTestEffect effect;
    juce::ValueTree root ("state");
    root.setProperty ("name", "Default", nullptr);
    root.appendChild (juce::ValueTree ("StateTest").setProperty ("numOfMods", 1, nullptr), nullptr);
    // The Depth child gives the node content so that the restore goes ahead. getChild returns a
    // handle to the node already in the tree, so the child is added in place.
    root.getChild (0).appendChild (juce::ValueTree ("Depth").setProperty ("value", 0.5, nullptr), nullptr);
    const auto bytes = bytesOf (root);

    effect.setStateInformation (bytes.getData(), (int) bytes.getSize());
    ASSERT_TRUE (effect.waitForRestore (0));
    EXPECT_TRUE (effect.isPresetOwned());
}

// A nested processor saves itself as a child, named after it, of the tree it is given. It is read
// back by a second processor of the same name, so the values can only have come through the tree.
TEST (LoadSaveThread, NestedProcessorLoadsFromItsParentTree)
{
    StateTestEffect outer ("Outer");
    StateTestEffect inner ("Inner");
    inner.depth().setParamValue (0.35f);
    inner.colour = "red";

    juce::ValueTree parent ("Outer");
    inner.saveToTree (parent);
    ASSERT_TRUE (parent.getChildWithName ("Inner").isValid());

    StateTestEffect fresh ("Inner");
    fresh.loadFromTree (parent);
    ASSERT_TRUE (fresh.waitForRestore (0));
    EXPECT_NEAR (fresh.depth().getParamValue(), 0.35f, 1.0e-6f);
    EXPECT_EQ (fresh.colour, "red");
}
