/*
 * Exercises PhaseWidener on synthetic stereo buffers and compares what comes out sample by sample
 * or statistically. The signal tests build a widener from a seed, prepare it, set width and band
 * limits, then let process overwrite the buffer, so a test that needs the dry signal keeps its own
 * copy. The last test needs no audio and reads the phase table straight after construction.
 */
#include <gtest/gtest.h>

#include "effects/PhaseWidener.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int fftSize = 1024;

juce::AudioBuffer<float> stereoSine (int numSamples, double hz, float level = 0.5f)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    return buffer;
}

// One generator fills channel 0 and then channel 1, so the channels differ from each other while
// the same seed repeats the same buffer. Values lie in [-0.5, 0.5).
juce::AudioBuffer<float> noise (int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    return buffer;
}

// Cycles through sizes until the buffer is used up, cutting the last block to what remains. The
// list must not be empty and its sizes must be positive, or the modulo or the loop's progress
// fails.
void processInBlocks (PhaseWidener& widener, juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes)
{
    int start = 0;
    for (size_t k = 0; start < buffer.getNumSamples(); ++k)
    {
        const auto n = juce::jmin (sizes[k % sizes.size()], buffer.getNumSamples() - start);
        // Refers to the caller's samples from start onwards instead of copying them, so the result
        // lands in buffer.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, n);
        widener.process (block, n);
        start += n;
    }
}
} // namespace

TEST (PhaseWidener, LeftIsOneAndAHalfTimesTheMonoSumDelayedByTheLatency)
{
    PhaseWidener widener (1);
    widener.prepare (rate, fftSize);
    widener.setParameters (1.0f, 20.0f, 20000.0f);

    // Equal channels: the mono sum is the input itself. With a periodic Hann window applied twice at
    // four-fold overlap the squared windows add up to 1.5.
    const auto input = stereoSine (8 * fftSize, 1000.0);
    auto output = input;
    widener.process (output, output.getNumSamples());

    const auto latency = widener.getLatencySamples();
    EXPECT_EQ (latency, fftSize - 1);
    // Skips the start-up, where fewer windows overlap; it also keeps i - latency at 1025 or more.
    for (int i = 2 * fftSize; i < output.getNumSamples(); ++i)
        ASSERT_NEAR (output.getSample (0, i), 1.5f * input.getSample (0, i - latency), 2.0e-4f) << i;
}

TEST (PhaseWidener, ChannelsStayEqualWhenNothingIsShifted)
{
    struct Case { float width, minHz, maxHz; };
    // Zero width, a band above the 24 kHz Nyquist limit, and a band between bin 0 and bin 1, which
    // lie 48000 / 1024 = 46.9 Hz apart.
    for (const auto c : { Case { 0.0f, 20.0f, 20000.0f }, Case { 1.0f, 30000.0f, 40000.0f }, Case { 1.0f, 5.0f, 10.0f } })
    {
        PhaseWidener widener (2);
        widener.prepare (rate, fftSize);
        widener.setParameters (c.width, c.minHz, c.maxHz);

        auto buffer = noise (6 * fftSize, 3);
        widener.process (buffer, buffer.getNumSamples());

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "width " << c.width << " at " << i;
    }
}

TEST (PhaseWidener, ShiftedBandDecorrelatesTheRightChannel)
{
    PhaseWidener widener (4);
    widener.prepare (rate, fftSize);
    widener.setParameters (1.0f, 20.0f, 20000.0f);

    auto buffer = noise (16 * fftSize, 5);
    widener.process (buffer, buffer.getNumSamples());

    double ll = 0, rr = 0, lr = 0;
    for (int i = 2 * fftSize; i < buffer.getNumSamples(); ++i)
    {
        const double l = buffer.getSample (0, i), r = buffer.getSample (1, i);
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }
    EXPECT_GT (rr, 0.0);
    // Normalised correlation: 1 for identical channels, near 0 for unrelated ones.
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.5);
}

TEST (PhaseWidener, AnyBlockSlicingGivesTheSameOutputAsOneLongBlock)
{
    const auto input = noise (10 * fftSize + 37, 9);

    // Equal seeds, since different phase tables would make the outputs differ whatever the
    // slicing.
    PhaseWidener whole (7), sliced (7);
    for (auto* w : { &whole, &sliced })
    {
        w->prepare (rate, fftSize);
        w->setParameters (0.8f, 200.0f, 8000.0f);
    }

    auto expected = input;
    whole.process (expected, expected.getNumSamples());

    auto actual = input;
    // The sizes total 2656, so 10277 samples take three rounds and end in a block cut from 700 to
    // 353.
    processInBlocks (sliced, actual, { 441, 1, 255, 256, 1000, 3, 700 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
}

TEST (PhaseWidener, PhaseTableIsUniformInMinusPiToPiAndDiffersPerSeed)
{
    PhaseWidener a (11), b (12);
    double sum = 0;
    int differing = 0;
    for (int j = 0; j < PhaseWidener::phaseTableSize; ++j)
    {
        EXPECT_GE (a.getPhaseOffset (j), -juce::MathConstants<float>::pi);
        EXPECT_LT (a.getPhaseOffset (j), juce::MathConstants<float>::pi);
        sum += a.getPhaseOffset (j);
        differing += a.getPhaseOffset (j) != b.getPhaseOffset (j) ? 1 : 0;
    }
    EXPECT_NEAR (sum / PhaseWidener::phaseTableSize, 0.0, 0.15);
    // Tolerates up to nine chance matches between the tables.
    EXPECT_GT (differing, PhaseWidener::phaseTableSize - 10);
}
