#include <gtest/gtest.h>

#include "ProductTestTools.h"
#include "effects/CantrelProcessor.h"

using namespace cantrel::test;

namespace
{
constexpr int largestHostBlock = 8192;

/** Block sizes 1..8192 drawn at random, always including the extremes. */
std::vector<int> randomSizes (juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<int> sizes{1, largestHostBlock};
    for (int i = 0; i < 60; ++i)
        sizes.push_back (1 + random.nextInt (i % 3 == 0 ? largestHostBlock : 600));
    return sizes;
}

juce::AudioBuffer<float> renderProduct (double rate, int channels, bool stereoStage, const std::vector<int>& sizes,
                                        const juce::AudioBuffer<float>& input)
{
    CantrelProcessor master;
    master.loadDefaultPresetOnPrepare = false;
    master.setAsMasterProcessor (true);
    for (const auto index : {CantrelProcessor::flangerEnableIndex, CantrelProcessor::chorusEnableIndex})
        master.params[index]->setParamValue (1.0f);
    master.params[CantrelProcessor::stereoEnableIndex]->setParamValue (stereoStage ? 1.0f : 0.0f);

    juce::AudioProcessor::BusesLayout layout;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    master.setBusesLayout (layout);
    master.prepareToPlay (rate, largestHostBlock);

    auto output = input;
    processInBlocks (master, output, sizes);
    return output;
}
} // namespace

TEST (CantrelBlocks, AnyBlockSizeLayoutAndRateGivesFiniteOutput)
{
    for (const auto rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const auto channels : {1, 2})
        {
            const auto input = makeNoise (channels, (int) rate, (juce::int64) rate + channels);
            const auto output = renderProduct (rate, channels, true, randomSizes (channels), input);
            ASSERT_TRUE (allFinite (output)) << rate << " Hz, " << channels << " channels";
            EXPECT_GT (output.getMagnitude (0, output.getNumSamples() / 2, output.getNumSamples() / 2), 1.0e-3f)
                << rate;
        }
}

TEST (CantrelBlocks, WithTheStereoStageOffAnySlicingMatchesOneLongBlock)
{
    ASSERT_TRUE (waitForSineGrid());
    for (const auto rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const auto channels : {1, 2})
        {
            // Quiet enough that the master's output limiter never acts, so the comparison is the stages' own.
            // A tone rather than noise: the delay lines' anti-alias filter changes sides (before or after
            // the read) as the sweep crosses unity speed, and where that falls on a block end its state
            // differs for a few samples; on a tone that stays far below a seam or a sweep out of step.
            const auto input = makeSine (channels, (int) rate, rate, 330.0, 0.1f);
            const auto reference = renderProduct (rate, channels, false, {largestHostBlock}, input);
            const auto sliced =
                renderProduct (rate, channels, false, randomSizes ((juce::int64) rate + channels), input);

            // The first block ramps each stage's depth in from zero; that start has faded out after 0.5 s.
            EXPECT_LT (maxAbsDifference (reference, sliced, (int) rate / 2), 1.0e-4f) << rate << " Hz, " << channels;
        }
}
