/*
 * Holds a two-lane float type to the exact bits that the scalar code gives for each lane alone.
 * Two templated helpers do the comparing, one for linear interpolation and one for a two-stage
 * low-pass, and each runs for FloatPair and for ScalarFloatPair, so both types must meet the same
 * results. The interpolation inputs come from one list of hand-picked edge values and seeded
 * random ones. The filter check copies the start state out of two scalar filters and then steps
 * both sides together. A last test checks the plain arithmetic on known numbers.
 */
#include <gtest/gtest.h>

#include "audio/dsp/FloatPair.h"
#include "audio/dsp/LinearInterpolation.h"
#include "audio/dsp/Resampler.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Results are compared as bits because == would call a NaN unequal to itself and would let -0 pass
// for +0.
uint32_t bitsOf (float x) { return std::bit_cast<uint32_t> (x); }

struct InterpolationCase
{
    float a, b, frac;
};

std::vector<InterpolationCase> interpolationCases()
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Sign changes, zeros of either sign, equal ends, the clamp at b, the end of the step, and values that
    // are not numbers.
    std::vector<InterpolationCase> cases{
        {1.0f, -1.0f, 0.25f},
        {1.0f, 3.0f, 0.25f},
        {0.0f, 2.0f, 0.5f},
        {-0.0f, 2.0f, 0.5f},
        {2.0f, -0.0f, 0.3f},
        {-2.0f, -4.0f, 0.5f},
        {1.0f, 3.0f, 1.0f},
        {5.0f, 5.0f, 0.7f},
        {0.1f, 0.3f, 0.0f},
        {-0.3f, -0.1f, 1.0f},
        {1.0f, 1.0000001f, 0.9999999f},
        {0.7f, 0.1f, 0.999f},
        {nan, 1.0f, 0.5f},
        {1.0f, nan, 0.5f},
        {inf, 1.0f, 0.5f},
        {1.0f, -inf, 0.5f},
        {1.0e-40f, 2.0e-40f, 0.5f},
    };

    // The fixed seed gives the same cases on every run. nextFloat stays below 1, so the exact end
    // of the step, a fraction of 1, is put in by hand for every 50th case.
    juce::Random random (17);
    for (int i = 0; i < 20000; ++i)
    {
        const auto scale = i % 3 == 0 ? 1.0e-3f : 1.0f;
        cases.push_back ({(random.nextFloat() - 0.5f) * scale, (random.nextFloat() - 0.5f) * scale,
                          i % 50 == 0 ? 1.0f : random.nextFloat()});
    }

    return cases;
}

// Neighbouring cases overlap, so a case from the middle of the list is read once in each lane. The
// second lane takes the first case's fraction: for i = 0 the lanes go from 1 to -1 and from 1 to
// 3, both at 0.25, and give 0.5 and 1.5.
template <typename Pair>
void expectPairInterpolationMatchesTheScalarRule()
{
    const auto cases = interpolationCases();

    for (size_t i = 0; i + 1 < cases.size(); ++i)
    {
        // Each lane takes its own case with one shared fraction, as the channels of one read do.
        const auto& first = cases[i];
        const auto& second = cases[i + 1];
        const auto out =
            cantrel::interpolateLinear (Pair::of (first.a, second.a), Pair::of (first.b, second.b), first.frac);

        ASSERT_EQ (bitsOf (out.getFirst()), bitsOf (cantrel::interpolateLinear (first.a, first.b, first.frac)))
            << first.a << " " << first.b << " " << first.frac;
        ASSERT_EQ (bitsOf (out.getSecond()), bitsOf (cantrel::interpolateLinear (second.a, second.b, first.frac)))
            << second.a << " " << second.b << " " << first.frac;
    }
}

template <typename Pair>
void expectPairStagesMatchTheScalarFilter()
{
    for (const auto& cutoffs : {std::pair{1200.0f, 21600.0f}, std::pair{12000.0f, 40.0f}})
    {
        TptLowPassPair left, right;
        left.setCutoff (cutoffs.first, 48000.0);
        right.setCutoff (cutoffs.second, 48000.0);
        // The states must be copied after these resets and before the first process call below;
        // otherwise the pair would start from another state than the scalar filters.
        left.reset (0.25f);
        right.reset (-0.5f);

        const auto l = left.getDesign();
        const auto r = right.getDesign();
        const auto g = Pair::of (l.g, r.g);
        const auto gPlusR2 = Pair::of (l.gPlusR2, r.gPlusR2);
        const auto h = Pair::of (l.h, r.h);
        Pair s1[2], s2[2];
        for (int stage = 0; stage < 2; ++stage)
        {
            s1[stage] = Pair::of (left.getStage (stage).s1, right.getStage (stage).s1);
            s2[stage] = Pair::of (left.getStage (stage).s2, right.getStage (stage).s2);
        }

        juce::Random random (23);
        for (int i = 0; i < 5000; ++i)
        {
            const auto x = random.nextFloat() * 2.0f - 1.0f;
            const auto y = random.nextFloat() * 2.0f - 1.0f;
            // The first stage's output feeds the second. Both stages share one design, and only s1
            // and s2 are kept per stage.
            auto out = TptLowPassPair::processStage (Pair::of (x, y), s1[0], s2[0], g, gPlusR2, h);
            out = TptLowPassPair::processStage (out, s1[1], s2[1], g, gPlusR2, h);

            // Calling process moves the scalar filter on by one sample, so it may run only once
            // per step for each lane.
            ASSERT_EQ (bitsOf (out.getFirst()), bitsOf (left.process (x))) << cutoffs.first << " at " << i;
            ASSERT_EQ (bitsOf (out.getSecond()), bitsOf (right.process (y))) << cutoffs.second << " at " << i;
        }
    }
}
} // namespace

TEST (FloatPair, InterpolatesEachLaneBitForBitAsTheScalarRule)
{
    // A failed ASSERT leaves only the helper, so the second type is still checked after the first
    // has failed.
    expectPairInterpolationMatchesTheScalarRule<cantrel::FloatPair>();
    expectPairInterpolationMatchesTheScalarRule<cantrel::ScalarFloatPair>();
}

TEST (FloatPair, FiltersEachLaneBitForBitAsTheScalarLowPasses)
{
    expectPairStagesMatchTheScalarFilter<cantrel::FloatPair>();
    expectPairStagesMatchTheScalarFilter<cantrel::ScalarFloatPair>();
}

TEST (FloatPair, CarriesTwoValuesApart)
{
    // First lane: 1.5 x 2 - 0.5 + 1 = 3.5. Second lane: -2 x 2 - 0.5 + 1 = -3.5. These values are
    // exact in binary, so plain equality holds.
    const auto pair = cantrel::FloatPair::of (1.5f, -2.0f) * cantrel::FloatPair::both (2.0f)
                      - cantrel::FloatPair::of (0.5f, 0.5f) + cantrel::FloatPair::both (1.0f);
    EXPECT_EQ (pair.getFirst(), 3.5f);
    EXPECT_EQ (pair.getSecond(), -3.5f);
}
