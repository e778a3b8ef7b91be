#pragma once

#include <cmath>

/** One two-channel second-order state-variable stage in the topology-preserving (trapezoidal) form. The
    low-pass and high-pass outputs of two cascaded stages with R = 1/sqrt(2) make the fourth-order
    Linkwitz-Riley crossover; the same stage gives the second-order all-pass x - 4R bp that keeps the
    branches of a crossover tree in phase.

    A plain value type: the owner sets the rate and the cutoff and calls `tick` per channel and sample on its
    own thread. Index 0 is the left channel, 1 the right. */
struct StereoSVF
{
    double sampleRate = 44100.0;
    float g = 0.0f;
    float R = 0.7071f;
    float s1[2]{};
    float s2[2]{};
    /** 1 / (1 + 2Rg + g^2), kept with g so a step needs no division. */
    float h = 1.0f;

    /** The outputs of one step. */
    struct Outputs
    {
        float lp, bp, hp;
    };

    void reset() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0f; }

    /** The cutoff a requested frequency runs at: 20 Hz at least, and at most 0.45 of the rate (never below
        20 Hz), so the prewarped gain stays finite at any rate. */
    static float clampCutoff (float hz, double rate) noexcept
    {
        if (hz < 20.0f)
            return 20.0f;
        const auto top = std::fmax (20.0f, (float) (0.45 * rate));
        return std::fmin (hz, top);
    }

    /** The prewarped integrator gain tan(pi fc / fs) of a cutoff at a rate, in single precision. */
    static float gainFor (float hz, double rate) noexcept
    {
        const auto fc = clampCutoff (hz, rate);
        return std::tan (2.0f * 3.14159265358979f * fc / (2.0f * (float) rate));
    }

    /** Sets the cutoff in Hz with the Butterworth damping. */
    void setCutoff (float hz) noexcept { setGain (gainFor (hz, sampleRate)); }

    /** Sets a prewarped gain directly (several stages at one cutoff share one tangent). */
    void setGain (float newG) noexcept
    {
        R = 0.70710677f;
        g = newG;
        h = 1.0f / (1.0f + 2.0f * R * g + g * g);
    }

    /** One sample of channel c. */
    inline Outputs tick (int c, float x) noexcept
    {
        const auto hp = (x - (2.0f * R + g) * s1[c] - s2[c]) * h;
        const auto bp = g * hp + s1[c];
        const auto lp = g * bp + s2[c];
        s1[c] = g * hp + bp;
        s2[c] = g * bp + lp;
        return {lp, bp, hp};
    }

    /** One sample of channel c through the second-order all-pass at the cutoff (magnitude 1 everywhere). */
    inline float allPass (int c, float x) noexcept
    {
        const auto o = tick (c, x);
        return x - 4.0f * R * o.bp;
    }
};
