#pragma once

#include <algorithm>
#include <cmath>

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

    /** A linear level in dB, -100 for silence. */
    static float levelToDb (float level) noexcept
    {
        return level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f;
    }
};
