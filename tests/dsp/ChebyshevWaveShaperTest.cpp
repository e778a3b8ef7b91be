/*
 * Checks a wave shaper that turns a full-scale cosine into a single harmonic by a Chebyshev
 * polynomial of order 2 to 5. The tests prepare a shaper, set its order, run a buffer through it
 * in place block by block, and then compare spectra or samples. They also fix the cases where
 * blocks must pass untouched, that block sizes do not change the result, and that processing does
 * not allocate.
 */
#include <gtest/gtest.h>

#include "effects/dsp/ChebyshevWaveShaper.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <complex>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::AudioBuffer<float> cosine (int length, double hz, float level)
{
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, level * (float) std::cos (juce::MathConstants<double>::twoPi * hz * i / rate));
    return b;
}

juce::AudioBuffer<float> noise (int length, int seed)
{
    // One generator fills both channels in turn, so they carry different noise and a mix-up of
    // channels would show.
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return b;
}

void processInBlocks (ChebyshevWaveShaper& shaper, juce::AudioBuffer<float>& audio, int size)
{
    for (int start = 0; start < audio.getNumSamples(); start += size)
    {
        const auto n = juce::jmin (size, audio.getNumSamples() - start);
        // The slice refers to the audio's own samples, so the shaper writes straight into the
        // caller's buffer. Its construction also falls within the allocation count taken further
        // down.
        juce::AudioBuffer<float> slice (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        shaper.processBlock (slice);
    }
}

/** Amplitude of the component at hz over a whole number of its periods (DC: the mean). */
double amplitudeAt (const juce::AudioBuffer<float>& audio, int channel, int from, int length, double hz)
{
    std::complex<double> sum{};
    const auto w = juce::MathConstants<double>::twoPi * hz / rate;
    for (int i = 0; i < length; ++i)
        sum += (double) audio.getSample (channel, from + i) * std::polar (1.0, -w * i);
    return std::abs (sum) / length * (hz == 0.0 ? 1.0 : 2.0);
}

// The floor of 1e-12 turns an amplitude of zero into -240 dB instead of minus infinity.
double toDb (double a) { return 20.0 * std::log10 (std::max (a, 1.0e-12)); }
} // namespace

TEST (ChebyshevWaveShaper, AFullScaleCosineBecomesItsHarmonicOfTheOrder)
{
    // T_n(cos t) = cos(n t): the odd orders are T_n itself, the even ones carry the left-out constant.
    struct Case
    {
        int order;
        double offset;
    };
    // Order 2 is 2x² = 1 + cos 2t, so its mean is 1. Order 4 is 8x⁴ - 8x² = cos 4t - 1, so its
    // mean is -1. The check below compares magnitudes, so the sign of the mean is not tested.
    for (const auto c : {Case{2, 1.0}, Case{3, 0.0}, Case{4, -1.0}, Case{5, 0.0}})
    {
        ChebyshevWaveShaper shaper;
        shaper.prepareToPlay ((int) rate, block);
        shaper.setOrder (c.order);

        auto audio = cosine (48000, 1000.0, 1.0f);
        processInBlocks (shaper, audio, block);

        const int from = 24000, length = 4800; // 100 periods of the fundamental, well after the filters settle
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (toDb (amplitudeAt (audio, ch, from, length, 1000.0 * c.order)), 0.0, 0.1)
                << "order " << c.order;
            EXPECT_NEAR (amplitudeAt (audio, ch, from, length, 0.0), std::abs (c.offset), 1.0e-3)
                << "order " << c.order;
            // 23 kHz is the last multiple of 1 kHz below half the sample rate. The fundamental is
            // among the harmonics that must vanish.
            for (int k = 1; k <= 23; ++k)
            {
                if (k != c.order)
                {
                    EXPECT_LT (toDb (amplitudeAt (audio, ch, from, length, 1000.0 * k)), -60.0)
                        << "order " << c.order << " harmonic " << k;
                }
            }
        }
    }
}

TEST (ChebyshevWaveShaper, OrdersOutsideTwoToFiveAndAnUnpreparedShaperLeaveBlocksBitIdentical)
{
    const auto input = noise (3000, 7);

    for (const auto order : {0, 1, 6, -3})
    {
        ChebyshevWaveShaper shaper;
        shaper.prepareToPlay ((int) rate, block);
        shaper.setOrder (order);
        auto audio = input;
        processInBlocks (shaper, audio, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i)) << "order " << order;
    }

    for (int order = 2; order <= 5; ++order)
    {
        // The order is valid here, so only the missing prepareToPlay can make the block pass
        // unchanged.
        ChebyshevWaveShaper unprepared;
        unprepared.setOrder (order);
        auto audio = input;
        processInBlocks (unprepared, audio, block);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (0, i), input.getSample (0, i)) << "order " << order;
    }
}

TEST (ChebyshevWaveShaper, SilenceStaysSilentInEveryOrder)
{
    for (int order = 2; order <= 5; ++order)
    {
        ChebyshevWaveShaper shaper;
        shaper.prepareToPlay ((int) rate, block);
        shaper.setOrder (order);
        juce::AudioBuffer<float> audio (2, 2048);
        audio.clear();
        processInBlocks (shaper, audio, block);
        // With their constants, the polynomials of orders 2 and 4 would give -1 and 1 for an input
        // of 0; without them silence maps to exact zero.
        EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples()), 0.0f) << "order " << order;
    }
}

TEST (ChebyshevWaveShaper, OutputDoesNotDependOnHowTheBlocksAreCutAndNeverAllocates)
{
    const auto input = noise (4 * block + 77, 3);

    ChebyshevWaveShaper reference;
    reference.prepareToPlay ((int) rate, block);
    reference.setOrder (3);
    auto expected = input;
    processInBlocks (reference, expected, block);

    // The last size, 1541 samples, is three times beyond the prepared 512, so both of its blocks
    // exceed what the shaper was prepared for.
    for (const auto size : {1, 100, block, 3 * block + 5})
    {
        ChebyshevWaveShaper shaper;
        shaper.prepareToPlay ((int) rate, block);
        shaper.setOrder (3);
        auto audio = input;
        {
            // The inner scope holds the processing alone; the copy of the input before it and the
            // assertions after it may allocate.
            cantrel::test::ScopedAllocationCount allocations;
            processInBlocks (shaper, audio, size);
            EXPECT_EQ (allocations.count(), 0) << "blocks of " << size;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_NEAR (audio.getSample (ch, i), expected.getSample (ch, i), 1.0e-5f)
                    << "blocks of " << size << " at " << i;
    }
}

TEST (ChebyshevWaveShaper, ASampleBeyondFullScaleIsShapedAsFullScale)
{
    // The polynomials keep their outputs within [-1, 2] only over [-1, 1]; a driven signal at 8 would come out
    // of the fifth order at half a million.
    for (int order = 2; order <= 5; ++order)
        for (const auto x : {1.5f, 8.0f, 1.0e6f})
        {
            EXPECT_EQ (ChebyshevWaveShaper::shape (order, x), ChebyshevWaveShaper::shape (order, 1.0f)) << order;
            EXPECT_EQ (ChebyshevWaveShaper::shape (order, -x), ChebyshevWaveShaper::shape (order, -1.0f)) << order;
        }
    // The fifth order at 1 is 16 - 20 + 5 = 1. The second at -1 is 2, not 1, because its constant
    // is left out.
    EXPECT_FLOAT_EQ (ChebyshevWaveShaper::shape (5, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (ChebyshevWaveShaper::shape (2, -1.0f), 2.0f);
    EXPECT_FLOAT_EQ (ChebyshevWaveShaper::shape (3, 0.5f), 4.0f * 0.125f - 1.5f);
}
