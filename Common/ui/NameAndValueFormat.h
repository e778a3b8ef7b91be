#pragma once

// The system's standard text form of a parameter value, as the knob caption shows it, and the
// reading of a value the user typed into the caption. Both work on plain values, so they can be
// used and tested without a live parameter; the caption fills ParameterValueText from its knob's
// parameter.

#include <juce_core/juce_core.h>

#include <optional>

class MidiParam;

/** What the formatter needs to know of a parameter. */
struct ParameterValueText
{
    float value = 0.0f;    // in real units (ms, Hz, %, measures ...)
    juce::String prefix;   // custom prefix: "1/" note fraction, "1:" inverse ratio, ":1" ratio
    juce::String units;    // "Hz", "ms", "meas", "semis" ...
    int beatQuantType = 0; // 0 none, 6 all integers
    juce::StringArray choiceNames;
    bool choiceNamesAreValues = false;
    double proportion = 0.0; // the value as 0..1 over the parameter's range, for choices
    juce::Range<float> maxRange{0.0f, 1.0f};
};

/** Formats a value: note fractions (1/8 dot, 1/4 trip), ratios (4.0:1), note names for wide
    semitone ranges (C4), and "k", "s" and "µs" scaling of large and small values. */
juce::String formatParameterValue (ParameterValueText v);

/** Reads a value typed into a caption, in real units, ready for the parameter's real-unit setter.
    Only digits, "." and "-" are accepted, and the number must be finite. A ratio parameter (custom
    prefix ":1") takes the ratio itself (4 for 4:1), which must be at least 1, and stores 1 - 1/ratio.
    The result is clamped to the parameter's range; nothing is returned for text that is refused. */
std::optional<float> parseTypedParameterValue (const juce::String& text, const juce::String& customPrefix,
                                               juce::Range<float> range);

/** Describes a live parameter for the formatter: its real value, units, quantisation, choices and
    range. The custom prefix is passed in, as the knob holds it. */
ParameterValueText describeParameter (const MidiParam& param, const juce::String& customPrefix = {});
