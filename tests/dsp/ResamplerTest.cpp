/*
 * Tests a variable-speed source reader with linear interpolation and a pair of low-passes whose
 * cut-off follows the speed. Unfiltered reads are checked against hand-worked values, filtered
 * ones against framework filters, against one long read, and finally against a plain
 * sample-by-sample model. A resampler carries filter states, cached taps and its end position from
 * read to read, so tests that compare two ways of reading give each its own instance and make the
 * reads in the same order.
 */
#include <gtest/gtest.h>

#include "audio/dsp/LinearInterpolation.h"
#include "audio/dsp/Resampler.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
juce::Array<float> speedsOf (int count, float speed)
{
    juce::Array<float> speeds;
    speeds.insertMultiple (0, speed, count);
    return speeds;
}

std::vector<float> sine (int length, float cyclesPerSample, float amplitude = 1.0f)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = amplitude * std::sin (juce::MathConstants<float>::twoPi * cyclesPerSample * (float) i);
    return v;
}

// Leaves out the samples before `from`, so that a filter has time to settle. `from` must lie below
// the size, or the mean would divide by zero.
float rms (const std::vector<float>& v, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i)
        sum += (double) v[i] * v[i];
    return (float) std::sqrt (sum / (double) (v.size() - from));
}

// Reads `count` samples at one constant speed through the per-sample interface. The resampler
// keeps its state afterwards, so successive calls can continue one read.
std::vector<float> readAt (SimpleResampler& resampler, const std::vector<float>& src, float start, float speed,
                           int count, bool wrap)
{
    std::vector<float> out ((size_t) count);
    auto speeds = speedsOf (count, speed);
    resampler.resample (out.data(), src.data(), (int) src.size(), start, speeds, wrap);
    return out;
}
} // namespace

TEST (SimpleResampler, InterpolatesByTheSignRule)
{
    struct Case
    {
        float a, b, frac, expected;
    };

    // The result is a + (b - a) × frac: 1 and -1 at 0.25 give 0.5, and a fraction of 1 lands on b
    // itself.
    for (const auto c : {Case{1, -1, 0.25f, 0.5f}, Case{1, 3, 0.25f, 1.5f}, Case{0, 2, 0.5f, 1.0f},
                         Case{-2, -4, 0.5f, -3.0f}, Case{1, 3, 1.0f, 3.0f}, Case{5, 5, 0.7f, 5.0f}})
        EXPECT_FLOAT_EQ (cantrel::interpolateLinear (c.a, c.b, c.frac), c.expected) << c.a << " " << c.b;
}

TEST (SimpleResampler, UnityWithoutFilterCopiesTheSource)
{
    SimpleResampler resampler;
    resampler.filterEnabled = false;
    const auto src = sine (500, 0.37f);

    // At speed 1 from position 0 every fraction is zero, so the copy must be exact, including the
    // last sample, which has no neighbour after it.
    const auto out = readAt (resampler, src, 0.0f, 1.0f, 500, false);
    EXPECT_EQ (out, src);
}

TEST (SimpleResampler, FixedSpeedsWithoutFilter)
{
    struct Case
    {
        std::vector<float> source;
        float start, speed;
        bool wrap;
        std::vector<float> expected;
    };

    // Without wrapping, positions past an end hold the end sample: the first case stays at 2 from
    // position 2 on, the fourth stays at 10 below 0. With wrapping, the last sample is
    // interpolated towards the first: position 3.5 lies between 40 and 10 and gives 25. In the
    // last case the positions are 0.5, 2, 3.5 and 5, and 5 wraps to 1, which holds 20.
    const std::vector<Case> cases{
        {{0, 1, 2}, 0.0f, 0.5f, false, {0, 0.5f, 1, 1.5f, 2, 2, 2}},
        {{10, 20, 30, 40}, 2.5f, 1.0f, true, {35, 25, 15, 25, 35}},
        {{10, 20, 30, 40}, 3.0f, -1.0f, true, {40, 30, 20, 10, 40, 30}},
        {{10, 20, 30, 40}, 0.0f, -0.5f, false, {10, 10, 10}},
        {{10, 20, 30, 40}, 0.5f, 1.5f, true, {15, 30, 25, 20}},
    };

    for (const auto& c : cases)
    {
        SimpleResampler resampler;
        resampler.filterEnabled = false;
        const auto out = readAt (resampler, c.source, c.start, c.speed, (int) c.expected.size(), c.wrap);

        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR (out[i], c.expected[i], 1e-5f) << c.start << " " << c.speed << " at " << i;
    }
}

TEST (SimpleResampler, ReturnsTheDistanceMoved)
{
    SimpleResampler resampler;
    const auto src = sine (100, 0.01f);
    std::vector<float> out (4);
    juce::Array<float> speeds{0.5f, 1.5f, -0.25f, 2.0f};
    // The result is the signed sum of the speeds, 0.5 + 1.5 - 0.25 + 2 = 3.75, and does not
    // include the start of 10. At a constant rate it is 4 × 0.75 = 3.
    EXPECT_DOUBLE_EQ (resampler.resample (out.data(), src.data(), 100, 10.0f, speeds, false), 3.75);
    EXPECT_DOUBLE_EQ (resampler.resampleConstantRate (out.data(), src.data(), 100, 10.0f, 4, 0.75f, false), 3.0);
}

TEST (SimpleResampler, ConsecutiveBlocksWithoutFilterJoinSeamlessly)
{
    const auto src = sine (1000, 0.013f);

    SimpleResampler whole, split;
    whole.filterEnabled = split.filterEnabled = false;

    const auto expected = readAt (whole, src, 3.5f, 0.75f, 400, true);

    auto first = readAt (split, src, 3.5f, 0.75f, 200, true);
    // The first block covers 200 × 0.75 = 150 source samples, so the second starts at 153.5.
    const auto second = readAt (split, src, 3.5f + 0.75f * 200.0f, 0.75f, 200, true);
    first.insert (first.end(), second.begin(), second.end());

    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR (first[i], expected[i], 1e-5f) << i;
}

TEST (SimpleResampler, ConsecutiveFilteredBlocksJoinSeamlesslyAtAnySpeed)
{
    juce::Random random (3);
    std::vector<float> src (4000);
    for (auto& v : src)
        v = random.nextFloat() - 0.5f;

    // Above unity the pre-filter runs on the source: a block that goes on where the last stopped must read
    // filtered samples from its first output on, exactly as one long read does.
    for (const auto speed : {0.93f, 1.0f, 1.07f, 1.6f})
    {
        SimpleResampler whole, split;
        const auto expected = readAt (whole, src, 3.5f, speed, 1200, true);

        std::vector<float> joined;
        auto position = 3.5f;
        // The lengths add up to 1200, the length of the single read. A first block of one sample
        // makes the join happen before the filters have settled.
        for (const auto length : {1, 200, 37, 512, 450})
        {
            const auto part = readAt (split, src, position, speed, length, true);
            joined.insert (joined.end(), part.begin(), part.end());
            // This start is worked out in float and may differ by a rounding error from where the
            // resampler itself stopped. The read must still count as a continuation, within the
            // tolerance below.
            position = std::fmod (position + speed * (float) length, (float) src.size());
        }

        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR (joined[i], expected[i], 1e-4f) << "speed " << speed << " at " << i;
    }
}

TEST (SimpleResampler, TheCutOffFollowsTheSpeed)
{
    struct Case
    {
        float speed, cutoffHz;
    };

    // The values fit 24000 Hz times the smaller of speed and 1 / speed, held between 1200 and
    // 21600 Hz. So 0.06 gives 1440, 0.04 would give 960 and is raised to 1200, and 1 would give
    // 24000 and is lowered to 21600.
    for (const auto c : {Case{2.0f, 12000.0f}, Case{0.5f, 12000.0f}, Case{100.0f, 1200.0f}, Case{1.0f, 21600.0f},
                         Case{0.04f, 1200.0f}, Case{0.06f, 1440.0f}})
    {
        SimpleResampler resampler;
        resampler.refreshCoefficients (c.speed);
        EXPECT_NEAR (resampler.getFilterCutoffHz(), c.cutoffHz, 0.01f) << c.speed;
    }
}

TEST (SimpleResampler, SmallSpeedChangesKeepTheDesign)
{
    SimpleResampler resampler;
    resampler.refreshCoefficients (1.0f);
    EXPECT_DOUBLE_EQ (resampler.getLastDesignSpeed(), 1.0);

    // Half a percent away from the last design is too little for a new one; two percent, below, is
    // enough.
    resampler.refreshCoefficients (1.005f);
    EXPECT_DOUBLE_EQ (resampler.getLastDesignSpeed(), 1.0);

    resampler.refreshCoefficients (1.02f);
    EXPECT_NEAR (resampler.getLastDesignSpeed(), 1.02, 1e-6);

    // With the filter off no design is made, so the design speed keeps its initial 0.
    SimpleResampler off;
    off.filterEnabled = false;
    off.refreshCoefficients (2.0f);
    EXPECT_EQ (off.getLastDesignSpeed(), 0.0);
}

TEST (SimpleResampler, ThePreFilterRemovesWhatWouldAlias)
{
    // At speed 2 a tone at 0.4 of the rate would fold back to 0.2; a tone at 0.01 passes untouched.
    const auto high = sine (8000, 0.4f);
    const auto low = sine (8000, 0.01f);

    SimpleResampler filtered, plain;
    plain.filterEnabled = false;

    // 3000 outputs at speed 2 use 6000 of the 8000 source samples, so the read never reaches the
    // end. Two source samples per output turn 0.4 cycles into 0.8, which is heard as 0.2.
    const auto aliased = readAt (plain, high, 0.0f, 2.0f, 3000, false);
    const auto suppressed = readAt (filtered, high, 0.0f, 2.0f, 3000, false);
    // Folding changes the frequency of the tone but not its level, so the unfiltered read keeps
    // the rms of a full-scale sine, about 0.707.
    EXPECT_NEAR (rms (aliased, 500), std::sqrt (0.5f), 0.05f);
    EXPECT_LT (rms (suppressed, 500), 0.25f * rms (aliased, 500));

    SimpleResampler passing;
    const auto kept = readAt (passing, low, 0.0f, 2.0f, 3000, false);
    EXPECT_NEAR (rms (kept, 500), std::sqrt (0.5f), 0.03f);
}

TEST (SimpleResampler, ThePostFilterSmoothsSlowReads)
{
    // Read at half speed, the alternating source becomes a triangle at a quarter of the rate, right at the
    // cut-off, which the two low-passes in series pull down by about 6 dB.
    std::vector<float> alternating (4000);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 == 0 ? 1.0f : -1.0f;

    SimpleResampler filtered, plain;
    plain.filterEnabled = false;

    const auto raw = readAt (plain, alternating, 0.0f, 0.5f, 4000, false);
    const auto smooth = readAt (filtered, alternating, 0.0f, 0.5f, 4000, false);
    // Every second output falls halfway between 1 and -1, which gives 1, 0, -1, 0 and an rms of
    // sqrt (0.5).
    EXPECT_NEAR (rms (raw, 200), std::sqrt (0.5f), 1e-3f);
    // A drop of 6 dB would be a factor of 0.5; 0.6 leaves some room.
    EXPECT_LT (rms (smooth, 200), 0.6f * rms (raw, 200));

    // The low-passes must pass a constant at unity gain. The reset starts them at that level, and
    // 150 outputs at half speed stay within the 100 source samples.
    SimpleResampler dc;
    dc.reset (1.0f);
    const std::vector<float> ones (100, 1.0f);
    const auto level = readAt (dc, ones, 0.0f, 0.5f, 150, false);
    EXPECT_NEAR (level.back(), 1.0f, 1e-3f);
}

TEST (SimpleResampler, ConstantRateMatchesPerSampleSpeeds)
{
    const auto src = sine (2000, 0.05f);

    for (const float speed : {0.5f, 1.0f, 2.0f, 3.7f})
    {
        // Two instances, because both reads would otherwise share filter states and the second
        // would start from where the first left them.
        SimpleResampler perSample, constant;
        const auto expected = readAt (perSample, src, 1.25f, speed, 500, true);

        std::vector<float> out (500);
        constant.resampleConstantRate (out.data(), src.data(), (int) src.size(), 1.25f, 500, speed, true);

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_FLOAT_EQ (out[i], expected[i]) << speed << " at " << i;
    }
}

TEST (SimpleResampler, PositionsFarOutsideAWrappedSourceStayInside)
{
    SimpleResampler resampler;
    resampler.filterEnabled = false;
    const std::vector<float> src{10, 20, 30, 40};

    // Position -9 in a loop of four is 3, since -9 + 3 × 4 = 3, so the read starts at 40 and goes
    // on at 10 and 20.
    const auto out = readAt (resampler, src, -9.0f, 1.0f, 3, true);
    EXPECT_EQ (out, (std::vector<float>{40, 10, 20}));
}

TEST (SimpleResampler, ResamplesALoopToANewLength)
{
    struct Case
    {
        int inLength, outLength;
        bool filter;
    };

    for (const auto c : {Case{100, 200, false}, Case{100, 200, true}, Case{300, 120, false}, Case{300, 120, true},
                         Case{30, 45, false}})
    {
        juce::Array<float> in, out;
        // The offset of 0.25 must be gone from the result: the sum below is expected to be zero.
        for (int i = 0; i < c.inLength; ++i)
            in.add (0.25f + std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) c.inLength));
        // Filled with a value the result cannot have, so an output sample left unwritten would
        // upset the sums.
        out.insertMultiple (0, 7.0f, c.outLength);

        SimpleResampler resampler;
        resampler.filterEnabled = c.filter;
        EXPECT_EQ (resampler.resampleBuffer (out, in), (double) c.outLength);

        // One whole cycle over the new length, zero-mean.
        double sum = 0, re = 0, im = 0, maxError = 0;
        // Correlates the output with one cosine and one sine cycle. Twice the length of (re, im)
        // over the sample count is the amplitude of that cycle whatever its phase, so a filter's
        // delay does not count against it.
        for (int i = 0; i < c.outLength; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * i / c.outLength;
            sum += out[i];
            re += out[i] * std::cos (phase);
            im += out[i] * std::sin (phase);
            maxError = std::max (maxError, std::abs (out[i] - std::sin (phase)));
        }

        EXPECT_NEAR (sum, 0.0, 1e-3) << c.inLength << " to " << c.outLength;
        // Filtering may cost some level, hence the wider tolerance. The error against an unshifted
        // sine is checked just for unfiltered cases, as the low-passes also delay the loop.
        EXPECT_NEAR (2.0 * std::hypot (re, im) / c.outLength, 1.0, c.filter ? 0.12 : 0.02)
            << c.inLength << " to " << c.outLength;

        // Unfiltered, the loop keeps its phase: it still starts at the start of the cycle.
        if (!c.filter)
        {
            EXPECT_LT (maxError, 0.03) << c.inLength << " to " << c.outLength;
        }
    }

    SimpleResampler resampler;
    juce::Array<float> empty, out;
    out.insertMultiple (0, 0.0f, 10);
    // An empty source yields a distance of 0 and must not be read.
    EXPECT_EQ (resampler.resampleBuffer (out, empty), 0.0);
}

TEST (TptLowPassPair, MatchesTwoFrameworkStateVariableLowPassesInSeries)
{
    constexpr double rate = 48000.0;
    juce::Random random (7);

    // Covers a redesign to the same cut-off, large steps upwards, and 21600 Hz, which lies close
    // to the limit of 24000 Hz.
    for (const auto& cutoffs : {std::pair{1000.0f, 1000.0f}, std::pair{1200.0f, 12000.0f},
                                std::pair{21600.0f, 21600.0f}, std::pair{40.0f, 9000.0f}})
    {
        juce::dsp::StateVariableTPTFilter<float> reference[2];
        for (auto& filter : reference)
        {
            // Prepared for one channel, hence the channel 0 in the calls below.
            filter.prepare ({rate, 512, 1});
            filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            filter.setCutoffFrequency (cutoffs.first);
        }

        TptLowPassPair pair;
        pair.setCutoff (cutoffs.first, rate);

        // The second cut-off arrives halfway, as a redesign while the states carry on.
        for (int i = 0; i < 4000; ++i)
        {
            if (i == 2000)
            {
                for (auto& filter : reference)
                    filter.setCutoffFrequency (cutoffs.second);
                pair.setCutoff (cutoffs.second, rate);
            }

            const auto x = random.nextFloat() * 2.0f - 1.0f;
            // The inner call runs first, so the output of the first low-pass feeds the second, as
            // in the pair.
            const auto expected = reference[1].processSample (0, reference[0].processSample (0, x));
            ASSERT_NEAR (pair.process (x), expected, 1e-6f) << cutoffs.first << " to " << cutoffs.second << " at " << i;
        }
    }
}

TEST (SimpleResampler, FilterSampleRunsTheTwoLowPassesAtTheDesignedCutOff)
{
    for (const auto speed : {2.0f, 0.5f, 1.0f, 100.0f})
    {
        SimpleResampler resampler;
        // The reset comes before the design on purpose: refreshing the coefficients has to leave
        // the filter states at 0.25, or the first outputs would differ from the reference.
        resampler.reset (0.25f);
        resampler.refreshCoefficients (speed);

        juce::dsp::StateVariableTPTFilter<float> reference[2];
        for (auto& filter : reference)
        {
            filter.prepare ({48000.0, 512, 1});
            filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            // The cut-off is taken from the resampler itself, so this test covers the filtering
            // alone; whether the cut-off suits the speed is checked separately above.
            filter.setCutoffFrequency (resampler.getFilterCutoffHz());
            // Comes after prepare, which clears the states of a framework filter.
            filter.reset (0.25f);
        }

        juce::Random random (11);
        for (int i = 0; i < 1000; ++i)
        {
            const auto x = random.nextFloat() - 0.5f;
            const auto expected = reference[1].processSample (0, reference[0].processSample (0, x));
            ASSERT_NEAR (resampler.filterSample (x), expected, 1e-6f) << speed << " at " << i;
        }
    }
}

TEST (SimpleResampler, APairReadTogetherGivesWhatTwoSeparateReadsGive)
{
    struct Case
    {
        bool wrap, filter, differentHistories;
        float meanSpeed, swing;
    };

    juce::Random random (5);
    std::vector<float> left (3000), right (3000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = random.nextFloat() - 0.5f;
    }

    // The speed swings around its mean, so the second case runs from 0.4 to 1.6 and keeps crossing
    // between filtering before and after the interpolation. The fifth, from -1.7 to 1.3, also
    // changes direction. The remaining ones cover no filter, no wrapping and partners with
    // different pasts.
    for (const auto c : {Case{true, true, false, 1.0f, 0.05f}, Case{true, true, false, 1.0f, 0.6f},
                         Case{true, false, false, 0.8f, 0.3f}, Case{false, true, false, 1.2f, 0.5f},
                         Case{true, true, false, -0.2f, 1.5f}, Case{true, true, true, 1.0f, 0.3f}})
    {
        SimpleResampler separate[2], together[2];
        for (auto* r : {&separate[0], &separate[1], &together[0], &together[1]})
            r->filterEnabled = c.filter;

        // A different read on one of the pair leaves it with another cache and design than its partner.
        if (c.differentHistories)
        {
            std::vector<float> scratch (50);
            // Made for its effect on the resampler alone; the samples end in `scratch` and are
            // dropped. Both second resamplers get the same extra read, so they still match each
            // other.
            for (auto* r : {&separate[1], &together[1]})
                readAt (*r, right, 700.5f, 1.7f, 50, c.wrap).swap (scratch);
        }

        auto position = 12.25f;
        for (int block = 0; block < 12; ++block)
        {
            // Between 1 and 600 samples, so the phase `block * 600 + i` never overlaps between
            // blocks but may jump from one to the next.
            const auto n = 1 + random.nextInt (600);
            juce::Array<float> speeds;
            for (int i = 0; i < n; ++i)
                speeds.add (c.meanSpeed + c.swing * std::sin (0.003f * (float) (block * 600 + i)));

            std::vector<float> expected[2] = {std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};
            std::vector<float> actual[2] = {std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};

            // Both methods read the same sources from the same position at the same speeds. The
            // first channel's distance drives the next start; the second channel's must be the
            // same and is not looked at.
            const auto moved = separate[0].resample (expected[0].data(), left.data(), 3000, position, speeds, c.wrap);
            separate[1].resample (expected[1].data(), right.data(), 3000, position, speeds, c.wrap);
            const auto movedTogether =
                SimpleResampler::resamplePair (together[0], together[1], actual[0].data(), actual[1].data(),
                                               left.data(), right.data(), 3000, position, speeds, c.wrap);

            EXPECT_DOUBLE_EQ (movedTogether, moved);
            for (int ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < (size_t) n; ++i)
                    ASSERT_FLOAT_EQ (actual[ch][i], expected[ch][i])
                        << "case " << c.meanSpeed << "/" << c.swing << " block " << block << " channel " << ch << " at "
                        << i;

            // Adding the loop length first keeps the result from going negative: one block moves
            // back by at most 600 × 1.7 = 1020 samples. Without wrapping the position runs on and
            // may pass the end of the source.
            position = c.wrap ? std::fmod (position + (float) moved + 3000.0f, 3000.0f) : position + (float) moved;
        }
    }
}

namespace
{
// A plain model of one channel of a wrapped, filtered read, sample by sample as the rules state it: a read
// that starts exactly where the last one stopped goes on as one long read would; one that starts elsewhere
// first walks a fast read's pre-filter on to where it stopped, then keeps the cache only where it still
// holds the two taps. Above unity speed the source passes the low-passes before the two-point
// interpolation, at or below unity the interpolated value passes them after. It takes its designs from a
// resampler of its own, so only the read itself is modelled.
struct ModelRead
{
    // Asked for cut-offs and design speeds and never used to read.
    SimpleResampler designer;
    TptLowPassPair lowPasses;
    // Matches the design speed of a resampler that has made no design yet.
    double designSpeed = 0.0;
    // The source positions behind `valueA` and `valueB`, and the last position the pre-filter has
    // reached. The cached values may be raw or filtered, depending on whether a slow or a fast
    // step put them there.
    int indexA = 0, indexB = 0, filteredUntil = 0;
    float valueA = 0.0f, valueB = 0.0f;
    // Direction of the last sample read, and whether the last read ended above unity speed.
    bool lastForward = true, endedFast = false;
    double endPosition = 0.0;
    // Used for comparison only, never read through. Null at first, so the first read counts as a
    // new source and loads its taps.
    const float* lastSource = nullptr;

    // A starting cut-off that is replaced as soon as the designer reports a design speed other
    // than 0.
    ModelRead() { lowPasses.setCutoff (1000.0f, 48000.0); }

    // The remainder of a negative number is negative or zero in C++, so n is added and the
    // remainder taken again: -1 with n = 9600 gives 9599.
    static int wrapped (long i, int n) { return (int) (((i % n) + n) % n); }

    // Feeds the source through the low-passes one sample at a time until `target` is reached,
    // shifting each result into the tap pair. From 5 to 7 forward it filters 6 and 7 and leaves
    // them as the two taps. It does nothing when already at the target and gives up after one
    // round of the source.
    void walk (const float* src, int n, int target, bool forward)
    {
        for (int visited = 0; filteredUntil != target && visited < n; ++visited)
        {
            filteredUntil = wrapped (filteredUntil + (forward ? 1 : -1), n);
            indexA = indexB;
            valueA = valueB;
            indexB = filteredUntil;
            valueB = lowPasses.process (src[filteredUntil]);
        }
    }

    // Puts unfiltered source samples into both taps. Callers set `filteredUntil` to the second one
    // afterwards, so the pre-filter goes on from the sample after it.
    void load (const float* src, int a, int b)
    {
        indexA = a;
        valueA = src[a];
        indexB = b;
        valueB = src[b];
    }

    void read (float* dst, const float* src, int n, double start, const juce::Array<float>& speeds)
    {
        double position = start;

        // An exact match of source and position skips the whole block, which leaves taps and
        // filter states as one long read would have them.
        if (src != lastSource || position != endPosition)
        {
            // A fast read stops after its last output, before the taps for the end position have
            // been filtered. This brings the pre-filter up to the second of them, so its states
            // match the place where the read stopped.
            if (endedFast && src == lastSource)
                walk (src, n, wrapped ((long) std::floor (endPosition) + 1, n), lastForward);

            const auto first = (long) std::floor (position);
            // The cached values survive only if they belong to this source and to exactly these
            // two positions; otherwise raw samples replace them.
            if (src != lastSource || wrapped (first, n) != indexA || wrapped (first + 1, n) != indexB)
            {
                load (src, wrapped (first, n), wrapped (first + 1, n));
                filteredUntil = indexB;
            }
        }
        lastSource = src;

        bool lastWasFast = false, forward = true;
        for (int k = 0; k < speeds.size(); ++k)
        {
            const auto speed = speeds[k];
            const auto magnitude = std::abs (speed);
            forward = speed >= 0.0f;
            const auto i = (long) std::floor (position);
            const auto a = wrapped (i, n), b = wrapped (i + 1, n);

            // Uses the magnitude, so a backward read gets the same design as a forward one.
            designer.refreshCoefficients (magnitude);
            // The designer ignores small speed changes, so the low-passes are retuned only when it
            // has really made a new design.
            if (designer.getLastDesignSpeed() != designSpeed)
            {
                designSpeed = designer.getLastDesignSpeed();
                lowPasses.setCutoff (designer.getFilterCutoffHz(), 48000.0);
            }

            // The margin above 1 keeps a unity read whose speeds carry rounding errors, such as
            // 1.00001, on the slow branch.
            const auto fast = magnitude > 1.0001f;
            // Taps gathered in one direction do not fit the other, so both are loaded afresh. With
            // `filteredUntil` at b, a fast step right after this finds nothing to walk and
            // interpolates the raw taps.
            if (forward != lastForward)
            {
                load (src, a, b);
                filteredUntil = b;
            }

            if (fast)
            {
                walk (src, n, b, forward);
            }
            else
            {
                // Keeps the mark moving during slow stretches, so a later fast step filters on
                // from here instead of catching up on everything passed in between.
                filteredUntil = b;
                // A tap is replaced only when its position has changed. One that a fast stretch
                // left filtered stays so while it is still needed; refreshing it with the raw
                // sample would change the bits.
                if (indexA != a)
                {
                    indexA = a;
                    valueA = src[a];
                }
                if (indexB != b)
                {
                    indexB = b;
                    valueB = src[b];
                }
            }

            // Measured from the floor, so negative positions work as well: -0.25 has the floor -1
            // and the fraction 0.75, between the last sample and the first.
            const auto frac = (float) (position - (double) i);
            position += speed;
            // Folds back only after a full length in either direction. Positions between -n and 0
            // stay negative and are brought inside by `wrapped` when the taps are looked up.
            if (position <= -n || position >= n)
                position = std::fmod (position, (double) n);

            const auto out = cantrel::interpolateLinear (valueA, valueB, frac);
            // Fast reads were filtered on the way into the taps; slow ones are filtered here. Both
            // branches share one set of filter states, so a change of speed carries them over.
            dst[k] = fast ? out : lowPasses.process (out);
            lastForward = forward;
            lastWasFast = fast;
        }

        endPosition = position;
        endedFast = lastWasFast;
        // Done once per read and not per sample. Since the comparison is by bits, the place of
        // this call is part of the model.
        lowPasses.snapToZero();
    }
};
} // namespace

TEST (SimpleResampler, AStereoChorusReadGivesTheModelsBitsOnEachChannel)
{
    struct Case
    {
        float lfoHz, lfoAmount, depthSamples;
    };

    constexpr int lineLength = 9600;
    juce::Random random (31);
    std::vector<float> left (lineLength), right (lineLength);
    for (int i = 0; i < lineLength; ++i)
    {
        left[(size_t) i] = random.nextFloat() - 0.5f;
        // Exact zeros at every fifth sample and a signal that changes sign give the interpolation
        // other inputs than the noise on the left.
        right[(size_t) i] = i % 5 == 0 ? 0.0f : std::sin (0.05f * (float) i);
    }

    // The chorus's own trajectory, its float rounding included: a read trailing a moving write by
    // g × (1 − lfo), from gentle (speeds near 1) to steep (speeds through 0 and well above 1).
    for (const auto c : {Case{0.5f, 0.66f, 1584.0f}, Case{3.0f, 1.0f, 3840.0f}, Case{40.0f, 1.0f, 3000.0f}})
    {
        SimpleResampler pair[2];
        ModelRead model[2];
        // Kept in float on purpose: the rounding of these sums is part of the trajectory under
        // test.
        auto writePosition = 0.0f, previous = 0.0f;
        long t = 0;

        for (int block = 0; block < 60; ++block)
        {
            // Every other block goes on exactly where the last one stopped, as the chorus's own reads do; the
            // others start from the float trajectory, a little elsewhere.
            const auto n = 1 + random.nextInt (700);
            // Even blocks take the resampler's own double-precision end position and count as
            // continuations. Odd ones take the float position, which usually differs a little and
            // so goes through the restart rules.
            const auto start =
                block % 2 == 0 ? pair[0].getEndPosition() : (double) std::fmod (previous, (float) lineLength);
            juce::Array<float> speeds;
            for (int i = 0; i < n; ++i, ++t)
            {
                const auto lfo =
                    c.lfoAmount * std::sin (juce::MathConstants<float>::twoPi * c.lfoHz * (float) t / 96000.0f);
                // The lfo term sets the speed. With 40 Hz and a depth of 3000 it moves by up to
                // 7.85 samples per sample, so speeds run from about -6.9 to 8.9; the first case
                // stays between about 0.97 and 1.03.
                const auto position = (float) i + writePosition - c.depthSamples + lfo * c.depthSamples;
                auto step = position - previous;
                // Positions are wrapped between blocks, so a step can appear almost a whole line
                // long; taking the shorter way round turns -9599 into 1. The first step of a case
                // is a jump from 0 to minus the depth, such as -1584, which lies within half the
                // line and stays as it is.
                if (step < -0.5f * (float) lineLength)
                    step += (float) lineLength;
                else if (step > 0.5f * (float) lineLength)
                    step -= (float) lineLength;
                speeds.add (step);
                previous = position;
            }
            // Wrapped once per block, together with the write position, so that the floats stay
            // small and keep their precision.
            previous = std::fmod (previous, (float) lineLength);
            writePosition = std::fmod ((float) n + writePosition, (float) lineLength);

            std::vector<float> actual[2] = {std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};
            std::vector<float> expected[2] = {std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};
            SimpleResampler::resamplePair (pair[0], pair[1], actual[0].data(), actual[1].data(), left.data(),
                                           right.data(), lineLength, start, speeds, true);
            // The models get the same start and speeds as the pair, one model per channel, since
            // taps and filter states belong to a channel.
            model[0].read (expected[0].data(), left.data(), lineLength, start, speeds);
            model[1].read (expected[1].data(), right.data(), lineLength, start, speeds);

            // Comparing the bit patterns also tells 0 from -0, which a comparison of values would
            // let pass.
            for (int ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < (size_t) n; ++i)
                    ASSERT_EQ (std::bit_cast<uint32_t> (actual[ch][i]), std::bit_cast<uint32_t> (expected[ch][i]))
                        << c.lfoHz << " Hz, block " << block << ", channel " << ch << " at " << i << ": "
                        << actual[ch][i] << " vs " << expected[ch][i];
        }
    }
}
