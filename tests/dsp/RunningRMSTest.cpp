/*
 * Checks a meter that reports RMS, signed mean and peak magnitude over a sliding window of
 * samples. Some tests feed short inputs whose readings can be worked out by hand, others compare
 * against a slow recomputation or a second meter fed differently. The later tests cover resizing,
 * reserving and switching the mean and peak off and on, where readings must be cleared, kept or
 * recovered. Sums are compared with a tolerance where rounding can differ, while a peak, being the
 * magnitude of one input sample, can often be compared exactly.
 */
#include <gtest/gtest.h>

#include "audio/dsp/RunningRMS.h"

#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace
{
// The member order matters: read() and the expected tables fill this by position, so swapping two
// fields would silently mix up the readings.
struct Reading
{
    float rms, mean, peak;
};

Reading read (const RunningRMS& meter)
{
    return {meter.getCurrentRMS(), meter.getCurrentAverage(), meter.getCurrentPeak()};
}
} // namespace

TEST (RunningRMS, WindowOfFourFedOnesRisesOverTheWindow)
{
    RunningRMS meter (4);
    // The divisor is the full window from the first sample on, as if zeros came before it. After
    // one sample of 1 the mean is 1/4 and the RMS sqrt (1/4) = 0.5; the fifth sample replaces a 1
    // with a 1 and changes nothing.
    const std::vector<Reading> expected{{std::sqrt (0.25f), 0.25f, 1.0f},
                                        {std::sqrt (0.5f), 0.5f, 1.0f},
                                        {std::sqrt (0.75f), 0.75f, 1.0f},
                                        {1.0f, 1.0f, 1.0f},
                                        {1.0f, 1.0f, 1.0f}};

    for (size_t i = 0; i < expected.size(); ++i)
    {
        meter.addSample (1.0f);
        const auto r = read (meter);
        EXPECT_NEAR (r.rms, expected[i].rms, 1e-6f) << "sample " << i;
        EXPECT_NEAR (r.mean, expected[i].mean, 1e-6f) << "sample " << i;
        EXPECT_FLOAT_EQ (r.peak, expected[i].peak) << "sample " << i;
    }
}

TEST (RunningRMS, ASingleSampleLeavesExactlyAfterTheWindow)
{
    RunningRMS meter (4);
    const std::vector<float> input{0.5f, 0, 0, 0, 0, 0};
    // One 0.5 in a window of four gives a mean of 0.5 / 4 = 0.125 and an RMS of sqrt (0.25 / 4) =
    // 0.25. It counts for four readings, indices 0 to 3, and is gone at index 4.
    const std::vector<Reading> expected{{0.25f, 0.125f, 0.5f},
                                        {0.25f, 0.125f, 0.5f},
                                        {0.25f, 0.125f, 0.5f},
                                        {0.25f, 0.125f, 0.5f},
                                        {0, 0, 0},
                                        {0, 0, 0}};

    for (size_t i = 0; i < input.size(); ++i)
    {
        meter.addSample (input[i]);
        const auto r = read (meter);
        EXPECT_NEAR (r.rms, expected[i].rms, 1e-7f) << "sample " << i;
        EXPECT_NEAR (r.mean, expected[i].mean, 1e-7f) << "sample " << i;
        EXPECT_EQ (r.peak, expected[i].peak) << "sample " << i;
    }
}

TEST (RunningRMS, PeakIsAMagnitudeAndMeanIsSigned)
{
    RunningRMS meter (4);
    meter.addSample (-2.0f);
    meter.addSample (1.0f);

    EXPECT_FLOAT_EQ (meter.getCurrentPeak(), 2.0f);
    EXPECT_FLOAT_EQ (meter.getCurrentAverage(), -0.25f);
    // The squares are 4 and 1, divided by the window of four though only two samples were fed.
    EXPECT_FLOAT_EQ (meter.getCurrentRMS(), std::sqrt (5.0f / 4.0f));
}

TEST (RunningRMS, TheLaterOfTwoEqualPeaksLastsAWholeWindow)
{
    RunningRMS meter (4);
    const std::vector<float> input{1, 0, -1, 0, 0, 0, 0};
    // The 1 at index 0 leaves at index 4, but the -1 at index 2 has the same magnitude and stays
    // up to index 5. A meter that kept only the earlier of two equal peaks would drop to 0 too
    // soon.
    const std::vector<float> expectedPeak{1, 1, 1, 1, 1, 1, 0};

    for (size_t i = 0; i < input.size(); ++i)
    {
        meter.addSample (input[i]);
        EXPECT_EQ (meter.getCurrentPeak(), expectedPeak[i]) << "sample " << i;
    }
}

TEST (RunningRMS, MatchesADirectComputationOverTheWindow)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (const int window : {1, 3, 64, 500})
    {
        RunningRMS meter (window);
        std::deque<float> last;

        for (int i = 0; i < 3000; ++i)
        {
            const auto x = dist (rng);
            meter.addSample (x);
            last.push_back (x);
            // Trimming after the push keeps the newest sample in, so the deque holds what the
            // meter should cover, at most window samples.
            if ((int) last.size() > window)
                last.pop_front();

            double sum = 0, squares = 0;
            float peak = 0;
            for (auto v : last)
            {
                sum += v;
                squares += (double) v * v;
                peak = std::max (peak, std::abs (v));
            }

            // Divides by window and not by last.size(), because a window that is still filling
            // counts its missing samples as zeros.
            ASSERT_NEAR (meter.getCurrentRMS(), std::sqrt (squares / window), 1e-4) << window << " at " << i;
            ASSERT_NEAR (meter.getCurrentAverage(), sum / window, 1e-4) << window << " at " << i;
            ASSERT_EQ (meter.getCurrentPeak(), peak) << window << " at " << i;
        }
    }
}

TEST (RunningRMS, BlockFeedEqualsSampleFeed)
{
    std::vector<float> input (777);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.05f * (float) i) * (i % 3 == 0 ? 1.0f : 0.3f);

    RunningRMS bySample (100), byBlock (100);
    for (auto x : input)
        bySample.addSample (x);

    byBlock.addSamples (input.data(), 300);
    // The blocks are 300 and 477 samples, both longer than the window of 100, so each one replaces
    // the whole window.
    byBlock.addSamples (input.data() + 300, (int) input.size() - 300);

    EXPECT_FLOAT_EQ (byBlock.getCurrentRMS(), bySample.getCurrentRMS());
    EXPECT_FLOAT_EQ (byBlock.getCurrentAverage(), bySample.getCurrentAverage());
    EXPECT_FLOAT_EQ (byBlock.getCurrentPeak(), bySample.getCurrentPeak());

    const auto before = byBlock.getCurrentRMS();
    // An empty block must leave the readings alone, even with a null pointer.
    byBlock.addSamples (nullptr, 0);
    EXPECT_FLOAT_EQ (byBlock.getCurrentRMS(), before);
}

TEST (RunningRMS, SetWinSizeIgnoresTheSameOrANonPositiveWindow)
{
    RunningRMS meter (4);
    meter.addSample (1.0f);
    meter.addSample (-1.0f);
    const auto before = read (meter);

    // The current size, zero and a negative size must all keep the history. The RMS and peak are
    // non-zero here, so an unwanted clear would show.
    for (const int n : {4, 0, -3})
    {
        meter.setWinSize (n);
        const auto after = read (meter);
        EXPECT_EQ (after.rms, before.rms) << n;
        EXPECT_EQ (after.mean, before.mean) << n;
        EXPECT_EQ (after.peak, before.peak) << n;
        EXPECT_EQ (meter.getWinSize(), 4);
    }

    // A size that really changes starts from an empty window, even when it grows.
    meter.setWinSize (6);
    const auto cleared = read (meter);
    EXPECT_EQ (cleared.rms, 0.0f);
    EXPECT_EQ (cleared.mean, 0.0f);
    EXPECT_EQ (cleared.peak, 0.0f);
    EXPECT_EQ (meter.getWinSize(), 6);
}

TEST (RunningRMS, AShrunkWindowMeasuresOnlyTheLastSamples)
{
    RunningRMS meter (8);
    for (int i = 0; i < 8; ++i)
        meter.addSample (1.0f);

    meter.setWinSize (4);
    // Shrinking keeps the capacity, so going back up to 8 needs no allocation. The eight ones fed
    // before are cleared by the change of size.
    EXPECT_EQ (meter.getMaxWinSizeWithoutAllocating(), 8);

    // Enough samples to wrap the ring of 16 several times.
    for (int i = 0; i < 37; ++i)
        meter.addSample (2.0f);
    meter.addSample (3.0f);

    // The last four samples are 2, 2, 2 and 3: squares add up to 21 and the samples to 9, each
    // over 4.
    EXPECT_FLOAT_EQ (meter.getCurrentRMS(), std::sqrt ((4.0f + 4.0f + 4.0f + 9.0f) / 4.0f));
    EXPECT_FLOAT_EQ (meter.getCurrentAverage(), 9.0f / 4.0f);
    EXPECT_FLOAT_EQ (meter.getCurrentPeak(), 3.0f);
}

TEST (RunningRMS, ANonPositiveWindowLeavesAnInertMeter)
{
    RunningRMS meter (0);
    meter.addSample (1.0f);
    const float block[] = {1.0f, 2.0f};
    meter.addSamples (block, 2);

    EXPECT_EQ (meter.getCurrentRMS(), 0.0f);
    EXPECT_EQ (meter.getCurrentAverage(), 0.0f);
    EXPECT_EQ (meter.getCurrentPeak(), 0.0f);

    // A valid size brings the meter to life. The block of 1 and 2 then fills the window of two,
    // giving sqrt ((1 + 4) / 2).
    meter.setWinSize (2);
    meter.addSamples (block, 2);
    EXPECT_FLOAT_EQ (meter.getCurrentRMS(), std::sqrt (2.5f));
}

TEST (RunningRMS, ReserveGrowsTheRingsWithoutChangingTheWindow)
{
    RunningRMS meter (4);
    meter.reserve (1000);
    EXPECT_EQ (meter.getWinSize(), 4);
    EXPECT_EQ (meter.getMaxWinSizeWithoutAllocating(), 1000);

    // 900 fits in the 1000 reserved, so the capacity must not move.
    meter.setWinSize (900);
    EXPECT_EQ (meter.getMaxWinSizeWithoutAllocating(), 1000);

    for (int i = 0; i < 900; ++i)
        meter.addSample (0.5f);
    EXPECT_NEAR (meter.getCurrentRMS(), 0.5f, 1e-6f);
}

TEST (RunningRMS, AMeanOrPeakSwitchedOffAndOnAgainReadsAsIfItHadNeverStopped)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> input (5000);
    for (auto& x : input)
        x = dist (rng);

    // Off for a stretch that wraps the ring and on again at a point that does not line up with it.
    for (const int window : {1, 5, 48, 300})
    {
        RunningRMS steady (window), switched (window);
        for (size_t i = 0; i < input.size(); ++i)
        {
            // Both switches come before the sample is added, so sample 700 is the first one fed
            // with mean and peak off, and 3333 the first with them on again.
            if (i == 700)
            {
                switched.keepMean (false);
                switched.keepPeak (false);
                EXPECT_EQ (switched.getCurrentPeak(), 0.0f);
                EXPECT_EQ (switched.getCurrentAverage(), 0.0f);
            }
            if (i == 3333)
            {
                switched.keepMean (true);
                switched.keepPeak (true);
            }

            steady.addSample (input[i]);
            switched.addSample (input[i]);
            // Checked on every sample, the off stretch included: the RMS must not depend on either
            // switch, down to the last bit.
            ASSERT_EQ (switched.getCurrentRMS(), steady.getCurrentRMS()) << window << " at " << i;
            // Equality is demanded from sample 3333 itself, with no time to refill. With a window
            // of 300, 299 of the samples covered there arrived while mean and peak were off, so
            // switching on has to recover them from the stored history.
            if (i < 700 || i >= 3333)
            {
                ASSERT_EQ (switched.getCurrentPeak(), steady.getCurrentPeak()) << window << " at " << i;
                // The mean gets a tolerance because a sum picked up again partway may round
                // differently from one that ran throughout.
                ASSERT_NEAR (switched.getCurrentAverage(), steady.getCurrentAverage(), 1e-6) << window << " at " << i;
            }
        }
    }
}
