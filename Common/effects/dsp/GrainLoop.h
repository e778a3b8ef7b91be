#pragma once

#include "audio/dsp/LiveResampler.h"
#include "audio/dsp/SkipFader.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Plays a grain over and over at a changing rate: each block the cyclic grain is unrolled into one straight
    stretch of source, which the live resampler reads at one rate per output sample. A grain that is replaced
    hands its rest to a skip fader, which fades it out over 50 ms beside the new one.

    The grain buffer stays the owner's: the owner may rebuild it (any length) when told that the copy reached
    its end, and the copy then continues at the new grain's start. Audio thread, except `prepare`. */
class GrainLoop
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        /** The unrolled copy reached the grain's end; the grain may be rebuilt here. */
        virtual void grainEnded() = 0;
    };

    /** Prepare: the rate (Hz), the longest block and the fastest rate it will be asked for. Allocates. */
    void prepare (double sampleRate, int maximumBlock, float highestRate);

    /** Renders n samples (at most the prepared block) into channels 0 and 1 of destination, which are cleared
        first, reading the grain from `position` at the smoother's rates; returns the position afterwards
        (0 ≤ position < the grain's length then, 0 for an empty grain). */
    float render (juce::AudioBuffer<float>& grain, juce::AudioBuffer<float>& destination, int n, float position,
                  juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& rate, Listener& listener);

    /** Hands the grain's rest from `position` on to the fader, at the last rate played. */
    void fadeOut (juce::AudioBuffer<float>& grain, float position);

    /** Adds the pending fade-out tails to channels 0 and 1 of the block. */
    void processFades (juce::AudioBuffer<float>& destination);

    float getLastRate() const noexcept { return lastRate; }

private:
    LiveResampler resampler;
    SkipFader fader;
    juce::Array<float> rates;
    juce::AudioBuffer<float> source;
    int sourceCapacity = 0;
    int blockCapacity = 0;
    float lastRate = 1.0f;
};
