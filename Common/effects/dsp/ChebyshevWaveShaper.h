#pragma once

#include "audio/dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

/** Turns a signal into one of its harmonics: four times oversampled (two cascaded half-band IIR stages at
    maximum quality), each sample goes through the Chebyshev polynomial of the chosen order, so that a
    full-scale cosine comes out as its 2nd to 5th harmonic. The even orders leave out the constant term
    (2x^2 = T2 + 1, 8x^4 - 8x^2 = T4 - 1), so silence stays silence and they add a positive offset instead;
    any order outside 2..5 passes blocks through untouched, without the oversampling filters.

    `prepareToPlay` allocates and runs where audio cannot (the owner's prepare). `processBlock` runs on the
    audio thread without locks or allocation; a block longer than prepared is shaped in slices. `setOrder`
    may come from any thread: the new order clears the filter state at the next block. */
class ChebyshevWaveShaper
{
public:
    explicit ChebyshevWaveShaper (int channels = 2);
    ~ChebyshevWaveShaper();

    /** Builds the oversampler for blocks of up to blockSize samples. The rate is not needed: the filters are
        half-band at whatever rate they are fed. */
    void prepareToPlay (int sampleRate, int blockSize);

    void setOrder (int newOrder);
    int getOrder() const noexcept { return order.load(); }

    /** Audio thread: shapes channels 0 .. min(channels, prepared channels) - 1 of the buffer in place. */
    void processBlock (juce::AudioBuffer<float>& buffer);

    /** Clears the oversampling filters. Where audio cannot run (prepare), or the audio thread itself. */
    void resetFilters();

    /** Delay of the oversampling filters at the input rate, in samples (fractional). */
    float getLatencyInSamples() const;

    /** The polynomial of an order applied to one sample; x itself outside 2..5. A sample beyond full scale is
        taken at full scale: the polynomials hold their outputs within [-1, 2] only over [-1, 1], and beyond it
        grow with the fifth power (a driven signal at 8 would come out at 500000). */
    static inline float shape (int order, float x) noexcept
    {
        if (order >= 2 && order <= 5)
            x = juce::jlimit (-1.0f, 1.0f, x);
        const auto x2 = x * x;
        switch (order)
        {
            case 2:
                return 2.0f * x2;
            case 3:
                return x * (4.0f * x2 - 3.0f);
            case 4:
                return 8.0f * x2 * (x2 - 1.0f);
            case 5:
                return x * (x2 * (16.0f * x2 - 20.0f) + 5.0f);
            default:
                return x;
        }
    }

private:
    void shapeSlice (juce::dsp::AudioBlock<float> slice, int currentOrder);

    const int numChannels;
    std::unique_ptr<HalfBandOversampler> oversampler;
    int maxBlock = 0;
    std::atomic<int> order{0};
    std::atomic<bool> resetPending{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChebyshevWaveShaper)
};
