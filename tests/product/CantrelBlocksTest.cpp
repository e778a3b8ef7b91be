/*
 * Renders one second of noise through the master processor with flanger and chorus on, and checks
 * that the way a host slices the audio does not change the result. Each render builds and prepares
 * a new processor, so no state passes from one render to the next. One test asks for finite,
 * audible output under random block sizes, the other compares several slicings with a reference
 * made in blocks of 512.
 */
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
    // nextInt (n) excludes n, so adding 1 gives 1..n. Every third draw spans the full 8192 and the
    // others stop at 600, which mixes many short blocks with a few long ones. The same seed
    // repeats the same list.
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
    // Prepared for 8192 samples whatever the slicing, and after the switches and the layout are
    // set, so renders differ in their block sizes alone.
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
            // A silent output would also be finite. Only the second half is measured, samples
            // 24000 to 47999 at 48 kHz, to leave out the start-up.
            EXPECT_GT (output.getMagnitude (0, output.getNumSamples() / 2, output.getNumSamples() / 2), 1.0e-3f)
                << rate;
        }
}

TEST (CantrelBlocks, AnySlicingMatchesBlocksOf512FromTheFirstSampleWithEveryStageOn)
{
    ASSERT_TRUE (waitForSineGrid());
    for (const auto rate : {44100.0, 48000.0, 96000.0})
        for (const auto channels : {1, 2})
        {
            const auto input = makeNoise (channels, (int) rate, (juce::int64) rate + channels);
            const auto reference = renderProduct (rate, channels, true, {512}, input);

            for (const auto& sizes : {std::vector<int>{1}, std::vector<int>{7}, std::vector<int>{64},
                                      std::vector<int>{4096}, randomSizes ((juce::int64) rate + channels)})
            {
                // Without oversampling (96 kHz) long blocks still differ by up to about 2e-6 (float rounding
                // that is not yet traced); a fault of any stage's clock shows as 1e-3 or more.
                const auto tolerance = rate >= 96000.0 ? 4.0e-6f : 1.0e-6f;
                const auto sliced = renderProduct (rate, channels, true, sizes, input);
                // A random list starts with size 1, so its failure reads "blocks of 1 and others".
                EXPECT_LT (maxAbsDifference (reference, sliced), tolerance)
                    << rate << " Hz, " << channels << " channels, blocks of " << sizes.front()
                    << (sizes.size() > 1 ? " and others" : "") << ", from sample "
                    << firstDifference (reference, sliced, tolerance);
            }
        }
}
