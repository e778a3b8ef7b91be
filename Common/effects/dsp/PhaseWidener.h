#pragma once

#include "audio/dsp/RealFFT.h"
#include "audio/dsp/WideVectors.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <complex>
#include <vector>

/** Spectral stereo widening: the mono sum is analysed with a periodic Hann window at four-fold
    overlap and resynthesised twice from the same magnitudes. The left channel keeps the analysed
    phases; the right channel's phases inside [minHz, maxHz] are offset by a fixed random value per
    bin (scaled by Width) plus a slow sinusoidal drift.

    Samples are consumed one hop at a time however the host slices its blocks, so any sequence of block
    lengths gives the same output as one long block. The price is a constant latency of
    getLatencySamples() = N - 1: the last sample of a hop is written out right after its frame. */
class PhaseWidener
{
public:
    /** Draws the phase table from `seed`. The default seed is fixed, so that the output is a function of the
        input and the settings alone: a render, a bounce or a second process sound the same. */
    explicit PhaseWidener (juce::int64 seed = defaultSeed);

    /** Message thread. fftSize must be a power of two of at least 16. Allocates. */
    void prepare (double sampleRate, int fftSize);

    /** Clears the signal history and starts the drift again (the phase table stays). */
    void reset();

    /** Width 0..1 and the band in Hz whose phases move; read at every frame. Any thread. */
    void setParameters (float width, float minHz, float maxHz) noexcept;

    /** Audio thread: widens channels 0 and 1 of `buffer` in place over `numSamples` samples. A one-channel
        buffer is read as the mono sum and receives the left channel. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    int getFftSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return hopSize; }
    int getLatencySamples() const noexcept { return fftSize - 1; }

    /** The fixed phase offset of bin j, uniform in [-pi, pi). */
    float getPhaseOffset (int bin) const noexcept { return phaseTable[(size_t) bin]; }

    static constexpr int phaseTableSize = 4096;
    static constexpr juce::int64 defaultSeed = 0x43616e7472656cLL;

private:
    void runFrame() noexcept;
    void runFrameWide() noexcept;
    void updateBand() noexcept;

    // The frame's loops, forced inline into runFrame()'s two builds (see WideVectors.h); defined and used in the
    // source file alone.
    CANTREL_ALWAYS_INLINE void runFrameWith() noexcept;
    CANTREL_ALWAYS_INLINE void addToRing (int channel, const float* source) noexcept;
    CANTREL_ALWAYS_INLINE void turnBins() noexcept;

    std::vector<float> phaseTable;
    double phaseDrift = 0.0; // radians, kept in [0, 2 pi) so that it never runs out of float precision

    double sampleRate = 48000.0;
    int fftSize = 0;
    int hopSize = 0;
    int filledInHop = 0;

    RealFFT fft;
    std::vector<float> window;
    std::vector<float> inputWindow;            // the last N mono samples
    std::vector<float> frame;                  // the windowed mono frame, then the right channel's resynthesis
    std::vector<std::complex<float>> spectrum; // N/2 + 1 bins
    std::vector<float> binOffset;              // N/2: the phase table, zero past its end

    // The right channel's turn of bin j is offset[j] * width plus a drift, 0.15 width sin (0.02 j + drift). The
    // first part's sine and cosine are kept for the width they were worked out for, and the drift's comes from
    // those of 0.02 j, rotated once a frame, so that a frame needs no sine of its own per bin.
    std::vector<float> offsetSine, offsetCosine; // N/2
    std::vector<float> stepSine, stepCosine;     // N/2: sin and cos of 0.02 j
    float tableWidth = 0.0f;                     // the width offsetSine and offsetCosine hold; 0 = none

    juce::AudioBuffer<float> outputRing; // overlap-add ring, 2 channels
    int ringWritePosition = 0;
    int ringReadPosition = 0;

    float width = 0.5f, minHz = 20.0f, maxHz = 20000.0f;

    // The bins [firstBandBin, endBandBin) whose phases move, worked out again whenever the band changes.
    float bandMinHz = 0.0f, bandMaxHz = -1.0f;
    int firstBandBin = 0, endBandBin = 0;
};
