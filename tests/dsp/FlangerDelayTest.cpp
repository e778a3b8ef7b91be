#include <gtest/gtest.h>

#include "effects/dsp/FlangerDelay.h"

#include <vector>

namespace
{
constexpr double rate = 48000.0;

int peakIndex (const juce::AudioBuffer<float>& buffer, int channel, int numSamples)
{
    int best = 0;
    for (int i = 1; i < numSamples; ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return best;
}
} // namespace

TEST (FlangerDelay, SweepTouchesOnePointFiveMsAndOnePointFiveMsPlusDepth)
{
    struct Case
    {
        float lfo;
        float depthMs;
        int expectedDelay;
    };
    // 1.5 ms at 48 kHz is 72 samples; Depth 5 ms adds 240.
    for (const auto c : {Case{1.0f, 5.0f, 72}, Case{-1.0f, 5.0f, 312}, Case{0.0f, 5.0f, 192}, Case{-1.0f, 20.0f, 1032}})
    {
        FlangerDelay flanger;
        constexpr int n = 2048;
        flanger.prepare (rate, n);
        std::vector<float> lfo (n, c.lfo);

        // The depth ramps in from 0 after a reset: settle it with a silent block first.
        juce::AudioBuffer<float> silence (2, n);
        silence.clear();
        flanger.process (silence, n, lfo.data(), c.depthMs, 0.0f);

        juce::AudioBuffer<float> impulse (2, n);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        flanger.process (impulse, n, lfo.data(), c.depthMs, 0.0f);

        EXPECT_EQ (peakIndex (flanger.getWet(), 0, n), c.expectedDelay) << "lfo " << c.lfo;
        EXPECT_NEAR (flanger.getWet().getSample (0, c.expectedDelay), 1.0f, 1.0e-6f);
    }
}

TEST (FlangerDelay, SteadyDcGainIsHalfOfOnePlusTheFeedbackSeries)
{
    for (const auto feedbackPercent : {0.0f, 20.0f, 50.0f})
    {
        FlangerDelay flanger;
        constexpr int n = 1024;
        flanger.prepare (rate, n);
        std::vector<float> lfo (n);
        for (int i = 0; i < n; ++i)
            lfo[(size_t) i] = std::sin (0.01f * (float) i);

        juce::AudioBuffer<float> block (2, n);
        for (int b = 0; b < 200; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, n);
            flanger.process (block, n, lfo.data(), 5.0f, feedbackPercent);
            flanger.mixInto (block, n);
        }

        const auto fb = feedbackPercent / 100.0f;
        EXPECT_NEAR (block.getSample (0, n - 1), 0.5f * (1.0f + 1.0f / (1.0f - fb)), 1.0e-3f) << feedbackPercent;
    }
}

TEST (FlangerDelay, DepthChangeRampsOverTenMillisecondsWithoutAJump)
{
    FlangerDelay flanger;
    // One block lasts exactly the ramp.
    constexpr int n = 480;
    flanger.prepare (rate, n);
    std::vector<float> lfo (n, -1.0f);

    // A slow ramp input: the wet value is the input position minus the delay, so it shows the delay.
    juce::AudioBuffer<float> block (2, n);
    float t = 0.0f;
    std::vector<float> delays;
    for (int b = 0; b < 4; ++b)
    {
        for (int i = 0; i < n; ++i, t += 1.0f)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, t);
        flanger.process (block, n, lfo.data(), b < 2 ? 2.0f : 4.0f, 0.0f);
        for (int i = 0; i < n; ++i)
            delays.push_back ((float) (b * n + i) - flanger.getWet().getSample (0, i));
    }

    // 2 ms = 96 samples of depth plus 72 base; 4 ms = 192 + 72.
    EXPECT_NEAR (delays[(size_t) (2 * n - 1)], 168.0f, 1.0e-2f);
    EXPECT_NEAR (delays[(size_t) (4 * n - 1)], 264.0f, 1.0e-2f);
    for (int i = 2 * n; i < 3 * n; ++i)
        EXPECT_NEAR (delays[(size_t) i], 168.0f + 96.0f * (float) (i + 1 - 2 * n) / n, 1.0e-2f) << i;
}

TEST (FlangerDelay, SpreadKeepsTheWetPairAtHalfMakesItMonoAtZeroAndDoublesTheSideAtOne)
{
    struct Case
    {
        float v;
        float expectedLeft;
        float expectedRight;
    };
    // l = 1, r = 0: mid 0.5, side -0.5.
    for (const auto c : {Case{0.5f, 1.0f, 0.0f}, Case{0.0f, 0.5f, 0.5f}, Case{1.0f, 1.5f, -0.5f}})
    {
        FlangerDelay flanger;
        constexpr int n = 128;
        flanger.prepare (rate, n);
        std::vector<float> lfo (n, 1.0f);
        juce::AudioBuffer<float> block (2, n);
        block.clear();
        block.setSample (0, 0, 1.0f);
        flanger.process (block, n, lfo.data(), 0.1f, 0.0f);

        // Find the delayed impulse of the left channel in the second block.
        const auto& wet = flanger.getWet();
        const auto at = peakIndex (wet, 0, n);
        const auto scale = wet.getSample (0, at);
        ASSERT_EQ (at, 72);
        flanger.applySpread (c.v, n);
        EXPECT_NEAR (wet.getSample (0, at) / scale, c.expectedLeft, 1.0e-5f) << c.v;
        EXPECT_NEAR (wet.getSample (1, at) / scale, c.expectedRight, 1.0e-5f) << c.v;
    }
}
