/*
 * Checks how LiveResampler reads a stereo source at changing speeds, mostly on ramps whose values
 * reveal the position that was read. The array-driven read adds into its destination, and it keeps
 * its low-pass design and filter state from one call to the next, so several tests make calls in a
 * set order on one resampler. The circular read has a fade-in gain that must be brought up to 1
 * before levels can be compared. Whole-buffer stretches, the RIAA stages and the absence of
 * allocations are checked as well.
 */
#include "audio/dsp/LiveResampler.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int rate = 48000;

// Channel 0 holds k, channel 1 holds 1000 + 2k: every read position shows in both channels, differently.
juce::AudioBuffer<float> ramps (int length)
{
    juce::AudioBuffer<float> buffer (2, length);

    for (int k = 0; k < length; ++k)
    {
        buffer.setSample (0, k, (float) k);
        buffer.setSample (1, k, 1000.0f + 2.0f * (float) k);
    }

    return buffer;
}

// Small values keep the reads clear of the runaway guard (|y| > 100).
juce::AudioBuffer<float> smallRamps (int length)
{
    // Channel 1 becomes 10 + 0.02k, which reaches 100 at k = 4500. Tests on longer sources have to
    // keep their reads below that position.
    auto buffer = ramps (length);
    buffer.applyGain (0.01f);
    return buffer;
}

juce::Array<float> constantSpeeds (int count, float speed)
{
    juce::Array<float> speeds;
    // The arguments are the index, the value and then the count, the reverse of this helper's own
    // order.
    speeds.insertMultiple (0, speed, count);
    return speeds;
}

// Gives each test a resampler with fresh state at 48 kHz. The two tests of the circular read alone
// build theirs directly and never call prepareToPlay.
LiveResampler prepared (bool antiAlias = true)
{
    LiveResampler resampler;
    resampler.antiAliasEnabled = antiAlias;
    resampler.prepareToPlay (rate);
    return resampler;
}
} // namespace

TEST (LiveResampler, AnEmptySpeedArrayLeavesTheDestinationUntouched)
{
    auto resampler = prepared();
    auto source = smallRamps (64);
    juce::AudioBuffer<float> destination (2, 16);
    destination.clear();
    // One marked sample among zeros shows both kinds of change: a clear would remove the mark, and
    // added audio would disturb the zeros.
    destination.setSample (0, 3, 0.25f);
    juce::Array<float> speeds;

    resampler.resample_Using_Freq_Array (&source, destination, speeds, 4.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (destination.getSample (c, i), (c == 0 && i == 3) ? 0.25f : 0.0f);
}

TEST (LiveResampler, UnitySpeedPassesTheSourceThroughAndAddsIntoTheDestination)
{
    auto resampler = prepared();
    auto source = smallRamps (200);
    juce::AudioBuffer<float> destination (2, 64);
    destination.clear();
    // The preset 0.5 has to survive under the audio. Channel 1 reads 0.01 x 1014 = 10.14 at source
    // sample 7, so its first output is 10.64.
    destination.setSample (1, 0, 0.5f);
    auto speeds = constantSpeeds (64, 1.0f);

    resampler.resample_Using_Freq_Array (&source, destination, speeds, 7.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            EXPECT_FLOAT_EQ (destination.getSample (c, i),
                             source.getSample (c, 7 + i) + ((c == 1 && i == 0) ? 0.5f : 0.0f));
}

TEST (LiveResampler, NegativeSpeedReadsBackwardsWithTheFarWeight)
{
    auto resampler = prepared();
    auto source = smallRamps (64);
    juce::AudioBuffer<float> destination (2, 8);
    destination.clear();
    auto speeds = constantSpeeds (8, -1.0f);

    // Output i reads position 10.3 - i, which is 0.3 of the way from sample 10 - i to 11 - i even
    // though the read runs backwards. The first output of channel 0 is 0.7 x 0.10 + 0.3 x 0.11 =
    // 0.103.
    resampler.resample_Using_Freq_Array (&source, destination, speeds, 10.3f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
        {
            const auto expected = 0.7f * source.getSample (c, 10 - i) + 0.3f * source.getSample (c, 11 - i);
            EXPECT_NEAR (destination.getSample (c, i), expected, 1.0e-5f) << "channel " << c << ", output " << i;
        }
}

TEST (LiveResampler, FastReadsKeepBothChannelsInStep)
{
    // Unfiltered, a read at twice the speed from a whole position returns every second source sample,
    // in the second channel as much as in the first.
    for (const auto speed : {2.0f, 3.0f, 8.0f})
    {
        // The anti-alias filter is off here, because at these speeds it would blend neighbouring
        // samples and the outputs would no longer be single source samples.
        auto resampler = prepared (false);
        auto source = smallRamps (1000);
        // At speed 8 the last output reads 4 + 8 x 99 = 796, still inside the 1000 source samples.
        juce::AudioBuffer<float> destination (2, 100);
        destination.clear();
        auto speeds = constantSpeeds (100, speed);

        resampler.resample_Using_Freq_Array (&source, destination, speeds, 4.0f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 100; ++i)
                ASSERT_NEAR (destination.getSample (c, i), source.getSample (c, 4 + (int) speed * i), 1.0e-5f)
                    << "speed " << speed << ", channel " << c << ", output " << i;
    }
}

TEST (LiveResampler, FastReadsAtFractionalPositionsInterpolate)
{
    auto resampler = prepared (false);
    auto source = smallRamps (400);
    juce::AudioBuffer<float> destination (2, 50);
    destination.clear();
    auto speeds = constantSpeeds (50, 1.5f);

    resampler.resample_Using_Freq_Array (&source, destination, speeds, 2.25f);

    // On a ramp the linear read at position p is the ramp's value at p. The first output of a fresh read
    // has no earlier sample to start from, so the comparison begins with the second.
    for (int i = 1; i < 50; ++i)
    {
        // For i = 1 the position is 3.75, so channel 0 gives 0.0375 and channel 1 gives 10.075.
        const auto p = 2.25f + 1.5f * (float) i;
        EXPECT_NEAR (destination.getSample (0, i), 0.01f * p, 1.0e-4f);
        EXPECT_NEAR (destination.getSample (1, i), 0.01f * (1000.0f + 2.0f * p), 1.0e-4f);
    }
}

TEST (LiveResampler, DoubleSpeedPreFiltersWithAQuarterRateLowPass)
{
    // At a cut-off of a quarter of the rate the first-order bilinear low-pass is y[k] = (x[k] + x[k-1]) / 2,
    // and each output takes two new source samples through it.
    auto resampler = prepared();
    // Noise is needed here: on a ramp the mean of two neighbours equals a read half a sample
    // earlier, so a wrong position could pass for the filter.
    juce::Random random (7);
    juce::AudioBuffer<float> source (2, 500);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 500; ++k)
            source.setSample (c, k, random.nextFloat() - 0.5f);

    juce::AudioBuffer<float> destination (2, 100);
    destination.clear();
    auto speeds = constantSpeeds (100, 2.0f);

    resampler.resample_Using_Freq_Array (&source, destination, speeds, 0.0f);

    const auto c = resampler.getAntiAliasCoefficients();
    // With n = tan(pi / 4) = 1, b0 and b1 are 1/2 and a1 is 0. The filter then has no memory of
    // its own output, which lets two source samples predict each result.
    EXPECT_NEAR (c[0], 0.5f, 1.0e-6f);
    EXPECT_NEAR (c[1], 0.5f, 1.0e-6f);
    EXPECT_NEAR (c[2], 0.0f, 1.0e-6f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 1; i < 100; ++i)
        {
            // Output i ends on source sample 2i. The comparison starts at i = 1 because output 0
            // would need sample -1.
            const auto expected = 0.5f * (source.getSample (ch, 2 * i) + source.getSample (ch, 2 * i - 1));
            ASSERT_NEAR (destination.getSample (ch, i), expected, 1.0e-6f) << "channel " << ch << ", output " << i;
        }
}

TEST (LiveResampler, LowPassCutOffFollowsTheSpeed)
{
    // Cut-off fc: rate / (2 speed) above unity, rate × speed / 2 below; n = tan(pi fc / rate),
    // b0 = b1 = n / (n + 1), a1 = (n - 1) / (n + 1).
    struct Case
    {
        float speed;
        double cutoffFraction;
    };

    // The fractions are the cut-off over the rate: speed 4 gives 1 / 8 = 0.125, and speed 0.2
    // gives 0.2 / 2 = 0.1. Rows on both sides of unity cover both formulas.
    for (const auto& row : {Case{4.0f, 0.125}, Case{0.5f, 0.25}, Case{1.6f, 0.3125}, Case{0.2f, 0.1}})
    {
        auto resampler = prepared();
        resampler.refreshCoefficients (row.speed);

        const auto n = std::tan (juce::MathConstants<double>::pi * row.cutoffFraction);
        const auto c = resampler.getAntiAliasCoefficients();
        EXPECT_NEAR (c[0], n / (n + 1.0), 1.0e-6) << row.speed;
        EXPECT_NEAR (c[1], n / (n + 1.0), 1.0e-6) << row.speed;
        EXPECT_NEAR (c[2], (n - 1.0) / (n + 1.0), 1.0e-6) << row.speed;
    }
}

TEST (LiveResampler, SmallSpeedChangesKeepTheDesign)
{
    auto resampler = prepared();
    auto source = smallRamps (2000);
    juce::AudioBuffer<float> destination (2, 10);
    destination.clear();

    auto speeds = constantSpeeds (10, 2.0f);
    resampler.resample_Using_Freq_Array (&source, destination, speeds, 0.0f);
    EXPECT_FLOAT_EQ (resampler.getPlaySpeed(), 2.0f);

    // A change of 0.004 keeps the old design, so getPlaySpeed still reports the speed of that
    // design and not the speed just played.
    speeds = constantSpeeds (10, 2.004f);
    resampler.resample_Using_Freq_Array (&source, destination, speeds, 30.0f);
    EXPECT_FLOAT_EQ (resampler.getPlaySpeed(), 2.0f);

    // This is 0.006 from the design's 2.0 but only 0.002 from the last block's 2.004. The new
    // design shows that the distance is measured from the design, so slow drifts add up until they
    // count.
    speeds = constantSpeeds (10, 2.006f);
    resampler.resample_Using_Freq_Array (&source, destination, speeds, 60.0f);
    EXPECT_FLOAT_EQ (resampler.getPlaySpeed(), 2.006f);
}

TEST (LiveResampler, ConsecutiveFastBlocksJoinSeamlessly)
{
    // Two blocks read after each other give what one block twice as long gives.
    auto source = smallRamps (3000);
    auto speeds = constantSpeeds (200, 2.5f);

    auto whole = prepared();
    juce::AudioBuffer<float> wholeOut (2, 200);
    wholeOut.clear();
    whole.resample_Using_Freq_Array (&source, wholeOut, speeds, 1.0f);

    auto split = prepared();
    juce::AudioBuffer<float> first (2, 100), second (2, 100);
    first.clear();
    second.clear();
    auto half = constantSpeeds (100, 2.5f);
    split.resample_Using_Freq_Array (&source, first, half, 1.0f);
    // The first half moves on by 100 x 2.5 = 250 source samples, so the second starts at 251. It
    // must use the same resampler, since the low-pass state at the join comes from the first call.
    split.resample_Using_Freq_Array (&source, second, half, 1.0f + 250.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
        {
            ASSERT_NEAR (first.getSample (c, i), wholeOut.getSample (c, i), 1.0e-6f);
            ASSERT_NEAR (second.getSample (c, i), wholeOut.getSample (c, 100 + i), 1.0e-5f) << c << " " << i;
        }
}

TEST (LiveResampler, TheAudioRoadAllocatesNothingWhenTheSpeedChanges)
{
    auto resampler = prepared();
    auto source = smallRamps (20000);
    juce::AudioBuffer<float> destination (2, 256);
    juce::Array<float> speeds;
    // Storage is reserved up front, and everything else that allocates also stands before the
    // counter is created, so the count covers only the two reads and the clear.
    speeds.ensureStorageAllocated (256);
    juce::Array<float> ringSpeeds;
    ringSpeeds.ensureStorageAllocated (256);

    for (int i = 0; i < 256; ++i)
    {
        // The speeds climb from 0.3 to about 3.29 within each block and so cross unity, which
        // makes the low-pass design change again and again while the counter runs.
        speeds.add (0.3f + 3.0f * (float) i / 256.0f);
        // The 300s put six large leaps into each block, at 0, 50 and so on up to 250. The rest of
        // the block reads backwards.
        ringSpeeds.add (i % 50 == 0 ? 300.0f : -1.0f);
    }

    cantrel::test::ScopedAllocationCount allocations;

    for (int block = 0; block < 8; ++block)
    {
        destination.clear();
        resampler.resample_Using_Freq_Array (&source, destination, speeds, 100.0f + 400.0f * (float) block);
        resampler.resampleFromCircularBuffer (source, destination, ringSpeeds.getRawDataPointer(), 50.0f, 256);
    }

    EXPECT_EQ (allocations.count(), 0);
}

TEST (LiveResampler, CircularReadMutesAJumpAndFadesBackIn)
{
    LiveResampler resampler;
    // A ring of ones makes each output equal to the gain, whatever position is read.
    juce::AudioBuffer<float> ones (2, 5000);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 5000);

    // Bring the gain up to 1 first.
    juce::AudioBuffer<float> warmUp (2, 2000);
    auto warmSpeeds = constantSpeeds (2000, 1.0f);
    resampler.resampleFromCircularBuffer (ones, warmUp, warmSpeeds.getRawDataPointer(), 0.0f, 2000);
    ASSERT_FLOAT_EQ (resampler.getFadeInGain(), 1.0f);

    // This buffer is not cleared first: the circular read replaces its contents, unlike the
    // array-driven read, which adds.
    juce::AudioBuffer<float> out (2, 1500);
    auto speeds = constantSpeeds (1500, 1.0f);
    speeds.set (10, 100.0f);
    resampler.resampleFromCircularBuffer (ones, out, speeds.getRawDataPointer(), 3.0f, 1500);

    // The start position also moves back to 3 after the warm-up, yet only the speed of 100 at
    // output 10 is recorded as a jump.
    ASSERT_EQ (resampler.getJumpPositions().size(), 1);
    EXPECT_EQ (resampler.getJumpPositions()[0], 10.0f);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ (out.getSample (c, 9), 1.0f);
        EXPECT_EQ (out.getSample (c, 10), 0.0f);
        // The gain drops to 0 at the jump and then rises by 0.001 per output: 1 step at output 11,
        // 500 steps at 510, 999 at 1009, and full level after 1000 steps at 1010.
        EXPECT_NEAR (out.getSample (c, 11), 0.001f, 1.0e-6f);
        EXPECT_NEAR (out.getSample (c, 510), 0.5f, 1.0e-4f);
        EXPECT_LT (out.getSample (c, 1009), 1.0f);
        EXPECT_NEAR (out.getSample (c, 1010), 1.0f, 1.0e-4f);
        EXPECT_FLOAT_EQ (out.getSample (c, 1499), 1.0f);
    }
}

TEST (LiveResampler, CircularReadWrapsBackwardsAroundTheRing)
{
    LiveResampler resampler;
    auto ring = smallRamps (100);
    // The fade-in takes 1000 outputs, so 1100 are enough to reach full gain. Speed 0 keeps the
    // read in place meanwhile.
    juce::AudioBuffer<float> warmUp (2, 1100);
    auto warmSpeeds = constantSpeeds (1100, 0.0f);
    resampler.resampleFromCircularBuffer (ring, warmUp, warmSpeeds.getRawDataPointer(), 0.0f, 1100);

    juce::AudioBuffer<float> out (2, 5);
    auto speeds = constantSpeeds (5, -1.0f);
    resampler.resampleFromCircularBuffer (ring, out, speeds.getRawDataPointer(), 2.5f, 5);

    // Positions 2.5, 1.5, 0.5, 99.5, 98.5; 99.5 lies between the last sample and the first.
    const float positions[] = {2.5f, 1.5f, 0.5f, 98.5f};
    // Output 3 is left out because the ramp formula fails across the join: it would give 0.995,
    // while the mean of the last and first samples is 0.495.
    const int indices[] = {0, 1, 2, 4};

    for (int j = 0; j < 4; ++j)
    {
        EXPECT_NEAR (out.getSample (0, indices[j]), 0.01f * positions[j], 1.0e-6f);
        EXPECT_NEAR (out.getSample (1, indices[j]), 0.01f * (1000.0f + 2.0f * positions[j]), 1.0e-5f);
    }

    EXPECT_NEAR (out.getSample (0, 3), 0.5f * (ring.getSample (0, 99) + ring.getSample (0, 0)), 1.0e-6f);
}

TEST (LiveResampler, WholeBufferStretchHitsTheEnds)
{
    auto resampler = prepared (false);
    auto source = smallRamps (101);
    juce::AudioBuffer<float> destination (2, 200);
    destination.clear();

    // Taking one from the source length keeps the last read inside: output 199 sits at 99.5,
    // between samples 99 and 100, the final pair.
    resampler.resampleBufferNewPlaySpeed (source, destination);

    // (101 - 1) / 200: every output step is half a source sample.
    for (int j = 0; j < 200; ++j)
        EXPECT_NEAR (destination.getSample (0, j), 0.01f * 0.5f * (float) j, 1.0e-5f);
}

TEST (LiveResampler, LagrangeAndSincStretchesFollowASlowSine)
{
    const int sourceLength = 4800;
    juce::AudioBuffer<float> source (2, sourceLength);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < sourceLength; ++k)
            source.setSample (
                c, k, std::sin (juce::MathConstants<float>::twoPi * 100.0f * (float) k / (float) rate + (float) c));

    for (const bool sinc : {false, true})
    {
        auto resampler = prepared (false);
        // Each interpolator gets its own copy, so the second pass does not depend on what the
        // first did to its input.
        auto copy = source;
        juce::AudioBuffer<float> destination (2, 9600);
        destination.clear();
        std::atomic<float> progress{0.0f};

        if (sinc)
            resampler.resampleUsingWindowedSinc (copy, destination);
        else
            resampler.resampleUsingLagrange (copy, destination, &progress);

        if (!sinc)
        {
            EXPECT_NEAR (progress.load(), 1.0f, 1.0e-3f);
        }

        // Half speed: output j sits at source position j / 2, give or take the interpolator's latency.
        // The windowed sinc passes a slow sine within about one per cent.
        for (int c = 0; c < 2; ++c)
        {
            double bestError = 1.0e9;

            // The lag counts output samples. One step shifts the sine by about 0.0065 radians, so
            // whole steps are fine enough for the 0.015 limit. Half a period is 480 outputs,
            // beyond the search, so an inverted sine cannot pass as a delayed one.
            for (int lag = 0; lag <= 400; ++lag)
            {
                double error = 0.0;

                // The ends are left out, since there the interpolators lack neighbours or have not
                // settled, and the comparison would measure the edges.
                for (int j = 1000; j < 8000; j += 7)
                {
                    const auto p = ((double) j - (double) lag) / 2.0;
                    const auto expected = std::sin (juce::MathConstants<double>::twoPi * 100.0 * p / rate + c);
                    error = juce::jmax (error, std::abs (destination.getSample (c, j) - expected));
                }

                bestError = juce::jmin (bestError, error);
            }

            EXPECT_LT (bestError, 0.015) << (sinc ? "sinc" : "lagrange") << " channel " << c << " error " << bestError;
        }
    }
}

TEST (LiveResampler, RiaaStagesActOnlyWhenEnabled)
{
    auto resampler = prepared();
    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 512);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 512; ++k)
            buffer.setSample (c, k, random.nextFloat() - 0.5f);

    // With riaaEnabled at its default both calls must leave the samples exactly as they were,
    // hence the strict equality.
    auto copy = buffer;
    resampler.apply_RIAA_Recording (copy, 0);
    resampler.apply_RIAA_Playback (copy, 0);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (copy.getSample (c, k), buffer.getSample (c, k));

    // Enabled, the recording stage at DC is three low shelves of gain 0.5 and +3 dB: 0.125 × 1.4125.
    resampler.riaaEnabled = true;
    // The filters need time to settle on a constant input, so the buffer lasts one second and only
    // its last sample is compared, with about 0.1766.
    juce::AudioBuffer<float> dc (2, 48000);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dc.getWritePointer (c), 1.0f, 48000);

    resampler.apply_RIAA_Recording (dc, 0);
    EXPECT_NEAR (dc.getSample (0, 47999), 0.125f * 1.4125376f, 1.0e-3f);
    EXPECT_NEAR (dc.getSample (1, 47999), 0.125f * 1.4125376f, 1.0e-3f);
}
