#pragma once

#include "audio/dsp/RealFFT.h"
#include "core/AudioHandOver.h"
#include "effects/dsp/CaptureRing.h"
#include "effects/dsp/LockFreeQueue.h"
#include "processor/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <complex>
#include <memory>

class FFT_Frame;

/** The short-time Fourier analyser that effects hold as a member processor (and the factory builds alone as
    type 12). It passes its audio through unchanged and, on the side:
     - feeds a mono mix of every block into its input pipe, from which spectrum views pull mel spectra on their
       own thread (getMelSpectrum, getMelDiffSpec, getCurrentFFT);
     - with captureSTFT on, keeps a stereo ring of one measure of audio aligned to the host position, from
       which the frame history cuts frames (read_STFT);
     - lends its transform, window and mel bands to owners (calculateFFT, inverseFFT, buildMelSpec);
     - in difference mode (process_difference) takes two signals into its two pipes.

    Sources: FFTProcessor.cpp (size, transform, audio side), FFTProcessorSpectra.cpp (mel spectra for views),
    FFTProcessorCapture.cpp (the one-measure ring and frames cut from it).

    Threads. The audio thread writes the pipes and the capture ring and never waits. Views and the frame
    history read on their own threads under the analysis lock, which the audio thread never takes. A new size
    (setResolution, setResMs: the message thread, prepare, an owner after preparing) and a new measure length
    build new pipes or a new ring off the audio thread; the audio thread takes them over at its next block start
    (AudioHandOver) and the old ones are freed off it. Views re-read the size on the change message.
    calculateFFT and inverseFFT use the analysis scratch without the lock: an owner that calls them on its audio
    thread is the only user of its member analyser and sizes it only while preparing.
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

        /** Kept for owners that set up pipes by hand; nothing to do. */
        void init (float) {}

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

    //==============================================================================
    // Size and transform.

    /** Makes N the smallest power of two >= size (at least 4): a new transform, window and empty pipes, and a
        change message. Nothing happens when N stays. Not the audio thread. */
    void setResolution (int size, bool flag);
    /** setResolution of ms milliseconds at the prepared sample rate. */
    void setResMs (float ms, bool flag);
    /** Analysis hop as a fraction of N. */
    void setOverlap (float fraction);
    /** Analysis hop in samples. */
    void setSpacing (float samples);
    float getOverlap() const noexcept { return overlap; }

    /** Refills the window for the current size and window type. */
    void rebuildWindow();

    /** Forward transform of N real samples of src (windowed when asked) into N complex values of out: bins
        0 .. N/2, then the conjugate mirror of the negative frequencies. Values beyond out's size are not
        written. Never allocates. */
    void calculateFFT (const float* src, juce::Array<std::complex<float>>& out, bool windowed);

    /** Inverse transform of the bins 0 .. N/2 of spectrum (scaled by 1 / N) into spectrum.size() samples of dst.
        Never allocates. */
    void inverseFFT (float* dst, juce::Array<std::complex<float>>& spectrum);

    /** Triangular, unnormalised mel-band magnitudes (log10 with logScale) of a spectrum, and optionally the
        band phases. The two middle arguments are unused. Never allocates; any thread. */
    static void buildMelSpec (const juce::Array<std::complex<float>>& spectrum, float* out, int bands, float sampleRate,
                              float, float, juce::Array<float>* phases, bool logScale);

    /** N. Any thread. */
    int getFFTSize() const noexcept { return fftSize.load (std::memory_order_acquire); }
    const juce::Array<float>& getWindow() const noexcept { return window; }

    //==============================================================================
    // Views (their render thread). Each takes the analysis lock.

    /** Mel spectrum of the newest N input samples, or the previous result when no more than N / 8 new samples
        have arrived. bands values. */
    float* getMelSpectrum (int bands, bool logScale);
    /** Per-band level of the input pipe over the output pipe, in dB. bands values. */
    float* getMelDiffSpec (int bands);
    /** Magnitudes of the newest N input samples. N values. */
    float* getCurrentFFT();
    /** Samples waiting in the input pipe. */
    int getNumReadyInQueue() const;
    /** The reader's side of the input pipe (drained under getAnalysisLock()). */
    FFT_DataPipe& getInputPipe() noexcept { return inputPipe; }
    FFT_DataPipe& getOutputPipe() noexcept { return outputPipe; }
    /** Held by every thread but the audio thread while it analyses or resizes. */
    juce::CriticalSection& getAnalysisLock() const noexcept { return analysisLock; }

    /** Audio thread of an owner: feeds a's mono mix to the output pipe and b's to the input pipe. */
    void process_difference (juce::AudioBuffer<float>& a, juce::AudioBuffer<float>& b);

    //==============================================================================
    // The one-measure capture ring.

    /** When true, every block is copied into the capture ring. Set before audio runs. */
    bool captureSTFT = false;

    /** Audio thread: appends a block to the capture ring at its write position. */
    void writeToSTFTBuffer (juce::AudioBuffer<float>& block);
    /** True when the capture write position lies outside [start, start + count), circularly. */
    bool is_STFT_available (int start, int count) const;
    /** Cuts count samples from start (wrapping) out of the ring into frame and analyses them. */
    void read_STFT (int start, int count, FFT_Frame* frame);
    /** Spectrum, magnitudes and phases of a frame's time data. */
    void calculateFrameSpectrum (FFT_Frame* frame);
    /** Write position 0 and a cleared ring. */
    void resetSTFT();

    /** Not the audio thread: builds a ring for the current measure length when the ring has another length
        and hands it to the audio thread. True when a ring of that length is in use or on its way. */
    bool refreshCaptureRing();
    /** The capture ring's length in use (0 before the first prepare). */
    int getCaptureLength() const;
    /** The capture write position. */
    int getCaptureWritePosition() const;
    /** The measure length the ring follows: the shared transport's, at most 30 s at the internal rate. */
    int getCaptureMeasureLength() const;

    /** Longest measure the ring follows, in seconds: a tempo near 0 would ask for minutes of audio. */
    static constexpr double maxCaptureSeconds = 30.0;

    //==============================================================================
    // Notes.

    /** The name of currentNote: "C#" + " " + octave, empty for none. */
    juce::String getNoteName() const;
    /** Nothing answers here yet: always 0. */
    float getNoteResponse (int, int, int) const { return 0.0f; }

    juce::StringArray noteNames{"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B ", "C "};
    std::array<bool, 12> noteEnabled{true, true, true, true, true, true, true, true, true, true, true, true};
    std::array<float, 12> justRatios{1.0f,          16.0f / 15.0f, 9.0f / 8.0f, 6.0f / 5.0f, 5.0f / 4.0f, 4.0f / 3.0f,
                                     45.0f / 32.0f, 3.0f / 2.0f,   8.0f / 5.0f, 5.0f / 3.0f, 9.0f / 5.0f, 15.0f / 8.0f};
    juce::int16 currentNote = -1;

    /** 1 = periodic Hann; any other value = rectangular. */
    int windowType = 1;

    //==============================================================================
    // Who looks.

    /** Set by an owner before audio runs: its analyser then feeds the pipes and the level only while a view
        is registered, since nothing else reads them. Left false, every block feeds them. */
    bool feedOnlyWhileViewed = false;

    /** Any thread but the audio thread: a view that reads the pipes registers for as long as it exists. */
    void addViewer() noexcept { viewers.fetch_add (1, std::memory_order_relaxed); }
    void removeViewer() noexcept { viewers.fetch_sub (1, std::memory_order_relaxed); }

    /** Whether the audio thread feeds the pipes and the level. */
    bool isFeeding() const noexcept { return !feedOnlyWhileViewed || viewers.load (std::memory_order_relaxed) > 0; }

    /** Whether the last block fed had a level of at least -100 dB; read by views on any thread. */
    std::atomic<bool> signalPresent{false};
    /** Millisecond counter at the last block fed into the pipes. */
    std::atomic<juce::uint32> lastBlockMs{0};

private:
    /** What the audio thread writes into for one size: both pipe queues. */
    struct AudioPipes
    {
        int size = 0;
        LockFreeQueue::Ptr input, output;
    };

    void adoptOffersWhileStopped();
    int feedMono (LockFreeQueue& queue, const juce::AudioBuffer<float>& block, int maxSamples);
    void captureBlock (const juce::AudioBuffer<float>& block);
    bool drainAndAnalyse (FFT_DataPipe& pipe, float* out, int bands, bool logScale);
    void growDrainBuffer();

    void transformForward (float* data);

    std::unique_ptr<RealFFT> fft;
    juce::Array<float> fftData;
    juce::Array<std::complex<float>> halfBins;
    juce::Array<std::complex<float>> fftBins;
    juce::CriticalSection pipeLock;
    juce::Array<float> melSpectrum;
    juce::Array<float> window;
    float overlap = 0.0f;

    AudioHandOver<CaptureRing> captureRings;
    juce::AudioBuffer<float> monoBuffer;
    juce::AudioBuffer<float> drainBuffer;
    FFT_DataPipe inputPipe;
    juce::Array<float> inputMel;
    FFT_DataPipe outputPipe;
    AudioHandOver<AudioPipes> audioPipes;
    /** Written under the analysis lock; read by any thread (the audio thread works with its pipes' size). */
    std::atomic<int> fftSize{0};
    bool resolutionFlag = true;

    mutable juce::CriticalSection analysisLock;
    std::atomic<int> viewers{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
