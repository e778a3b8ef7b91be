#include "effects/dsp/PhaseVocoder.h"
#include "effects/dsp/ZeroedArrays.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace
{
constexpr float silentBin = 0.00001f;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

std::complex<float> polarOrZero (float magnitude, float phase) noexcept
{
    auto z = std::polar (magnitude, phase);
    return {std::isnan (z.real()) ? 0.0f : z.real(), std::isnan (z.imag()) ? 0.0f : z.imag()};
}

inline std::uint32_t bitsOf (float f) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &f, sizeof u);
    return u;
}

/** The arctangent of x after the reduction the system library makes: the same constants and the same
    operations in the same order, so the same float comes out. hx holds x's bits. */
inline float reducedArctangent (float x, std::uint32_t hx) noexcept
{
    static constexpr float high[] = {4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f, 1.5707962513e+00f};
    static constexpr float low[] = {5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f, 7.5497894159e-08f};
    static constexpr float c[] = {3.3333334327e-01f, -2.0000000298e-01f, 1.4285714924e-01f, -1.1111110449e-01f,
                                  9.0908870101e-02f, -7.6918758452e-02f, 6.6610731184e-02f, -5.8335702866e-02f,
                                  4.9768779427e-02f, -3.6531571299e-02f, 1.6285819933e-02f};

    const auto ix = hx & 0x7fffffffu;
    int id = -1;
    if (ix >= 0x4c000000u) // |x| >= 2^25, or not a number
    {
        if (ix > 0x7f800000u)
            return x + x;
        return (hx >> 31) == 0 ? high[3] + low[3] : -high[3] - low[3];
    }
    if (ix < 0x3ee00000u) // |x| < 7/16
    {
        if (ix < 0x31000000u) // |x| < 2^-29
            return x;
    }
    else
    {
        x = std::abs (x);
        if (ix < 0x3f300000u) // 7/16 .. 11/16
        {
            id = 0;
            x = (2.0f * x - 1.0f) / (2.0f + x);
        }
        else if (ix < 0x3f980000u) // .. 19/16
        {
            id = 1;
            x = (x - 1.0f) / (x + 1.0f);
        }
        else if (ix < 0x401c0000u) // .. 39/16
        {
            id = 2;
            x = (x - 1.5f) / (1.0f + 1.5f * x);
        }
        else
        {
            id = 3;
            x = -1.0f / x;
        }
    }

    const auto z = x * x;
    const auto w = z * z;
    const auto s1 = z * (c[0] + w * (c[2] + w * (c[4] + w * (c[6] + w * (c[8] + w * c[10])))));
    const auto s2 = w * (c[1] + w * (c[3] + w * (c[5] + w * (c[7] + w * c[9]))));
    if (id < 0)
        return x - x * (s1 + s2);
    const auto r = high[id] - ((x * (s1 + s2) - low[id]) - x);
    return (hx >> 31) != 0 ? -r : r;
}
} // namespace

float phaseOf (std::complex<float> z) noexcept
{
    // The library's atan2 reduces to an arctangent of |y / x| and puts it in its quadrant; its edge cases (a zero,
    // an infinity, a NaN) go to the library itself.
    constexpr float halfPi = 1.5707963705e+00f, pi = 3.1415927410e+00f, piLow = -8.7422776573e-08f;
    const auto y = z.imag(), x = z.real();
    const auto hx = bitsOf (x), hy = bitsOf (y);
    const auto ix = hx & 0x7fffffffu, iy = hy & 0x7fffffffu;
    if (ix == 0 || iy == 0 || ix >= 0x7f800000u || iy >= 0x7f800000u || hx == 0x3f800000u)
        return std::atan2 (y, x);

    const auto k = ((int) iy - (int) ix) >> 23;
    float a;
    if (k > 60)
        a = halfPi + 0.5f * piLow;
    else if ((hx >> 31) != 0 && k < -60)
        a = 0.0f;
    else
    {
        const auto q = std::abs (y / x);
        a = reducedArctangent (q, bitsOf (q));
    }

    switch (((hy >> 31) & 1u) | ((hx >> 30) & 2u))
    {
        case 0:
            return a;
        case 1:
            return -a;
        case 2:
            return pi - (a - piLow);
        default:
            return (a - piLow) - pi;
    }
}

#if JUCE_USE_SSE_INTRINSICS
namespace
{
inline __m128i below (__m128i bits, std::uint32_t bound) noexcept
{
    return _mm_cmplt_epi32 (bits, _mm_set1_epi32 ((int) bound));
}

inline __m128 pick (__m128i mask, __m128 ifSet, __m128 otherwise) noexcept
{
    const auto m = _mm_castsi128_ps (mask);
    return _mm_or_ps (_mm_and_ps (m, ifSet), _mm_andnot_ps (m, otherwise));
}

/** phaseOf() for four bins whose parts are none of zero, infinite, NaN or a real part of 1: each lane takes
    phaseOf()'s operations for its range. The five reductions are one form, (a q + b) / (c q + d), whose
    constants make each exact where the scalar form has fewer operations (q + 0, 0 q + 1, 1 q). */
inline __m128 fourPhases (__m128 re, __m128 im) noexcept
{
    const auto hx = _mm_castps_si128 (re), hy = _mm_castps_si128 (im);
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto q = _mm_and_ps (_mm_div_ps (im, re), absMask);
    const auto iq = _mm_castps_si128 (q);

    // From the range |q| >= 39/16 down: -1 / q, (q - 1.5) / (1 + 1.5 q), (q - 1) / (q + 1), (2q - 1) / (2 + q), q.
    auto a = _mm_setzero_ps(), b = _mm_set1_ps (-1.0f), c = _mm_set1_ps (1.0f), d = _mm_setzero_ps();
    auto high = _mm_set1_ps (1.5707962513e+00f), low = _mm_set1_ps (7.5497894159e-08f);
    const auto range = [&] (std::uint32_t bound, float na, float nb, float nc, float nd, float h, float l)
    {
        const auto m = below (iq, bound);
        a = pick (m, _mm_set1_ps (na), a);
        b = pick (m, _mm_set1_ps (nb), b);
        c = pick (m, _mm_set1_ps (nc), c);
        d = pick (m, _mm_set1_ps (nd), d);
        high = pick (m, _mm_set1_ps (h), high);
        low = pick (m, _mm_set1_ps (l), low);
    };
    range (0x401c0000u, 1.0f, -1.5f, 1.5f, 1.0f, 9.8279368877e-01f, 3.4473217170e-08f);
    range (0x3f980000u, 1.0f, -1.0f, 1.0f, 1.0f, 7.8539812565e-01f, 3.7748947079e-08f);
    range (0x3f300000u, 2.0f, -1.0f, 1.0f, 2.0f, 4.6364760399e-01f, 5.0121582440e-09f);
    range (0x3ee00000u, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

    const auto t = _mm_div_ps (_mm_add_ps (_mm_mul_ps (a, q), b), _mm_add_ps (_mm_mul_ps (c, q), d));
    const auto z = _mm_mul_ps (t, t);
    const auto w = _mm_mul_ps (z, z);
    const auto step = [&] (__m128 sum, float coefficient)
    { return _mm_add_ps (_mm_set1_ps (coefficient), _mm_mul_ps (w, sum)); };
    auto odd = _mm_set1_ps (1.6285819933e-02f);
    odd = step (odd, 4.9768779427e-02f);
    odd = step (odd, 6.6610731184e-02f);
    odd = step (odd, 9.0908870101e-02f);
    odd = step (odd, 1.4285714924e-01f);
    odd = step (odd, 3.3333334327e-01f);
    auto even = _mm_set1_ps (-3.6531571299e-02f);
    even = step (even, -5.8335702866e-02f);
    even = step (even, -7.6918758452e-02f);
    even = step (even, -1.1111110449e-01f);
    even = step (even, -2.0000000298e-01f);
    const auto series = _mm_add_ps (_mm_mul_ps (z, odd), _mm_mul_ps (w, even));
    // Below 7/16, high = low = 0 turns this into t - t series, to the bit.
    auto angle = _mm_sub_ps (high, _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (t, series), low), t));
    angle = pick (below (iq, 0x4c000000u), angle, _mm_set1_ps (1.5707962513e+00f + 7.5497894159e-08f));

    // Far apart magnitudes, as the library has them.
    const auto k = _mm_srai_epi32 (_mm_sub_epi32 (_mm_and_si128 (hy, _mm_set1_epi32 (0x7fffffff)),
                                                  _mm_and_si128 (hx, _mm_set1_epi32 (0x7fffffff))),
                                   23);
    const auto xNegative = _mm_srai_epi32 (hx, 31), yNegative = _mm_srai_epi32 (hy, 31);
    angle = pick (_mm_cmpgt_epi32 (k, _mm_set1_epi32 (60)), _mm_set1_ps (1.5707963705e+00f + 0.5f * -8.7422776573e-08f),
                  angle);
    angle = pick (_mm_and_si128 (xNegative, _mm_cmplt_epi32 (k, _mm_set1_epi32 (-60))), _mm_setzero_ps(), angle);

    // The quadrant.
    const auto shifted = _mm_sub_ps (angle, _mm_set1_ps (-8.7422776573e-08f));
    const auto pi = _mm_set1_ps (3.1415927410e+00f);
    const auto left = pick (yNegative, _mm_sub_ps (shifted, pi), _mm_sub_ps (pi, shifted));
    const auto right = pick (yNegative, _mm_xor_ps (angle, _mm_set1_ps (-0.0f)), angle);
    return pick (xNegative, left, right);
}
} // namespace
#endif

void phasesOf (const std::complex<float>* bins, float* phases, int count) noexcept
{
    int k = 0;
#if JUCE_USE_SSE_INTRINSICS
    const auto* parts = reinterpret_cast<const float*> (bins);
    for (; k + 3 < count; k += 4)
    {
        const auto first = _mm_loadu_ps (parts + 2 * k), second = _mm_loadu_ps (parts + 2 * k + 4);
        const auto re = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
        const auto im = _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));

        // A zero, an infinity, a NaN or a real part of 1 in any lane: the four go one by one.
        const auto absMask = _mm_set1_epi32 (0x7fffffff), infinity = _mm_set1_epi32 (0x7f800000);
        const auto ix = _mm_and_si128 (_mm_castps_si128 (re), absMask);
        const auto iy = _mm_and_si128 (_mm_castps_si128 (im), absMask);
        const auto zero = _mm_setzero_si128();
        auto special = _mm_or_si128 (_mm_cmpeq_epi32 (ix, zero), _mm_cmpeq_epi32 (iy, zero));
        special = _mm_or_si128 (special, _mm_cmpgt_epi32 (ix, _mm_sub_epi32 (infinity, _mm_set1_epi32 (1))));
        special = _mm_or_si128 (special, _mm_cmpgt_epi32 (iy, _mm_sub_epi32 (infinity, _mm_set1_epi32 (1))));
        special = _mm_or_si128 (special, _mm_cmpeq_epi32 (_mm_castps_si128 (re), _mm_set1_epi32 (0x3f800000)));
        if (_mm_movemask_epi8 (special) != 0)
        {
            for (int lane = 0; lane < 4; ++lane)
                phases[k + lane] = phaseOf (bins[k + lane]);
            continue;
        }
        _mm_storeu_ps (phases + k, fourPhases (re, im));
    }
#endif
    for (; k < count; ++k)
        phases[k] = phaseOf (bins[k]);
}

namespace
{
/** std::hypot of two floats: the library works it out in double and rounds once, so the square root of the
    double sum of squares is the same float; only where that is not a number (an infinity beside a NaN) the
    library's own answer is taken. */
inline float magnitudeOf (std::complex<float> z) noexcept
{
    const auto re = (double) z.real(), im = (double) z.imag();
    const auto magnitude = (float) std::sqrt (re * re + im * im);
    return magnitude == magnitude ? magnitude : std::hypot (z.real(), z.imag());
}
} // namespace

void VocoderChannelState::resize (int n)
{
    for (auto* a : {&inputFrame, &outputFrame, &analysisMagnitude, &analysisPhase, &lastPhase, &analysisFrequency,
                    &synthesisMagnitude, &synthesisFrequency, &synthesisPhase, &loudestSource, &sourcePhase, &sounding,
                    &overlapAdd})
        resizeZeroed (*a, n);

    resizeZeroed (spectrum, n);
    resizeZeroed (synthesisSpectrum, n);
    resizeZeroed (targetBins, n / 2);
    resizeZeroed (ranOnPhase, n / 2);
    targetRatio = 0.0f;
    gatheredEnd = n;
}

void VocoderChannelState::clear()
{
    for (auto* a : {&inputFrame, &outputFrame, &analysisMagnitude, &analysisPhase, &lastPhase, &analysisFrequency,
                    &synthesisMagnitude, &synthesisFrequency, &synthesisPhase, &loudestSource, &sourcePhase, &sounding,
                    &overlapAdd})
        zeroArray (*a);

    zeroArray (spectrum);
    zeroArray (synthesisSpectrum);
    gatheredEnd = synthesisMagnitude.size();
}

float wrap_phase (float x) noexcept
{
    const float turns = x / (float) twoPi;
    return (float) ((double) x - twoPi * std::floor ((double) turns + 0.5));
}

namespace
{
/** One bin's analysis: its magnitude, its phase (already in analysisPhase) and its true frequency from the
    phase advance since the last frame; a silent bin is all zero but for its frequency, k. */
inline void analyseBin (VocoderChannelState& state, const std::complex<float>* x, int k, float expectedAdvance,
                        float binsPerRadian) noexcept
{
    auto* lastPhase = state.lastPhase.getRawDataPointer();
    const float magnitude = magnitudeOf (x[k]);
    if (magnitude < silentBin)
    {
        state.analysisMagnitude.getReference (k) = 0.0f;
        state.analysisPhase.getReference (k) = 0.0f;
        state.analysisFrequency.getReference (k) = (float) k;
        lastPhase[k] = 0.0f;
        return;
    }

    const float phase = state.analysisPhase.getUnchecked (k);
    const float deviation = wrap_phase (phase - lastPhase[k] - (float) k * expectedAdvance);
    state.analysisMagnitude.getReference (k) = magnitude;
    state.analysisFrequency.getReference (k) = deviation * binsPerRadian + (float) k;
    lastPhase[k] = phase;
}

#if JUCE_USE_SSE_INTRINSICS
/** wrap_phase() of four phases with the same operations in the same precision, so the same floats come out.
    The floor is taken by truncation to 32-bit integers: `inRange` clears when a lane's turns do not fit (or
    are not a number), and that lane's result is not to be used. */
inline __m128 wrapFour (__m128 x, bool& inRange) noexcept
{
    const auto turns = _mm_div_ps (x, _mm_set1_ps ((float) twoPi));
    const auto wrapHalf = [&inRange] (__m128 t, __m128 v)
    {
        const auto d = _mm_add_pd (_mm_cvtps_pd (t), _mm_set1_pd (0.5));
        const auto magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), d);
        inRange = inRange && _mm_movemask_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd (2147483647.0))) == 3;
        auto whole = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (d));
        whole = _mm_sub_pd (whole, _mm_and_pd (_mm_cmpgt_pd (whole, d), _mm_set1_pd (1.0)));
        return _mm_cvtpd_ps (_mm_sub_pd (_mm_cvtps_pd (v), _mm_mul_pd (_mm_set1_pd (twoPi), whole)));
    };
    const auto low = wrapHalf (turns, x);
    const auto high = wrapHalf (_mm_movehl_ps (turns, turns), _mm_movehl_ps (x, x));
    return _mm_movelh_ps (low, high);
}

/** magnitudeOf() of four bins; false when a lane is not a number (the library decides those). */
inline bool fourMagnitudes (__m128 re, __m128 im, __m128& magnitude) noexcept
{
    const auto half = [] (__m128 r, __m128 i)
    {
        const auto a = _mm_cvtps_pd (r), b = _mm_cvtps_pd (i);
        return _mm_cvtpd_ps (_mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (a, a), _mm_mul_pd (b, b))));
    };
    magnitude = _mm_movelh_ps (half (re, im), half (_mm_movehl_ps (re, re), _mm_movehl_ps (im, im)));
    return _mm_movemask_ps (_mm_cmpunord_ps (magnitude, magnitude)) == 0;
}
#endif

/** analyseBin() for the bins from 0 to `count`, four at a time where the processor has vectors: the same
    operations on the same floats. */
void analyseBins (VocoderChannelState& state, const std::complex<float>* x, int count, float expectedAdvance,
                  float binsPerRadian) noexcept
{
    int k = 0;
#if JUCE_USE_SSE_INTRINSICS
    auto* magnitudes = state.analysisMagnitude.getRawDataPointer();
    auto* phases = state.analysisPhase.getRawDataPointer();
    auto* frequencies = state.analysisFrequency.getRawDataPointer();
    auto* lastPhase = state.lastPhase.getRawDataPointer();
    const auto* parts = reinterpret_cast<const float*> (x);
    const auto advance = _mm_set1_ps (expectedAdvance), perRadian = _mm_set1_ps (binsPerRadian);
    for (; k + 3 < count; k += 4)
    {
        const auto first = _mm_loadu_ps (parts + 2 * k), second = _mm_loadu_ps (parts + 2 * k + 4);
        const auto re = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
        const auto im = _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));
        __m128 magnitude;
        bool inRange = fourMagnitudes (re, im, magnitude);

        const auto bin = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (k), _mm_set_epi32 (3, 2, 1, 0)));
        const auto phase = _mm_loadu_ps (phases + k);
        const auto deviation = wrapFour (
            _mm_sub_ps (_mm_sub_ps (phase, _mm_loadu_ps (lastPhase + k)), _mm_mul_ps (bin, advance)), inRange);
        if (!inRange)
        {
            for (int lane = 0; lane < 4; ++lane)
                analyseBin (state, x, k + lane, expectedAdvance, binsPerRadian);
            continue;
        }

        const auto frequency = _mm_add_ps (_mm_mul_ps (deviation, perRadian), bin);
        const auto heard = _mm_castps_si128 (_mm_cmpnlt_ps (magnitude, _mm_set1_ps (silentBin)));
        const auto keep = [heard] (__m128 v) { return _mm_and_ps (_mm_castsi128_ps (heard), v); };
        _mm_storeu_ps (magnitudes + k, keep (magnitude));
        _mm_storeu_ps (phases + k, keep (phase));
        _mm_storeu_ps (lastPhase + k, keep (phase));
        _mm_storeu_ps (frequencies + k, _mm_or_ps (keep (frequency), _mm_andnot_ps (_mm_castsi128_ps (heard), bin)));
    }
#endif
    for (; k < count; ++k)
        analyseBin (state, x, k, expectedAdvance, binsPerRadian);
}

/** The output phase of every bin from 1 to `count` into `phases`: the last one run on by its frequency over a
    hop, wrapped, four at a time where the processor has vectors. */
void runPhasesOn (const VocoderChannelState& state, float* phases, int count, float expectedAdvance) noexcept
{
    const auto* synthesisPhase = state.synthesisPhase.getRawDataPointer();
    const auto* synthesisFrequency = state.synthesisFrequency.getRawDataPointer();
    const auto scalar = [&] (int k)
    {
        phases[k] = wrap_phase (synthesisPhase[k] + (synthesisFrequency[k] - (float) k) * expectedAdvance
                                + (float) k * expectedAdvance);
    };
    int k = 1;
#if JUCE_USE_SSE_INTRINSICS
    const auto advance = _mm_set1_ps (expectedAdvance);
    for (; k + 3 < count; k += 4)
    {
        const auto bin = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (k), _mm_set_epi32 (3, 2, 1, 0)));
        const auto ranOn =
            _mm_add_ps (_mm_add_ps (_mm_loadu_ps (synthesisPhase + k),
                                    _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (synthesisFrequency + k), bin), advance)),
                        _mm_mul_ps (bin, advance));
        bool inRange = true;
        const auto wrapped = wrapFour (ranOn, inRange);
        if (inRange)
            _mm_storeu_ps (phases + k, wrapped);
        else
            for (int lane = 0; lane < 4; ++lane)
                scalar (k + lane);
    }
#endif
    for (; k < count; ++k)
        scalar (k);
}
} // namespace

void alterVocoderSpectrum (VocoderChannelState& state, int frameSize, int hop, float ratio) noexcept
{
    const int size = state.spectrum.size();
    const int half = size / 2;
    const auto* x = state.spectrum.getRawDataPointer();

    auto* analysisMagnitude = state.analysisMagnitude.getRawDataPointer();
    auto* analysisPhase = state.analysisPhase.getRawDataPointer();
    auto* analysisFrequency = state.analysisFrequency.getRawDataPointer();
    auto* synthesisMagnitude = state.synthesisMagnitude.getRawDataPointer();
    auto* synthesisFrequency = state.synthesisFrequency.getRawDataPointer();
    auto* synthesisPhase = state.synthesisPhase.getRawDataPointer();
    auto* out = state.synthesisSpectrum.getRawDataPointer();

    if (size < 2 || hop <= 0)
    {
        juce::FloatVectorOperations::clear (synthesisMagnitude, state.synthesisMagnitude.size());
        juce::FloatVectorOperations::clear (synthesisFrequency, state.synthesisFrequency.size());
        juce::FloatVectorOperations::clear (reinterpret_cast<float*> (out), 2 * state.synthesisSpectrum.size());
        return;
    }

    // Only what the last frame gathered into, and the bins below half that this one reads, are not zero yet.
    const int cleared = juce::jlimit (0, state.synthesisMagnitude.size(), juce::jmax (half, state.gatheredEnd));
    juce::FloatVectorOperations::clear (synthesisMagnitude, cleared);
    juce::FloatVectorOperations::clear (synthesisFrequency, juce::jmin (cleared, state.synthesisFrequency.size()));
    auto* loudestSource = state.loudestSource.getRawDataPointer();
    auto* sourcePhase = state.sourcePhase.getRawDataPointer();
    auto* sounding = state.sounding.getRawDataPointer();
    juce::FloatVectorOperations::clear (loudestSource, juce::jmin (cleared, state.loudestSource.size()));
    state.gatheredEnd = half;

    const float expectedAdvance = (float) (twoPi * hop / frameSize);
    const float binsPerRadian = (float) frameSize / (float) hop / (float) twoPi;
    const bool unshifted = std::abs (ratio - 1.0f) < 0.001f;
    const int targets = juce::jmin (frameSize, state.synthesisMagnitude.size());
    const auto targetOf = [ratio] (int k) noexcept { return (int) std::floor ((double) ((float) k * ratio) + 0.5); };
    auto* targetBins = state.targetBins.getRawDataPointer();
    const bool tabled = state.targetBins.size() >= half;
    if (!unshifted && tabled && state.targetRatio != ratio)
    {
        for (int k = 0; k < half; ++k)
            targetBins[k] = targetOf (k);
        state.targetRatio = ratio;
    }

    // Every bin's phase, magnitude and true frequency at once, four at a time; only then do they move, in
    // order, since several bins may add into one target.
    phasesOf (x, analysisPhase, half);
    analyseBins (state, x, half, expectedAdvance, binsPerRadian);

    for (int k = 0; k < half; ++k)
    {
        // A heard bin's magnitude is at least silentBin (or not a number): zero marks a silent one.
        const float magnitude = analysisMagnitude[k];
        if (magnitude == 0.0f)
        {
            if (unshifted)
            {
                out[k] = {};
                out[(size - k) % size] = {};
                sounding[k] = 0.0f;
            }
            continue;
        }

        const float frequency = analysisFrequency[k];
        if (unshifted)
        {
            const float phase = analysisPhase[k];
            synthesisMagnitude[k] = magnitude;
            synthesisFrequency[k] = frequency;
            synthesisPhase[k] = phase;
            sounding[k] = 1.0f;
            out[k] = polarOrZero (magnitude, phase);
            if (k > 0)
                out[size - k] = std::conj (out[k]);
            continue;
        }

        const int target = tabled ? targetBins[k] : targetOf (k);
        if (target >= 0 && target < targets)
        {
            state.gatheredEnd = juce::jmax (state.gatheredEnd, target + 1);
            // Powers add, each sum rounded once (the root is taken when every bin has come in).
            const double sum = (double) synthesisMagnitude[target];
            synthesisMagnitude[target] = (float) (sum + (double) magnitude * (double) magnitude);
            if (magnitude > loudestSource[target])
            {
                loudestSource[target] = magnitude;
                sourcePhase[target] = analysisPhase[k];
                synthesisFrequency[target] = frequency * ratio;
            }
        }
    }

    out[half] = {};
    if (unshifted)
        return;

    for (int k = 0; k < state.gatheredEnd; ++k)
        synthesisMagnitude[k] = (float) std::sqrt ((double) synthesisMagnitude[k]);

    out[0] = {};
    if (synthesisMagnitude[0] != 0.0f)
    {
        const float phase = sounding[0] != 0.0f
                                ? wrap_phase (synthesisPhase[0] + synthesisFrequency[0] * expectedAdvance)
                                : sourcePhase[0];
        out[0] = polarOrZero (synthesisMagnitude[0], phase);
        synthesisPhase[0] = phase;
    }
    sounding[0] = synthesisMagnitude[0] != 0.0f ? 1.0f : 0.0f;

    // Every bin's phase run on first, four at a time.
    auto* ranOn = state.ranOnPhase.getRawDataPointer();
    const bool ranOnAtOnce = state.ranOnPhase.size() >= half;
    if (ranOnAtOnce)
        runPhasesOn (state, ranOn, half, expectedAdvance);
    for (int k = 1; k < half; ++k)
    {
        if (synthesisMagnitude[k] == 0.0f)
        {
            out[k] = {};
            out[size - k] = {};
            sounding[k] = 0.0f;
            continue;
        }

        const float phase = sounding[k] == 0.0f ? sourcePhase[k]
                            : ranOnAtOnce
                                ? ranOn[k]
                                : wrap_phase (synthesisPhase[k] + (synthesisFrequency[k] - (float) k) * expectedAdvance
                                              + (float) k * expectedAdvance);
        sounding[k] = 1.0f;
        out[k] = polarOrZero (synthesisMagnitude[k], phase);
        out[size - k] = std::conj (out[k]);
        synthesisPhase[k] = phase;
    }
}
