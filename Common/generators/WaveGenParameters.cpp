/*
 * Fills a parameter array with the oscillator's controls. Each is appended over a plain 0..1
 * range, then given its own units, range and default through the returned reference. Position in
 * the array is the parameter's identity, so the blocks must run in the order of WaveGenParamIndex.
 */
#include "generators/WaveGenParameters.h"

namespace
{
// (0.25 - 1/64) / (1 - 1/64) = 0.2381, and 0.2381 ^ 0.4830009 = 0.5.
constexpr float freqSkew = 0.4830009f; // puts a quarter measure at the middle of the 1/64..1 range

MidiParam& addParam (ObjectWithParamArray& array, const char* identifier)
{
    return *array.params.add (new MidiParam (identifier, juce::NormalisableRange<float> (0.0f, 1.0f)));
}

void setIntegerRounding (MidiParam& param) { param.getParam()->integerRounding = true; }
} // namespace

void addWaveGenParameters (ObjectWithParamArray& array)
{
    // Measures are accepted as units only once the beat grid exists, so the grids come first.
    auto& freq = addParam (array, "Freq");
    freq.setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 64.0f, 1.0f, 0.0f, freqSkew), 0, true);
    freq.setQProps (pitchQuantize, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, false);
    freq.setUnits ("meas");
    freq.setRange (1.0f / 64.0f, 1.0f);
    freq.setSkewFactor (freqSkew);
    freq.setParamValue (0.25f);
    freq.setDefaultValue (0.5f, false);

    auto& amp = addParam (array, "Amp");
    amp.setUnits ("%");
    amp.setMaxRange (0.0f, 100.0f);
    // For units other than dB the gain is the normalised value, so 100 here plays at gain 1.
    amp.setRange (0.0f, 100.0f);
    amp.setParamValue (100.0f);
    amp.setDefaultValue (0.9f, true);

    auto& warp = addParam (array, "Warp");
    warp.setName ("Skew", false);
    warp.setUnits ("%");
    warp.setMaxRange (-100.0f, 100.0f);
    warp.setRange (-100.0f, 100.0f);
    warp.setParamValue (0.0f);
    warp.setDefaultValue (0.5f, true);

    auto& phase = addParam (array, "Phase");
    // The degree sign as UTF-8 bytes; juce::String's plain char constructor expects ASCII.
    phase.setUnits (juce::String::fromUTF8 ("\xc2\xb0"));
    phase.setRange (-180.0f, 180.0f);
    setIntegerRounding (phase);
    phase.setParamValue (0.0f);
    phase.setDefaultValue (0.5f, true);

    auto& tone = addParam (array, "Tone");
    tone.setName ("Tear", false);
    // The sync ratio is 2^(value / 12): 0 gives exactly 1 and no hard sync, 12 gives 2, 24 gives
    // 4.
    tone.setRange (0.0f, 24.0f);
    setIntegerRounding (tone);
    tone.setParamValue (0.0f);
    tone.setDefaultValue (0.0f, true);

    auto& depth = addParam (array, "Tone Depth");
    depth.setName ("Tone", false);
    depth.setUnits ("%");
    // Runs against the correction level: 0 gives 6, 50 gives 3, 100 gives 0.
    depth.setRange (0.0f, 100.0f);
    depth.setDefaultValue (0.5f, true);
    // With this skew the middle of the control falls at 25 %, since 0.5 ^ (1 / 0.5) = 0.25.
    depth.setSkewFactor (0.5);
    depth.setDefaultValue (0.5f, true);
    setIntegerRounding (depth);

    auto& pitch = addParam (array, "Pitch Offset");
    pitch.setUnits ("semis");
    // Symmetric, so the normalised middle is no offset: -24 + 0.5 * 48 = 0.
    pitch.setRange (-24.0f, 24.0f);
    setIntegerRounding (pitch);
    pitch.setParamValue (0.0f);
    pitch.setDefaultValue (0.5f, true);
}
