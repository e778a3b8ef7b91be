#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The arithmetic the measure-locked grain effects share: where a grain may start on the window grid, the
    fades of a grain, and level measures. Plain functions; nothing allocates. */
namespace GrainTiming
{
/** The window boundary at or before `position`, or the next one (wrapped into the ring) when the position lies
    more than 80 % of the way to it. A window under one sample has no grid: the position is returned as is. */
int snapToWindow (int position, float window, int ringLength) noexcept;

/** Where a requested grain start lands in a ring of `ringLength` samples, or -1 when the request is refused: a
    grain of at most 1/256 of the ring (`relativeLength` samples at rate 1) never starts, nor does a request at
    or inside the current grain (from `currentStart` over `relativeLength` × `rate` samples). Otherwise the
    start is snapped to the window grid. */
int placeGrain (int position, int currentStart, float relativeLength, float rate, float window,
                int ringLength) noexcept;

/** Multiplies the first `fade` samples of channels 0 and 1 by 0, 1/fade, … and the last `fade` by 1, 1 − 1/fade,
    … 1/fade, over the first `length` samples. The fade is bounded by half the length, so the ramps never
    overlap or leave the grain. */
void applyEdgeFades (juce::AudioBuffer<float>& grain, int length, int fade) noexcept;

/** The mean RMS of channels 0 and 1 over n samples (a missing channel counting 0), channel 0 alone for a single
    sample; squares are summed in double precision. */
float pairLevel (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

/** Multiplies channels 0 and 1 by a straight line from `startGain` at the first sample rising by
    (endGain − startGain) / n per sample. */
void applyGainLine (juce::AudioBuffer<float>& buffer, int numSamples, float startGain, float endGain) noexcept;
} // namespace GrainTiming
