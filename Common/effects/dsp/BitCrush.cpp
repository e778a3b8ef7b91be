#include "effects/dsp/BitCrush.h"

#include "effects/dsp/BranchFreeMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace BitCrush
{
namespace
{
/** Truncation towards zero to a multiple of a step, as x - fmod (x, step) gives it: for a step that is a power
    of two the same value comes from scaling, cutting the fraction through an integer and scaling back, all exact,
    at a fraction of the cost (a zero comes out positive, as the subtraction makes it). Magnitudes from 2^23 steps
    up are whole multiples of the step already; there, adding x - x (zero for a finite x) turns an infinity into
    the NaN the subtraction gives. */
class Quantiser
{
public:
    explicit Quantiser (float bits) noexcept
        : step (1.0f / std::pow (2.0f, bits))
    {
        int exponent = 0;
        exact = step > 0.0f && std::frexp (step, &exponent) == 0.5f;
        scale = exact ? 1.0f / step : 0.0f;
        whole = step * 8388608.0f;
    }

    float operator() (float x) const noexcept
    {
        if (exact)
        {
            if (std::abs (x) < whole)
                return (float) (std::int32_t) (x * scale) * step;
            return x + (x - x);
        }

        return step > 0.0f ? x - std::fmod (x, step) : x;
    }

    bool isExact() const noexcept { return exact; }

private:
    float step, scale = 0.0f, whole = 0.0f;
    bool exact = false;
};
} // namespace

void QuantiseAndHold::reset() noexcept
{
    position = 0;
    held = 0.0f;
}

void QuantiseAndHold::process (float* samples, int numSamples, float bits, int hold) noexcept
{
    const Quantiser quantise (bits);

    if (hold < 2)
    {
        position = 0;
        for (int i = 0; i < numSamples; ++i)
            samples[i] = quantise (samples[i]);
        return;
    }

    // A hold made shorter since the last call starts a new group at once.
    if (position >= hold)
        position = 0;

    // Only the first sample of a group is quantised: the hold overwrites the others. The held value is a local
    // while the loops run, as a member it would be stored and loaded again around every sample written.
    auto value = held;
    auto i = 0;
    if (position > 0)
    {
        const auto run = std::min (hold - position, numSamples);
        for (; i < run; ++i)
            samples[i] = value;
        position = (position + run) % hold;
    }

    for (; i + hold <= numSamples; i += hold)
    {
        value = quantise (samples[i]);
        for (int j = 0; j < hold; ++j)
            samples[i + j] = value;
    }

    if (i < numSamples)
    {
        value = quantise (samples[i]);
        position = numSamples - i;
        for (; i < numSamples; ++i)
            samples[i] = value;
    }

    held = value;
}

void narrowStereo (float* left, float* right, int numSamples, float width) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (right[i] - left[i]) * 0.5f;
        left[i] = mid - width * side;
        right[i] = mid + width * side;
    }
}

GaussianNoise::GaussianNoise (juce::int64 seed)
    : state ((juce::uint64) seed)
{
}

void GaussianNoise::reset (juce::int64 seed) noexcept
{
    state = (juce::uint64) seed;
    hasSpare = false;
}

std::uint32_t GaussianNoise::nextBits() noexcept
{
    // juce::Random::nextInt's step; nextFloat reads its result as an unsigned count of 2^-32.
    state = (state * 0x5deece66dULL + 11) & 0xffffffffffffULL;
    const auto bits = (std::uint32_t) (state >> 16);

    // nextFloat gives 1 - 2^-23 where the count would round to 1: from 2^32 - 128 up, ties going to the even 2^32.
    // That value is itself a count converted exactly, 2^32 - 512.
    return bits >= 0xffffff80u ? 0xfffffe00u : bits;
}

void GaussianNoise::fillWith (float* destination, int numSamples, float gain) noexcept
{
    constexpr float countToUniform = 2.3283064365386963e-10f; // 2^-32: exact, as nextFloat's division by 2^32 is
    int i = 0;

    if (hasSpare && numSamples > 0)
    {
        destination[i++] = gain * spareRadius * spareSine;
        hasSpare = false;
    }

    while (i < numSamples)
    {
        const auto pairs = std::min (batchPairs, (numSamples - i + 1) / 2);

        // The generator is serial; what follows is not, and runs over the batch as vector code. A pair whose first
        // uniform is 0 (the only one at or below the smallest normal float) is drawn again, as the method needs
        // a logarithm of it.
        for (int k = 0; k < pairs; ++k)
        {
            std::uint32_t first = 0, second = 0;
            do
            {
                first = nextBits();
                second = nextBits();
            } while (first == 0);
            firsts[k] = first;
            seconds[k] = second;
        }

        for (int k = 0; k < pairs; ++k)
        {
            radii[k] = -2.0f * BranchFreeMath::logarithm ((float) firsts[k] * countToUniform);
            angles[k] = juce::MathConstants<float>::twoPi * ((float) seconds[k] * countToUniform);
        }

        int k = 0;
#if JUCE_USE_SSE_INTRINSICS
        // The vectoriser leaves std::sqrt scalar for the sake of errno; the argument is never negative here, and
        // the square root is correctly rounded either way.
        for (; k + 4 <= pairs; k += 4)
            _mm_storeu_ps (radii + k, _mm_sqrt_ps (_mm_loadu_ps (radii + k)));
#endif
        for (; k < pairs; ++k)
            radii[k] = std::sqrt (radii[k]);

        const auto whole = std::min (pairs, (numSamples - i) / 2);
        auto* out = destination + i;
        for (k = 0; k < whole; ++k)
        {
            const auto turn = BranchFreeMath::sineAndCosine (angles[k]);
            out[2 * k] = gain * radii[k] * turn.cosine;
            out[2 * k + 1] = gain * radii[k] * turn.sine;
        }
        i += 2 * whole;

        if (whole < pairs)
        {
            const auto turn = BranchFreeMath::sineAndCosine (angles[whole]);
            destination[i++] = gain * radii[whole] * turn.cosine;
            spareRadius = radii[whole];
            spareSine = turn.sine;
            hasSpare = true;
        }
    }
}
} // namespace BitCrush

namespace BitCrush
{
CANTREL_WIDE_TARGET void GaussianNoise::fillWide (float* destination, int numSamples, float gain) noexcept
{
    fillWith (destination, numSamples, gain);
}

void GaussianNoise::fill (float* destination, int numSamples, float gain) noexcept
{
    if (WideVectors::useWide())
        fillWide (destination, numSamples, gain);
    else
        fillWith (destination, numSamples, gain);
}
} // namespace BitCrush
