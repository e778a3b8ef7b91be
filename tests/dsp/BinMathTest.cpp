/*
 * Compares replacements for std::abs and std::fmod with the library on 200000 random inputs each,
 * then on chosen edge cases. The seeds are fixed, so each run sees the same inputs.
 */
#include <gtest/gtest.h>

#include "effects/dsp/BinMath.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

namespace
{
// Stricter than ==: it tells 0.0 from -0.0, and accepts two NaNs only if their bits agree.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

// The analysis replaced the library calls with these: every frame statistic depends on them agreeing exactly.
TEST (BinMath, TheMagnitudeIsTheLibrarysBitForBit)
{
    juce::Random random (11);
    for (int i = 0; i < 200000; ++i)
    {
        // Scales run from 2^-140, below the smallest normal float, to 2^99, whose square overflows
        // a float. Plain squaring in single precision would go wrong at both ends.
        const auto scale = std::ldexp (1.0f, random.nextInt ({-140, 100}));
        const std::complex<float> bin ((random.nextFloat() * 2.0f - 1.0f) * scale,
                                       (random.nextFloat() * 2.0f - 1.0f) * scale * (i % 3 == 0 ? 1.0e-3f : 1.0f));
        ASSERT_TRUE (sameBits (binMagnitude (bin), std::abs (bin))) << bin.real() << ", " << bin.imag();
    }

    const auto inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (binMagnitude ({inf, 1.0f}), inf);
    EXPECT_TRUE (std::isnan (binMagnitude ({-2.0f, std::nanf ("")})));
    EXPECT_EQ (binMagnitude ({3.0f, -4.0f}), 5.0f);
}

// The result keeps the sign of x, as with fmod: -7.5 gives about -1.217, not a value between 0 and
// the period.
TEST (BinMath, WrappingIntoAPeriodIsTheLibrarysRemainderBitForBit)
{
    // Doubling a float is exact, so the multiples of this value tested at the end leave a
    // remainder of exactly zero.
    const auto twoPi = juce::MathConstants<float>::twoPi;
    juce::Random random (12);
    for (int i = 0; i < 200000; ++i)
    {
        const auto x = random.nextFloat() * std::ldexp (1.0f, random.nextInt ({-20, 40}));
        const auto y = i % 2 == 0 ? twoPi : 0.001f + random.nextFloat() * 10.0f;
        ASSERT_TRUE (sameBits (wrapIntoPeriod (x, y), std::fmod (x, y))) << x << " mod " << y;
    }

    // Exact multiples, both ends of the fast range and what falls outside it.
    for (const auto x : {0.0f, twoPi, 2.0f * twoPi, 4.0f * twoPi, 1.0e9f, 3.0e12f, -1.0f, -7.5f})
        EXPECT_TRUE (sameBits (wrapIntoPeriod (x, twoPi), std::fmod (x, twoPi))) << x;
}
