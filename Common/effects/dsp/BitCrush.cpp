#include "effects/dsp/BitCrush.h"

#include "effects/dsp/BranchFreeMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <immintrin.h>
#endif

namespace BitCrush
{
/* Truncation towards zero to a multiple of a step, as x - fmod (x, step) gives it: for a step that is a power
   of two the same value comes from scaling, cutting the fraction through an integer and scaling back, all exact,
   at a fraction of the cost (a zero comes out positive, as the subtraction makes it). Magnitudes from 2^23 steps
   up are whole multiples of the step already; there, adding x - x (zero for a finite x) turns an infinity into
   the NaN the subtraction gives. */
QuantiseAndHold::Quantiser::Quantiser (float newBits) noexcept
    : bits (newBits)
    , step (1.0f / std::pow (2.0f, newBits))
{
    int exponent = 0;
    exact = step > 0.0f && std::frexp (step, &exponent) == 0.5f;
    scale = exact ? 1.0f / step : 0.0f;
    whole = step * 8388608.0f;
}

float QuantiseAndHold::Quantiser::operator() (float x) const noexcept
{
    if (exact)
    {
        if (std::abs (x) < whole)
            return (float) (std::int32_t) (x * scale) * step;
        return x + (x - x);
    }

    return step > 0.0f ? x - std::fmod (x, step) : x;
}

void QuantiseAndHold::reset() noexcept
{
    position = 0;
    held = 0.0f;
}

void QuantiseAndHold::process (float* samples, int numSamples, float bits, int hold) noexcept
{
    if (!(bits == quantiser.bits))
        quantiser = Quantiser (bits);
    // A local copy, so that no sample written can be taken to change it.
    const auto quantise = quantiser;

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
    handedOut = batchValues;
}

std::uint32_t GaussianNoise::nextBits (juce::uint64& state) noexcept
{
    // juce::Random::nextInt's step; nextFloat reads its result as an unsigned count of 2^-32.
    state = (state * 0x5deece66dULL + 11) & 0xffffffffffffULL;
    const auto bits = (std::uint32_t) (state >> 16);

    // nextFloat gives 1 - 2^-23 where the count would round to 1: from 2^32 - 128 up, ties going to the even 2^32.
    // That value is itself a count converted exactly, 2^32 - 512.
    return bits >= 0xffffff80u ? 0xfffffe00u : bits;
}

namespace
{
/** out = gain × r × f (× by, where given), each rounded in that order. */
CANTREL_ALWAYS_INLINE void scalePlain (float* __restrict out, const float* __restrict r, const float* __restrict f,
                                       const float* __restrict by, float gain, int count) noexcept
{
    if (by != nullptr)
        for (int k = 0; k < count; ++k)
            out[k] = gain * r[k] * f[k] * by[k];
    else
        for (int k = 0; k < count; ++k)
            out[k] = gain * r[k] * f[k];
}

#if CANTREL_WIDE_VECTORS && JUCE_USE_SSE_INTRINSICS
/** The square roots of `count` values (a multiple of 8) in place, eight at a time. */
CANTREL_WIDE_TARGET void squareRootsWide (float* values, int count) noexcept
{
    for (int k = 0; k < count; k += 8)
        _mm256_storeu_ps (values + k, _mm256_sqrt_ps (_mm256_loadu_ps (values + k)));
}

/** scalePlain()'s values, lane by lane, eight at a time and the rest under a mask: a
    short block's run is over before a compiled loop has checked its pointers and found its way in. */
CANTREL_WIDE_TARGET void scaleWide (float* out, const float* r, const float* f, const float* by, float gain,
                                    int count) noexcept
{
    const auto g = _mm256_set1_ps (gain);
    const auto whole = count - count % 8;
    if (by != nullptr)
        for (int k = 0; k < whole; k += 8)
            _mm256_storeu_ps (out + k, _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (g, _mm256_loadu_ps (r + k)),
                                                                     _mm256_loadu_ps (f + k)),
                                                      _mm256_loadu_ps (by + k)));
    else
        for (int k = 0; k < whole; k += 8)
            _mm256_storeu_ps (out + k,
                              _mm256_mul_ps (_mm256_mul_ps (g, _mm256_loadu_ps (r + k)), _mm256_loadu_ps (f + k)));

    if (whole < count)
    {
        const auto mask =
            _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count - whole), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
        auto value = _mm256_mul_ps (_mm256_mul_ps (g, _mm256_maskload_ps (r + whole, mask)),
                                    _mm256_maskload_ps (f + whole, mask));
        if (by != nullptr)
            value = _mm256_mul_ps (value, _mm256_maskload_ps (by + whole, mask));
        _mm256_maskstore_ps (out + whole, mask, value);
    }
}
#endif
} // namespace

template <bool wide>
void GaussianNoise::makeBatch() noexcept
{
    constexpr float countToUniform = 2.3283064365386963e-10f; // 2^-32: exact, as nextFloat's division by 2^32 is

    // The generator is serial; what follows is not, and runs over the batch as vector code. A pair whose first
    // uniform is 0 (the only one at or below the smallest normal float) is drawn again, as the method needs
    // a logarithm of it. The state is a local while the loop runs, as a member it would go through memory at
    // every draw.
    auto generator = state;
    for (int k = 0; k < batchPairs; ++k)
    {
        std::uint32_t first = 0, second = 0;
        do
        {
            first = nextBits (generator);
            second = nextBits (generator);
        } while (first == 0);
        firsts[k] = first;
        seconds[k] = second;
    }
    state = generator;

    for (int k = 0; k < batchPairs; ++k)
    {
        radii[k] = -2.0f * BranchFreeMath::logarithm ((float) firsts[k] * countToUniform);
        angles[k] = juce::MathConstants<float>::twoPi * ((float) seconds[k] * countToUniform);
    }

    // The vectoriser leaves std::sqrt scalar for the sake of errno; the argument is never negative here, and
    // the square root is correctly rounded either way.
    static_assert (batchPairs % 8 == 0);
#if CANTREL_WIDE_VECTORS && JUCE_USE_SSE_INTRINSICS
    if constexpr (wide)
        squareRootsWide (radii, batchPairs);
    else
#endif
    {
#if JUCE_USE_SSE_INTRINSICS
        for (int k = 0; k < batchPairs; k += 4)
            _mm_storeu_ps (radii + k, _mm_sqrt_ps (_mm_loadu_ps (radii + k)));
#else
        for (int k = 0; k < batchPairs; ++k)
            radii[k] = std::sqrt (radii[k]);
#endif
    }

    for (int k = 0; k < batchPairs; ++k)
    {
        const auto turn = BranchFreeMath::sineAndCosine (angles[k]);
        radius[2 * k] = radii[k];
        radius[2 * k + 1] = radii[k];
        factor[2 * k] = turn.cosine;
        factor[2 * k + 1] = turn.sine;
    }
    handedOut = 0;
}

CANTREL_WIDE_TARGET void GaussianNoise::makeBatchWide() noexcept { makeBatch<CANTREL_WIDE_VECTORS != 0>(); }

void GaussianNoise::makeBatchPlain() noexcept { makeBatch<false>(); }

template <bool wide>
void GaussianNoise::fillWith (float* destination, int numSamples, float gain, const float* follow) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        // A batch is made once in many calls of a short block: out of line, it leaves the copy below lean.
        if (handedOut == batchValues)
        {
            if constexpr (wide)
                makeBatchWide();
            else
                makeBatchPlain();
        }

        const auto run = std::min (numSamples - i, batchValues - handedOut);
        const auto* followed = follow != nullptr ? follow + i : nullptr;
#if CANTREL_WIDE_VECTORS && JUCE_USE_SSE_INTRINSICS
        if constexpr (wide)
            scaleWide (destination + i, radius + handedOut, factor + handedOut, followed, gain, run);
        else
#endif
            scalePlain (destination + i, radius + handedOut, factor + handedOut, followed, gain, run);
        handedOut += run;
        i += run;
    }
}

CANTREL_WIDE_TARGET void GaussianNoise::fillWide (float* destination, int numSamples, float gain,
                                                  const float* follow) noexcept
{
    fillWith<CANTREL_WIDE_VECTORS != 0> (destination, numSamples, gain, follow);
}

void GaussianNoise::fillPlain (float* destination, int numSamples, float gain, const float* follow) noexcept
{
    fillWith<false> (destination, numSamples, gain, follow);
}

void GaussianNoise::fill (float* destination, int numSamples, float gain, const float* follow) noexcept
{
    // Both builds out of line, so that this choice costs a short block no more than a jump.
    if (WideVectors::useWide())
        fillWide (destination, numSamples, gain, follow);
    else
        fillPlain (destination, numSamples, gain, follow);
}
} // namespace BitCrush
