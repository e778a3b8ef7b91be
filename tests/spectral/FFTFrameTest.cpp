/*
 * Checks the statistics, array sizes, change measures, onset search, median filter and grain
 * correlation of FFT_Frame against values worked out by hand. The statistics tests pass small
 * arrays straight to the refresh functions. Tests that need a spectrum first give the frame its
 * time data, with the signal in the first half and zeros in the second, and then let an
 * FFTProcessor transform it. Measures that compare two frames need both to be prepared before the
 * call.
 */
#include <gtest/gtest.h>

#include "effects/FFTProcessor.h"
#include "effects/FFT_Frame.h"

#include <cmath>

namespace
{
// Starts from a default FrameStats, so a field that refreshStats doesn't write still shows its
// default in the result.
FFT_Frame::FrameStats statsOf (std::initializer_list<float> values)
{
    juce::Array<float> x (values);
    FFT_Frame::FrameStats s;
    FFT_Frame::refreshStats (x, s);
    return s;
}
} // namespace

TEST (FFTFrame, StatisticsOfOneTwoThree)
{
    const auto s = statsOf ({1.0f, 2.0f, 3.0f});
    EXPECT_FLOAT_EQ (s.sum, 6.0f);
    EXPECT_FLOAT_EQ (s.max, 3.0f);
    // Indices are stored as floats like the other statistics, hence the float literals.
    EXPECT_EQ (s.maxIndex, 2.0f);
    EXPECT_FLOAT_EQ (s.min, 1.0f);
    EXPECT_EQ (s.minIndex, 0.0f);
    EXPECT_FLOAT_EQ (s.energy, 14.0f);
    EXPECT_FLOAT_EQ (s.norm, std::sqrt (14.0f));
    // This is the population variance, divided by the count: 14 / 3 - 2 * 2 = 2 / 3.
    EXPECT_FLOAT_EQ (s.variance, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (s.stdDev, std::sqrt (2.0f / 3.0f));
    // Positions count from 0 and are weighted by value: (0 * 1 + 1 * 2 + 2 * 3) / 6. The energy
    // centroid weights by the squares instead: (0 * 1 + 1 * 4 + 2 * 9) / 14.
    EXPECT_FLOAT_EQ (s.centroid, 8.0f / 6.0f);
    EXPECT_FLOAT_EQ (s.energyCentroid, 22.0f / 14.0f);
    // The level is taken from twice the norm over the count, here about 2.494 or 7.9 dB.
    EXPECT_FLOAT_EQ (s.levelDb, 20.0f * std::log10 (2.0f * std::sqrt (14.0f) / 3.0f));
    EXPECT_FLOAT_EQ (s.positiveLevelDb, s.levelDb);
    // |4/3 - 0| × 1 + |4/3 - 1| × 2 + |4/3 - 2| × 3 = 4/3 + 2/3 + 2, over 6.
    EXPECT_FLOAT_EQ (s.spread, 4.0f / 6.0f);
    // Mean 2: (1 + 0 + 1) / stdDev / 3.
    EXPECT_FLOAT_EQ (s.meanAbsDeviation, 2.0f / std::sqrt (2.0f / 3.0f) / 3.0f);
    // Geometric over arithmetic mean of the squares: (1 × 4 × 9)^(1/3) / (14 / 3).
    EXPECT_NEAR (s.flatnessDb, 20.0f * std::log10 (std::cbrt (36.0f) / (14.0f / 3.0f)), 1e-4f);
    EXPECT_EQ (s.timeSum, 0.0f) << "the time fields are left alone";
}

TEST (FFTFrame, TheSpreadAroundTheCentroidSelectsWhatIsSummedInIt)
{
    // Centroid (1 × 4 + 4 × 1) / 5 = 1.6, spread (0.6 × 4 + 2.4 × 1) / 5 = 0.96: indices 1 and 2 lie within it.
    const auto s = statsOf ({0.0f, 4.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ (s.centroid, 1.6f);
    EXPECT_FLOAT_EQ (s.spread, 0.96f);
    // The window runs from 1.6 - 0.96 = 0.64 to 1.6 + 0.96 = 2.56, so the value 1 at index 4 is
    // left out of both sums.
    EXPECT_FLOAT_EQ (s.sumInSpread, 4.0f);
    EXPECT_FLOAT_EQ (s.energyInSpread, 16.0f);
    EXPECT_EQ (s.flatnessDb, -100.0f) << "zeros make the geometric mean 0";
}

TEST (FFTFrame, StatisticsOfSilenceAndOfNothing)
{
    // With a sum of 0, the centroids and spreads would be 0 / 0, and they must come out as 0.
    // Levels stop at -100 dB instead of going to minus infinity.
    const auto zeros = statsOf ({0.0f, 0.0f, 0.0f});
    EXPECT_EQ (zeros.energy, 0.0f);
    EXPECT_EQ (zeros.levelDb, -100.0f);
    EXPECT_EQ (zeros.positiveLevelDb, -100.0f);
    EXPECT_EQ (zeros.centroid, 0.0f);
    EXPECT_EQ (zeros.energyCentroid, 0.0f);
    EXPECT_EQ (zeros.spread, 0.0f);
    EXPECT_EQ (zeros.energySpread, 0.0f);
    EXPECT_EQ (zeros.flatnessDb, -100.0f);
    EXPECT_EQ (zeros.maxIndex, 0.0f);
    EXPECT_EQ (zeros.meanAbsDeviation, 0.0f);

    // Without any values there is no position to report, so the indices are -1, whereas silence
    // reports index 0.
    const auto empty = statsOf ({});
    EXPECT_EQ (empty.sum, 0.0f);
    EXPECT_EQ (empty.minIndex, -1.0f);
    EXPECT_EQ (empty.maxIndex, -1.0f);
    EXPECT_TRUE (std::isnan (empty.meanAbsDeviation));
    EXPECT_EQ (empty.sumInSpread, 0.0f);
    EXPECT_EQ (empty.flatnessDb, -100.0f);

    // A centroid of -1 marks statistics that were never computed; computed silence gives 0.
    const FFT_Frame::FrameStats fresh;
    EXPECT_EQ (fresh.centroid, -1.0f);
    EXPECT_EQ (fresh.levelDb, -100.0f);
    EXPECT_EQ (fresh.maxIndex, -1.0f);
    // The struct must stay 22 floats without padding. A field added, removed or given a type of
    // another size stops the build here.
    static_assert (sizeof (FFT_Frame::FrameStats) == 22 * sizeof (float));
}

TEST (FFTFrame, TimeStatisticsAndSpectrumStatistics)
{
    juce::Array<float> signal ({1.0f, -1.0f, 3.0f, 1.0f});
    FFT_Frame::FrameStats s;
    FFT_Frame::refreshTimeStats (signal, s);
    EXPECT_FLOAT_EQ (s.timeSum, 4.0f);
    EXPECT_FLOAT_EQ (s.timeEnergy, 12.0f);
    // Mean of the squares less the square of the mean: 12 / 4 - 1 * 1 = 2.
    EXPECT_FLOAT_EQ (s.timeStdDev, std::sqrt (12.0f / 4.0f - 1.0f));

    // Magnitudes 3, 4, 0, 0 in the lower half of an 8-bin frame: energy 25, norm 5. The running sum (3, 7, 7, ...)
    // passes a quarter of the norm at bin 0, which counts as not found yet, so the quartiles land on bins 1 to 4.
    FFT_Frame frame (8);
    juce::Array<std::complex<float>> x;
    x.resize (8);
    // One bin is purely real and the other purely imaginary, so the results are right only if
    // magnitudes are used and not real parts.
    x.set (0, {3.0f, 0.0f});
    x.set (1, {0.0f, 4.0f});
    frame.refreshSpectrumStats (x, frame.spectrumStats);
    EXPECT_FLOAT_EQ (frame.spectrumStats.max, 4.0f);
    EXPECT_EQ (frame.spectrumStats.maxIndex, 1.0f);
    EXPECT_FLOAT_EQ (frame.spectrumStats.energy, 25.0f);
    EXPECT_FLOAT_EQ (frame.spectrumStats.norm, 5.0f);
    EXPECT_FLOAT_EQ (frame.spectrumStats.sum, 7.0f / 4.0f * 4.0f);
    EXPECT_FLOAT_EQ (frame.spectrumStats.variance, 25.0f / 4.0f - (7.0f / 4.0f) * (7.0f / 4.0f));
    // For a spectrum this is a bin found from the running sum, not the weighted mean that
    // refreshStats gives, which would be 4 / 7 here.
    EXPECT_EQ (frame.spectrumStats.centroid, 2.0f);
    EXPECT_EQ (frame.spectrumStats.spread, 1.0f);
}

TEST (FFTFrame, ArraysTakeTheirSizesFromTheResolution)
{
    FFT_Frame frame (256);
    // The time data is twice the resolution and the bin changes are half of it. The mel arrays
    // follow the second argument, and the coefficient arrays are half of that.
    frame.set_FFT_Res (1024, 128);
    EXPECT_EQ (frame.timeData.size(), 2048);
    EXPECT_EQ (frame.spectrum.size(), 1024);
    EXPECT_EQ (frame.bins.size(), 1024);
    EXPECT_EQ (frame.binChange.size(), 512);
    EXPECT_EQ (frame.melSpectrum.size(), 128);
    EXPECT_EQ (frame.melChange.size(), 128);
    EXPECT_EQ (frame.melPhase.size(), 128);
    EXPECT_EQ (frame.mfcc.size(), 64);
    EXPECT_EQ (frame.mfcc2.size(), 64);
    EXPECT_TRUE (frame.cleared);

    juce::Array<float> data;
    data.resize (512);
    // The frame takes its size from the data, half its length, so 512 samples turn the 1024 frame
    // into one of 256.
    frame.setTimeData (data);
    EXPECT_EQ (frame.getSize(), 256);
    EXPECT_FALSE (frame.cleared);
}

TEST (FFTFrame, TheMfccHasSixtyFourCoefficientsWithTheFirstAtZero)
{
    FFTProcessor mfccProcessor;
    mfccProcessor.setResolution (256, true);
    FFT_Frame frame (1024);

    juce::Array<float> mel;
    // A cosine that matches coefficient 5 exactly, so that one comes to 2 * 64 = 128 and the
    // others near 0. The offset of -2 affects only coefficient 0, which the frame reports as 0.
    for (int i = 0; i < 128; ++i)
        mel.add (std::cos (juce::MathConstants<float>::pi * 5.0f * ((float) i + 0.5f) / 128.0f) - 2.0f);

    juce::Array<float> work;
    juce::Array<std::complex<float>> spec;
    // Both work arrays arrive empty and are sized by the call, to twice the processor's resolution
    // of 256 and to the resolution itself.
    frame.calculateMFCC (&mfccProcessor, mel, false, work, spec);

    ASSERT_EQ (frame.mfcc.size(), 64);
    EXPECT_EQ (frame.mfcc[0], 0.0f);
    EXPECT_EQ (frame.mfccSignificant.size(), 64);
    EXPECT_EQ (work.size(), 512);
    EXPECT_EQ (spec.size(), 256);

    // The unscaled cosine transform of 128 values: coefficient i = sum of 2 mel[n] cos(pi i (n + 1/2) / 128).
    for (int i = 1; i < 64; ++i)
    {
        double expected = 0.0;
        for (int n = 0; n < 128; ++n)
            expected += 2.0 * mel[n] * std::cos (juce::MathConstants<double>::pi * i * (n + 0.5) / 128.0);
        EXPECT_NEAR (frame.mfcc[i], expected, 1e-2) << i;
    }
    EXPECT_TRUE (frame.mfccSignificant[5]) << "the cosine's own coefficient stands out";
    EXPECT_FALSE (frame.mfccSignificant[6]);
}

TEST (FFTFrame, AnIdenticalPreviousFrameChangesNothing)
{
    FFTProcessor fft;
    fft.setResolution (512, true);
    FFT_Frame a (512), b (512);
    juce::Array<float> data;
    for (int i = 0; i < 1024; ++i)
        data.add (i < 512 ? std::sin (0.3f * (float) i) : 0.0f);

    for (auto* frame : {&a, &b})
    {
        // The time data has to be in place first, since the spectrum is computed from it.
        frame->setTimeData (data);
        fft.calculateFrameSpectrum (frame);
    }

    // Both frames went through the same arithmetic on the same samples, so the differences must be
    // exactly 0 and need no tolerance.
    b.calculateChangeFrom (a, 0);
    for (int k = 0; k < 256; ++k)
    {
        EXPECT_EQ (b.binChange[k], 0.0f) << k;
        EXPECT_EQ (b.bins[k].phaseAdvance, 0.0f) << k;
        EXPECT_EQ (b.bins[k].phaseDeviation, 0.0f) << k;
    }
    EXPECT_EQ (b.changeStats.energy, 0.0f);
}

TEST (FFTFrame, MelChangeNeedsTwoSpectraOfOneLength)
{
    FFT_Frame a (256), b (256);
    a.melSpectrum.fill (1.0f);
    b.melSpectrum.fill (3.0f);
    b.calculateMelChange (a, 0.0f);
    EXPECT_EQ (b.melChange[10], 2.0f);
    // 128 mel bands, each changed by 3 - 1 = 2.
    EXPECT_FLOAT_EQ (b.melChangeStats.sum, 256.0f);

    // The lengths are now 64 and 128, so the call must leave melChange alone. A comparison would
    // have given 7 - 1 = 6.
    a.melSpectrum.resize (64);
    b.melSpectrum.fill (7.0f);
    b.calculateMelChange (a, 0.0f);
    EXPECT_EQ (b.melChange[10], 2.0f) << "kept from before";
}

TEST (FFTFrame, TheOnsetIsWhereSilenceTurnsToSound)
{
    FFT_Frame frame (512);
    juce::Array<float> data;
    // Sound fills samples 300 to 511, and the second half is zero padding. The onset is therefore
    // the first sample that isn't silent.
    for (int i = 0; i < 1024; ++i)
        data.add (i >= 300 && i < 512 ? 0.5f : 0.0f);
    frame.setTimeData (data);

    EXPECT_EQ (frame.calculateOnsetSample(), 300);
    EXPECT_EQ (frame.onsetCurve.size(), 1024);
    // The onset already sits on the first sounding sample, so moving it forward must not change
    // it.
    EXPECT_EQ (frame.moveOnsetForward(), 300);
}

TEST (FFTFrame, TheMedianFilterTakesTheLowerMiddleOfAnEvenWindow)
{
    FFT_Frame frame (8);
    const float magnitudes[] = {5.0f, 1.0f, 4.0f, 2.0f, 8.0f, 3.0f, 7.0f, 6.0f};
    // The values point along the negative imaginary axis, so the check below also shows that the
    // filter replaces the magnitude and keeps each bin's phase.
    for (int i = 0; i < 8; ++i)
        frame.spectrum.set (i, {0.0f, -magnitudes[i]});

    frame.applyMedianFilter (2);

    // Windows of one bin either side, clamped: {5,1} {5,1,4} {1,4,2} {4,2,8} {2,8,3} {8,3,7} {3,7,6} {7,6}.
    const float expected[] = {1.0f, 4.0f, 2.0f, 4.0f, 3.0f, 7.0f, 6.0f, 6.0f};
    // The windows must read unfiltered magnitudes. Bin 1 becomes 4, and if bin 2 saw that, its
    // window {4, 4, 2} would give 4 instead of 2.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (frame.spectrum[i], std::complex<float> (0.0f, -expected[i])) << i;
}

TEST (FFTFrame, GrainsCorrelateThroughTheirSpectra)
{
    FFTProcessor fft;
    // The processor's resolution is twice the frame size of 32, and the grain's time buffer is
    // twice that again, 128.
    fft.setResolution (64, true);
    FFT_Frame a (32), b (32);
    juce::Array<float> data;
    for (int i = 0; i < 64; ++i)
        data.add (i < 32 ? std::sin (0.5f * (float) i) : 0.0f);
    a.setTimeData (data);
    b.setTimeData (data);

    // Both grains have to be built before they are correlated, because calculateConvolution
    // multiplies their finished spectra. The frames hold the same data, so the product is each
    // bin's own power.
    a.buildGrain (&fft);
    b.buildGrain (&fft);
    EXPECT_TRUE (a.grainReady);
    EXPECT_EQ (a.grainTime.size(), 128);

    a.calculateConvolution (b);
    // The conjugate times the spectrum is the power spectrum: real and non-negative.
    for (int i = 0; i < 33; ++i)
    {
        EXPECT_NEAR (a.crossProduct[i].imag(), 0.0f, 1e-3f) << i;
        EXPECT_NEAR (a.crossProduct[i].real(), std::norm (a.grainSpectrum[i]), 1e-3f) << i;
    }

    // After this call only the magnitude of the product is compared, not its real and imaginary
    // parts.
    a.calculateCrossCorrelation (b);
    EXPECT_NEAR (std::abs (a.crossProduct[3]), std::norm (a.grainSpectrum[3]), 1e-3f);
    EXPECT_EQ (a.calculatePitch (3.5f), 3.5f);
}
