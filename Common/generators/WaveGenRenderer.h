#pragma once

#include "generators/WaveGenerator.h"
#include "generators/dsp/BlepTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The rate law and the small formulas of the oscillator processor, apart from any processor. */
namespace WaveGenMaths
{
constexpr float minHertz = 0.001f;
constexpr float maxHertz = 20000.0f;
constexpr double slowestMeasureHertz = 1.0 / 256.0;

/** What the rate depends on besides the "Freq" parameter: the shared transport. */
struct Transport
{
    double tempo = 0.0;      // bpm; 0 when the host gives none
    int beatsPerMeasure = 0; // 0 when unknown
};

/** The units "Freq" can be counted in. */
enum class RateUnits
{
    measures,
    hertz,
    seconds,
    milliseconds,
    semitones,
    unknown
};

/** The units a units text names: "meas", "Hz", "sec", "ms" or "semis"; anything else is unknown. */
RateUnits rateUnitsOf (const juce::String& units);

/** Frequency in hertz for a "Freq" value in its units. Sets `unitsUnknown` (and answers two cycles per
    measure) for units that are none of "meas", "Hz", "sec", "ms" or "semis". */
double rateInHertz (const juce::String& units, double value, double rangeStart, double rangeEnd,
                    const Transport& transport, bool& unitsUnknown);

/** The same for units already worked out from their text. */
double rateInHertz (RateUnits units, double value, double rangeStart, double rangeEnd, const Transport& transport,
                    bool& unitsUnknown);

/** Phase increment in radians per sample for a frequency: clamped to 0.001 .. 20000 Hz; a zero or
    negative rate counts as 44100 Hz. */
float angleDeltaFor (double hertz, double sampleRate);

/** 2^(tear / 12): the hard-sync ratio, 1 to 4 for the "Tone" range. */
float tearRatio (float tear);

/** Hard sync runs when the tear ratio is above 1.001. */
inline bool isHardSyncActive (float ratio) { return ratio > 1.001f; }

/** Band-limit level of the sync corrections: 6 at depth 0 % down to 0 at 100 %. */
float correctionLevel (float depthPercent);

/** Output gain for "Amp": from decibels when its units are "dB", else its normalised value; 0..1. */
float targetGain (const juce::String& units, float value, float normalisedValue);

/** The same for units already known to be decibels or not. (A name of its own: a units text given as a
    string literal would otherwise take this overload, through the literal's conversion to bool.) */
float targetGainFor (bool inDecibels, float value, float normalisedValue);

/** The phase a measure-locked oscillator takes when the transport starts: where a wave that ran
    since time 0 would be, so every start at the same position sounds the same. */
float transportStartPhase (double seconds, float angleDelta, double sampleRate);
} // namespace WaveGenMaths

/** The oscillator processor's sample loop: a master phase (radians), a hard-synced phase at the tear
    ratio, the phase offset and gain ramps and the two step-correction slots. The processor feeds it
    its parameters once per block. Audio thread only; allocates nothing. */
class WaveGenRenderer
{
public:
    struct BlockSettings
    {
        float angleDeltaTarget = 0.0f;
        float phaseShiftTarget = 0.0f; // radians
        float gainTarget = 1.0f;
        float tearRatio = 1.0f;
        float correctionLevel = 6.0f;
        double sampleRate = 44100.0;
    };

    WaveGenRenderer();

    /** Ramps of 50 ms; keeps the master phase so the wave continues; frees the corrections. */
    void prepare (double sampleRate);

    /** Sets the angle-delta target; ramps from the current value when prepared. */
    void setAngleDeltaTarget (float delta);

    /** Renders n samples into two channels (they may be the same buffer only when the caller wants
        both correction heights summed into it). */
    void render (const WaveGenerator& generator, const WavetableGrid* grid, const BlockSettings& settings, float* left,
                 float* right, int numSamples);

    /** The same through a reader the caller made from the generator and grid (and keeps while they stand). */
    void render (const WaveReader& reader, const BlockSettings& settings, float* left, float* right, int numSamples)
    {
        // Most blocks find nothing ramping and every target where the settings put it already, when setting
        // them again would change nothing: they go straight to the steady loop, past the set-up of a block
        // whose settings move.
        if (numSamples > 0 && isSteadyAt (settings))
            renderSteady (reader, settings.tearRatio, left, right, numSamples);
        else
            renderMoving (reader, settings, left, right, numSamples);
    }

    /** Radians in [0, 2 pi). Kept in double: in float a slow wave's steps lose bits against a phase of a few
        radians, and a tempo-synced carrier drifts off the host's bar by milliseconds a minute. */
    double masterPhase = 0.0;
    double syncPhase = 0.0;
    float lastOutput = 0.0f;
    juce::SmoothedValue<float> angleDelta, phaseShift;
    juce::SmoothedValue<float> channelGain[2];
    BlepCorrector corrections;

private:
    bool isRamping() const noexcept
    {
        return phaseShift.isSmoothing() || angleDelta.isSmoothing() || channelGain[0].isSmoothing()
               || channelGain[1].isSmoothing();
    }

    /** No ramp runs, every target equals its setting (as setting it compares) and hard sync is off. */
    bool isSteadyAt (const BlockSettings& settings) const noexcept
    {
        return !isRamping() && settings.angleDeltaTarget == angleDelta.getTargetValue()
               && settings.phaseShiftTarget == phaseShift.getTargetValue()
               && settings.gainTarget == channelGain[0].getTargetValue()
               && settings.gainTarget == channelGain[1].getTargetValue()
               && !WaveGenMaths::isHardSyncActive (settings.tearRatio);
    }

    /** render for a block that sets new targets, ramps or runs hard sync. */
    void renderMoving (const WaveReader& reader, const BlockSettings& settings, float* left, float* right,
                       int numSamples);

    /** The loop without hard sync while nothing ramps: rate, offset and gains are constants of the block. */
    void renderSteady (const WaveReader& reader, float ratio, float* left, float* right, int numSamples);

    /** The end of a block without hard sync: the phases after it and its last output. */
    void finishPlain (double master, double travelled, float ratio, float last) noexcept;

    /** The loop without hard sync: the output follows the master phase. */
    void renderPlain (const WaveReader& reader, float ratio, float* left, float* right, int numSamples);

    /** The loop with hard sync: the output follows the synced phase, restarted at every master cycle with
        a correction for its jump. */
    void renderHardSynced (const WaveReader& reader, float ratio, float level, float* left, float* right,
                           int numSamples);
};
