#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

/** The four actions of the compressor: bit 0 selects upward action, bit 1 expansion. */
enum CompressorMode
{
    compressDown = 0,
    compressUp = 1,
    expandDown = 2,
    expandUp = 3
};

/**
    The compressor's static curve: the gain change d in dB (positive for a cut) for a detected level L in dB,
    at threshold T, ratio R (the fraction of the overshoot removed: 1 limits, 0.5 is 2:1), a soft knee of
    half-width W dB and one of the four modes. Inside the knee a quadratic Bezier from the knee start P0 to
    the knee end P2 with T as its control point replaces the hard corner; it meets the hard curve at both
    ends. Plain arithmetic, no state: any thread.
*/
struct CompressorGainComputer
{
    float threshold = 0.0f;
    float ratio = 1.0f;
    float kneeWidth = 0.0f;
    float kneeStart = 0.0f;
    float kneeEnd = 0.0f;
    int mode = compressDown;

    /** The terms for a threshold, ratio, knee (0..1 of 24 dB half-width) and mode. */
    static CompressorGainComputer make (float thresholdDb, float ratio, float knee, int mode) noexcept
    {
        CompressorGainComputer c;
        c.threshold = thresholdDb;
        c.ratio = ratio;
        c.kneeWidth = knee > 0.0f ? knee * 24.0f : 0.0f;
        c.mode = mode;

        const auto t = thresholdDb, w = c.kneeWidth, wr = c.kneeWidth * ratio;
        switch (mode)
        {
            case compressUp:
                c.kneeStart = t - w - wr;
                c.kneeEnd = t + w;
                break;
            case expandDown:
                c.kneeStart = t - w + wr;
                c.kneeEnd = t + w;
                break;
            case expandUp:
                c.kneeStart = t - w;
                c.kneeEnd = t + w - wr;
                break;
            default:
                c.kneeStart = t - w;
                c.kneeEnd = t + w + wr;
                break;
        }
        return c;
    }

    /** d for a level in dB from the given terms. */
    static float gainChangeDb (float level, float t, float r, float w, float p0, float p2, int mode) noexcept
    {
        if (w > 0.0f && std::abs (level - t) < w - 0.1f)
        {
            const auto k = std::clamp ((level - (t - w)) / (2.0f * w), 0.0f, 1.0f);
            const auto u = 1.0f - k;
            return u * (u * p0 + k * t) + k * (u * t + k * p2) - level;
        }

        switch (mode)
        {
            case compressDown:
                return level > t ? (level - t) * r : 0.0f;
            case compressUp:
                return level < t ? -(t - level) * r : 0.0f;
            case expandDown:
                return level < t ? (t - level) * r : 0.0f;
            case expandUp:
                return level > t ? -(level - t) * r : 0.0f;
            default:
                return 0.0f;
        }
    }

    float gainChangeDb (float level) const noexcept
    {
        return gainChangeDb (level, threshold, ratio, kneeWidth, kneeStart, kneeEnd, mode);
    }

    /** The linear gain factor 10^(-d/20) for a level in dB. */
    float gainFor (float level) const noexcept { return std::exp2 (-gainChangeDb (level) * 0.166096404f); }

    /** Replaces n envelope values (linear) by their gains: each the gain of `gainFor` at the level 20 log10 E
        (-100 dB where E is not above 1e-5). The logarithm and the power come from series accurate to about a
        float's rounding, in one loop per mode without branches, which the compiler turns into vector code; the
        gains are as close to the exact law as those of gainFor with the library's functions. */
    void gainsFor (float* values, int n) const noexcept
    {
        switch (mode)
        {
            case compressDown:
                return gainsFor<compressDown> (values, n);
            case compressUp:
                return gainsFor<compressUp> (values, n);
            case expandDown:
                return gainsFor<expandDown> (values, n);
            case expandUp:
                return gainsFor<expandUp> (values, n);
            default:
                for (int i = 0; i < n; ++i)
                    values[i] = 1.0f;
        }
    }

    /** A linear level in dB, -100 for silence. */
    static float levelToDb (float level) noexcept
    {
        return level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f;
    }

private:
    static std::uint32_t bitsOf (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    static float floatOf (std::uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    /** ifTrue where the condition holds, else ifFalse, picked by a mask: a branch there would let the compiler
        move the arithmetic of one side into it, and then keep the loop from becoming vector code. */
    [[gnu::always_inline]] static float choose (bool condition, float ifTrue, float ifFalse) noexcept
    {
        const auto mask = 0u - (std::uint32_t) condition;
        return floatOf ((bitsOf (ifTrue) & mask) | (bitsOf (ifFalse) & ~mask));
    }

    /** 20 log10 x for a positive, finite, normal x: x = m 2^e with m within [sqrt 1/2, sqrt 2), and
        ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172, whose series to s^9 leaves less than 1e-9. */
    [[gnu::always_inline]] static float decibelsOf (float x) noexcept
    {
        // The fold to [sqrt 1/2, sqrt 2) is done on the bits: a mantissa above sqrt 2 loses one from its
        // exponent and gives it to e. Integer steps only, so the loop stays free of branches.
        const auto bits = bitsOf (x);
        const auto mantissa = (bits & 0x007fffffu) | 0x3f800000u;
        const auto fold = (std::uint32_t) (mantissa > 0x3fb504f3u);
        const auto m = floatOf (mantissa - (fold << 23));
        const auto e = (int) (bits >> 23) - 127 + (int) fold;

        const auto s = (m - 1.0f) / (m + 1.0f);
        const auto z = s * s;
        const auto lnM = s * (2.0f + z * (0.666666667f + z * (0.4f + z * (0.285714286f + z * 0.222222222f))));
        // Put together in double, so that only the last rounding to float is left: that of the library's.
        return (float) (((double) e * 0.69314718055994531 + (double) lnM) * 8.6858896380650366);
    }

    /** 10^(-d / 20) as 2^y, y = -d log2(10) / 20 (within +-125): 2^y = 2^n 2^f with n the nearest whole number and
        f within +-0.5, where the series of e^(f ln 2) to f^7 leaves less than 1e-8. */
    [[gnu::always_inline]] static float gainOfCut (float d) noexcept
    {
        auto y = -d * 0.166096404f;
        y = choose (y < -125.0f, -125.0f, choose (y > 125.0f, 125.0f, y));

        // Adding and taking away 1.5 x 2^23 rounds to the nearest whole number.
        const auto n = (y + 12582912.0f) - 12582912.0f;
        const auto f = y - n;
        auto p = 1.52527338e-05f * f + 0.000154035304f;
        p = p * f + 0.00133335581f;
        p = p * f + 0.00961812911f;
        p = p * f + 0.0555041087f;
        p = p * f + 0.240226507f;
        p = p * f + 0.693147181f;
        p = p * f + 1.0f;
        return floatOf (bitsOf (p) + ((std::uint32_t) (int) n << 23));
    }

    template <int curveMode>
    void gainsFor (float* values, int n) const noexcept
    {
        const auto t = threshold, r = ratio, w = kneeWidth, p0 = kneeStart, p2 = kneeEnd;
        const auto kneeReach = w > 0.0f ? w - 0.1f : -1.0f;
        const auto kneeFrom = t - w, kneeSpan = w > 0.0f ? 2.0f * w : 1.0f;

        for (int i = 0; i < n; ++i)
        {
            const auto v = values[i];
            const auto level = choose (v > 1.0e-5f, decibelsOf (v), -100.0f);

            auto k = (level - kneeFrom) / kneeSpan;
            k = choose (k < 0.0f, 0.0f, choose (k > 1.0f, 1.0f, k));
            const auto u = 1.0f - k;
            const auto knee = u * (u * p0 + k * t) + k * (u * t + k * p2) - level;

            float hard;
            if constexpr (curveMode == compressDown)
                hard = choose (level > t, (level - t) * r, 0.0f);
            else if constexpr (curveMode == compressUp)
                hard = choose (level < t, -(t - level) * r, 0.0f);
            else if constexpr (curveMode == expandDown)
                hard = choose (level < t, (t - level) * r, 0.0f);
            else
                hard = choose (level > t, -(level - t) * r, 0.0f);

            values[i] = gainOfCut (choose (std::abs (level - t) < kneeReach, knee, hard));
        }
    }
};
