/*
 * Reduces an array of samples or complex spectrum bins to scalar descriptors written into a
 * caller's FrameStatistics. Sums for mean and variance go through a compensated accumulator; plain
 * energies, weighted sums and levels use ordinary doubles, and results narrow to float at the end.
 * measureStatistics and measureSpectrumStatistics write several of the same fields, such as
 * energy, max, centroid and spread, so on one shared record the later call wins.
 * measureTimeStatistics writes just the three time fields and leaves the others' results alone.
 */
#include "effects/dsp/FrameStatistics.h"

#include "effects/dsp/BinMath.h"

#include <cmath>
#include <limits>

namespace
{
/** Compensated summation: the sums of long arrays of small values keep their low bits. */
struct KahanSum
{
    void add (double v) noexcept
    {
        const double y = v - compensation;
        const double t = total + y;
        // Holds what the addition rounded away, negated, for the next call to restore. At total
        // 1e16, adding 1 leaves the total unchanged and compensation at -1; adding 1 again makes y
        // 2, and the total reaches 1e16 + 2. Algebraic simplification by the compiler would reduce
        // this to zero.
        compensation = (t - total) - y;
        total = t;
    }

    double total = 0.0, compensation = 0.0;
};

// Level in dB of 2 * sqrt(energy) / length, floored at -100, which also covers silence and empty
// input. Energy 1 over 4 samples gives a ratio of 0.5, about -6 dB.
float levelOf (double energy, int length) noexcept
{
    if (length <= 0)
        return -100.0f;

    const double ratio = 2.0 * std::sqrt (energy) / length;
    return ratio > 0.0 ? std::max (-100.0f, (float) (20.0 * std::log10 (ratio))) : -100.0f;
}
} // namespace

void measureStatistics (const float* x, int length, FrameStatistics& s) noexcept
{
    double energy = 0.0, positiveEnergy = 0.0, absSum = 0.0, indexAbsSum = 0.0, indexEnergy = 0.0, logEnergy = 0.0;
    KahanSum sum, squares;
    float maxValue = 0.0f, minValue = 0.0f;
    int maxIndex = -1, minIndex = -1;

    for (int i = 0; i < length; ++i)
    {
        const double v = x[i], v2 = v * v;
        energy += v2;
        positiveEnergy += v > 0.0 ? v2 : 0.0;
        absSum += std::abs (v);
        indexAbsSum += i * std::abs (v);
        indexEnergy += i * v2;
        // A zero sample adds minus infinity here; the exponential below then gives 0, and flatness
        // stays at its -100 floor.
        logEnergy += std::log (v2);
        sum.add (v);
        squares.add (v2);

        // The negative index makes the first sample seed the maximum, so an all-negative array
        // still works. Strict comparison keeps the earliest of equal peaks.
        if (maxIndex < 0 || x[i] > maxValue)
            maxValue = x[i], maxIndex = i;
        if (minIndex < 0 || x[i] < minValue)
            minValue = x[i], minIndex = i;
    }

    s.energy = (float) energy;
    s.norm = (float) std::sqrt (energy);
    s.levelDb = levelOf (energy, length);
    s.positiveLevelDb = levelOf (positiveEnergy, length);
    s.sum = length > 0 ? (float) (length * (sum.total / length)) : 0.0f;
    s.max = maxValue;
    s.min = minValue;
    s.maxIndex = (float) maxIndex;
    s.minIndex = (float) minIndex;

    const double centroid = absSum > 0.0 ? indexAbsSum / absSum : 0.0;
    const double energyCentroid = energy > 0.0 ? indexEnergy / energy : 0.0;
    s.centroid = (float) centroid;
    s.energyCentroid = (float) energyCentroid;

    const double variance = length > 0 ? (squares.total - sum.total * sum.total / length) / length : 0.0;
    s.variance = (float) variance;
    // Rounding can push the variance of a near-constant array just below zero, hence the clamp
    // before the root.
    s.stdDev = (float) std::sqrt (std::max (0.0, variance));

    // The spreads need the finished centroids, so they take a second pass; the window around the
    // centroid then needs the spread, so it takes a third.
    double spreadSum = 0.0, energySpreadSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double v = x[i];
        spreadSum += std::abs ((centroid - i) * v);
        energySpreadSum += std::abs (v * v * (energyCentroid - i));
    }

    const double spread = absSum > 0.0 ? spreadSum / absSum : 0.0;
    s.spread = (float) spread;
    // A nonzero sum implies a nonzero energy, so the division is defined.
    s.energySpread = energySpreadSum != 0.0 ? (float) (energySpreadSum / energy) : 0.0f;

    double inSpread = 0.0, energyInSpread = 0.0, deviation = 0.0;
    const double mean = length > 0 ? sum.total / length : 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double v = x[i];
        if (std::abs (centroid - i) <= spread)
        {
            inSpread += v;
            energyInSpread += v * v;
        }
        deviation += std::abs (v - mean);
    }

    s.sumInSpread = (float) inSpread;
    s.energyInSpread = (float) energyInSpread;

    // An empty array has no mean deviation at all: 0 / 0.
    const double deviationRatio = s.stdDev > 0.0f ? deviation / s.stdDev : 0.0;
    s.meanAbsDeviation = length > 0 ? (float) (deviationRatio / length) : std::numeric_limits<float>::quiet_NaN();

    s.flatnessDb = -100.0f;
    if (spread != 0.0 && energy != 0.0 && length > 0)
    {
        // Geometric mean of the squares over their arithmetic mean: squares 1 and 4 give 2 / 2.5 =
        // 0.8, about -1.9 dB.
        const double ratio = std::exp (logEnergy / length) / (energy / length);
        if (ratio > 0.0)
            s.flatnessDb = std::max (-100.0f, (float) (20.0 * std::log10 (ratio)));
    }
}

void measureSpectrumStatistics (const std::complex<float>* spectrum, int spectrumLength, int halfLength,
                                FrameStatistics& s) noexcept
{
    // Bins past the end of the spectrum read as zero, so halfLength may exceed spectrumLength.
    auto magnitudeAt = [&] (int k) { return k < spectrumLength ? (double) binMagnitude (spectrum[k]) : 0.0; };

    double energy = 0.0, maxValue = 0.0;
    int maxIndex = -1;
    KahanSum sum, squares;

    for (int k = 0; k < halfLength; ++k)
    {
        const double m = magnitudeAt (k);
        energy += m * m;
        sum.add (m);
        squares.add (m * m);

        if (maxIndex < 0 || m > maxValue)
            maxValue = m, maxIndex = k;
    }

    s.max = (float) maxValue;
    s.maxIndex = (float) maxIndex;
    s.energy = (float) energy;
    s.norm = (float) std::sqrt (energy);

    if (halfLength >= 1)
    {
        const double mean = sum.total / halfLength;
        const double variance = (squares.total - sum.total * sum.total / halfLength) / halfLength;
        s.variance = (float) variance;
        s.stdDev = (float) std::sqrt (std::max (0.0, variance));
        // The mean over halfLength bins is rescaled to spectrumLength / 2 bins: magnitudes
        // totalling 10 over 5 bins of an 8-bin spectrum give 2 * 4 = 8.
        s.sum = (float) (mean * (spectrumLength / 2));
    }
    else
    {
        s.variance = s.stdDev = s.sum = 0.0f;
    }

    // The bins where the running magnitude sum first reaches a quarter, a half, three quarters and all of the
    // norm. A quartile still at bin 0 counts as not found, so a later bin may take its place.
    const double norm = std::sqrt (energy);
    double running = 0.0;
    int q1 = 0, q2 = 0, q3 = 0, q4 = 0;

    for (int k = 0; k < spectrumLength; ++k)
    {
        running += binMagnitude (spectrum[k]);

        // The else-if chain settles at most one quartile per bin. A lone peak at bin 5 of a longer
        // spectrum gives 5, 6, 7 and 8, because the running sum stays at the norm afterwards.
        if (q1 == 0 && running >= 0.25 * norm)
            q1 = k;
        else if (q2 == 0 && running >= 0.5 * norm)
            q2 = k;
        else if (q3 == 0 && running >= 0.75 * norm)
            q3 = k;
        else if (q4 == 0 && running >= norm)
            q4 = k;
    }

    s.centroid = (float) q2;
    // The gaps telescope to a quarter of q4: quartiles 5, 6, 7 and 8 give 2.
    s.spread = 0.25f * (float) q1 + 0.25f * (float) (q2 - q1) + 0.25f * (float) (q3 - q2) + 0.25f * (float) (q4 - q3);
}

void measureTimeStatistics (const float* x, int length, FrameStatistics& s) noexcept
{
    double energy = 0.0;
    KahanSum sum, squares;

    for (int i = 0; i < length; ++i)
    {
        const double v = x[i];
        energy += v * v;
        sum.add (v);
        squares.add (v * v);
    }

    s.timeSum = length > 0 ? (float) (length * (sum.total / length)) : 0.0f;
    s.timeEnergy = (float) energy;
    s.timeStdDev = length > 0
                       ? (float) std::sqrt (std::max (0.0, (squares.total - sum.total * sum.total / length) / length))
                       : 0.0f;
}
