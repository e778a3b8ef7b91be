/*
 * Gives the grain parameters their ranges, units and starting values, and turns what they hold
 * into numbers a renderer can use: a sample count, a playback rate and a start index in the
 * measure ring. The functions keep no state of their own. What a value means depends on the unit
 * text read during the call, so value and unit have to belong together. startGrainAt hands its
 * results back through the references it is given.
 */
#include "effects/GrainParameters.h"

#include "effects/dsp/GrainTiming.h"

#include <cmath>

namespace GrainParameters
{
float lengthInSamples (const MidiParam& length, float measureSamples, double sampleRate)
{
    const auto v = length.getParamValue();
    const auto units = length.getUnits();
    // An eighth of a 96000-sample measure gives 12000 samples; 50 ms at 48 kHz gives 2400.
    if (units == "meas")
        return v * measureSamples;
    if (units == "ms")
        return v * (float) sampleRate / 1000.0f;
    return v;
}

void setUpGrainLength (MidiParam& length, const juce::String& shownName, BeatQuantizations::Beat grid)
{
    length.setName (shownName, false);
    length.setUnits ("ms");
    length.setMaxRange (0.01f, 500.0f);
    length.setRange (0.01f, 500.0f);
    length.setSkewFactorFromMidPoint (50.0);
    length.setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 256.0f, 0.5f, 0.0f, 0.3244863f), 0, true);
    length.setBeatQuant (grid);
    // Set last, because 0.125 is meant as a share of a measure and so needs the beat mode to be in
    // force.
    length.setParamValue (0.125f);
}

void setUpGrainPitch (MidiParam& pitch, const juce::String& shownName)
{
    pitch.setName (shownName, false);
    pitch.setUnits ("%");
    pitch.setMaxRange (50.0f, 200.0f);
    pitch.setRange (50.0f, 200.0f);
    pitch.setQProps (pitchQuantize, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, false);
    pitch.setPitchQuant (MusicalScales::semis);
    // The pitch range would otherwise leave a fresh value at its top, two octaves up.
    pitch.setParamValue (0.0f);
}

float rateFor (const MidiParam& pitch)
{
    const auto v = pitch.getParamValue();
    const auto units = pitch.getUnits();
    float rate = v;
    if (units == "semis")
        rate = std::pow (2.0f, v / 12.0f);
    else if (units == "%")
        rate = v / 100.0f;
    // 24 semitones give exactly 4, the upper limit. A NaN or infinite result becomes 1, normal
    // speed.
    return std::isfinite (rate) ? juce::jlimit (lowestRate, highestRate, rate) : 1.0f;
}

bool startGrainAt (int position, int writePosition, int ring, int shortestRing, float relativeLength, float rate,
                   float window, std::atomic<int>& grainStart, MidiParam& positionParam)
{
    // Before the measure exists there is nothing to place a grain in.
    if (ring < shortestRing)
        return false;

    if (position == -1)
        position = writePosition;

    position = GrainTiming::placeGrain (position, grainStart.load(), relativeLength, rate, window, ring);
    if (position < 0)
        return false;

    grainStart = position;
    positionParam.updateValue ((float) position / (float) ring, false, 0.0);
    return true;
}
} // namespace GrainParameters
