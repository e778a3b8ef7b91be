#pragma once

#include "parameters/MidiParam.h"

#include <atomic>

/** What the measure-locked grain effects (the stutter and the grain effect) share about their parameters. */
namespace GrainParameters
{
/** A length parameter in samples by its current unit: "meas" × the measure, "ms" × rate / 1000, any other unit
    the value itself (a sample count). Read every time it is needed, so a unit switch counts at once. */
float lengthInSamples (const MidiParam& length, float measureSamples, double sampleRate);

/** A grain length parameter: milliseconds skewed around 50 ms, or, in its beat mode (active after this),
    1/256 to 1/2 measure with 1/16 at the middle, snapping to `grid`; the value is 1/8 measure. */
void setUpGrainLength (MidiParam& length, const juce::String& shownName, BeatQuantizations::Beat grid);

/** A rate parameter: 50 to 200 "%", or ±24 semitones in its pitch mode (active after this, every note of the
    scale), set to 0 semitones. */
void setUpGrainPitch (MidiParam& pitch, const juce::String& shownName);

/** The playback rate a pitch parameter stands for: 2^(v / 12) in "semis", v / 100 in "%", else v itself;
    kept within 1/4 .. 4 (two octaves either way) so that a block never reads more source than is prepared. */
constexpr float lowestRate = 0.25f;
constexpr float highestRate = 4.0f;
float rateFor (const MidiParam& pitch);

/** Starts a grain asked for at `position` (-1: at `writePosition`) in a measure ring of `ring` samples, placed
    by GrainTiming::placeGrain from the grain's `relativeLength` at rate 1, its `rate` and the `window` grid:
    the start goes into `grainStart`, then `positionParam` shows it as a fraction of the measure. Returns false,
    changing nothing, while the ring is shorter than `shortestRing` or when the timing refuses the grain. */
bool startGrainAt (int position, int writePosition, int ring, int shortestRing, float relativeLength, float rate,
                   float window, std::atomic<int>& grainStart, MidiParam& positionParam);
} // namespace GrainParameters
