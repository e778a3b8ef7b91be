/*
 * Checks how a band-limited step residual is built, stored and applied. MinBlepGenerator makes the
 * residual and resamples it to a limiting frequency, BlepTable holds it at eleven lengths for
 * sharing, and BlepCorrector adds it to audio at fractional offsets. A correction is first pushed
 * into one of two slots, where it stays pending until a processed block reaches its offset; it
 * then runs through its table and frees the slot. Many expected numbers come from the residual's
 * length of 161 values.
 */
#include <gtest/gtest.h>

#include "generators/dsp/BlepTable.h"
#include "generators/dsp/MinBlepGenerator.h"

#include <vector>

TEST (MinBlepGenerator, SharedResidualHasOneHundredSixtyOneValuesFromOneDownToItsFloor)
{
    MinBlepGenerator generator;
    const auto residual = MinBlepGenerator::getMinBlepArray();

    ASSERT_EQ (residual.size(), 161);
    EXPECT_NEAR (residual.getFirst(), 1.0f, 1.0e-5f);
    EXPECT_LT (std::abs (residual.getLast()), 0.05f);

    // Minimum phase puts the step's energy early: the residual falls below one half within the first
    // third of the table, where a linear-phase step would cross in the middle.
    int crossing = 0;
    // Finds the first value at or below one half. The size check comes first so that a residual
    // which never falls that far ends the loop instead of reading past it.
    while (crossing < residual.size() && residual[crossing] > 0.5f)
        ++crossing;
    EXPECT_LT (crossing, 161 / 3);

    ASSERT_EQ (generator.getFilteredBlep().getNumSamples(), 161);
    for (int i = 0; i < 161; ++i)
        EXPECT_EQ (generator.getFilteredBlep().getSample (0, i), residual[i]);

    EXPECT_TRUE (MinBlepGenerator::getMinBlepDerivArray().isEmpty());
}

TEST (MinBlepGenerator, LaterGeneratorsNeverRebuildTheResidual)
{
    MinBlepGenerator first;
    MinBlepGenerator second;
    second.overSampling = 2.0f;
    second.zeroCrossings = 3;
    // The changed settings are in place when buildBlep is called, yet the shared array must keep
    // its 161 values.
    second.buildBlep();
    EXPECT_EQ (MinBlepGenerator::getMinBlepArray().size(), 161);
}

TEST (MinBlepGenerator, LimitingFrequencySetsTheResampledLength)
{
    struct Case
    {
        float overSampling, frequency, storedFrequency;
        int length;
    };

    // Lengths are 161 / (overSampling / 2 x frequency), cut to a whole number: 161 / (2 x 0.9) =
    // 89.4 gives 89, and 161 / (4 x 0.5) = 80.5 gives 80. The frequency is limited to 0.001 and 1
    // first, so 0.0005 gives 161 / 0.002 = 80500.
    const Case cases[] = {
        {4.0f, 0.9f, 0.9f, 89},
        {4.0f, 0.0005f, 0.001f, 80500},
        {4.0f, 2.0f, 1.0f, 80},
        {8.0f, 0.5f, 0.5f, 80},
    };

    for (const auto& c : cases)
    {
        MinBlepGenerator generator;
        // Oversampling is set before the limiting frequency, since the length read below depends
        // on both.
        generator.overSampling = c.overSampling;
        generator.setLimitingFreq (c.frequency);
        EXPECT_FLOAT_EQ (generator.limitingFreq, c.storedFrequency);
        EXPECT_EQ (generator.getFilteredBlep().getNumSamples(), c.length) << c.frequency;
    }
}

TEST (MinBlepGenerator, OffsetQueueHoldsElevenAtMost)
{
    MinBlepGenerator generator;
    // One more than the queue holds: the twelfth call must not make it grow.
    for (int i = 0; i < 12; ++i)
        generator.addBlep ({(float) i, 0.0f, {}});

    const auto queued = generator.getNextBleps();
    ASSERT_EQ (queued.size(), 11);
    for (const auto& b : queued)
        EXPECT_FLOAT_EQ (b.scale, 8.0f * 0.5f);
    // Taking the queued entries also empties the queue.
    EXPECT_TRUE (generator.isClear());

    generator.addBlepArray ({MinBlepGenerator::BlepOffset{}, MinBlepGenerator::BlepOffset{}});
    EXPECT_FALSE (generator.isClear());
    generator.clear();
    EXPECT_TRUE (generator.isClear());
}

TEST (BlepTable, LevelsHaveTheirLengthsAndEndAtZero)
{
    // The ends match the generator's lengths at limiting frequencies 0.9 and 0.001, which are 89
    // and 80500.
    const int lengths[] = {89, 178, 357, 718, 1437, 2875, 5750, 11500, 23000, 46000, 80500};
    const auto table = BlepTable::get();

    for (int i = 0; i < BlepTable::numLevels; ++i)
    {
        const auto& level = table->getLevel (i);
        ASSERT_EQ (level.length, lengths[i]) << i;
        ASSERT_EQ ((int) level.stepTable.size(), lengths[i]);
        EXPECT_NEAR (level.stepTable.front(), 1.0f, 1.0e-3f) << i;
        // The fade's last factor is 1 / (tail length), on a residual already near 0.
        EXPECT_NEAR (level.stepTable.back(), 0.0f, 2.0e-4f) << i;
        // The integrated residual starts and ends near 0, unlike the step, which starts at 1.
        EXPECT_NEAR (level.integratedTable.front(), 0.0f, 1.0e-6f) << i;
        EXPECT_NEAR (level.integratedTable.back(), 0.0f, 1.0e-3f) << i;
    }
}

TEST (BlepTable, IsSharedWhileHeldAndFreedAfterwards)
{
    auto first = BlepTable::get();
    auto second = BlepTable::get();
    EXPECT_EQ (first, second);

    // A weak pointer does not keep the table alive, so it expires once both owners let go. This
    // also requires that nothing else in the process holds the table while the test runs.
    std::weak_ptr<const BlepTable> observer = first;
    first.reset();
    second.reset();
    EXPECT_TRUE (observer.expired());
}

namespace
{
std::vector<float> applyToSilence (BlepCorrector& corrector, int numSamples)
{
    std::vector<float> block ((size_t) numSamples, 0.0f);
    // Left and right are the same buffer, so the block collects the corrections of both channels.
    // A test that compares values must therefore set the right heights to 0.
    corrector.applyActiveBleps (block.data(), block.data(), numSamples);
    return block;
}

int countNonZero (const std::vector<float>& block)
{
    int n = 0;
    for (auto v : block)
        n += v != 0.0f ? 1 : 0;
    return n;
}
} // namespace

TEST (BlepCorrector, CloseDiscontinuitiesMergeAndDistantOnesTakeBothSlots)
{
    BlepCorrector corrector;
    corrector.pushActiveBlep (10.2f, 1.0f, 2.0f, 0.5f, 0.25f, 1.0f);
    // Only 0.0005 samples from the first, so it joins that slot: steps and slopes add up (1 + 1, 2
    // + 2, 0.5 + 0.5, 0.25 + 0.25), while the level stays at 1 and does not become 3 or 4.
    corrector.pushActiveBlep (10.2005f, 1.0f, 2.0f, 0.5f, 0.25f, 3.0f);

    EXPECT_TRUE (corrector.activeBleps[1].isFree());
    EXPECT_FLOAT_EQ (corrector.activeBleps[0].stepLeft, 2.0f);
    EXPECT_FLOAT_EQ (corrector.activeBleps[0].stepRight, 4.0f);
    EXPECT_FLOAT_EQ (corrector.activeBleps[0].slopeLeft, 1.0f);
    EXPECT_FLOAT_EQ (corrector.activeBleps[0].slopeRight, 0.5f);
    EXPECT_FLOAT_EQ (corrector.activeBleps[0].level, 1.0f);

    // At 0.05 samples away it is too far to merge and takes the second slot.
    corrector.pushActiveBlep (10.25f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE (corrector.activeBleps[1].isPending());
    EXPECT_NEAR (corrector.activeBleps[1].offset, 10.25, 1.0e-6);
}

TEST (BlepCorrector, AThirdDiscontinuityReplacesTheEarlierPendingOne)
{
    BlepCorrector corrector;
    corrector.pushActiveBlep (3.5f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    corrector.pushActiveBlep (7.25f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    corrector.pushActiveBlep (9.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);

    // The slots are not kept in order of offset: 9.0 takes over the slot of 3.5, ahead of 7.25.
    EXPECT_NEAR (corrector.activeBleps[0].offset, 9.0, 1.0e-6);
    EXPECT_NEAR (corrector.activeBleps[1].offset, 7.25, 1.0e-6);
}

TEST (BlepCorrector, StartedCorrectionRunsThroughItsTableAndFreesItsSlot)
{
    BlepCorrector corrector;
    // With a rate of 1 the table position moves by one entry per sample, which allows direct
    // comparison with the table.
    corrector.blepRate = 1.0;
    corrector.pushActiveBlep (0.25f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);

    const auto block = applyToSilence (corrector, 200);
    const auto& level0 = BlepTable::get()->getLevel (0);

    // The correction reads positions 0.75, 1.75, ... up to 87.75 and is freed at 88.75.
    for (int j = 0; j < 88; ++j)
    {
        if (j >= 80)
            continue; // the blended copy fades its last 10 % once more
        // Linear interpolation at position j + 0.75. The last sample, j = 87, reads entries 87 and
        // 88, the end of a table of 89; position 88.75 would need entry 89.
        const auto expected = level0.stepTable[(size_t) j] * 0.25f + level0.stepTable[(size_t) j + 1] * 0.75f;
        ASSERT_NEAR (block[(size_t) j], expected, 1.0e-5f) << j;
    }
    for (int j = 88; j < 200; ++j)
        ASSERT_EQ (block[(size_t) j], 0.0f) << j;
    EXPECT_TRUE (corrector.activeBleps[0].isFree());
}

TEST (BlepCorrector, LevelsDecideWhetherACorrectionIsApplied)
{
    struct Case
    {
        float level;
        bool applied, freed;
    };

    // The cases show three outcomes: 2 and 5.9 are applied, 6 is held back but keeps its slot, and
    // 10, 12 and the negative level free the slot without touching the audio.
    const Case cases[] = {
        {2.0f, true, false},  {5.9f, true, false},  {6.0f, false, false},
        {10.0f, false, true}, {12.0f, false, true}, {-1.5f, false, true},
    };

    for (const auto& c : cases)
    {
        BlepCorrector corrector;
        corrector.pushActiveBlep (0.0f, 1.0f, 1.0f, 0.0f, 0.0f, c.level);
        const auto block = applyToSilence (corrector, 64);
        EXPECT_EQ (countNonZero (block) > 0, c.applied) << c.level;
        EXPECT_EQ (corrector.activeBleps[0].isFree(), c.freed) << c.level;
    }
}

TEST (BlepCorrector, PendingOffsetsCountFromTheNextBlock)
{
    BlepCorrector corrector;
    corrector.pushActiveBlep (300.4f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    const auto block = applyToSilence (corrector, 256);

    EXPECT_EQ (countNonZero (block), 0);
    EXPECT_TRUE (corrector.activeBleps[0].isPending());
    // The block of 256 samples has passed, so 300.4 becomes 44.4, counted from the start of the
    // next block.
    EXPECT_NEAR (corrector.activeBleps[0].offset, 44.4, 1.0e-4);

    // An empty block leaves the slot as it was.
    corrector.applyActiveBleps (nullptr, nullptr, 0);
    EXPECT_NEAR (corrector.activeBleps[0].offset, 44.4, 1.0e-4);
}

TEST (BlepCorrector, StereoHeightsGoToTheirOwnChannels)
{
    BlepCorrector corrector;
    corrector.pushActiveBlep (0.0f, 1.0f, -2.0f, 0.0f, 0.0f, 1.0f);
    std::vector<float> left (64, 0.0f), right (64, 0.0f);
    corrector.applyActiveBleps (left.data(), right.data(), 64);

    for (size_t j = 0; j < 64; ++j)
        ASSERT_FLOAT_EQ (right[j], -2.0f * left[j]);
    // Two silent channels would also satisfy the ratio above, so the left one must be shown to
    // carry a correction.
    EXPECT_GT (left[0], 0.5f);
}
