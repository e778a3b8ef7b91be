#pragma once

#include "audio/dsp/LiveResampler.h"
#include "audio/dsp/SkipFader.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Plays a grain over and over at a changing rate: each block the cyclic grain is unrolled into one straight
    stretch of source, which the live resampler reads at one rate per output sample. A grain that is replaced
    hands its rest to a skip fader, which fades it out over 50 ms beside the new one.

    The grain buffer stays the owner's: the owner may rebuild it (any length) when told that the copy reached
    its end, and the copy then continues at the new grain's start. Audio thread, except `prepare`.

    Everything follows the sample clock, so the output is the same however the blocks are cut: a round ends at
    the same output sample in any block (the listener is told which), and a block that stops while the read is
    still between the last samples of one round and the first of the next hands back a position below 0, from
    which the next block reads those last samples again. */
class GrainLoop
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        /** The unrolled copy reached the grain's end; the grain may be rebuilt here. `sample` is the output
            sample of the block from which on the read needs the copy past the end: with blocks of one sample,
            the end would be reached in that sample's block. */
        virtual void grainEnded (int sample) = 0;
    };

    /** How far below 0 a position handed back can lie: the samples of the last round kept for the next block. */
    static constexpr int tailLength = 2;

    /** Prepare: the rate (Hz), the longest block and the fastest rate it will be asked for. Allocates. */
    void prepare (double sampleRate, int maximumBlock, float highestRate);

    /** Renders n samples (at most the prepared block) into channels 0 and 1 of destination, which are cleared
        first, reading the grain from `position` at the smoother's rates; returns the position afterwards
        (below the grain's length; from −tailLength up while the read is still between two rounds; 0 for an
        empty grain). A position below 0 reads the last round's last samples only when this loop handed it
        back; the owner's own positions are 0 or more. */
    double render (juce::AudioBuffer<float>& grain, juce::AudioBuffer<float>& destination, int n, double position,
                   juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& rate, Listener& listener);

    /** Hands the grain's rest from `position` on to the fader, at the last rate played. */
    void fadeOut (juce::AudioBuffer<float>& grain, double position);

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
    // The last samples the copy took before its latest restart, per channel, oldest first.
    float tail[2][tailLength]{};
};
