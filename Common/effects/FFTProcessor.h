#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>

/** The short-time Fourier analyser that effects hold as a member and whose transform, window and scratch
    arrays they borrow. It owns a real-only `juce::dsp::FFT` of size N (a power of two) and a periodic Hann
    window of N points.

    This holds the transform services the stages and the stereo stage use; the analyser's processor road,
    its pipes and its mel views join it with the spectral effects.

    `calculateFFT` and `inverseFFT` share the scratch arrays: one thread at a time uses them. `setResolution`
    allocates and is called while the owner is prepared, never while it processes.
*/
class FFTProcessor
{
public:
    FFTProcessor();
    ~FFTProcessor();

    /** Makes the FFT size the smallest power of two >= size (at least 2) and rebuilds the transform and the
        window; nothing happens when the size stays. */
    void setResolution (int size, bool flag);

    /** Refills the window for the current size and window type. */
    void rebuildWindow();

    /** Forward real-only transform of N samples of src (windowed when asked) into N complex values of out.
        Values of out beyond its own size are not written. */
    void calculateFFT (const float* src, juce::Array<std::complex<float>>& out, bool windowed);

    /** Inverse real-only transform of spectrum into spectrum.size() samples of dst. */
    void inverseFFT (float* dst, juce::Array<std::complex<float>>& spectrum);

    int getFFTSize() const noexcept { return fftSize; }
    const juce::Array<float>& getWindow() const noexcept { return window; }

    /** 1 = periodic Hann; any other value = rectangular. */
    int windowType = 1;

private:
    std::unique_ptr<juce::dsp::FFT> fft;
    juce::Array<float> fftData;
    juce::Array<std::complex<float>> fftBins;
    juce::Array<float> window;
    int fftSize = 0;
    bool resolutionFlag = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
