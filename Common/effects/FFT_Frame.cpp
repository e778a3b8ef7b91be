/*
 * Turns one slice of audio into the features kept beside it: bin magnitudes and phases, mel
 * levels, cepstral coefficients, an onset position and a grain spectrum. Content enters through
 * setTimeData, setSpectrum or the analyser, which writes the arrays directly, and set_FFT_Res
 * gives them matching sizes first. Later steps read what earlier ones left: calculateChangeFrom
 * needs the bins of two frames, calculateMelChange needs both mel spectra, and the spectral
 * products need buildGrain on both frames. No lock is taken here, so a frame shared between
 * threads must be guarded by its users.
 */
#include "effects/FFT_Frame.h"

#include "effects/FFTProcessor.h"
#include "effects/dsp/BinMath.h"
#include "effects/dsp/ZeroedArrays.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// A bin beyond the array reads as 0, so comparing with a shorter frame treats its absent bins as
// silent.
float magnitudeOf (const juce::Array<FFT_Bin>& bins, int k)
{
    return k < bins.size() ? bins.getReference (k).magnitude : 0.0f;
}
float phaseOf (const juce::Array<FFT_Bin>& bins, int k) { return k < bins.size() ? bins.getReference (k).phase : 0.0f; }
} // namespace

FFT_Frame::FFT_Frame (int n) { set_FFT_Res (n, 128); }

// Sizes follow from n: 1024 with 128 bands gives 2048 time values, 1024 spectrum values, 512 bin
// changes and 64 coefficients per MFCC set. The floor of 2 keeps n / 2 at least 1. The closing
// clear() sets cleared, so a caller that fills the frame has to reset that flag after this call,
// not before.
void FFT_Frame::set_FFT_Res (int n, int bands)
{
    n = juce::jmax (2, n);
    bands = juce::jmax (0, bands);

    resizeZeroed (timeData, 2 * n);
    resizeZeroed (spectrum, n);
    resizeZeroed (binChange, n / 2);
    resizeZeroed (melSpectrum, bands);
    resizeZeroed (melChange, bands);
    resizeZeroed (melPhase, bands);
    resizeZeroed (mfcc, bands / 2);
    resizeZeroed (mfcc2, bands / 2);
    resizeZeroed (bins, n);

    // Made again by the operations that use them, at this frame's size.
    onsetCurve.clear();
    grainTime.clear();
    grainSpectrum.clear();
    grainConjugate.clear();
    crossProduct.clear();

    clear();
}

// Bins, mel values and statistics are left as they were; they hold old results until the matching
// calculation runs again.
void FFT_Frame::clear()
{
    zeroArray (timeData);
    zeroArray (spectrum);
    grainReady = false;
    onsetSample = 0;
    mfccSignificant.clear();
    cleared = true;
}

void FFT_Frame::setTimeData (juce::Array<float>& data)
{
    if (data.size() / 2 != getSize())
        set_FFT_Res (data.size() / 2, 128);

    // Must follow the resize, which ends by setting the flag.
    cleared = false;
    timeData = data;
}

// Input shorter than the frame shrinks the frame to fit, while longer input is cut. With a 1024
// frame, 512 values resize it to 512 and fill bins 0 to 255; 2048 values leave it at 1024 and fill
// bins 0 to 511.
void FFT_Frame::setSpectrum (juce::Array<std::complex<float>>& s)
{
    if (s.size() < getSize())
        set_FFT_Res (s.size(), 128);

    cleared = false;
    const int n = juce::jmin (s.size(), spectrum.size());
    for (int i = 0; i < n; ++i)
        spectrum.set (i, s[i]);

    for (int k = 0; k < n / 2 && k < bins.size(); ++k)
    {
        auto& bin = bins.getReference (k);
        bin.magnitude = binMagnitude (s[k]);
        bin.phase = std::atan2 (s[k].imag(), s[k].real());
    }

    calculateConjugate();
}

// Works on the grain's spectrum, not on spectrum, so the result is empty until a grain has been
// built.
void FFT_Frame::calculateConjugate()
{
    grainConjugate.resize (grainSpectrum.size());
    for (int i = 0; i < grainSpectrum.size(); ++i)
        grainConjugate.set (i, std::conj (grainSpectrum[i]));
}

void FFT_Frame::copyFrom (FFT_Frame* other)
{
    if (other == nullptr || other == this)
        return;

    timeData = other->timeData;
    onsetCurve = other->onsetCurve;
    spectrum = other->spectrum;
    binChange = other->binChange;
    grainTime = other->grainTime;
    grainSpectrum = other->grainSpectrum;
    grainConjugate = other->grainConjugate;
    crossProduct = other->crossProduct;
    melSpectrum = other->melSpectrum;
    melChange = other->melChange;
    melPhase = other->melPhase;
    mfcc = other->mfcc;
    mfccSignificant = other->mfccSignificant;
    mfcc2 = other->mfcc2;
    mfccSignificant2 = other->mfccSignificant2;
    bins = other->bins;

    spectrumStats = other->spectrumStats;
    changeStats = other->changeStats;
    grainStats = other->grainStats;
    melStats = other->melStats;
    melChangeStats = other->melChangeStats;
    mfccStats = other->mfccStats;
    mfccStats2 = other->mfccStats2;

    position = other->position;
    length = other->length;
    grainReady = other->grainReady;
    onsetSample = other->onsetSample;
    cleared = false;
}

//==============================================================================
void FFT_Frame::refreshStats (juce::Array<float>& x, FrameStats& s)
{
    measureStatistics (x.getRawDataPointer(), x.size(), s);
}

void FFT_Frame::refreshSpectrumStats (juce::Array<std::complex<float>>& x, FrameStats& s)
{
    measureSpectrumStatistics (x.getRawDataPointer(), x.size(), spectrum.size() / 2, s);
}

void FFT_Frame::refreshTimeStats (juce::Array<float>& x, FrameStats& s)
{
    measureTimeStatistics (x.getRawDataPointer(), x.size(), s);
}

//==============================================================================
void FFT_Frame::calculateChangeFrom (FFT_Frame& previous, int hop)
{
    const int n = getSize();
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    for (int k = 0; k < n / 2; ++k)
    {
        const float change = magnitudeOf (bins, k) - magnitudeOf (previous.bins, k);
        // Both phases come from atan2, so their difference lies within one turn either way; adding
        // a turn makes it non-negative before wrapping.
        const float advance = wrapIntoPeriod (phaseOf (bins, k) - phaseOf (previous.bins, k) + twoPi, twoPi);
        // A sinusoid centred on bin k turns k * hop / n times per hop. With n = 1024 and hop =
        // 256, bin 1 makes a quarter turn, and bin 5 makes one and a quarter, which wraps to the
        // same value.
        const float expected = wrapIntoPeriod ((float) k / (float) n * twoPi * (float) hop, twoPi);

        if (k < binChange.size())
            binChange.set (k, change);

        auto& bin = bins.getReference (k);
        bin.magnitudeChange = change;
        bin.phaseAdvance = advance;
        // In half turns, positive when the phase moved less than the bin's centre frequency
        // predicts.
        bin.phaseDeviation = (expected - advance) / juce::MathConstants<float>::pi;
    }

    refreshStats (binChange, changeStats);
}

void FFT_Frame::calculateMelSpectrum (int bands, float sampleRate)
{
    if (melSpectrum.size() < bands)
        melSpectrum.resize (bands);
    // buildMelSpec drops the phases when this array is shorter than bands, so it has to grow
    // first.
    if (melPhase.size() < bands)
        melPhase.resize (bands);

    zeroArray (melSpectrum);
    FFTProcessor::buildMelSpec (spectrum, melSpectrum.getRawDataPointer(), bands, sampleRate, 0.0f, 0.0f, &melPhase,
                                true);
    refreshStats (melSpectrum, melStats);
}

void FFT_Frame::calculateMelChange (FFT_Frame& previous, float)
{
    // Differing band counts have no band-to-band match; the earlier change and its statistics then
    // stay.
    if (melSpectrum.size() != previous.melSpectrum.size())
        return;

    melChange.resize (melSpectrum.size());
    for (int i = 0; i < melSpectrum.size(); ++i)
        melChange.set (i, melSpectrum[i] - previous.melSpectrum[i]);

    refreshStats (melChange, melChangeStats);
}

// Takes a cosine transform of mel through the processor's FFT, with work and spec as overwritten
// scratch. For N = 8, mel values a b c d become a b c d d c b a; values past N / 2 are ignored.
// Without a processor the chosen coefficients stay zero.
void FFT_Frame::calculateMFCC (FFTProcessor* processor, juce::Array<float>& mel, bool slot, juce::Array<float>& work,
                               juce::Array<std::complex<float>>& spec)
{
    auto& coefficients = slot ? mfcc2 : mfcc;
    auto& stats = slot ? mfccStats2 : mfccStats;
    auto& significant = slot ? mfccSignificant2 : mfccSignificant;

    zeroArray (coefficients);

    if (processor == nullptr)
        return;

    const int n = processor->getFFTSize();
    const int half = n / 2;
    resizeZeroed (spec, n);
    resizeZeroed (work, 2 * n);

    // The even extension of the mel values turns the transform into a cosine transform.
    for (int i = 0; i < half; ++i)
    {
        const float v = i < mel.size() ? mel[i] : 0.0f;
        work.set (i, v);
        work.set (n - 1 - i, v);
    }

    processor->calculateFFT (work.getRawDataPointer(), spec, false);

    if (n >= 8)
    {
        // Starts at 1, so coefficient 0, the overall level, stays zero.
        for (int i = 1; i < juce::jmax (n / 4, 2) && i < coefficients.size(); ++i)
        {
            // The mirrored signal is symmetric about a point half a sample before index 0.
            // Rotating bin i by -pi * i / N removes that offset, leaving the cosine sum in the
            // real part.
            const float theta = -juce::MathConstants<float>::pi * (float) i / (float) n;
            coefficients.set (i, std::cos (theta) * spec[i].real() - std::sin (theta) * spec[i].imag());
        }
    }

    refreshStats (coefficients, stats);

    resizeZeroed (significant, n / 4);
    if (n >= 4)
    {
        for (int i = 0; i < significant.size(); ++i)
        {
            const float c = i < coefficients.size() ? coefficients[i] : 0.0f;
            significant.set (i, std::abs ((c - stats.sum / (float) half) / stats.stdDev) >= 1.0f);
        }
    }
}

// Finds the steepest rise of a smoothed envelope. The strict comparison keeps the earliest of
// equal rises, and silence gives 0.
int FFT_Frame::calculateOnsetSample()
{
    float energy = 0.0f, previous = 0.0f, best = 0.0f;
    onsetSample = 0;

    if (onsetCurve.size() < timeData.size())
        onsetCurve.resize (timeData.size());

    for (int j = 0; j < timeData.size(); ++j)
    {
        const float x = timeData[j];
        // One-pole average of the squared signal with weight 1/64. A step from 0 to 1 lifts the
        // envelope by 0.125 on its first sample and by about 0.051 on the next, so the step itself
        // wins.
        energy = energy - energy / 64.0f + x * x / 64.0f;
        const float envelope = std::sqrt (energy);
        const float rise = envelope - previous;
        onsetCurve.set (j, rise);

        if (rise > best)
        {
            best = rise;
            onsetSample = j;
        }
        previous = envelope;
    }

    return onsetSample;
}

// Transforms the time data, followed by as many zeros, without a window. A 256-sample frame has
// 512 time values and a 1024-value grain; for N = 2048 it is padded to 2048 for the transform,
// then cut back so the statistics don't depend on N.
void FFT_Frame::buildGrain (FFTProcessor* processor)
{
    grainTime.resize (2 * timeData.size());
    for (int i = 0; i < timeData.size(); ++i)
        grainTime.set (i, timeData[i]);
    for (int i = timeData.size(); i < grainTime.size(); ++i)
        grainTime.set (i, 0.0f);

    if (processor != nullptr)
    {
        const int n = processor->getFFTSize();
        resizeZeroed (grainSpectrum, juce::jmax (2 * getSize(), n));

        // The transform reads N samples: a grain shorter than that is read with zeros after it.
        if (grainTime.size() < n)
            grainTime.insertMultiple (grainTime.size(), 0.0f, n - grainTime.size());

        // Uses the processor's shared scratch without locking, so nothing else may be analysing
        // with that processor meanwhile.
        processor->calculateFFT (grainTime.getRawDataPointer(), grainSpectrum, false);
        grainTime.resize (2 * timeData.size());
    }

    calculateConjugate();
    refreshTimeStats (grainTime, grainStats);
    grainReady = true;
}

// Covers only the bins both grains have; if either grain is unbuilt, the count is 0 and nothing is
// written.
void FFT_Frame::multiplySpectra (FFT_Frame& other, bool conjugateThis)
{
    const auto& mine = conjugateThis ? grainConjugate : grainSpectrum;
    const int n = juce::jmin (mine.size(), other.grainSpectrum.size());

    if (crossProduct.size() < n)
        crossProduct.resize (n);

    for (int i = 0; i < n; ++i)
    {
        const auto a = mine[i], b = other.grainSpectrum[i];
        std::complex<float> product (a.real() * b.real() - a.imag() * b.imag(),
                                     a.real() * b.imag() + a.imag() * b.real());

        // Infinite factors make the plain formula give NaN in both parts; the full rules recover the infinity.
        if (std::isnan (product.real()) && std::isnan (product.imag()))
            product = a * b;

        crossProduct.set (i, product);
    }
}

void FFT_Frame::calculateCrossCorrelation (FFT_Frame& other) { multiplySpectra (other, false); }

void FFT_Frame::calculateConvolution (FFT_Frame& other) { multiplySpectra (other, true); }

void FFT_Frame::calculateMelXCorrelation (FFT_Frame& other, juce::Array<std::complex<float>>& out)
{
    const int bands = juce::jmin (melChange.size(), other.melChange.size());
    if (out.size() < bands)
        out.resize (bands);

    // Band-by-band product of the two mel changes, positive where both moved the same way; the
    // imaginary part is zero.
    for (int i = 0; i < bands; ++i)
        out.set (i, {melChange[i] * other.melChange[i], 0.0f});
}

// Replaces each bin by the neighbour of median magnitude, phase included. Widths 4 and 5 both
// reach two bins each way, and widths below 2 change nothing. The magnitudes in bins are not
// refreshed.
void FFT_Frame::applyMedianFilter (int width)
{
    const int n = spectrum.size();
    const int reach = juce::jmax (0, width / 2);
    // Windows read this copy, so bins already filtered don't influence later ones.
    const juce::Array<std::complex<float>> original (spectrum);
    std::vector<std::complex<float>> window;
    window.reserve ((size_t) (2 * reach + 1));

    for (int i = 0; i < n; ++i)
    {
        const int first = juce::jmax (0, i - reach), last = juce::jmin (n - 1, i + reach);
        if (last - first + 1 < 2)
            continue;

        window.assign (original.begin() + first, original.begin() + last + 1);
        // Windows shortened at the edges can hold an even count; the lower middle is taken, such
        // as the second smallest of four.
        const auto middle = window.begin() + (std::ptrdiff_t) ((window.size() - 1) / 2);
        std::nth_element (window.begin(), middle, window.end(),
                          [] (const auto& a, const auto& b) { return std::abs (a) < std::abs (b); });
        spectrum.set (i, *middle);
    }
}
