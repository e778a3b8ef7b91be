#pragma once

#include <complex>

/** The statistics of one analysed array: a spectrum's magnitudes, a change curve, mel bands or cepstral
    coefficients. A new record holds the values of "nothing measured yet". */
struct FrameStatistics
{
    float sum = 0.0f;
    float max = 0.0f;
    float min = 0.0f;
    float maxIndex = -1.0f;
    float minIndex = -1.0f;
    float norm = 0.0f;
    float levelDb = -100.0f;
    float positiveLevelDb = -100.0f;
    float energy = 0.0f;
    float variance = 0.0f;
    float stdDev = 0.0f;
    float centroid = -1.0f;
    float spread = -1.0f;
    float sumInSpread = 0.0f;
    float energyCentroid = -1.0f;
    float energySpread = -1.0f;
    float energyInSpread = 0.0f;
    float flatnessDb = -100.0f;
    float timeSum = 0.0f;
    float timeEnergy = 0.0f;
    float timeStdDev = 0.0f;
    float meanAbsDeviation = 0.0f;
};

/** Fills every field but the three time fields from the length values of x: sums, level, moments, centroid
    and spread (by index), extremes and flatness. Any thread; never allocates. */
void measureStatistics (const float* x, int length, FrameStatistics& s) noexcept;

/** Fills max, maxIndex, energy, norm, sum, variance, stdDev, centroid and spread from the magnitudes of the
    bins 0 .. halfLength - 1 of a spectrum of spectrumLength bins (bins beyond it count as 0); centroid and
    spread come from the bins where the running magnitude sum passes a half and all of the norm. */
void measureSpectrumStatistics (const std::complex<float>* spectrum, int spectrumLength, int halfLength,
                                FrameStatistics& s) noexcept;

/** Fills timeSum, timeEnergy and timeStdDev from a signal. */
void measureTimeStatistics (const float* x, int length, FrameStatistics& s) noexcept;
