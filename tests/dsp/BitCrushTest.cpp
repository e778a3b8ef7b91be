#include <gtest/gtest.h>

#include "effects/dsp/BitCrush.h"

#include <cmath>
#include <vector>

TEST (BitCrush, QuantisationCutsTowardsZeroToMultiplesOfTheStep)
{
    struct Case
    {
        float bits, in, out;
    };
    for (const auto& c : {Case{2, 0.3f, 0.25f}, Case{2, -0.3f, -0.25f}, Case{2, 0.74f, 0.5f}, Case{2, -0.99f, -0.75f},
                          Case{2, 1.1f, 1.0f}, Case{2, 0.2f, 0.0f}, Case{3, 0.3f, 0.25f}, Case{4, 0.3f, 0.25f},
                          Case{5, 0.3f, 0.28125f}, Case{8, -0.5f, -0.5f}})
    {
        float x = c.in;
        BitCrush::quantiseAndHold (&x, 1, c.bits, 1);
        EXPECT_FLOAT_EQ (x, c.out) << c.bits << " bits, " << c.in;
    }

    // At 32 bits the step is far below a float's resolution near full scale: the signal passes.
    std::vector<float> ramp (100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -0.9f + 0.018f * (float) i;
    auto crushed = ramp;
    BitCrush::quantiseAndHold (crushed.data(), (int) crushed.size(), 32.0f, 1);
    for (size_t i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR (crushed[i], ramp[i], 1.0e-9f);
}

TEST (BitCrush, HoldKeepsTheFirstSampleOfEachGroupAndGroupsStartAtEveryCall)
{
    std::vector<float> x (12);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.01f * (float) i;

    BitCrush::quantiseAndHold (x.data(), 12, 32.0f, 5);
    const float expected[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.1f, 0.1f};
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (x[i], expected[i], 1.0e-7f) << i;
}

TEST (BitCrush, NarrowingMovesBothChannelsTowardsTheMid)
{
    struct Case
    {
        float width, left, right;
    };
    for (const auto& c : {Case{1.0f, 0.8f, -0.2f}, Case{0.0f, 0.3f, 0.3f}, Case{0.5f, 0.55f, 0.05f}})
    {
        float left = 0.8f, right = -0.2f;
        BitCrush::narrowStereo (&left, &right, 1, c.width);
        EXPECT_FLOAT_EQ (left, c.left) << c.width;
        EXPECT_FLOAT_EQ (right, c.right) << c.width;
    }
}

TEST (BitCrush, NoiseIsStandardNormalScaledByItsGain)
{
    BitCrush::GaussianNoise noise (3);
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
    EXPECT_NEAR (sum / n, 0.0, 0.005);
    EXPECT_NEAR (std::sqrt (squares / n), 0.5, 0.005);
    EXPECT_NEAR (withinOneSigma / n, 0.6827, 0.005);

    // Two generators with different seeds are independent streams.
    BitCrush::GaussianNoise other (4);
    std::vector<float> y (x.size());
    other.fill (y.data(), (int) y.size(), 0.5f);
    double cross = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        cross += (double) x[i] * y[i];
    EXPECT_NEAR (cross / squares, 0.0, 0.01);
}
