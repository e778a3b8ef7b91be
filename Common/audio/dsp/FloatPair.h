#pragma once

#include "audio/dsp/LinearInterpolation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace cantrel
{
/** Two floats worked on together, one per channel of a stereo read, so that two channels that follow one
    trajectory cost one pass of arithmetic. Every operation is the float operation of each lane, rounded as
    the scalar one is, so a pair gives bit for bit what two scalar computations in the same order give.

    `ScalarFloatPair` is the plain form; `FloatPair` is the vector form where the processor has one and the
    plain form elsewhere. Both have the same interface, and a test holds them to the same bits. */
struct ScalarFloatPair
{
    float first = 0.0f, second = 0.0f;

    static ScalarFloatPair of (float a, float b) noexcept { return {a, b}; }
    static ScalarFloatPair both (float x) noexcept { return {x, x}; }

    float getFirst() const noexcept { return first; }
    float getSecond() const noexcept { return second; }

    friend ScalarFloatPair operator+ (ScalarFloatPair x, ScalarFloatPair y) noexcept
    {
        return {x.first + y.first, x.second + y.second};
    }

    friend ScalarFloatPair operator- (ScalarFloatPair x, ScalarFloatPair y) noexcept
    {
        return {x.first - y.first, x.second - y.second};
    }

    friend ScalarFloatPair operator* (ScalarFloatPair x, ScalarFloatPair y) noexcept
    {
        return {x.first * y.first, x.second * y.second};
    }
};

/** The two-point interpolation of each lane, by the rule of the scalar interpolateLinear. */
inline ScalarFloatPair interpolateLinear (ScalarFloatPair a, ScalarFloatPair b, float frac) noexcept
{
    return {interpolateLinear (a.first, b.first, frac), interpolateLinear (a.second, b.second, frac)};
}

#if JUCE_USE_SSE_INTRINSICS
struct SseFloatPair
{
    __m128 lanes; // the pair in the two low lanes; the high lanes carry zeros along

    static SseFloatPair of (float a, float b) noexcept { return {_mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b))}; }
    static SseFloatPair both (float x) noexcept { return {_mm_set1_ps (x)}; }

    float getFirst() const noexcept { return _mm_cvtss_f32 (lanes); }
    float getSecond() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (lanes, lanes, _MM_SHUFFLE (1, 1, 1, 1))); }

    friend SseFloatPair operator+ (SseFloatPair x, SseFloatPair y) noexcept { return {_mm_add_ps (x.lanes, y.lanes)}; }
    friend SseFloatPair operator- (SseFloatPair x, SseFloatPair y) noexcept { return {_mm_sub_ps (x.lanes, y.lanes)}; }
    friend SseFloatPair operator* (SseFloatPair x, SseFloatPair y) noexcept { return {_mm_mul_ps (x.lanes, y.lanes)}; }
};

/** The rule of cantrel::interpolateLinear worked out without branches: both forms are computed and each lane
    takes the one the rule picks for it, so a noisy signal, whose signs change at random, costs no mispredicted
    jumps. */
inline SseFloatPair interpolateLinear (SseFloatPair pairA, SseFloatPair pairB, float fraction) noexcept
{
    const auto a = pairA.lanes;
    const auto b = pairB.lanes;
    const auto frac = _mm_set1_ps (fraction);
    const auto zero = _mm_setzero_ps();

    const auto weighted = _mm_add_ps (_mm_mul_ps (b, frac), _mm_mul_ps (a, _mm_sub_ps (_mm_set1_ps (1.0f), frac)));
    const auto value = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), frac));

    // min (b, value) is "b < value ? b : value" and max (b, value) is "b > value ? b : value", lane by lane:
    // the clamps of the scalar rule, NaN included.
    const auto rising = _mm_cmpgt_ps (b, a);
    const auto held =
        _mm_or_ps (_mm_and_ps (rising, _mm_min_ps (b, value)), _mm_andnot_ps (rising, _mm_max_ps (b, value)));
    const auto atEnd = _mm_cmpeq_ps (frac, _mm_set1_ps (1.0f));
    const auto difference = _mm_or_ps (_mm_and_ps (atEnd, b), _mm_andnot_ps (atEnd, held));

    const auto signsDiffer = _mm_xor_ps (_mm_cmplt_ps (a, zero), _mm_cmplt_ps (b, zero));
    const auto useWeighted = _mm_or_ps (signsDiffer, _mm_or_ps (_mm_cmpeq_ps (a, zero), _mm_cmpeq_ps (b, zero)));
    return {_mm_or_ps (_mm_and_ps (useWeighted, weighted), _mm_andnot_ps (useWeighted, difference))};
}

using FloatPair = SseFloatPair;
#else
using FloatPair = ScalarFloatPair;
#endif
} // namespace cantrel
