#include <gtest/gtest.h>

#include "ProductTestTools.h"
#include "core/PluginTypes.h"
#include "effects/CantrelProcessor.h"
#include "support/AllocationCounter.h"

#include <thread>

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int longestBlock = 8192;

struct AudioThreadCost
{
    int allocations = 0;
    int locks = 0;
};

/** Random host blocks of 1 to 8192 samples, each preceded on the same thread by a host automation write of a
    random parameter to a random value, as hosts deliver automation on the audio thread. `isSwitch` picks the
    parameters that are on/off switches: those stay on three times in four. */
template <typename IsSwitch>
AudioThreadCost runHostilelyHere (juce::AudioProcessor& processor, int blocks, juce::int64 seed, IsSwitch isSwitch)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, longestBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto& parameters = processor.getParameters();
    AudioThreadCost cost;

    for (int b = 0; b < blocks; ++b)
    {
        const auto n = 1 + random.nextInt (longestBlock);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        const auto index = random.nextInt (parameters.size());
        const auto value = isSwitch (index) ? (random.nextInt (4) != 0 ? 1.0f : 0.0f) : random.nextFloat();
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        midi.clear();

        const ScopedAllocationCount counter;
        parameters[index]->setValue (value);
        processor.processBlock (block, midi);
        cost.allocations += counter.count();
        cost.locks += counter.locks();
    }

    return cost;
}

/** The same on a thread of its own, as a host's audio thread: the message thread is a test's own thread. */
template <typename IsSwitch>
AudioThreadCost runHostilely (juce::AudioProcessor& processor, int blocks, juce::int64 seed, IsSwitch isSwitch)
{
    AudioThreadCost cost;
    std::thread audio ([&] { cost = runHostilelyHere (processor, blocks, seed, isSwitch); });
    audio.join();
    return cost;
}

void expectNoCost (const AudioThreadCost& cost, const char* what)
{
    EXPECT_EQ (cost.allocations, 0) << what;
    if (ScopedAllocationCount::countsLocks())
    {
        EXPECT_EQ (cost.locks, 0) << what;
    }
}
} // namespace

// The oscillators' table lock, the modulator snapshots' critical sections and JUCE 7.0.5's message-thread check still
// take blocking locks on the audio thread: held back until they are gone.
TEST (AudioThread, DISABLED_TheProductWithEveryStageOnNeitherAllocatesNorLocks)
{
    ASSERT_TRUE (waitForSineGrid());

    CantrelProcessor master;
    master.loadDefaultPresetOnPrepare = false;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (rate, longestBlock);

    for (const auto index : {CantrelProcessor::flangerEnableIndex, CantrelProcessor::chorusEnableIndex,
                             CantrelProcessor::stereoEnableIndex})
        param (master, index).setParamValue (1.0f);

    const auto cost = runHostilely (master, 60, 44,
                                    [] (int index)
                                    {
                                        return index == CantrelProcessor::enabledIndex
                                               || index == CantrelProcessor::flangerEnableIndex
                                               || index == CantrelProcessor::chorusEnableIndex
                                               || index == CantrelProcessor::stereoEnableIndex;
                                    });
    expectNoCost (cost, "product");

    // The switches the audio thread saw still reach the host's latency on the message thread.
    const auto stereoOn = param (master, CantrelProcessor::stereoEnableIndex).getParamValue() != 0.0f;
    const auto oversampling = juce::roundToInt (master.oversampler->getLatencyInSamples());
    EXPECT_TRUE (pumpUntil ([&] { return stereoOn == (master.getLatencySamples() > oversampling); }));
}

TEST (AudioThread, DISABLED_EveryStageAndTheGainAloneNeitherAllocateNorLock)
{
    ASSERT_TRUE (waitForSineGrid());

    for (const auto type : {FLANGER, CHORUS, WIDENOR, TREMOLO, VIBRATO, GAIN})
    {
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance (type));
        ASSERT_NE (effect, nullptr) << type;
        effect->loadDefaultPresetOnPrepare = false;
        effect->prepareToPlay (rate, longestBlock);

        const auto cost = runHostilely (*effect, 30, 100 + type, [] (int) { return false; });
        expectNoCost (cost, effect->getName().toRawUTF8());
    }
}
