#pragma once

#include "core/InternalPlugin.h"
#include "effects/dsp/LockFreeQueue.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <complex>
#include <memory>

/** The short-time Fourier analyser that effects hold as a member processor. It passes its audio through
    unchanged and, on the side, feeds a mono mix of every block into its input pipe, from which a spectrum
    view pulls the newest N samples on its own thread. It owns a real-only `juce::dsp::FFT` of size N (a power
    of two) and a periodic Hann window of N points, and lends the transform, window and scratch arrays to its
    owners.

    Threads: `processBlock_internal` (the audio thread) is the one writer of the input pipe; a view's thread
    is its one reader (`getInputPipe().drain`, `getNumReadyInQueue`). `calculateFFT` and `inverseFFT` share
    the scratch arrays: one thread at a time uses them. `setResolution` allocates and runs under the
    processor's callback lock while the owner is prepared, never while it processes.

    The mel-spectrum views and the one-measure capture join it with the spectral effects.
*/
class FFTProcessor : public InternalPlugin
{
public:
    /** A sliding window over a queue's stream: the reader's side of one pipe. */
    struct FFT_DataPipe
    {
        FFT_DataPipe();
        ~FFT_DataPipe();

        /** Reader: writes the newest n samples of the stream into dst, oldest first. Samples not renewed since
            the last drain stay in the window; never waits. Allocates only when n changes. */
        void drain (float* dst, int n);

        LockFreeQueue::Ptr queue;
        juce::Array<float> ring;
        int writeIndex = 0;
    };

    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }
    void releaseResources() override {}
    juce::Component* createNativeUI() override { return nullptr; }
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Makes the FFT size the smallest power of two >= size (at least 2), rebuilds the transform and the
        window and empties the pipes; nothing happens when the size stays. */
    void setResolution (int size, bool flag);

    /** Refills the window for the current size and window type. */
    void rebuildWindow();

    /** Forward real-only transform of N samples of src (windowed when asked) into N complex values of out.
        Values of out beyond its own size are not written. */
    void calculateFFT (const float* src, juce::Array<std::complex<float>>& out, bool windowed);

    /** Inverse real-only transform of spectrum into spectrum.size() samples of dst. */
    void inverseFFT (float* dst, juce::Array<std::complex<float>>& spectrum);

    /** Reader: samples waiting in the input pipe. */
    int getNumReadyInQueue() const;

    FFT_DataPipe& getInputPipe() noexcept { return inputPipe; }

    int getFFTSize() const noexcept { return fftSize; }
    const juce::Array<float>& getWindow() const noexcept { return window; }

    /** 1 = periodic Hann; any other value = rectangular. */
    int windowType = 1;

    /** Whether the last block fed had a level of at least -100 dB; read by views on any thread. */
    std::atomic<bool> signalPresent{false};
    /** Millisecond counter at the last block fed into the pipe. */
    std::atomic<juce::uint32> lastBlockMs{0};

private:
    std::unique_ptr<juce::dsp::FFT> fft;
    juce::Array<float> fftData;
    juce::Array<std::complex<float>> fftBins;
    juce::Array<float> window;
    juce::AudioBuffer<float> monoBuffer;
    FFT_DataPipe inputPipe;
    int fftSize = 0;
    bool resolutionFlag = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
