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

namespace
{
/** Catmull-Rom through four neighbours, the read between p1 and p2 at fraction t from p1. */
float catmullRom (float p0, float p1, float p2, float p3, float t)
{
    return p1 + 0.5f * t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
}
} // namespace

// A plain model, one sample at a time: the line holds input + feedback x wet, and the wet sample is the line
// read `delay` samples back. The run lasts longer than the two-second line, so writes and reads wrap, and the
// rates make the shortest delay longer than a 64-sample stretch, shorter than one, and only a few samples.
TEST (FlangerDelay, MatchesAOneSampleAtATimeDelayLineAcrossTheLineEnd)
{
    struct Case
    {
        double rate;
        float depthMs, feedbackPercent;
    };
    for (const auto c : {Case{96000.0, 0.0f, 60.0f}, Case{48000.0, 7.0f, 40.0f}, Case{22050.0, 3.0f, 0.0f},
                         Case{4000.0, 9.0f, 0.0f}, Case{2000.0, 0.0f, 50.0f}, Case{2000.0, 9.0f, 20.0f}})
    {
        FlangerDelay flanger;
        const auto blocks = juce::roundToInt (5.0 * c.rate / 300.0);
        constexpr int n = 300;
        flanger.prepare (c.rate, n);

        juce::Random random (7);
        std::vector<float> input ((size_t) (blocks * n)), lfo (input.size()), wet (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            input[i] = random.nextFloat() * 2.0f - 1.0f;
            lfo[i] = std::sin (0.0007f * (float) i);
        }

        juce::AudioBuffer<float> block (2, n);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy (block.getWritePointer (ch), input.data() + b * n, n);
            flanger.process (block, n, lfo.data() + b * n, c.depthMs, c.feedbackPercent);
            juce::FloatVectorOperations::copy (wet.data() + b * n, flanger.getWet().getReadPointer (1), n);
        }

        // The depth opens over its 10 ms ramp after the reset; from then on the model knows every delay.
        const auto base = (float) c.rate * 1.5f / 1000.0f;
        const auto halfDepth = c.depthMs * (float) c.rate / 1000.0f * 0.5f;
        const auto opened = (int) (0.02 * c.rate);
        std::vector<float> line (input.size(), 0.0f);
        auto worst = 0.0f;
        for (int i = 0; i < (int) input.size(); ++i)
        {
            const auto delay = base + halfDepth - halfDepth * lfo[(size_t) i];
            const auto back = (int) std::ceil (delay);
            const auto at = [&] (int k) { return k >= 0 && k < i ? line[(size_t) k] : 0.0f; };
            // The read lies between the samples `back` and `back - 1` behind the write.
            const auto expected = catmullRom (at (i - back - 1), at (i - back), at (i - back + 1), at (i - back + 2),
                                              (float) back - delay);
            line[(size_t) i] = input[(size_t) i] + c.feedbackPercent / 100.0f * wet[(size_t) i];

            if (c.depthMs == 0.0f || i >= opened)
                worst = std::max (worst, std::abs (wet[(size_t) i] - expected));
        }
        EXPECT_LT (worst, 1.0e-5f) << c.rate << " Hz, depth " << c.depthMs;
    }
}
