/*
 * Checks a bit crusher's quantiser with sample hold, its stereo narrowing and its Gaussian noise
 * against plain reference arithmetic. The quantiser and the noise generator keep state between
 * calls, so several tests cut one signal into uneven calls and expect what a single unbroken run
 * would give. The noise tests lean on seeds: two generators with the same seed must yield the same
 * values, so one can serve as the reference for the other. Where the exact rounding matters the
 * comparison is on bit patterns, elsewhere on tolerances.
 */
#include <gtest/gtest.h>

#include "dsp/VectorPaths.h"
#include "effects/dsp/BitCrush.h"
#include "effects/dsp/BranchFreeMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Each call uses a fresh quantiser and a hold of one sample, so no earlier value can be repeated
// and the result depends on x and bits alone.
float quantised (float x, float bits)
{
    BitCrush::QuantiseAndHold q;
    q.process (&x, 1, bits, 1);
    return x;
}

// Comparing the bits tells -0.0 from 0.0, which == treats as equal.
std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}
} // namespace

TEST (BitCrush, QuantisationCutsTowardsZeroToMultiplesOfTheStep)
{
    struct Case
    {
        float bits, in, out;
    };
    // The step is 2^-bits. At 5 bits it is 1/32: 0.3 x 32 = 9.6, cut to 9, gives 9/32 = 0.28125.
    // The negative cases tell cutting from flooring, as -0.99 at 2 bits gives -0.75 and not -1.
    // The input 1.1 gives 1.0 only because 1.0 is a multiple of the step; nothing here expects a
    // clamp.
    for (const auto& c : {Case{2, 0.3f, 0.25f}, Case{2, -0.3f, -0.25f}, Case{2, 0.74f, 0.5f}, Case{2, -0.99f, -0.75f},
                          Case{2, 1.1f, 1.0f}, Case{2, 0.2f, 0.0f}, Case{3, 0.3f, 0.25f}, Case{4, 0.3f, 0.25f},
                          Case{5, 0.3f, 0.28125f}, Case{8, -0.5f, -0.5f}})
        EXPECT_FLOAT_EQ (quantised (c.in, c.bits), c.out) << c.bits << " bits, " << c.in;

    // At 32 bits the step is far below a float's resolution near full scale: the signal passes.
    std::vector<float> ramp (100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -0.9f + 0.018f * (float) i;
    auto crushed = ramp;
    BitCrush::QuantiseAndHold q;
    // The step is 2^-32, about 2.3e-10, so even a full step of error stays inside the tolerance of
    // 1e-9.
    q.process (crushed.data(), (int) crushed.size(), 32.0f, 1);
    for (size_t i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR (crushed[i], ramp[i], 1.0e-9f);
}

TEST (BitCrush, QuantisationIsTheRemainderTakenAway)
{
    // Against the plain definition, x - fmod (x, step), bit for bit: whole, fractional and huge bit counts, values
    // small, large, negative, on the steps and between them, zeros of both signs, and the non-finite ones.
    juce::Random random (41);
    // Values below the step must become positive zero, since x - x is +0 for either sign. The huge
    // ones would overflow a float if they were divided by a small step: 1e38 x 2^24 is past the
    // float range.
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0e-30f,
                                 -1.0e-30f,
                                 0.25f,
                                 -0.25f,
                                 3.0e9f,
                                 -7.0e30f,
                                 1.0e38f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
    // The end of a juce range is exclusive, so the scale runs from 10^-12 to 10^11.
    for (int i = 0; i < 2000; ++i)
        values.push_back ((random.nextFloat() * 2.0f - 1.0f) * std::pow (10.0f, (float) random.nextInt ({-12, 12})));

    // At 160 bits 2^bits overflows to infinity and the step becomes 0. The expected result is then
    // x itself, because fmod by zero would be NaN.
    for (const auto bits : {2.0f, 8.0f, 13.0f, 24.0f, 32.0f, 7.5f, 160.0f})
    {
        const auto step = 1.0f / std::pow (2.0f, bits);
        for (const auto x : values)
        {
            const auto expected = step > 0.0f ? x - std::fmod (x, step) : x;
            const auto actual = quantised (x, bits);
            // fmod of an infinity is NaN, and NaN has many bit patterns, so only its being NaN is
            // compared.
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (actual)) << bits << " bits, " << x;
            else
                EXPECT_EQ (bitsOf (actual), bitsOf (expected))
                    << bits << " bits, " << x << " gave " << actual << " for " << expected;
        }
    }
}

TEST (BitCrush, HoldKeepsTheFirstSampleOfEachGroupAndGroupsRunOnAcrossCalls)
{
    std::vector<float> x (12);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.01f * (float) i;

    // Calls of 3, 4 and 5 samples: the groups of five run on from one call to the next.
    BitCrush::QuantiseAndHold q;
    // The second call starts at sample 3, still inside the first group. It repeats 0.0 for two
    // samples and takes up 0.05 at sample 5. The third call carries that on until sample 10, where
    // 0.1 is taken.
    q.process (x.data(), 3, 32.0f, 5);
    q.process (x.data() + 3, 4, 32.0f, 5);
    q.process (x.data() + 7, 5, 32.0f, 5);
    const float expected[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.1f, 0.1f};
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (x[i], expected[i], 1.0e-7f) << i;

    // A reset starts a group; a hold made shorter than where the group stands starts one too.
    q.reset();
    std::vector<float> y = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    // Four samples into a group of six, the hold drops to three. Position 4 is already past the
    // new length, so 5.0 is taken at once instead of 1.0 being held on.
    q.process (y.data(), 4, 32.0f, 6);
    q.process (y.data() + 4, 3, 32.0f, 3);
    EXPECT_EQ (y, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f, 5.0f, 5.0f, 5.0f}));
}

TEST (BitCrush, NarrowingMovesBothChannelsTowardsTheMid)
{
    struct Case
    {
        float width, left, right;
    };
    // The mid of 0.8 and -0.2 is 0.3 and each channel lies 0.5 from it. Width scales that
    // distance: at 0.5 the result is 0.3 + 0.25 = 0.55 and 0.3 - 0.25 = 0.05.
    for (const auto& c : {Case{1.0f, 0.8f, -0.2f}, Case{0.0f, 0.3f, 0.3f}, Case{0.5f, 0.55f, 0.05f}})
    {
        float left = 0.8f, right = -0.2f;
        BitCrush::narrowStereo (&left, &right, 1, c.width);
        EXPECT_FLOAT_EQ (left, c.left) << c.width;
        EXPECT_FLOAT_EQ (right, c.right) << c.width;
    }
}

class BitCrushNoiseOnEachPath : public OnEachVectorPath
{
};

// Each TEST_P on this fixture runs twice, once for each value of the boolean parameter.
INSTANTIATE_TEST_SUITE_P (Paths, BitCrushNoiseOnEachPath, testing::Bool(), vectorPathName);

TEST_P (BitCrushNoiseOnEachPath, NoiseIsStandardNormalScaledByItsGain)
{
    BitCrush::GaussianNoise noise (3);
    // The count is odd while Box-Muller makes values in pairs, so the fill ends in the middle of a
    // pair.
    std::vector<float> x (200001);
    noise.fill (x.data(), (int) x.size(), 0.5f);

    double sum = 0.0, squares = 0.0;
    int withinOneSigma = 0;
    for (const auto v : x)
    {
        ASSERT_TRUE (std::isfinite (v));
        sum += v;
        squares += (double) v * v;
        withinOneSigma += std::abs (v) < 0.5f ? 1 : 0;
    }
    const auto n = (double) x.size();
    // The standard error of the mean is 0.5 / sqrt (200001), about 0.0011, so the tolerance is
    // over four times that. The seed is fixed, so the outcome is the same on every run.
    EXPECT_NEAR (sum / n, 0.0, 0.005);
    EXPECT_NEAR (std::sqrt (squares / n), 0.5, 0.005);
    // A normal distribution has 68.27 % of its values within one sigma. This checks the shape,
    // which a matching mean and deviation alone would not prove.
    EXPECT_NEAR (withinOneSigma / n, 0.6827, 0.005);

    // The stream does not depend on how it is cut into calls, odd lengths included.
    BitCrush::GaussianNoise same (3);
    std::vector<float> sliced (x.size());
    juce::Random lengths (8);
    for (size_t start = 0; start < sliced.size();)
    {
        // Lengths run from 1 to 9 and the last is cut to what is left, so calls begin on both the
        // first and the second value of a pair.
        const auto count = std::min ((size_t) (1 + lengths.nextInt (9)), sliced.size() - start);
        same.fill (sliced.data() + start, (int) count, 0.5f);
        start += count;
    }
    EXPECT_EQ (sliced, x);

    // Two generators with different seeds are independent streams.
    BitCrush::GaussianNoise other (4);
    std::vector<float> y (x.size());
    other.fill (y.data(), (int) y.size(), 0.5f);
    double cross = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        cross += (double) x[i] * y[i];
    // Dividing by the energy of x gives 1 for identical streams and about 0 for unrelated ones,
    // with a spread near 1 / sqrt (n) = 0.0022.
    EXPECT_NEAR (cross / squares, 0.0, 0.01);
}

TEST_P (BitCrushNoiseOnEachPath, NoiseIsBoxMullerOnTheStreamOfJuceRandom)
{
    // The textbook pairs from juce::Random (seed), with the library's logarithm, sine and cosine.
    for (const juce::int64 seed : {juce::int64 (3), juce::int64 (0x5eed5eed5eedLL), juce::int64 (-17)})
    {
        juce::Random random (seed);
        std::vector<float> expected;
        while (expected.size() < 100001)
        {
            const auto u1 = random.nextFloat();
            const auto u2 = random.nextFloat();
            // A u1 of zero would make the logarithm infinite. Both uniforms are already drawn
            // here, so the whole pair is dropped and the next one starts on a fresh u1.
            if (u1 <= 1.1754944e-38f)
                continue;
            const auto r = std::sqrt (-2.0f * std::log (u1));
            const auto angle = juce::MathConstants<float>::twoPi * u2;
            expected.push_back (r * std::cos (angle));
            expected.push_back (r * std::sin (angle));
        }
        // The loop stops at 100002 values because it adds two at a time; dropping one leaves an
        // odd length.
        expected.pop_back();

        BitCrush::GaussianNoise noise (seed);
        std::vector<float> x (expected.size());
        noise.fill (x.data(), (int) x.size(), 1.0f);

        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (x[i], expected[i], 1.0e-6f * (1.0f + std::abs (expected[i]))) << seed << " at " << i;
    }
}

TEST (BitCrush, NoiseLogarithmHoldsAcrossTheUniformsRange)
{
    // Every uniform the generator can draw is a multiple of 2^-32 below 1; the radius needs log of each.
    for (auto u = std::ldexp (1.0f, -32); u < 1.0f; u = std::nextafter (u * 1.001f, 2.0f))
        ASSERT_NEAR (BranchFreeMath::logarithm (u), std::log (u), 2.0e-7f * std::abs (std::log (u)) + 1.0e-8f) << u;
    EXPECT_EQ (BranchFreeMath::logarithm (1.0f), 0.0f);
}

TEST_P (BitCrushNoiseOnEachPath, NoiseIsOneSequenceHoweverItIsAskedForAndStartsAgainFromItsSeed)
{
    constexpr int total = 1001;
    BitCrush::GaussianNoise whole (5);
    std::vector<float> expected (total);
    whole.fill (expected.data(), total, 0.5f);

    // Blocks of 1, 7 and 333 split pairs; blocks of 64 do not, but leave a shorter last block of
    // 41.
    for (const int block : {1, 7, 64, 333})
    {
        BitCrush::GaussianNoise sliced (5);
        std::vector<float> got (total);
        for (int start = 0; start < total; start += block)
            sliced.fill (got.data() + start, std::min (block, total - start), 0.5f);
        for (int i = 0; i < total; ++i)
            ASSERT_EQ (got[(size_t) i], expected[(size_t) i]) << "blocks of " << block << ", value " << i;

        // After 1001 values the generator stands halfway through a pair. A second half kept over
        // the reset would come out here in place of the first value.
        sliced.reset (5);
        float first = 0.0f;
        sliced.fill (&first, 1, 0.5f);
        EXPECT_EQ (first, expected[0]) << "blocks of " << block;
    }
}

TEST_P (BitCrushNoiseOnEachPath, NoiseFollowingASignalIsTheNoiseTimesTheSignal)
{
    constexpr int total = 1000;
    std::vector<float> signal (total);
    juce::Random random (11);
    for (auto& v : signal)
        v = 2.0f * random.nextFloat() - 1.0f;

    BitCrush::GaussianNoise plain (6), following (6);
    std::vector<float> expected (total), got (total);
    plain.fill (expected.data(), total, 0.25f);
    // Block lengths run 1, 14, 27 and so on up to 105, then 21. The signal pointer must move with
    // the output, as each call reads its signal from the start of what it is given.
    for (int start = 0, block = 1; start < total; start += block, block = block % 97 + 13)
    {
        const auto count = std::min (block, total - start);
        following.fill (got.data() + start, count, 0.25f, signal.data() + start);
    }

    for (int i = 0; i < total; ++i)
        ASSERT_EQ (bitsOf (got[(size_t) i]), bitsOf (expected[(size_t) i] * signal[(size_t) i])) << i;
}

TEST (BitCrush, QuantisationFollowsTheBitsFromOneCallToTheNext)
{
    // One quantiser through changing bits: each call cuts to its own step, never to one kept from before.
    BitCrush::QuantiseAndHold q;
    const auto x = 0.123456789f;
    for (const auto bits : {4.0f, 8.0f, 8.0f, 2.0f, 16.0f, 4.0f, 2.5f, 24.0f})
    {
        // Each round starts from the original x, as quantising an already quantised value would
        // hide an error in the step.
        auto y = x;
        q.process (&y, 1, bits, 1);
        const auto step = 1.0f / std::pow (2.0f, bits);
        EXPECT_EQ (y, x - std::fmod (x, step)) << bits;
    }
}

TEST (BitCrush, NoiseOnTheWideAndNarrowPathsHasTheSameBits)
{
    SKIP_WITHOUT_WIDE_VECTORS();

    constexpr int total = 5000;
    std::vector<float> signal (total);
    juce::Random random (12);
    for (auto& v : signal)
        v = random.nextFloat() - 0.5f;

    for (const bool follow : {false, true})
    {
        const auto [narrow, wide] = renderOnEachPath (
            [&]
            {
                // The generator is built inside the callable so that both renders start from the
                // same seed and state.
                BitCrush::GaussianNoise noise (0x5eed17);
                std::vector<float> out (total);
                for (int start = 0, block = 1; start < total; start += block, block = block % 300 + 29)
                {
                    const auto count = std::min (block, total - start);
                    noise.fill (out.data() + start, count, 0.3f, follow ? signal.data() + start : nullptr);
                }
                return out;
            });
        // The bytes are compared, so a difference in the last bit or in the sign of a zero fails.
        EXPECT_EQ (std::memcmp (narrow.data(), wide.data(), sizeof (float) * total), 0) << "following " << follow;
    }
}
