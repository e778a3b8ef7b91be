/*
 * Checks two things about threads: that modulators can be edited while blocks are processed, and
 * that the system shows threads under their full names. In the first test an audio thread calls
 * processBlock without pause while the test thread makes 2000 random edits, and two atomics carry
 * the stop request and the block count. The naming tests poll the thread list under /proc until a
 * wanted name appears, and are skipped where that directory does not exist.
 */
#include <gtest/gtest.h>

#include "FrameTestEffects.h"
#include "core/ThreadNames.h"
#include "generators/WavetableManager.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <thread>

using cantrel::test::ConstantMod;
using cantrel::test::FrameTestEffect;
using cantrel::test::insertMod;

// Meant to run under ThreadSanitizer: the audio thread processes while this thread changes the lists and
// the links of their modulators.
TEST (ModListThreads, ListAndLinkChangesWhileProcessing)
{
    FrameTestEffect effect;
    auto& target = effect.addTestParam ("Target", 0.0f, 1.0f, 0.5f);
    auto& other = effect.addTestParam ("Other", 0.0f, 1.0f, 0.5f);
    effect.initParams();
    effect.setAsMasterProcessor (true);
    effect.oversampleBelowRate = 0;
    effect.prepareToPlay (48000.0, 64);

    // Besides the effect these two atomics are what the threads share; the audio and MIDI buffers
    // belong to the audio thread alone.
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 64);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                block.clear();
                midi.clear();
                effect.processBlock (block, midi);
                blocks.fetch_add (1);
            }
        });

    juce::Random random (7);
    for (int i = 0; i < 2000; ++i)
    {
        // The indices run from 0 to 3 whatever the list holds at that moment, so edits also hit
        // slots that may not exist.
        switch (random.nextInt (8))
        {
            case 0:
            {
                auto* mod = new ConstantMod (random.nextFloat() * 0.2f);
                insertMod (effect, mod);
                mod->addLink (random.nextBool() ? &target : &other, 1.0f);
                break;
            }
            case 1:
                effect.removeMod (random.nextInt (4));
                break;
            case 2:
                effect.setMod (random.nextInt (4), AutoMod::NONE);
                break;
            case 3:
                effect.setNumMods (random.nextInt (5));
                break;
            case 4:
                // The result is tested before use, since earlier steps may have removed or emptied
                // the slot.
                if (auto mod = effect.getMod (random.nextInt (4)))
                    mod->addLink (&target, 0.5f);
                break;
            case 5:
                if (auto mod = effect.getMod (random.nextInt (4)))
                    mod->clearLinks();
                break;
            case 6:
                effect.addMod (AutoMod::NONE);
                break;
            default:
                // One step in eight comes here and one in fifty of those clears, so about 5 of the
                // 2000 steps empty the list and it stays populated for most edits.
                if (random.nextInt (50) == 0)
                    effect.clearMods();
                break;
        }
    }

    // The edits may be over before the audio thread has done much, so the test waits for 100
    // blocks before it stops.
    while (blocks.load() < 100)
        std::this_thread::yield();

    stop = true;
    // The thread uses locals of this test by reference and must end before they do. Destroying a
    // std::thread that was not joined would also terminate the program.
    audio.join();
    EXPECT_GE (blocks.load(), 100);
}

//==============================================================================
namespace
{
/** The names of this process's threads as the system keeps them, which a host's stacks and `top -H` show. */
juce::StringArray namesTheSystemShows()
{
    juce::StringArray names;
    // Each thread has a directory here, and its comm file holds the name followed by a line break,
    // which trimEnd removes.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trimEnd());
    return names;
}

/** A thread that waits, under the given name, until it is told to stop. */
struct Waiting : juce::Thread
{
    explicit Waiting (const juce::String& name)
        : juce::Thread (name)
    {
    }
    // The thread must have left run before this object goes away. stopThread also wakes the wait,
    // so it normally ends well within the two seconds.
    ~Waiting() override { stopThread (2000); }
    void run() override
    {
        while (!threadShouldExit())
            wait (20);
    }
};
} // namespace

TEST (ThreadNaming, EveryProductThreadNameReachesTheSystemWhole)
{
    if (!juce::File ("/proc/self/task").isDirectory())
        GTEST_SKIP() << "no /proc here";
    for (const auto* name : ThreadNames::all)
    {
        SCOPED_TRACE (name);
        Waiting thread (name);
        thread.startThread();
        // Linux keeps 15 characters of a thread name, so a longer one can never be found whole.
        // The thread may show up under its name a little after the start, hence the polling for up
        // to three seconds.
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return namesTheSystemShows().contains (name); }, 3000))
            << namesTheSystemShows().joinIntoString (", ");
    }
}

TEST (ThreadNaming, TheWavetableRendererRunsUnderItsName)
{
    if (!juce::File ("/proc/self/task").isDirectory())
        GTEST_SKIP() << "no /proc here";
    auto manager = WavetableManager::getInstance();
    manager->startWhenSafe();
    // This name has exactly 15 characters, the most that Linux keeps.
    EXPECT_TRUE (cantrel::test::pumpUntil ([] { return namesTheSystemShows().contains ("WavetableRender"); }, 3000))
        << namesTheSystemShows().joinIntoString (", ");
}
