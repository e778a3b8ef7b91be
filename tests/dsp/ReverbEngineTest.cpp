#include <gtest/gtest.h>

#include "effects/dsp/ReverbEngine.h"

#include <vector>

namespace
{
/** Noise in both channels, at the level given. */
void fillNoise (juce::Random& random, std::vector<float>& left, std::vector<float>& right, float level)
{
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = level * (random.nextFloat() * 2.0f - 1.0f);
        right[i] = level * (random.nextFloat() * 2.0f - 1.0f);
    }
}
} // namespace

TEST (ReverbEngine, EverySampleIsTheFrameworksReverbs)
{
    // The framework's own reverb is the reference: the same settings, the same input, the same calls, and every
    // output sample equal, through parameter changes that smooth, freeze and back, a reset, a second rate and
    // blocks from one sample to several times the engine's run.
    struct Step
    {
        float roomSize, damping, wetLevel, dryLevel, width, freezeMode;
        int blocks, blockSize;
    };
    const Step steps[] = {
        {0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f, 20, 512}, {0.9f, 0.1f, 1.0f, 0.0f, 0.7f, 0.0f, 40, 7},
        {0.9f, 0.1f, 1.0f, 0.0f, 0.7f, 0.0f, 10, 1000}, {0.2f, 0.8f, 0.6f, 0.3f, 0.0f, 1.0f, 30, 64},
        {0.6f, 0.4f, 0.5f, 0.5f, 0.5f, 0.0f, 200, 1},   {0.6f, 0.4f, 0.5f, 0.5f, 0.5f, 0.0f, 4, 3333}};

    for (const auto rate : {44100.0, 48000.0, 96000.0})
    {
        juce::Reverb reference;
        ReverbEngine engine;
        reference.setSampleRate (rate);
        engine.setSampleRate (rate);
        juce::Random random (7);

        for (const auto& step : steps)
        {
            juce::Reverb::Parameters p;
            p.roomSize = step.roomSize;
            p.damping = step.damping;
            p.wetLevel = step.wetLevel;
            p.dryLevel = step.dryLevel;
            p.width = step.width;
            p.freezeMode = step.freezeMode;
            reference.setParameters (p);
            engine.setParameters (p);

            for (int b = 0; b < step.blocks; ++b)
            {
                std::vector<float> left ((size_t) step.blockSize), right ((size_t) step.blockSize);
                fillNoise (random, left, right, 0.5f);
                auto expectedLeft = left, expectedRight = right;

                reference.processStereo (expectedLeft.data(), expectedRight.data(), step.blockSize);
                engine.processStereo (left.data(), right.data(), step.blockSize);

                for (size_t i = 0; i < left.size(); ++i)
                {
                    ASSERT_EQ (left[i], expectedLeft[i]) << rate << " Hz, block " << b << " of " << step.blockSize;
                    ASSERT_EQ (right[i], expectedRight[i]) << rate << " Hz, block " << b << " of " << step.blockSize;
                }
            }
        }

        // A reset clears both; the same rate again clears the lines and keeps where they stand.
        reference.reset();
        engine.reset();
        reference.setSampleRate (rate);
        engine.setSampleRate (rate);
        std::vector<float> left (2000), right (2000);
        fillNoise (random, left, right, 0.5f);
        auto expectedLeft = left, expectedRight = right;
        reference.processStereo (expectedLeft.data(), expectedRight.data(), 2000);
        engine.processStereo (left.data(), right.data(), 2000);
        EXPECT_EQ (left, expectedLeft) << rate;
        EXPECT_EQ (right, expectedRight) << rate;
    }
}

TEST (ReverbEngine, ATailRingsAndFreezingHoldsItWithoutTakingInput)
{
    // An impulse rings on in the lines and decays; frozen, the tail keeps its level and loud input adds nothing.
    ReverbEngine engine;
    engine.setSampleRate (48000.0);
    juce::Reverb::Parameters p;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    engine.setParameters (p);

    const auto energy = [] (const std::vector<float>& x, size_t from, size_t to)
    {
        double e = 0.0;
        for (auto i = from; i < to; ++i)
            e += (double) x[i] * x[i];
        return e;
    };

    std::vector<float> left (48000, 0.0f), right (48000, 0.0f);
    left[0] = right[0] = 1.0f;
    engine.processStereo (left.data(), right.data(), 48000);
    EXPECT_GT (energy (left, 2000, 6000), 1.0e-6);
    EXPECT_LT (energy (left, 40000, 44000), 0.5 * energy (left, 2000, 6000));

    p.freezeMode = 1.0f;
    engine.setParameters (p);
    std::vector<float> held (24000, 0.0f), heldRight (24000, 0.0f);
    engine.processStereo (held.data(), heldRight.data(), 24000);

    juce::Random random (3);
    std::vector<float> loud (24000), loudRight (24000);
    fillNoise (random, loud, loudRight, 1.0f);
    engine.processStereo (loud.data(), loudRight.data(), 24000);

    // What comes out is the held tail (the dry part is off): as loud as before the noise came.
    const auto before = energy (held, 12000, 24000);
    EXPECT_GT (before, 1.0e-9);
    EXPECT_NEAR (energy (loud, 12000, 24000) / before, 1.0, 0.25);
}
