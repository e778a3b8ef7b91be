#pragma once

#include "generators/dsp/UnifiedOscillator.h"

#include <juce_core/juce_core.h>

#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

/** One wave shape ready to be read sample by sample: everything a read needs that changes only between
    blocks (the grid row of the skew and band-limit level, its length, the skew itself) taken once, so the
    per-sample work is the phase distortion, four table taps and the cubic between them.

    Made by `WaveGenerator::makeReader` on the thread that reads (the audio thread once per block); it
    points into a grid the caller keeps alive for as long as it reads. Allocates nothing. */
struct WaveReader
{
    /** One sample at an angle in radians (any value). */
    float valueAt (float angle) const noexcept
    {
        const auto originalAngle = angle;
        if (distorts)
            angle = skewAngle (skew, angle);

        const auto phi = positiveFmod (angle);

        if (samples == nullptr)
            return formulaValue (waveType, skew, originalAngle);

        return tableValueAt (phi);
    }

    /** Whether an angle already in [0, 2 pi) reads the table as it stands: a table is there and no skew
        bends the phase. Such a reader's valueAt and tableValueAt agree on that range. */
    bool readsPhaseAsItStands() const noexcept { return samples != nullptr && (!distorts || skew == 0.0f); }

    /** One sample of the table at a phase in [0, 2 pi], with no phase distortion; needs a table. */
    float tableValueAt (float phi) const noexcept
    {
        // phi lies in [0, 2 pi], so x is never negative and reaches the row length at most: truncation
        // is the floor.
        const auto x = phi * toIndex;
        auto i = (int) x;
        const auto t = x - (float) i;

        // A row of a power-of-two length wraps its taps with a mask: no branch in the sample loop.
        if (wrapMask != 0)
            return catmullRom (samples[(i - 1) & wrapMask], samples[i & wrapMask], samples[(i + 1) & wrapMask],
                               samples[(i + 2) & wrapMask], t);

        if (i >= length)
            i -= length;

        // Away from the row's ends the four taps are consecutive; only there do indices need wrapping.
        if (i >= 1 && i + 2 < length)
            return catmullRom (samples[i - 1], samples[i], samples[i + 1], samples[i + 2], t);

        const auto at = [this] (int k) { return samples[((k % length) + length) % length]; };
        return catmullRom (at (i - 1), at (i), at (i + 1), at (i + 2), t);
    }

    /** tableValueAt over a run of phases, each in [0, 2 pi]. One pass over the run with nothing carried from
        one read to the next, so several reads are under way at once. */
    void tableValuesAt (const float* phases, float* values, int n) const noexcept
    {
        if (wrapMask == 0)
        {
            for (int k = 0; k < n; ++k)
                values[k] = tableValueAt (phases[k]);
            return;
        }

        int k = 0;
#if JUCE_USE_SSE_INTRINSICS
        k = tableValuesInFours (phases, values, n);
#endif

        const auto* const row = samples;
        const auto mask = wrapMask;
        const auto scale = toIndex;

        for (; k < n; ++k)
        {
            const auto x = phases[k] * scale;
            const auto i = (int) x;
            const auto t = x - (float) i;
            values[k] = catmullRom (row[(i - 1) & mask], row[i & mask], row[(i + 1) & mask], row[(i + 2) & mask], t);
        }
    }

#if JUCE_USE_SSE_INTRINSICS
    /** tableValuesAt four samples at a time, for a row that wraps with a mask: each sample's four taps come in
        one load (a read beside the row's ends gathers them), and the cubic runs on the four samples at once in
        the scalar's order of operations, so each lane gives the scalar's bits. Returns how many it read. */
    int tableValuesInFours (const float* phases, float* values, int n) const noexcept
    {
        const auto scale = _mm_set1_ps (toIndex);
        const auto half = _mm_set1_ps (0.5f);
        const auto minusHalf = _mm_set1_ps (-0.5f);
        const auto oneAndHalf = _mm_set1_ps (1.5f);
        const auto two = _mm_set1_ps (2.0f);
        const auto twoAndHalf = _mm_set1_ps (2.5f);

        int k = 0;
        for (; k + 4 <= n; k += 4)
        {
            const auto x = _mm_mul_ps (_mm_loadu_ps (phases + k), scale);
            const auto whole = _mm_cvttps_epi32 (x);
            const auto t = _mm_sub_ps (x, _mm_cvtepi32_ps (whole));

            alignas (16) int index[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (index), whole);

            // One sample's taps per register, then transposed: y0 of the four samples in one, y1 in the next...
            auto y0 = fourTaps (index[0]);
            auto y1 = fourTaps (index[1]);
            auto y2 = fourTaps (index[2]);
            auto y3 = fourTaps (index[3]);
            _MM_TRANSPOSE4_PS (y0, y1, y2, y3);

            const auto a1 = _mm_mul_ps (half, _mm_sub_ps (y2, y0));
            const auto a2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (y0, _mm_mul_ps (twoAndHalf, y1)), _mm_mul_ps (two, y2)),
                                        _mm_mul_ps (half, y3));
            const auto a3 =
                _mm_add_ps (_mm_sub_ps (_mm_add_ps (_mm_mul_ps (minusHalf, y0), _mm_mul_ps (oneAndHalf, y1)),
                                        _mm_mul_ps (oneAndHalf, y2)),
                            _mm_mul_ps (half, y3));

            const auto cubic =
                _mm_add_ps (y1, _mm_mul_ps (t, _mm_add_ps (a1, _mm_mul_ps (t, _mm_add_ps (a2, _mm_mul_ps (t, a3))))));
            _mm_storeu_ps (values + k, cubic);
        }

        return k;
    }

    /** The taps i - 1 .. i + 2 of the row, for i in [0, length]. */
    __m128 fourTaps (int i) const noexcept
    {
        if (i >= 1 && i + 2 < length)
            return _mm_loadu_ps (samples + i - 1);

        return _mm_setr_ps (samples[(i - 1) & wrapMask], samples[i & wrapMask], samples[(i + 1) & wrapMask],
                            samples[(i + 2) & wrapMask]);
    }
#endif

    /** The phase distortion alone, brought into [0, 2 pi). */
    static float skewAngle (float skewAmount, float angle) noexcept
    {
        return wrapToTurn (skewAmount != 0.0f ? angle + skewAmount * std::cos (angle) : angle);
    }

    /** The shape computed directly, for reads without a usable grid. */
    static float formulaValue (int type, float skewAmount, float angle) noexcept;

    static float wrapToTurn (float angle) noexcept
    {
        constexpr auto twoPi = juce::MathConstants<float>::twoPi;

        if (std::abs (angle) > 64.0f * twoPi)
            angle = std::fmod (angle, twoPi);
        while (angle >= twoPi)
            angle -= twoPi;
        while (angle < 0.0f)
            angle += twoPi;
        return angle;
    }

    static float positiveFmod (float x) noexcept
    {
        constexpr auto twoPi = juce::MathConstants<float>::twoPi;

        // Most callers already hold an angle within one turn; fmod would return it unchanged.
        if (x >= 0.0f && x < twoPi)
            return x;

        const auto r = std::fmod (x, twoPi);
        return r < 0.0f ? r + twoPi : r;
    }

    const float* samples = nullptr; // the row read; null reads the formula
    int length = 0;
    int wrapMask = 0;     // length - 1 for a power-of-two length, else 0
    float toIndex = 0.0f; // table samples per radian
    float skew = 0.0f;
    bool distorts = true; // the angle is phase-distorted (a read at tone ratio 1)
    int waveType = 0;
};
