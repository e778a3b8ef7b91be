#include <gtest/gtest.h>

#include "audio/SimpleLimiter.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

// A limiter at 0 dB, attack 10 samples (hold 5), release 20, brought into its release state at unity gain.
void setUpPrimed (SimpleLimiter& limiter)
{
    limiter.setThreshold (0.0f);
    limiter.setAttack (10.0f);
    limiter.setRelease (20.0f);
    auto quiet = constantBuffer (1, 16, 0.5f);
    limiter.process (quiet);
    ASSERT_EQ (limiter.getCurrentGain(), 1.0f);
}

std::vector<float> gainsOf (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out)
{
    std::vector<float> gains;
    for (int i = 0; i < in.getNumSamples(); ++i)
        gains.push_back (out.getSample (0, i) / in.getSample (0, i));
    return gains;
}
} // namespace

TEST (SimpleLimiter, SetAttackHalvesIntoTheHold)
{
    SimpleLimiter limiter;
    EXPECT_EQ (limiter.getHold(), 50);
    limiter.setAttack (44.1f);
    EXPECT_EQ (limiter.getHold(), 22);
    limiter.setHold (7.9f);
    EXPECT_EQ (limiter.getHold(), 7);
}

TEST (SimpleLimiter, ASwitchedOffLimiterLeavesTheBufferAndItsState)
{
    SimpleLimiter limiter;
    limiter.setThreshold (-20.0f);
    limiter.useLimiter = false;

    auto buffer = constantBuffer (2, 64, 0.9f);
    limiter.process (buffer);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (c, i), 0.9f);
    EXPECT_EQ (limiter.getCurrentGain(), 1.0f);
}

TEST (SimpleLimiter, APeakAtTheThresholdIsNotReduced)
{
    SimpleLimiter limiter;
    limiter.setThreshold (0.0f);
    auto buffer = constantBuffer (2, 512, 1.0f);
    limiter.process (buffer);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 1.0f) << i;
}

TEST (SimpleLimiter, ANewLimiterLeavesAudioBelowItsThresholdUntouched)
{
    // The owners' default: -6 dB. A quiet signal from the very first sample must come out as it went in.
    SimpleLimiter limiter;
    juce::AudioBuffer<float> buffer (2, 12000);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    const auto input = buffer;

    limiter.process (buffer);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << c << ", " << i;
    EXPECT_EQ (limiter.getCurrentGain(), 1.0f);
}

TEST (SimpleLimiter, ASinglePeakIsHeldThenReleased)
{
    SimpleLimiter limiter;
    setUpPrimed (limiter);

    auto in = constantBuffer (1, 40, 0.5f);
    in.setSample (0, 0, 2.0f); // +6.02 dB: the target gain is 0.5
    auto out = in;
    limiter.process (out);
    const auto gains = gainsOf (in, out);

    // Attack: 0.05 per sample towards 0.5 while the peak is held for five samples (the peak and four more).
    const std::vector<float> attack{0.95f, 0.9f, 0.85f, 0.8f, 0.75f};
    for (size_t i = 0; i < attack.size(); ++i)
        EXPECT_NEAR (gains[i], attack[i], 1e-5f) << i;

    // The hold expires: release from 0.75 to 1 in 20 steps of 0.0125.
    for (int k = 1; k <= 20; ++k)
        EXPECT_NEAR (gains[(size_t) (4 + k)], 0.75f + 0.0125f * (float) k, 1e-5f) << k;

    for (size_t i = 25; i < gains.size(); ++i)
        EXPECT_FLOAT_EQ (gains[i], 1.0f) << i;
}

TEST (SimpleLimiter, ASustainedOverloadSettlesAtTheThreshold)
{
    SimpleLimiter limiter;
    setUpPrimed (limiter);

    auto in = constantBuffer (2, 200, 2.0f);
    auto out = in;
    limiter.process (out);
    const auto gains = gainsOf (in, out);

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (gains[(size_t) i], 1.0f - 0.05f * (float) (i + 1), 1e-5f) << i;

    for (size_t i = 10; i < gains.size(); ++i)
    {
        EXPECT_NEAR (gains[i], 0.5f, 1e-5f) << i;
        EXPECT_NEAR (out.getSample (1, (int) i), 1.0f, 1e-4f) << i;
    }
}

TEST (SimpleLimiter, SixDecibelsOverSettlesAtMinusSixDecibels)
{
    SimpleLimiter limiter;
    limiter.setThreshold (-3.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);

    const auto level = std::pow (10.0f, 3.0f / 20.0f); // -3 dB + 6 dB
    auto buffer = constantBuffer (2, 4096, level);
    limiter.process (buffer);

    EXPECT_NEAR (limiter.getCurrentGain(), std::pow (10.0f, -6.0f / 20.0f), 1e-5f);
    EXPECT_NEAR (buffer.getSample (0, 4095), std::pow (10.0f, -3.0f / 20.0f), 1e-5f);
}

TEST (SimpleLimiter, TheLoudestChannelSetsTheGainOfAll)
{
    SimpleLimiter limiter;
    limiter.setThreshold (0.0f);
    limiter.setAttack (0.5f);

    juce::AudioBuffer<float> buffer (2, 4);
    for (int i = 0; i < 4; ++i)
    {
        buffer.setSample (0, i, 0.25f);
        buffer.setSample (1, i, -4.0f);
    }
    limiter.process (buffer);

    // An attack shorter than one sample jumps straight to the target.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (buffer.getSample (0, i), 0.0625f, 1e-6f);
        EXPECT_NEAR (buffer.getSample (1, i), -1.0f, 1e-5f);
    }
}

TEST (SimpleLimiter, SilenceReleasesTowardsUnity)
{
    SimpleLimiter limiter;
    setUpPrimed (limiter);

    auto loud = constantBuffer (1, 50, 4.0f);
    limiter.process (loud);
    EXPECT_NEAR (limiter.getCurrentGain(), 0.25f, 1e-5f);

    juce::AudioBuffer<float> silence (1, 40);
    silence.clear();
    limiter.process (silence);
    EXPECT_FLOAT_EQ (limiter.getCurrentGain(), 1.0f);
}

TEST (SimpleLimiter, SceneRoundTripAndDefaults)
{
    SimpleLimiter limiter;
    limiter.setAttack (44.1f);

    juce::ValueTree empty ("node");
    limiter.loadScene (empty);
    EXPECT_TRUE (limiter.useLimiter.load());
    EXPECT_EQ (limiter.getThreshold(), -6.0f);
    EXPECT_EQ (limiter.getAttack(), 250.0f);
    EXPECT_EQ (limiter.getRelease(), 10000.0f);
    EXPECT_EQ (limiter.getHold(), 22); // the attack from a scene does not move the hold

    limiter.useLimiter = false;
    limiter.setThreshold (-1.5f);
    limiter.setAttack (30.0f);
    limiter.setRelease (1234.0f);

    juce::ValueTree node ("node");
    node.setProperty ("other", 3, nullptr);
    limiter.saveScene (node);
    EXPECT_EQ (node.getProperty ("other"), juce::var (3));

    SimpleLimiter restored;
    restored.loadScene (node);
    EXPECT_FALSE (restored.useLimiter.load());
    EXPECT_EQ (restored.getThreshold(), -1.5f);
    EXPECT_EQ (restored.getAttack(), 30.0f);
    EXPECT_EQ (restored.getRelease(), 1234.0f);
    EXPECT_EQ (restored.getHold(), 50);
}

TEST (SimpleLimiter, ANonNumericSceneValueFallsBackToItsDefault)
{
    juce::ValueTree node ("node");
    node.setProperty ("limThreshold", std::numeric_limits<double>::quiet_NaN(), nullptr);
    node.setProperty ("limRel", std::numeric_limits<double>::infinity(), nullptr);

    SimpleLimiter limiter;
    limiter.loadScene (node);
    EXPECT_EQ (limiter.getThreshold(), -6.0f);
    EXPECT_EQ (limiter.getRelease(), 10000.0f);

    auto buffer = constantBuffer (1, 64, 3.0f);
    limiter.process (buffer);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}

TEST (SimpleLimiter, APeakHeldAtRestStillCountsWhenTheThresholdFallsBelowIt)
{
    // A quiet block leaves the limiter at rest with 0.8 held (hold 5 samples). Lowered to -6 dB (0.5012) in the
    // next block, the threshold is below that held peak: the gain falls towards 0.5012 / 0.8 at once, even
    // though the new block itself stays under the threshold.
    SimpleLimiter limiter;
    setUpPrimed (limiter);

    auto quiet = constantBuffer (1, 8, 0.3f);
    quiet.setSample (0, 7, 0.8f);
    limiter.process (quiet);
    ASSERT_EQ (limiter.getCurrentGain(), 1.0f);

    limiter.setThreshold (-6.0f);
    auto in = constantBuffer (1, 4, 0.3f);
    auto out = in;
    limiter.process (out);
    const auto gains = gainsOf (in, out);

    // Attack over 10 steps from 1 towards the target while the 0.8 is held.
    const auto target = juce::Decibels::decibelsToGain (-6.0f) / 0.8f;
    for (size_t i = 0; i < gains.size(); ++i)
        EXPECT_NEAR (gains[i], 1.0f - (1.0f - target) * (float) (i + 1) / 10.0f, 1e-5f) << i;
}

TEST (SimpleLimiter, AQuietRunThenAnOverloadInOneBlockIsLimitedFromTheOverload)
{
    SimpleLimiter limiter;
    setUpPrimed (limiter);

    auto in = constantBuffer (2, 30, 0.5f);
    in.setSample (1, 20, 2.0f); // only the second channel overloads
    auto out = in;
    limiter.process (out);
    const auto gains = gainsOf (in, out);

    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ (gains[i], 1.0f) << i;
    // From the overload on both channels fall by 0.05 a sample towards 0.5, as the single-peak case does.
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_NEAR (gains[(size_t) (20 + k)], 0.95f - 0.05f * (float) k, 1e-5f) << k;
        EXPECT_NEAR (out.getSample (1, 20 + k) / in.getSample (1, 20 + k), 0.95f - 0.05f * (float) k, 1e-5f) << k;
    }
}

TEST (SimpleLimiter, AThresholdMovedBetweenBlocksLimitsTheNextBlock)
{
    SimpleLimiter limiter;
    limiter.setAttack (10.0f);
    limiter.setRelease (20.0f);

    for (const auto dB : {-6.0f, -12.0f, -3.0f})
    {
        limiter.setThreshold (dB);
        auto buffer = constantBuffer (2, 1024, 1.0f);
        limiter.process (buffer);

        const auto limit = std::pow (10.0f, dB / 20.0f);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (buffer.getSample (c, 1023), limit, 1e-4f) << dB;
    }
}

TEST (SimpleLimiter, AHeldPeakRunsOutOverQuietBlocksAtRest)
{
    // Hold 5 samples: a 0.8 peak followed by quiet samples (0.3) is held through the fourth of them and replaced
    // by the quiet level at the fifth, the count running on across blocks. The threshold then falls to -6 dB
    // (0.5012): after three quiet samples the next block's first is the fourth and the peak still pulls the
    // gain down; after four it is the fifth, which lets the peak go.
    for (const int quietSamples : {3, 4})
    {
        SimpleLimiter limiter;
        setUpPrimed (limiter);

        auto first = constantBuffer (1, 3, 0.3f);
        first.setSample (0, 0, 0.8f);
        limiter.process (first);
        auto second = constantBuffer (1, quietSamples - 2, 0.3f);
        limiter.process (second);
        ASSERT_EQ (limiter.getCurrentGain(), 1.0f);

        limiter.setThreshold (-6.0f);
        auto in = constantBuffer (1, 4, 0.3f);
        auto out = in;
        limiter.process (out);
        const auto gains = gainsOf (in, out);

        if (quietSamples == 3)
        {
            const auto target = juce::Decibels::decibelsToGain (-6.0f) / 0.8f;
            EXPECT_NEAR (gains[0], 1.0f - (1.0f - target) / 10.0f, 1e-5f);
        }
        else
        {
            for (const auto g : gains)
                EXPECT_EQ (g, 1.0f);
        }
    }
}

TEST (SimpleLimiter, RampLengthsChangedBetweenBlocksShapeTheNextBlock)
{
    // Each row changes both lengths after the primed block (attack 10, release 20): a full-scale 2.0 then falls at
    // 0.5 / attack a sample to 0.5, and a quiet 0.25 afterwards rises back at 0.5 / release a sample.
    for (const auto& [attack, release] : {std::pair{4, 8}, std::pair{2, 16}, std::pair{6, 3}})
    {
        SimpleLimiter limiter;
        setUpPrimed (limiter);
        limiter.setAttack ((float) attack);
        limiter.setRelease ((float) release);

        auto loudIn = constantBuffer (1, 12, 2.0f);
        auto loudOut = loudIn;
        limiter.process (loudOut);
        const auto falling = gainsOf (loudIn, loudOut);
        for (size_t i = 0; i < falling.size(); ++i)
            EXPECT_NEAR (falling[i], juce::jmax (0.5f, 1.0f - 0.5f * (float) (i + 1) / (float) attack), 1e-5f)
                << attack << " " << i;

        auto quietIn = constantBuffer (1, 40, 0.25f);
        auto quietOut = quietIn;
        limiter.process (quietOut);
        const auto rising = gainsOf (quietIn, quietOut);
        size_t first = 0;
        while (first < rising.size() && rising[first] <= 0.5f + 1e-6f)
            ++first;
        ASSERT_LT (first + (size_t) release, rising.size()) << release;
        for (int k = 0; k < release; ++k)
            EXPECT_NEAR (rising[first + (size_t) k], 0.5f + 0.5f * (float) (k + 1) / (float) release, 1e-5f)
                << release << " " << k;
    }
}

TEST (SimpleLimiter, ANaNOnOneChannelLeavesTheOtherChannelToSetTheGain)
{
    // The first channel carries nothing readable; the second is 6 dB over, and the attack must still follow it.
    SimpleLimiter limiter;
    setUpPrimed (limiter);

    auto buffer = constantBuffer (2, 8, 2.0f);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), std::numeric_limits<float>::quiet_NaN(), 8);
    limiter.process (buffer);

    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (buffer.getSample (1, i) / 2.0f, 1.0f - 0.05f * (float) (i + 1), 1e-5f) << i;
}
