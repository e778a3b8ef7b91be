#include <gtest/gtest.h>

#include "ProductTestTools.h"
#include "core/PluginTypes.h"
#include "effects/CantrelProcessor.h"
#include "effects/GraphicEQProcessor.h"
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
    parameters that are on/off switches: those stay on three times in four. With `mixChannels` a block is
    mono one time in three, as from a host that switches a bus between mono and stereo. */
template <typename IsSwitch>
AudioThreadCost runHostilelyHere (juce::AudioProcessor& processor, int blocks, juce::int64 seed, IsSwitch isSwitch,
                                  bool mixChannels = false)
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
        const auto channels = mixChannels && random.nextInt (3) == 0 ? 1 : 2;
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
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
AudioThreadCost runHostilely (juce::AudioProcessor& processor, int blocks, juce::int64 seed, IsSwitch isSwitch,
                              bool mixChannels = false)
{
    AudioThreadCost cost;
    std::thread audio ([&] { cost = runHostilelyHere (processor, blocks, seed, isSwitch, mixChannels); });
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

TEST (AudioThread, TheProductWithEveryStageOnNeitherAllocatesNorLocks)
{
    ASSERT_TRUE (waitForSineGrid());

    CantrelProcessor master;
    master.loadDefaultPresetOnPrepare = false;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (rate, longestBlock);

    for (const auto index : {CantrelProcessor::flangerEnableIndex, CantrelProcessor::chorusEnableIndex,
                             CantrelProcessor::stereoEnableIndex})
        param (master, index).setParamValue (1.0f);

    const auto isSwitch = [] (int index)
    {
        return index == CantrelProcessor::enabledIndex || index == CantrelProcessor::flangerEnableIndex
               || index == CantrelProcessor::chorusEnableIndex || index == CantrelProcessor::stereoEnableIndex;
    };
    expectNoCost (runHostilely (master, 60, 44, isSwitch), "product");

    // A host that switches the bus between mono and stereo between blocks: the oversampler for the other
    // channel count was made at prepare.
    expectNoCost (runHostilely (master, 60, 45, isSwitch, true), "product, mono and stereo blocks");

    // The switches the audio thread saw still reach the host's latency on the message thread.
    const auto stereoOn = param (master, CantrelProcessor::stereoEnableIndex).getParamValue() != 0.0f;
    const auto oversampling = juce::roundToInt (master.oversampler->getLatencyInSamples());
    EXPECT_TRUE (pumpUntil ([&] { return stereoOn == (master.getLatencySamples() > oversampling); }));
}

TEST (AudioThread, EveryStageAndTheGainAloneNeitherAllocateNorLock)
{
    ASSERT_TRUE (waitForSineGrid());

    // The filter effect reacts to every parameter change, which a host may notify on its audio thread.
    for (const auto type : {FLANGER, CHORUS, WIDENOR, TREMOLO, VIBRATO, GAIN, BROOKWELL})
    {
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance (type));
        ASSERT_NE (effect, nullptr) << type;
        effect->loadDefaultPresetOnPrepare = false;
        effect->prepareToPlay (rate, longestBlock);

        const auto cost = runHostilely (*effect, 30, 100 + type, [] (int) { return false; });
        expectNoCost (cost, effect->getName().toRawUTF8());
    }
}

TEST (AudioThread, AHostsQOnItsAudioThreadPostsNothingAndIsDesignedOnTheMessageThread)
{
    // A VST3 host's automation reaches the parameter's listeners on the audio thread.
    GraphicEQProcessor eq (31);
    eq.prepareToPlay (rate, 512);
    auto& q = *eq.params[1];
    const auto target = q.convertTo0to1 (6.0f);

    int allocations = -1;
    std::thread audio (
        [&]
        {
            const ScopedAllocationCount counter;
            q.setValue (target);
            q.sendValueChangedMessageToListeners (target);
            allocations = counter.count();
        });
    audio.join();
    EXPECT_EQ (allocations, 0);

    const auto expected = juce::dsp::IIR::Coefficients<float>::makeLowPass (
        rate, GraphicEQProcessor::edgeFrequency (12, 31), q.getParamValue());
    EXPECT_TRUE (pumpUntil (
        [&] { return std::abs (eq.getCoefficients().lowPass[12][0] - expected->coefficients[0]) < 1.0e-6f; }));
}
