#pragma once

#include "effects/dsp/FrameStatistics.h"

#include <juce_core/juce_core.h>

#include <complex>

class FFTProcessor;

/** One bin of an analysed frame. */
struct FFT_Bin
{
    float magnitude = 0.0f;
    /** arg X[k], -pi .. pi. */
    float phase = 0.0f;
    /** Magnitude minus the previous frame's. */
    float magnitudeChange = 0.0f;
    /** Phase minus the previous frame's, 0 .. 2 pi. */
    float phaseAdvance = 0.0f;
    /** (Expected advance - phaseAdvance) / pi. */
    float phaseDeviation = 0.0f;
};

/** One analysed slice of audio: its time data, spectrum with per-bin magnitude, phase and change against the
    previous frame, a mel spectrum with phases and its change, cepstral coefficients, an onset curve and the
    statistics of each. The frame history keeps a measure-long ring of them and refills one at a time; views
    read them under the history's frame lock. A frame has no lock of its own.

    N is the frame's transform size (set_FFT_Res); the grain, onset and cross-product arrays are made by the
    operations that use them, since the history never does. */
class FFT_Frame
{
public:
    using FrameStats = FrameStatistics;

    explicit FFT_Frame (int n);

    /** Sizes every array for a transform of n and bands mel bands, then clears. */
    void set_FFT_Res (int n, int bands);
    /** Zeroes the time data and spectrum and forgets grain and onset. */
    void clear();
    int getSize() const noexcept { return bins.size(); }

    void setTimeData (juce::Array<float>& data);
    void setSpectrum (juce::Array<std::complex<float>>& s);
    void calculateConjugate();
    void copyFrom (FFT_Frame* other);

    static void refreshStats (juce::Array<float>& x, FrameStats& s);
    void refreshSpectrumStats (juce::Array<std::complex<float>>& x, FrameStats& s);
    static void refreshTimeStats (juce::Array<float>& x, FrameStats& s);

    /** Per-bin change against the previous frame, hop samples earlier. */
    void calculateChangeFrom (FFT_Frame& previous, int hop);
    /** Log10 mel bands of the spectrum, with phases, at sampleRate. */
    void calculateMelSpectrum (int bands, float sampleRate);
    /** Mel bands minus the previous frame's; nothing when the two differ in length. */
    void calculateMelChange (FFT_Frame& previous, float);
    /** Cepstral coefficients of mel by a transform of P's size (256 gives 64 coefficients), into slot 0 or 1. */
    void calculateMFCC (FFTProcessor* processor, juce::Array<float>& mel, bool slot, juce::Array<float>& work,
                        juce::Array<std::complex<float>>& spec);
    /** The envelope's steepest rise: fills onsetCurve and returns onsetSample. */
    int calculateOnsetSample();
    int moveOnsetForward() { return calculateOnsetSample(); }
    /** The spectrum of the time data padded with as many zeros, its conjugate and its time statistics. */
    void buildGrain (FFTProcessor* processor);
    void calculateCrossCorrelation (FFT_Frame& other);
    void calculateConvolution (FFT_Frame& other);
    void calculateMelXCorrelation (FFT_Frame& other, juce::Array<std::complex<float>>& out);
    float calculatePitch (float x) const { return x; }
    /** Each spectrum value becomes the median by magnitude of those within width / 2 bins (the lower middle
        one of an even count); windows of fewer than two values stay. */
    void applyMedianFilter (int width);

    juce::Array<float> timeData;
    juce::Array<float> onsetCurve;
    float position = 0.0f;
    float length = 0.0f;
    bool cleared = true;
    juce::Array<std::complex<float>> spectrum;
    juce::Array<float> binChange;
    FrameStats spectrumStats, changeStats;
    bool grainReady = false;
    juce::Array<float> grainTime;
    juce::Array<std::complex<float>> grainSpectrum;
    juce::Array<std::complex<float>> grainConjugate;
    FrameStats grainStats;
    juce::Array<std::complex<float>> crossProduct;
    juce::Array<float> melSpectrum;
    juce::Array<float> melChange;
    FrameStats melStats, melChangeStats;
    juce::Array<float> melPhase;
    juce::Array<float> mfcc;
    FrameStats mfccStats;
    juce::Array<bool> mfccSignificant;
    juce::Array<float> mfcc2;
    FrameStats mfccStats2;
    juce::Array<bool> mfccSignificant2;
    juce::Array<FFT_Bin> bins;
    int onsetSample = 0;

private:
    void multiplySpectra (FFT_Frame& other, bool conjugateThis);

    JUCE_LEAK_DETECTOR (FFT_Frame)
};
