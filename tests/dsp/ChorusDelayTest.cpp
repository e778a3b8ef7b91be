#include <gtest/gtest.h>

#include "effects/dsp/ChorusDelay.h"

#include <vector>

namespace
{
constexpr double rate = 48000.0;
}

TEST (ChorusDelay, SteadyDcGainIsOnePointFour)
{
    ChorusDelay chorus;
    constexpr int n = 512;
    chorus.prepare (rate, n);
    std::vector<float> lfo (n);

    juce::AudioBuffer<float> block (2, n);
    for (int b = 0; b < 200; ++b)
    {
        for (int i = 0; i < n; ++i)
            lfo[(size_t) i] = 0.5f * std::sin (0.001f * (float) (b * n + i));
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, n);
        chorus.process (block, n, lfo.data(), 25.0f, 0.5f);
        chorus.mixInto (block, n);
    }

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (block.getSample (ch, n - 1), 1.4f, 1.0e-3f);
}

TEST (ChorusDelay, ReadTrailsTheWriteByDepthTimesOneMinusTheLfo)
{
    struct Case
    {
        float lfo;
        float depth;
        float delayMs;
        int expectedDelay;
    };
    // g = depth × Delay in samples: 0.5 × 20 ms = 480 samples at 48 kHz; delay = g × (1 − lfo).
    for (const auto c : {Case{-1.0f, 0.5f, 20.0f, 960}, Case{0.0f, 0.5f, 20.0f, 480}, Case{-1.0f, 1.0f, 40.0f, 3840}})
    {
        ChorusDelay chorus;
        constexpr int n = 4096;
        chorus.prepare (rate, n);
        std::vector<float> lfo (n, c.lfo);

        juce::AudioBuffer<float> block (2, n);
        block.clear();
        chorus.process (block, n, lfo.data(), c.delayMs, c.depth); // lets the depth ramp settle

        // A step makes the delay readable: the wet signal crosses one half where the step arrives.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, n);
        chorus.process (block, n, lfo.data(), c.delayMs, c.depth);

        int crossing = -1;
        for (int i = 0; i < n && crossing < 0; ++i)
            if (chorus.getWet().getSample (0, i) >= 0.5f)
                crossing = i;

        EXPECT_NEAR (crossing, c.expectedDelay, 2) << "lfo " << c.lfo << " depth " << c.depth;
    }
}

TEST (ChorusDelay, SuccessiveBlocksContinueTheTrajectoryAndWrapTheLine)
{
    ChorusDelay chorus;
    constexpr int n = 1000;
    chorus.prepare (rate, n);
    std::vector<float> lfo (n, 0.0f);

    // A ramp written across the end of the one-second line must read back as the same ramp, delayed.
    juce::AudioBuffer<float> block (2, n);
    std::vector<float> wet;
    float t = 0.0f;
    for (int b = 0; b < 60; ++b)
    {
        for (int i = 0; i < n; ++i, t += 1.0e-4f)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, t);
        chorus.process (block, n, lfo.data(), 10.0f, 0.5f);
        for (int i = 0; i < n; ++i)
            wet.push_back (chorus.getWet().getSample (0, i));
    }

    // Delay = 240 samples; after the ramp settles each output step is one input step.
    for (size_t i = 5000; i < wet.size(); ++i)
        ASSERT_NEAR (wet[i] - wet[i - 1], 1.0e-4f, 2.0e-6f) << i;
    EXPECT_NEAR (wet.back(), t - 1.0e-4f * 241.0f, 1.0e-3f);
}
