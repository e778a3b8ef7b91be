#pragma once

#include <algorithm>
#include <cmath>

/** Shared helpers of the filter topologies. All of them are pure and safe on the audio thread once the
    process-wide tables exist (they are built on first use, thread-safely). */
namespace FilterMath
{
/** A rational approximation of tan (pi x) for x = frequency / sample rate: the integrator coefficient of a
    trapezoidal stage tuned to that frequency. Exact enough below 0.49 that display and audio agree. */
inline float warp (float x) noexcept
{
    const auto x2 = x * x;
    return 3.14159265f * x * (1.0f - 0.721125f * x2) / (1.0f - 4.0f * x2);
}

inline double warp (double x) noexcept
{
    const auto x2 = x * x;
    return 3.141592653589793 * x * (1.0 - 0.721125 * x2) / (1.0 - 4.0 * x2);
}

/** The soft waveshaper of the saturating topologies: follows tanh near zero, peaks near 2.4 and falls back
    towards zero far out, so callers keep its argument in a sensible range. Single precision on purpose. */
inline float saturate (float v) noexcept
{
    const auto v2 = v * v;
    return v * (v2 + 27.0f) / (v2 * v2 + 9.0f * v2 + 27.0f);
}

/** Derivative of saturate, for callers that normalise its small-signal gain around a bias point. */
inline double saturateSlope (double v) noexcept
{
    const auto v2 = v * v;
    const auto num = v * (v2 + 27.0);
    const auto den = v2 * v2 + 9.0 * v2 + 27.0;
    const auto dNum = 3.0 * v2 + 27.0;
    const auto dDen = 4.0 * v2 * v + 18.0 * v;
    return (dNum * den - num * dDen) / (den * den);
}

/** A cutoff held within 20 Hz .. 0.48 × rate, the range where the prewarped designs stay stable. */
inline float guardedCutoff (float cutoff, float sampleRate) noexcept
{
    return cutoff < 20.0f ? 20.0f : std::min (cutoff, 0.48f * sampleRate);
}

/** The integrator coefficient of a stage tuned to a cutoff, the cutoff held within 20 Hz .. 0.49 × rate. */
inline float cutoffCoefficient (float cutoff, float sampleRate) noexcept
{
    const auto fc = cutoff < 20.0f ? 20.0f : (cutoff > 0.49f * sampleRate ? 0.49f * sampleRate : cutoff);
    return warp (fc / sampleRate);
}

/** The warped frequency a magnitude query evaluates, the frequency held within 20 Hz .. 0.499 × rate. */
inline float displayFrequency (float frequency, float sampleRate) noexcept
{
    const auto f = frequency < 20.0f ? 20.0f : (frequency > 0.499f * sampleRate ? 0.499f * sampleRate : frequency);
    return warp (f / sampleRate);
}

/** How a fractional stage count of a state-variable cascade occupies the 8 stage slots. */
struct StageLayout
{
    float count = 1.0f;        // the stage count, at least 0.001
    float inverseCount = 1.0f; // 1 / count
    int active = 1;            // slots that run: every whole stage plus a partial one, 1..8
};

StageLayout stageLayout (float stageCount) noexcept;

/** Weight of each slot: 1 for the whole stages, the fraction for a partial last one, 0 beyond. */
void stageWeights (float stageCount, float (&weights)[8]) noexcept;

/** The gain of each of `stageCount` equal stages that together boost or cut by `boostDb`. */
inline float perStageGain (float boostDb, float stageCount) noexcept
{
    return std::pow (10.0f, boostDb / (20.0f * stageCount));
}

/** Halves the states of the slots from `active` on, so that stages falling silent fade over a few slow
    updates instead of ringing on when they come back. */
template <typename State>
void fadeSilentStages (State (&s1)[8], State (&s2)[8], int active) noexcept
{
    for (int j = active; j < 8; ++j)
    {
        s1[j] *= (State) 0.5;
        s2[j] *= (State) 0.5;
    }
}

/** Row n (1..8 stages, filter order 2n) holds the n pole Qs of a Butterworth filter, lowest first;
    row 0 and the unused entries are zero. */
using QTable = float[9][8];
const QTable& butterworthQTable();

/** Stage Qs for a fractional stage count: stages below the whole part blend between the two neighbouring
    Butterworth orders, the partly weighted last stage takes the top Q of the larger order. */
void interpolateButterworthQ (float stageCount, float (&stageQ)[8]) noexcept;

/** 8 rows of 256 entries: entry i of row n - 1 is x^(1/n) for x = 0.1 + 19.9 i / 255. */
const float* getNthRootTable();

/** Position of a frequency on the shared mel axis (20 Hz = 0, 800 Hz = 0.5, 20 kHz = 1). */
float melPosition (float hz) noexcept;

/** Frequency at a position of the shared mel axis; the inverse of melPosition. */
float melFrequency (float position) noexcept;

/** Stage count from a slope in stages (slope / 12) for the state-variable family: the peak type runs one stage
    whose Q grows with the slope (0.707 at 12 dB, 10 at 96 dB); the plain shelves use many gentle stages at a
    low slope and few at a high one; the other types one stage per 12 dB. Never above the 8 stage slots. */
float stageCountForSlope (float stagesFromSlope, int filterType, float& peakQ) noexcept;

/** The peak type's Q factor for a boost or cut in dB: a boost narrows the peak, a cut widens the dip. */
float peakBoostFactor (float boostDb) noexcept;

/** Magnitude of a cascade of weighted state-variable stages whose outputs mix by the filter type (low-pass,
    high-pass, unity-peak band-pass, notch, shelves, peak; 1 for any other type). t is the warped frequency. */
double stateVariableCascadeMagnitude (int filterType, double t, const float* g, const float* r, const float* gain,
                                      const float* weight) noexcept;

template <typename T>
inline T clampTo (T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}
} // namespace FilterMath
