/*
 * Drives the grain effect on a 48 kHz, 120 bpm transport, where a 4/4 measure is 96000 samples,
 * and reads its public state between blocks. Every test builds its own RhythmWorld, which prepares
 * the effect at once, so parameters are changed after preparation. Audio goes in through play and
 * lands in recordBuffer at the bar position. A grain is then cut from that recording, either by
 * moving the position parameter or by calling startGrain directly.
 */
#include <gtest/gtest.h>

#include "RhythmTestTools.h"
#include "effects/GrainProcessor.h"

#include <cmath>
#include <vector>

using cantrel::test::RhythmWorld;
using GP = GrainProcessor;

TEST (GrainEffect, TheOverviewTakesEveryThousandthOfTheMeasureWithItsPhaseCarried)
{
    RhythmWorld<GrainProcessor> world ({120.0, 4, 4, true, 0.0}, 48000.0, 512);
    ASSERT_EQ (world.effect.getMeasureLength(), 96000);

    // What is already queued is read off first, so the count of 5 below is of this one block's
    // points.
    juce::Array<float> drained;
    drained.resize (GP::overviewPoints);
    world.effect.overviewQueue->readToArray (&drained, 0);

    world.play (1, 2,
                [] (juce::AudioBuffer<float>& b, juce::int64)
                {
                    for (int i = 0; i < b.getNumSamples(); ++i)
                        b.setSample (0, i, (float) i);
                });
    // A thousandth of 96000 is 96 samples and 512 = 5 * 96 + 32, so five points come out and 32
    // samples are carried into the next block.
    EXPECT_EQ (world.effect.getOverviewPhase(), 32);

    juce::Array<float> values;
    values.resize (GP::overviewPoints);
    ASSERT_EQ (world.effect.overviewQueue->readToArray (&values, 0), 5);
    for (int j = 0; j < 5; ++j)
        EXPECT_FLOAT_EQ (values[j], (float) (96 * j)) << j;
}

TEST (GrainEffect, TheBlockIsRecordedAtTheBarPositionAndWrapsAtTheMeasureEnd)
{
    // Quarter 5 is one quarter into the second bar, which is 24000 samples into the measure, so
    // the block fills 24000 to 24511. The transport is stopped, yet the block is still recorded.
    RhythmWorld<GrainProcessor> world ({120.0, 4, 4, false, 5.0}, 48000.0, 512);
    world.play (1, 2,
                [] (juce::AudioBuffer<float>& b, juce::int64)
                {
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, b.getNumSamples());
                });
    EXPECT_EQ (world.effect.recordBuffer.getSample (0, 24000), 1.0f);
    EXPECT_EQ (world.effect.recordBuffer.getSample (0, 23999), 0.0f);
    EXPECT_EQ (world.effect.recordPosition.load(), 24512);

    // Just before the bar line the block's tail lands at the start.
    world.transport.setPpqPosition (4.0 - 100.5 / 24000.0);
    world.play (1, 2,
                [] (juce::AudioBuffer<float>& b, juce::int64)
                {
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, b.getNumSamples());
                });
    // The bar position is 95899.5, cut to 95899, and 95899 + 512 - 96000 = 411. The half sample
    // keeps rounding error in the quarter position from moving the result by one.
    EXPECT_EQ (world.effect.recordPosition.load(), 411);
    EXPECT_EQ (world.effect.recordBuffer.getSample (1, 0), 0.5f);
    EXPECT_EQ (world.effect.recordBuffer.getSample (1, 95999), 0.5f);
}

TEST (GrainEffect, AGrainTwelveSemitonesUpPlaysAnOctaveHigherAndTheGateLeavesItAlone)
{
    constexpr double rate = 48000.0;
    RhythmWorld<GrainProcessor> world ({120.0, 4, 4, true, 0.0}, rate, 512);
    auto& grain = world.effect;
    grain.params[GP::grainPitchIndex]->setParamValue (12.0f);
    grain.params[GP::grainPitchIndex]->setValueNotifyingHost (grain.params[GP::grainPitchIndex]->getValue());
    EXPECT_FLOAT_EQ (grain.getRateTarget(), 2.0f);
    EXPECT_FLOAT_EQ (grain.getAbsGrainLength(), 2.0f * grain.getRelGrainLength());

    auto sine = [] (juce::AudioBuffer<float>& b, juce::int64 start)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (
                    c, i,
                    0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 480.0 * (double) (start + i) / rate));
    };
    // 200 blocks are 102400 samples, so the whole measure is recorded and the write head stands at
    // 6400. A 480 Hz period is 100 samples and fits the measure evenly, so the recording has no
    // jump at its seam.
    world.play (200, 2, sine);

    grain.setGateEnabled (true);
    grain.params[GP::grainPositionIndex]->setValueNotifyingHost (0.5f);
    ASSERT_EQ (grain.grainStart.load(), 48000);

    std::vector<float> out;
    // The input is silent, so whatever sounds comes from the recording. These 20480 samples take
    // the write head only to 26880, short of the grain at 48000.
    world.play (
        40, 2, [] (juce::AudioBuffer<float>&, juce::int64) {},
        [&out] (const juce::AudioBuffer<float>& b, juce::int64)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
                out.push_back (b.getSample (0, i));
        });

    EXPECT_GT (cantrel::test::levelAt (out, 3000, 8000, 960.0, rate), 0.3);
    EXPECT_LT (cantrel::test::levelAt (out, 3000, 8000, 480.0, rate), 0.02);
}

TEST (GrainEffect, StartsFollowTheWindowGridAndShortGrainsAreRefused)
{
    RhythmWorld<GrainProcessor> world ({120.0, 4, 4, true, 0.0}, 48000.0, 512);
    auto& grain = world.effect;
    const int window = 96000 / 8;

    // 24000 + 10200 goes up to 36000, but 24000 + 9000 goes back to 24000: the grid does not round
    // at the middle of a window but late in it.
    for (const auto& [offset, expected] : {std::pair{0.85, 3 * window}, std::pair{0.75, 2 * window}})
    {
        grain.grainStart = 0;
        grain.startGrain (2 * window + (int) (offset * window));
        EXPECT_EQ (grain.grainStart.load(), expected) << offset;
    }

    grain.params[GP::grainLengthIndex]->getParam()->setBeatQuant (BeatQuantizations::none);
    grain.params[GP::grainLengthIndex]->setParamValue (7.0f); // 336 samples, under 96000 / 256
    grain.grainStart = 0;
    // Snapped to the grid, 50000 would give 48000, so a start still at 0 shows that the grain was
    // refused.
    grain.startGrain (50000);
    EXPECT_EQ (grain.grainStart.load(), 0);
}
