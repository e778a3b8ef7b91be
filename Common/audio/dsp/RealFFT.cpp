#include "audio/dsp/RealFFT.h"

#include <cassert>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
#include <immintrin.h>
#endif

namespace
{
constexpr double pi = 3.14159265358979323846;

/** One radix-2 pass over `count` pairs: t = w b, then a + t and a - t, each part in its own array. */
CANTREL_ALWAYS_INLINE void radix2Butterflies (float* __restrict ar, float* __restrict ai, float* __restrict br,
                                              float* __restrict bi, const float* __restrict wr,
                                              const float* __restrict wi, int count) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const auto tr = br[j] * wr[j] - bi[j] * wi[j];
        const auto ti = br[j] * wi[j] + bi[j] * wr[j];
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
    }
}

/** Two radix-2 passes (spans s and 2s) fused over one group of 4s points, read in quarters x0..x3 of `span`
    points: with t1 = W^2j x1, t2 = W^j x2, t3 = W^3j x3 (W = e^(-2 pi i / 4s)), the group becomes x0 + t1 +- (t2 + t3)
    and x0 - t1 -+ i (t2 - t3). One trip through memory and three products where the two passes take four. */
CANTREL_ALWAYS_INLINE void radix4Butterflies (float* __restrict r0, float* __restrict i0, float* __restrict r1,
                                              float* __restrict i1, float* __restrict r2, float* __restrict i2,
                                              float* __restrict r3, float* __restrict i3, const float* __restrict w1r,
                                              const float* __restrict w1i, const float* __restrict w2r,
                                              const float* __restrict w2i, const float* __restrict w3r,
                                              const float* __restrict w3i, int span) noexcept
{
    for (int j = 0; j < span; ++j)
    {
        const auto t1r = r1[j] * w2r[j] - i1[j] * w2i[j], t1i = r1[j] * w2i[j] + i1[j] * w2r[j];
        const auto t2r = r2[j] * w1r[j] - i2[j] * w1i[j], t2i = r2[j] * w1i[j] + i2[j] * w1r[j];
        const auto t3r = r3[j] * w3r[j] - i3[j] * w3i[j], t3i = r3[j] * w3i[j] + i3[j] * w3r[j];

        const auto a0r = r0[j] + t1r, a0i = i0[j] + t1i;
        const auto a1r = r0[j] - t1r, a1i = i0[j] - t1i;
        const auto b0r = t2r + t3r, b0i = t2i + t3i;
        const auto b1r = t2r - t3r, b1i = t2i - t3i;

        // -i (b1r + i b1i) is b1i - i b1r.
        r0[j] = a0r + b0r;
        i0[j] = a0i + b0i;
        r2[j] = a0r - b0r;
        i2[j] = a0i - b0i;
        r1[j] = a1r + b1i;
        i1[j] = a1i - b1r;
        r3[j] = a1r - b1i;
        i3[j] = a1i + b1r;
    }
}

#if JUCE_USE_SSE_INTRINSICS
/** The four values at p[-3] .. p[0] in reverse order: lane l holds p[-l]. The split and the merge pair bin k with
    bin M - k, so four bins from k on meet their partners read backwards from M - k. */
CANTREL_ALWAYS_INLINE __m128 loadReversed (const float* p) noexcept
{
    const auto values = _mm_loadu_ps (p - 3);
    return _mm_shuffle_ps (values, values, _MM_SHUFFLE (0, 1, 2, 3));
}
#endif

/** Bin k of a real signal from Z, the transform of its samples packed in pairs (see forward()). */
CANTREL_ALWAYS_INLINE void splitBin (const float* __restrict re, const float* __restrict im, const float* __restrict wr,
                                     const float* __restrict wi, float* __restrict bins, int half, int k) noexcept
{
    const auto zr = re[k], zi = im[k];
    const auto cr = re[half - k], ci = -im[half - k];

    const auto er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
    const auto orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);

    bins[2 * k] = er + orr * wr[k] - oi * wi[k];
    bins[2 * k + 1] = ei + orr * wi[k] + oi * wr[k];
}

#if JUCE_USE_SSE_INTRINSICS
/** splitBin() for the bins k .. k + 3, lane by lane: z holds Z there, partner Z at M - k .. M - k - 3. */
CANTREL_ALWAYS_INLINE void splitFour (__m128 zr, __m128 zi, __m128 partnerRe, __m128 partnerIm,
                                      const float* __restrict wr, const float* __restrict wi, float* __restrict bins,
                                      int k) noexcept
{
    const auto halfValue = _mm_set1_ps (0.5f), minusHalf = _mm_set1_ps (-0.5f);
    const auto cr = partnerRe, ci = _mm_xor_ps (_mm_set1_ps (-0.0f), partnerIm);
    const auto w = _mm_loadu_ps (wr + k), v = _mm_loadu_ps (wi + k);

    const auto er = _mm_mul_ps (halfValue, _mm_add_ps (zr, cr)), ei = _mm_mul_ps (halfValue, _mm_add_ps (zi, ci));
    const auto orr = _mm_mul_ps (halfValue, _mm_sub_ps (zi, ci)), oi = _mm_mul_ps (minusHalf, _mm_sub_ps (zr, cr));

    const auto real = _mm_sub_ps (_mm_add_ps (er, _mm_mul_ps (orr, w)), _mm_mul_ps (oi, v));
    const auto imag = _mm_add_ps (_mm_add_ps (ei, _mm_mul_ps (orr, v)), _mm_mul_ps (oi, w));
    _mm_storeu_ps (bins + 2 * k, _mm_unpacklo_ps (real, imag));
    _mm_storeu_ps (bins + 2 * k + 4, _mm_unpackhi_ps (real, imag));
}

CANTREL_ALWAYS_INLINE __m128 reversed (__m128 values) noexcept
{
    return _mm_shuffle_ps (values, values, _MM_SHUFFLE (0, 1, 2, 3));
}

/** Four radix-2 butterflies from j on, lane by lane radix2Butterflies' operations: Z[j ..] = a + w b and
    Z[j + span ..] = a - w b, with a at j and b at j + span. */
struct FourButterflies
{
    __m128 lowRe, lowIm, highRe, highIm;
};

CANTREL_ALWAYS_INLINE FourButterflies fourButterflies (const float* re, const float* im, const float* wr,
                                                       const float* wi, int j, int span) noexcept
{
    const auto ar = _mm_loadu_ps (re + j), ai = _mm_loadu_ps (im + j);
    const auto br = _mm_loadu_ps (re + span + j), bi = _mm_loadu_ps (im + span + j);
    const auto w = _mm_loadu_ps (wr + j), v = _mm_loadu_ps (wi + j);
    const auto tr = _mm_sub_ps (_mm_mul_ps (br, w), _mm_mul_ps (bi, v));
    const auto ti = _mm_add_ps (_mm_mul_ps (br, v), _mm_mul_ps (bi, w));
    return {_mm_add_ps (ar, tr), _mm_add_ps (ai, ti), _mm_sub_ps (ar, tr), _mm_sub_ps (ai, ti)};
}
#endif

#if CANTREL_WIDE_VECTORS && JUCE_USE_SSE_INTRINSICS
/** The lanes of `values` in reverse order. */
CANTREL_WIDE_TARGET inline __m256 reversedEight (__m256 values) noexcept
{
    return _mm256_permutevar8x32_ps (values, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
}

/** The real (`part` 0) or imaginary (1) parts of the eight bins whose parts take turns in `low` then `high`. */
template <int part>
CANTREL_WIDE_TARGET inline __m256 partsOfEight (__m256 low, __m256 high) noexcept
{
    // The shuffle works inside each half, leaving the pairs of bins 0 1, 4 5, 2 3, 6 7; the permute orders them.
    const auto pairs = _mm256_shuffle_ps (low, high, part == 0 ? _MM_SHUFFLE (2, 0, 2, 0) : _MM_SHUFFLE (3, 1, 3, 1));
    return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (pairs), _MM_SHUFFLE (3, 1, 2, 0)));
}

/** splitBins() eight bins at a time from bin 1 while eight fit, lane by lane splitFour()'s operations. Returns the
    first bin left. Not forced inline, as only a caller built for the wide target may take it in. */
CANTREL_WIDE_TARGET int splitBinsWide (const float* __restrict re, const float* __restrict im,
                                       const float* __restrict wr, const float* __restrict wi, float* __restrict bins,
                                       int half) noexcept
{
    const auto halfValue = _mm256_set1_ps (0.5f), minusHalf = _mm256_set1_ps (-0.5f), sign = _mm256_set1_ps (-0.0f);
    int k = 1;
    for (; k + 7 < half; k += 8)
    {
        const auto zr = _mm256_loadu_ps (re + k), zi = _mm256_loadu_ps (im + k);
        const auto cr = reversedEight (_mm256_loadu_ps (re + half - k - 7));
        const auto ci = _mm256_xor_ps (sign, reversedEight (_mm256_loadu_ps (im + half - k - 7)));
        const auto w = _mm256_loadu_ps (wr + k), v = _mm256_loadu_ps (wi + k);

        const auto er = _mm256_mul_ps (halfValue, _mm256_add_ps (zr, cr));
        const auto ei = _mm256_mul_ps (halfValue, _mm256_add_ps (zi, ci));
        const auto orr = _mm256_mul_ps (halfValue, _mm256_sub_ps (zi, ci));
        const auto oi = _mm256_mul_ps (minusHalf, _mm256_sub_ps (zr, cr));

        const auto real = _mm256_sub_ps (_mm256_add_ps (er, _mm256_mul_ps (orr, w)), _mm256_mul_ps (oi, v));
        const auto imag = _mm256_add_ps (_mm256_add_ps (ei, _mm256_mul_ps (orr, v)), _mm256_mul_ps (oi, w));
        // Interleaved inside each half: bins 0 1 | 4 5, then 2 3 | 6 7.
        const auto low = _mm256_unpacklo_ps (real, imag), high = _mm256_unpackhi_ps (real, imag);
        _mm256_storeu_ps (bins + 2 * k, _mm256_permute2f128_ps (low, high, 0x20));
        _mm256_storeu_ps (bins + 2 * k + 8, _mm256_permute2f128_ps (low, high, 0x31));
    }
    return k;
}

/** mergeBins() eight bins at a time from bin 1 while eight fit, lane by lane the same operations. Returns the
    first bin left. Not forced inline, as only a caller built for the wide target may take it in. */
CANTREL_WIDE_TARGET int mergeBinsWide (const float* __restrict bins, const float* __restrict wr,
                                       const float* __restrict wi, float* __restrict re, float* __restrict im,
                                       int half) noexcept
{
    const auto halfValue = _mm256_set1_ps (0.5f), sign = _mm256_set1_ps (-0.0f);
    int k = 1;
    for (; k + 7 < half; k += 8)
    {
        const auto low = _mm256_loadu_ps (bins + 2 * k), high = _mm256_loadu_ps (bins + 2 * k + 8);
        const auto xr = partsOfEight<0> (low, high), xi = partsOfEight<1> (low, high);
        const auto partnerLow = _mm256_loadu_ps (bins + 2 * (half - k - 7));
        const auto partnerHigh = _mm256_loadu_ps (bins + 2 * (half - k - 7) + 8);
        const auto cr = reversedEight (partsOfEight<0> (partnerLow, partnerHigh));
        const auto ci = _mm256_xor_ps (sign, reversedEight (partsOfEight<1> (partnerLow, partnerHigh)));
        const auto w = _mm256_loadu_ps (wr + k), v = _mm256_loadu_ps (wi + k);

        const auto er = _mm256_mul_ps (halfValue, _mm256_add_ps (xr, cr));
        const auto ei = _mm256_mul_ps (halfValue, _mm256_add_ps (xi, ci));
        const auto dr = _mm256_mul_ps (halfValue, _mm256_sub_ps (xr, cr));
        const auto di = _mm256_mul_ps (halfValue, _mm256_sub_ps (xi, ci));
        const auto orr = _mm256_add_ps (_mm256_mul_ps (dr, w), _mm256_mul_ps (di, v));
        const auto oi = _mm256_sub_ps (_mm256_mul_ps (di, w), _mm256_mul_ps (dr, v));

        _mm256_storeu_ps (re + k, _mm256_sub_ps (er, oi));
        _mm256_storeu_ps (im + k, _mm256_xor_ps (sign, _mm256_add_ps (ei, orr)));
    }
    return k;
}
#endif

/** The bins 1 .. M-1 of a real signal from Z (see forward()). `wide` may be true only in code built for the wide
    target. */
template <bool wide>
CANTREL_ALWAYS_INLINE void splitBins (const float* __restrict re, const float* __restrict im,
                                      const float* __restrict wr, const float* __restrict wi, float* __restrict bins,
                                      int half) noexcept
{
    int k = 1;
#if CANTREL_WIDE_VECTORS && JUCE_USE_SSE_INTRINSICS
    if constexpr (wide)
        k = splitBinsWide (re, im, wr, wi, bins, half);
#endif
#if JUCE_USE_SSE_INTRINSICS
    // Four bins at a time, their partners from the other end read backwards.
    for (; k + 3 < half; k += 4)
        splitFour (_mm_loadu_ps (re + k), _mm_loadu_ps (im + k), loadReversed (re + half - k),
                   loadReversed (im + half - k), wr, wi, bins, k);
#endif
    for (; k < half; ++k)
        splitBin (re, im, wr, wi, bins, half, k);
}

#if JUCE_USE_SSE_INTRINSICS
/** The closing radix-2 pass (span s = M/2, where the halvings are odd) and splitBins() in one, so that Z never goes
    back to memory between them. Butterfly j gives Z[j] and Z[s + j]; butterfly s - j gives their partners Z[s - j]
    and Z[M - j]. So a block of four butterflies from j on and the mirrored block ending at s - j hold the Z of
    sixteen bins and of all their partners. Butterfly 0 and those around s/2, whose blocks would meet, run in place
    and leave their bins to splitBin(). Lane by lane the operations of radix2Butterflies() and splitBin(), so the
    bins are theirs to the bit. */
CANTREL_ALWAYS_INLINE void lastPassAndSplit (float* __restrict re, float* __restrict im, const float* twiddles,
                                             const float* wr, const float* wi, float* __restrict bins,
                                             int half) noexcept
{
    const auto span = half / 2;
    const auto* tr = twiddles;
    const auto* ti = twiddles + span;

    int j = 1;
    for (; 2 * j + 6 < span; j += 4)
    {
        const auto m = span - j - 3;
        const auto a = fourButterflies (re, im, tr, ti, j, span);
        const auto b = fourButterflies (re, im, tr, ti, m, span);
        splitFour (a.lowRe, a.lowIm, reversed (b.highRe), reversed (b.highIm), wr, wi, bins, j);
        splitFour (a.highRe, a.highIm, reversed (b.lowRe), reversed (b.lowIm), wr, wi, bins, span + j);
        splitFour (b.lowRe, b.lowIm, reversed (a.highRe), reversed (a.highIm), wr, wi, bins, m);
        splitFour (b.highRe, b.highIm, reversed (a.lowRe), reversed (a.lowIm), wr, wi, bins, span + m);
    }

    radix2Butterflies (re, im, re + span, im + span, tr, ti, 1);
    radix2Butterflies (re + j, im + j, re + span + j, im + span + j, tr + j, ti + j, span - 2 * j + 1);
    for (int k = j; k <= span - j; ++k)
    {
        splitBin (re, im, wr, wi, bins, half, k);
        splitBin (re, im, wr, wi, bins, half, span + k);
    }
    splitBin (re, im, wr, wi, bins, half, span);
}

/** The closing radix-2 pass and the inverse's scaled, conjugated output in one: lane by lane the operations of
    radix2Butterflies() and of the output loop in inverse(). */
CANTREL_ALWAYS_INLINE void lastPassAndOutput (const float* __restrict re, const float* __restrict im,
                                              const float* twiddles, float* __restrict output, int half,
                                              float scale) noexcept
{
    const auto span = half / 2;
    const auto scales = _mm_set1_ps (scale), sign = _mm_set1_ps (-0.0f);
    for (int j = 0; j < span; j += 4)
    {
        const auto z = fourButterflies (re, im, twiddles, twiddles + span, j, span);
        const auto lowRe = _mm_mul_ps (z.lowRe, scales), lowIm = _mm_mul_ps (_mm_xor_ps (sign, z.lowIm), scales);
        const auto highRe = _mm_mul_ps (z.highRe, scales), highIm = _mm_mul_ps (_mm_xor_ps (sign, z.highIm), scales);
        _mm_storeu_ps (output + 2 * j, _mm_unpacklo_ps (lowRe, lowIm));
        _mm_storeu_ps (output + 2 * j + 4, _mm_unpackhi_ps (lowRe, lowIm));
        _mm_storeu_ps (output + 2 * (span + j), _mm_unpacklo_ps (highRe, highIm));
        _mm_storeu_ps (output + 2 * (span + j) + 4, _mm_unpackhi_ps (highRe, highIm));
    }
}
#endif

/** conj Z at 1 .. M-1 from the bins of a real signal (real and imaginary parts taking turns): splitBins() run
    backwards (see inverse()). `wide` may be true only in code built for the wide target. */
template <bool wide>
CANTREL_ALWAYS_INLINE void mergeBins (const float* __restrict bins, const float* __restrict wr,
                                      const float* __restrict wi, float* __restrict re, float* __restrict im,
                                      int half) noexcept
{
    int k = 1;
#if CANTREL_WIDE_VECTORS && JUCE_USE_SSE_INTRINSICS
    if constexpr (wide)
        k = mergeBinsWide (bins, wr, wi, re, im, half);
#endif
#if JUCE_USE_SSE_INTRINSICS
    // Four at a time as in splitBins, each lane rounding as the loop below. Each load of eight values holds four
    // bins; the shuffles part their real and imaginary parts, the partners' in reverse order.
    const auto halfValue = _mm_set1_ps (0.5f), sign = _mm_set1_ps (-0.0f);
    for (; k + 3 < half; k += 4)
    {
        const auto low = _mm_loadu_ps (bins + 2 * k), high = _mm_loadu_ps (bins + 2 * k + 4);
        const auto xr = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
        const auto xi = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
        const auto partnerLow = _mm_loadu_ps (bins + 2 * (half - k - 3));
        const auto partnerHigh = _mm_loadu_ps (bins + 2 * (half - k - 3) + 4);
        const auto cr = _mm_shuffle_ps (partnerHigh, partnerLow, _MM_SHUFFLE (0, 2, 0, 2));
        const auto ci = _mm_xor_ps (sign, _mm_shuffle_ps (partnerHigh, partnerLow, _MM_SHUFFLE (1, 3, 1, 3)));
        const auto w = _mm_loadu_ps (wr + k), v = _mm_loadu_ps (wi + k);

        const auto er = _mm_mul_ps (halfValue, _mm_add_ps (xr, cr)), ei = _mm_mul_ps (halfValue, _mm_add_ps (xi, ci));
        const auto dr = _mm_mul_ps (halfValue, _mm_sub_ps (xr, cr)), di = _mm_mul_ps (halfValue, _mm_sub_ps (xi, ci));
        const auto orr = _mm_add_ps (_mm_mul_ps (dr, w), _mm_mul_ps (di, v));
        const auto oi = _mm_sub_ps (_mm_mul_ps (di, w), _mm_mul_ps (dr, v));

        _mm_storeu_ps (re + k, _mm_sub_ps (er, oi));
        _mm_storeu_ps (im + k, _mm_xor_ps (sign, _mm_add_ps (ei, orr)));
    }
#endif
    for (; k < half; ++k)
    {
        const auto xr = bins[2 * k], xi = bins[2 * k + 1];
        const auto cr = bins[2 * (half - k)], ci = -bins[2 * (half - k) + 1];

        const auto er = 0.5f * (xr + cr), ei = 0.5f * (xi + ci);
        const auto dr = 0.5f * (xr - cr), di = 0.5f * (xi - ci);

        // Times e^(+2 pi i k / N), the conjugate of the forward twiddle.
        const auto orr = dr * wr[k] + di * wi[k], oi = di * wr[k] - dr * wi[k];

        re[k] = er - oi;
        im[k] = -(ei + orr);
    }
}

#if JUCE_USE_SSE_INTRINSICS
/** Moves the half-size signal (from 16 points on) from natural into bit-reversed order, out of place, and runs the
    trivial first radix-4 pass on the way. loadRow (m, re, im) loads the four points from m on.

    Reversing an index swaps its low two bits with its top two (each pair reversed) and reverses the bits between
    them. So the 4 x 4 values at 4k + (0..3) + (0..3) quarters go, transposed, to 4 rev (k) + the quarters (in
    reversed order); and loaded as rows, those values already hold the members of four first-pass groups one group
    a lane, so the pass runs on the rows before the one transpose. Each lane takes the scalar pass's operations in
    its order, so the result is bit for bit that of reorder() and the scalar pass. */
template <typename LoadRow>
CANTREL_ALWAYS_INLINE void bitReverseWithFirstPass (LoadRow loadRow, float* __restrict re, float* __restrict im,
                                                    int half) noexcept
{
    const auto quarter = half / 4;
    const auto topBit = quarter / 2; // the top bit of a block's reversed index, times 4
    int target = 0;                  // 4 rev (block)

    for (int source = 0; source < quarter; source += 4)
    {
        __m128 r0, r1, r2, r3, i0, i1, i2, i3;
        loadRow (source, r0, i0);
        loadRow (source + 2 * quarter, r1, i1);
        loadRow (source + quarter, r2, i2);
        loadRow (source + 3 * quarter, r3, i3);

        const auto a0r = _mm_add_ps (r0, r1), a0i = _mm_add_ps (i0, i1);
        const auto a1r = _mm_sub_ps (r0, r1), a1i = _mm_sub_ps (i0, i1);
        const auto a2r = _mm_add_ps (r2, r3), a2i = _mm_add_ps (i2, i3);
        const auto a3r = _mm_sub_ps (r2, r3), a3i = _mm_sub_ps (i2, i3);

        auto y0r = _mm_add_ps (a0r, a2r), y0i = _mm_add_ps (a0i, a2i);
        auto y2r = _mm_sub_ps (a0r, a2r), y2i = _mm_sub_ps (a0i, a2i);
        auto y1r = _mm_add_ps (a1r, a3i), y1i = _mm_sub_ps (a1i, a3r);
        auto y3r = _mm_sub_ps (a1r, a3i), y3i = _mm_add_ps (a1i, a3r);

        _MM_TRANSPOSE4_PS (y0r, y1r, y2r, y3r);
        _MM_TRANSPOSE4_PS (y0i, y1i, y2i, y3i);
        auto* tr = re + target;
        auto* ti = im + target;
        _mm_storeu_ps (tr, y0r);
        _mm_storeu_ps (tr + 2 * quarter, y1r);
        _mm_storeu_ps (tr + quarter, y2r);
        _mm_storeu_ps (tr + 3 * quarter, y3r);
        _mm_storeu_ps (ti, y0i);
        _mm_storeu_ps (ti + 2 * quarter, y1i);
        _mm_storeu_ps (ti + quarter, y2i);
        _mm_storeu_ps (ti + 3 * quarter, y3i);

        // The next block's reversed index: a carry that runs from the top bit down.
        auto bit = topBit;
        while (bit >= 4 && (target & bit) != 0)
        {
            target ^= bit;
            bit >>= 1;
        }
        target |= bit >= 4 ? bit : 0;
    }
}
#endif

#if JUCE_USE_SSE_INTRINSICS
/** radix4Butterflies over every group of a pass whose span is a multiple of 4, four points at a time: lane by lane
    the scalar loop's operations in its order, without the set-up of a call per group, which the short spans of the
    early passes spend more on than on their butterflies. */
CANTREL_ALWAYS_INLINE void radix4Pass (float* re, float* im, const float* twiddles, int span, int half) noexcept
{
    for (int base = 0; base < half; base += 4 * span)
    {
        auto* r = re + base;
        auto* i = im + base;

        for (int j = 0; j < span; j += 4)
        {
            const auto r0 = _mm_loadu_ps (r + j), r1 = _mm_loadu_ps (r + span + j);
            const auto r2 = _mm_loadu_ps (r + 2 * span + j), r3 = _mm_loadu_ps (r + 3 * span + j);
            const auto i0 = _mm_loadu_ps (i + j), i1 = _mm_loadu_ps (i + span + j);
            const auto i2 = _mm_loadu_ps (i + 2 * span + j), i3 = _mm_loadu_ps (i + 3 * span + j);
            const auto w1r = _mm_loadu_ps (twiddles + j), w1i = _mm_loadu_ps (twiddles + span + j);
            const auto w2r = _mm_loadu_ps (twiddles + 2 * span + j), w2i = _mm_loadu_ps (twiddles + 3 * span + j);
            const auto w3r = _mm_loadu_ps (twiddles + 4 * span + j), w3i = _mm_loadu_ps (twiddles + 5 * span + j);

            const auto t1r = _mm_sub_ps (_mm_mul_ps (r1, w2r), _mm_mul_ps (i1, w2i));
            const auto t1i = _mm_add_ps (_mm_mul_ps (r1, w2i), _mm_mul_ps (i1, w2r));
            const auto t2r = _mm_sub_ps (_mm_mul_ps (r2, w1r), _mm_mul_ps (i2, w1i));
            const auto t2i = _mm_add_ps (_mm_mul_ps (r2, w1i), _mm_mul_ps (i2, w1r));
            const auto t3r = _mm_sub_ps (_mm_mul_ps (r3, w3r), _mm_mul_ps (i3, w3i));
            const auto t3i = _mm_add_ps (_mm_mul_ps (r3, w3i), _mm_mul_ps (i3, w3r));

            const auto a0r = _mm_add_ps (r0, t1r), a0i = _mm_add_ps (i0, t1i);
            const auto a1r = _mm_sub_ps (r0, t1r), a1i = _mm_sub_ps (i0, t1i);
            const auto b0r = _mm_add_ps (t2r, t3r), b0i = _mm_add_ps (t2i, t3i);
            const auto b1r = _mm_sub_ps (t2r, t3r), b1i = _mm_sub_ps (t2i, t3i);

            _mm_storeu_ps (r + j, _mm_add_ps (a0r, b0r));
            _mm_storeu_ps (i + j, _mm_add_ps (a0i, b0i));
            _mm_storeu_ps (r + 2 * span + j, _mm_sub_ps (a0r, b0r));
            _mm_storeu_ps (i + 2 * span + j, _mm_sub_ps (a0i, b0i));
            _mm_storeu_ps (r + span + j, _mm_add_ps (a1r, b1i));
            _mm_storeu_ps (i + span + j, _mm_sub_ps (a1i, b1r));
            _mm_storeu_ps (r + 3 * span + j, _mm_sub_ps (a1r, b1i));
            _mm_storeu_ps (i + 3 * span + j, _mm_add_ps (a1i, b1r));
        }
    }
}
#endif

#if CANTREL_WIDE_VECTORS && JUCE_USE_SSE_INTRINSICS
/** radix4Pass() eight points at a time, for spans that are a multiple of 8: lane by lane the same operations in the
    same order. Not forced inline, as only a caller built for the wide target may take it in. */
CANTREL_WIDE_TARGET void radix4PassWide (float* re, float* im, const float* twiddles, int span, int half) noexcept
{
    for (int base = 0; base < half; base += 4 * span)
    {
        auto* r = re + base;
        auto* i = im + base;

        for (int j = 0; j < span; j += 8)
        {
            const auto r0 = _mm256_loadu_ps (r + j), r1 = _mm256_loadu_ps (r + span + j);
            const auto r2 = _mm256_loadu_ps (r + 2 * span + j), r3 = _mm256_loadu_ps (r + 3 * span + j);
            const auto i0 = _mm256_loadu_ps (i + j), i1 = _mm256_loadu_ps (i + span + j);
            const auto i2 = _mm256_loadu_ps (i + 2 * span + j), i3 = _mm256_loadu_ps (i + 3 * span + j);
            const auto w1r = _mm256_loadu_ps (twiddles + j), w1i = _mm256_loadu_ps (twiddles + span + j);
            const auto w2r = _mm256_loadu_ps (twiddles + 2 * span + j);
            const auto w2i = _mm256_loadu_ps (twiddles + 3 * span + j);
            const auto w3r = _mm256_loadu_ps (twiddles + 4 * span + j);
            const auto w3i = _mm256_loadu_ps (twiddles + 5 * span + j);

            const auto t1r = _mm256_sub_ps (_mm256_mul_ps (r1, w2r), _mm256_mul_ps (i1, w2i));
            const auto t1i = _mm256_add_ps (_mm256_mul_ps (r1, w2i), _mm256_mul_ps (i1, w2r));
            const auto t2r = _mm256_sub_ps (_mm256_mul_ps (r2, w1r), _mm256_mul_ps (i2, w1i));
            const auto t2i = _mm256_add_ps (_mm256_mul_ps (r2, w1i), _mm256_mul_ps (i2, w1r));
            const auto t3r = _mm256_sub_ps (_mm256_mul_ps (r3, w3r), _mm256_mul_ps (i3, w3i));
            const auto t3i = _mm256_add_ps (_mm256_mul_ps (r3, w3i), _mm256_mul_ps (i3, w3r));

            const auto a0r = _mm256_add_ps (r0, t1r), a0i = _mm256_add_ps (i0, t1i);
            const auto a1r = _mm256_sub_ps (r0, t1r), a1i = _mm256_sub_ps (i0, t1i);
            const auto b0r = _mm256_add_ps (t2r, t3r), b0i = _mm256_add_ps (t2i, t3i);
            const auto b1r = _mm256_sub_ps (t2r, t3r), b1i = _mm256_sub_ps (t2i, t3i);

            _mm256_storeu_ps (r + j, _mm256_add_ps (a0r, b0r));
            _mm256_storeu_ps (i + j, _mm256_add_ps (a0i, b0i));
            _mm256_storeu_ps (r + 2 * span + j, _mm256_sub_ps (a0r, b0r));
            _mm256_storeu_ps (i + 2 * span + j, _mm256_sub_ps (a0i, b0i));
            _mm256_storeu_ps (r + span + j, _mm256_add_ps (a1r, b1i));
            _mm256_storeu_ps (i + span + j, _mm256_sub_ps (a1i, b1r));
            _mm256_storeu_ps (r + 3 * span + j, _mm256_sub_ps (a1r, b1i));
            _mm256_storeu_ps (i + 3 * span + j, _mm256_add_ps (a1i, b1r));
        }
    }
}
#endif

/** The radix-4 passes of span 4, 16, ... while they fit, after the trivial first one. They walk contiguous quarters
    that the compiler vectorises. Returns the span reached, with `twiddles` moved past their twiddles: below half,
    an odd number of halvings is left for one radix-2 pass of that span. `wide` may be true only in code built for
    the wide target. */
template <bool wide>
CANTREL_ALWAYS_INLINE int radix4Passes (float* re, float* im, const float*& twiddles, int half) noexcept
{
    int span = half >= 4 ? 4 : 1;
    for (; span * 4 <= half; span *= 4)
    {
#if CANTREL_WIDE_VECTORS && JUCE_USE_SSE_INTRINSICS
        if constexpr (wide)
        {
            if (span % 8 == 0)
            {
                radix4PassWide (re, im, twiddles, span, half);
                twiddles += 6 * span;
                continue;
            }
        }
#endif
#if JUCE_USE_SSE_INTRINSICS
        if (span % 4 == 0)
        {
            radix4Pass (re, im, twiddles, span, half);
            twiddles += 6 * span;
            continue;
        }
#endif
        for (int base = 0; base < half; base += 4 * span)
        {
            auto* r = re + base;
            auto* i = im + base;
            const auto* w = twiddles;
            radix4Butterflies (r, i, r + span, i + span, r + 2 * span, i + 2 * span, r + 3 * span, i + 3 * span, w,
                               w + span, w + 2 * span, w + 3 * span, w + 4 * span, w + 5 * span, span);
        }
        twiddles += 6 * span;
    }
    return span;
}

/** The passes after the trivial first one: radix4Passes(), then the radix-2 pass if one is left. */
void laterPasses (float* re, float* im, const float* twiddles, int half) noexcept
{
    const auto span = radix4Passes<false> (re, im, twiddles, half);
    if (span < half)
        radix2Butterflies (re, im, re + span, im + span, twiddles, twiddles + span, span);
}
} // namespace

void RealFFT::prepare (int newSize)
{
    assert (newSize >= 4 && (newSize & (newSize - 1)) == 0);

    size = newSize;
    half = size / 2;

    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    swapFrom.clear();
    swapTo.clear();
    for (int m = 0; m < half; ++m)
    {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((m >> b) & 1) << (bits - 1 - b);
        if (m < reversed)
        {
            swapFrom.push_back (m);
            swapTo.push_back (reversed);
        }
    }

    // Twiddles are worked out in double so that the tables carry no error beyond their final rounding. The
    // passes are those the transforms run: a trivial radix-4 pass, radix-4 passes of span 4, 16, ... while
    // they fit, and one radix-2 pass when an odd number of halvings is left.
    passTwiddles.clear();
    int span = half >= 4 ? 4 : 1;
    for (; span * 4 <= half; span *= 4)
        for (int power = 1; power <= 3; ++power)
        {
            for (int j = 0; j < span; ++j)
                passTwiddles.push_back ((float) std::cos (2.0 * pi * power * j / (4 * span)));
            for (int j = 0; j < span; ++j)
                passTwiddles.push_back ((float) -std::sin (2.0 * pi * power * j / (4 * span)));
        }
    if (span < half)
    {
        for (int j = 0; j < span; ++j)
            passTwiddles.push_back ((float) std::cos (pi * j / span));
        for (int j = 0; j < span; ++j)
            passTwiddles.push_back ((float) -std::sin (pi * j / span));
    }

    splitCos.resize ((size_t) half);
    splitSin.resize ((size_t) half);
    for (int k = 0; k < half; ++k)
    {
        splitCos[(size_t) k] = (float) std::cos (2.0 * pi * k / size);
        splitSin[(size_t) k] = (float) -std::sin (2.0 * pi * k / size);
    }

    workReal.assign ((size_t) half, 0.0f);
    workImag.assign ((size_t) half, 0.0f);
    binReal.assign ((size_t) half + 1, 0.0f);
    binImag.assign ((size_t) half + 1, 0.0f);
}

template <bool wide>
void RealFFT::forwardWith (const float* input, std::complex<float>* spectrum) noexcept
{
    auto* re = workReal.data();
    auto* im = workImag.data();

#if JUCE_USE_SSE_INTRINSICS
    if (half >= 16)
    {
        bitReverseWithFirstPass (
            [input] (int m, __m128& rowRe, __m128& rowIm)
            {
                // The points m .. m + 3 are the samples 2m .. 2m + 7, real and imaginary parts taking turns.
                const auto low = _mm_loadu_ps (input + 2 * m), high = _mm_loadu_ps (input + 2 * m + 4);
                rowRe = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
                rowIm = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
            },
            re, im, half);

        const auto* twiddles = passTwiddles.data();
        if (radix4Passes<wide> (re, im, twiddles, half) < half)
        {
            lastPassAndSplit (re, im, twiddles, splitCos.data(), splitSin.data(), reinterpret_cast<float*> (spectrum),
                              half);
            spectrum[0] = {re[0] + im[0], 0.0f};
            spectrum[half] = {re[0] - im[0], 0.0f};
            return;
        }
    }
    else
#endif
    {
        for (int m = 0; m < half; ++m)
        {
            re[m] = input[2 * m];
            im[m] = input[2 * m + 1];
        }

        reorder();
        transformHalfSize();
    }

    // With Z the transform of z[m] = x[2m] + i x[2m+1], the even samples' spectrum is E = (Z[k] + conj Z[M-k]) / 2,
    // the odd samples' O = (Z[k] - conj Z[M-k]) / 2i, and X[k] = E + e^(-2 pi i k / N) O.
    spectrum[0] = {re[0] + im[0], 0.0f};
    spectrum[half] = {re[0] - im[0], 0.0f};
    splitBins<wide> (re, im, splitCos.data(), splitSin.data(), reinterpret_cast<float*> (spectrum), half);
}

template <bool wide>
void RealFFT::inverseWith (const std::complex<float>* spectrum, float* output) noexcept
{
    auto* re = workReal.data();
    auto* im = workImag.data();

    // The forward split run backwards: E = (X[k] + conj X[M-k]) / 2, O = (X[k] - conj X[M-k]) e^(2 pi i k / N) / 2,
    // Z = E + i O. The inverse of Z is the conjugate of the forward transform of conj Z, divided by M, so conj Z is
    // what goes in.
    {
        const auto dc = spectrum[0].real(), top = spectrum[half].real();
        re[0] = 0.5f * (dc + top);
        im[0] = -0.5f * (dc - top);
    }

    mergeBins<wide> (reinterpret_cast<const float*> (spectrum), splitCos.data(), splitSin.data(), re, im, half);

#if JUCE_USE_SSE_INTRINSICS
    if (half >= 16)
    {
        // The bin arrays are free: the reversal writes into them and the transform runs there.
        auto* binRe = binReal.data();
        auto* binIm = binImag.data();
        bitReverseWithFirstPass (
            [re, im] (int m, __m128& rowRe, __m128& rowIm)
            {
                rowRe = _mm_loadu_ps (re + m);
                rowIm = _mm_loadu_ps (im + m);
            },
            binRe, binIm, half);

        const auto* twiddles = passTwiddles.data();
        if (radix4Passes<wide> (binRe, binIm, twiddles, half) < half)
        {
            lastPassAndOutput (binRe, binIm, twiddles, output, half, 1.0f / (float) half);
            return;
        }
        re = binRe;
        im = binIm;
    }
    else
#endif
    {
        reorder();
        transformHalfSize();
    }

    const auto scale = 1.0f / (float) half;
    for (int m = 0; m < half; ++m)
    {
        output[2 * m] = re[m] * scale;
        output[2 * m + 1] = -im[m] * scale;
    }
}

// The wide wrappers take the bodies in whole, built for the wide target; the plain ones stay on the baseline.
CANTREL_WIDE_TARGET void RealFFT::forwardWide (const float* input, std::complex<float>* spectrum) noexcept
{
    forwardWith<CANTREL_WIDE_VECTORS != 0> (input, spectrum);
}

CANTREL_WIDE_TARGET void RealFFT::inverseWide (const std::complex<float>* spectrum, float* output) noexcept
{
    inverseWith<CANTREL_WIDE_VECTORS != 0> (spectrum, output);
}

void RealFFT::forward (const float* input, std::complex<float>* spectrum) noexcept
{
    if (WideVectors::useWide())
        forwardWide (input, spectrum);
    else
        forwardWith<false> (input, spectrum);
}

void RealFFT::inverse (const std::complex<float>* spectrum, float* output) noexcept
{
    if (WideVectors::useWide())
        inverseWide (spectrum, output);
    else
        inverseWith<false> (spectrum, output);
}

void RealFFT::reorder() noexcept
{
    auto* re = workReal.data();
    auto* im = workImag.data();
    for (size_t p = 0; p < swapFrom.size(); ++p)
    {
        std::swap (re[swapFrom[p]], re[swapTo[p]]);
        std::swap (im[swapFrom[p]], im[swapTo[p]]);
    }
}

void RealFFT::transformHalfSize() noexcept
{
    // Decimation in time on bit-reversed input, two halvings per pass. The first pass has the trivial twiddles 1
    // and -i.
    auto* re = workReal.data();
    auto* im = workImag.data();

    for (int base = 0; half >= 4 && base < half; base += 4)
    {
        const auto a0r = re[base] + re[base + 1], a0i = im[base] + im[base + 1];
        const auto a1r = re[base] - re[base + 1], a1i = im[base] - im[base + 1];
        const auto a2r = re[base + 2] + re[base + 3], a2i = im[base + 2] + im[base + 3];
        const auto a3r = re[base + 2] - re[base + 3], a3i = im[base + 2] - im[base + 3];

        re[base] = a0r + a2r;
        im[base] = a0i + a2i;
        re[base + 2] = a0r - a2r;
        im[base + 2] = a0i - a2i;
        // a3 times -i is (a3i, -a3r).
        re[base + 1] = a1r + a3i;
        im[base + 1] = a1i - a3r;
        re[base + 3] = a1r - a3i;
        im[base + 3] = a1i + a3r;
    }

    laterPasses (re, im, passTwiddles.data(), half);
}
