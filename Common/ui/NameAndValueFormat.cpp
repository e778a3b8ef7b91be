/*
 * Turns a parameter's value into caption text, and typed text back into a value. describeParameter
 * collects what the formatter needs from a live parameter. formatParameterValue then applies its
 * rules in order, each seeing the prefix, units and number the earlier ones left, so their order
 * matters. Choice names and note names return early; the rest ends in numberText.
 */
#include "ui/NameAndValueFormat.h"

#include "parameters/MidiParam.h"
#include "parameters/ParameterValueObject.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
// Rounds to the nearest integer, halves away from zero.
double nearest (double x) { return std::round (x); }

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 6 & 5 is 4. The
// cast truncates, so callers round first.
bool isPowerOfTwoOfAtLeastTwo (double x)
{
    const auto n = (juce::int64) x;
    return n >= 2 && (n & (n - 1)) == 0;
}

// Shows fewer decimals as the number grows: 0.256 gives "0.26", 3.46 gives "3.5", and 12.7 gives
// "12". A small remainder is dropped, so 3.05 gives "3".
juce::String numberText (double v)
{
    const auto n = (juce::int64) v; // truncated towards zero
    const auto f = std::abs (v - (double) n);
    const auto magnitude = std::abs (v);

    if (v == (double) n || magnitude > 10.0)
        return juce::String (n);
    if (magnitude > 1.0)
        return f < 0.1 ? juce::String (n) : juce::String (v, 1);
    return f < 0.01 ? juce::String (n) : juce::String (v, 2);
}
} // namespace

juce::String formatParameterValue (ParameterValueText in)
{
    double v = in.value;
    auto prefix = in.prefix;
    auto units = in.units;

    if (in.beatQuantType == 6)
        v = nearest (v);

    if (!in.choiceNames.isEmpty() && !in.choiceNamesAreValues)
    {
        const auto n = in.choiceNames.size();
        // With five names, proportion 0.5 gives index 2 and 1.0 gives 4, the last.
        const auto index = juce::jlimit (0, n - 1, (int) ((double) (n - 1) * in.proportion));
        return in.choiceNames[index];
    }

    if (units == "meas")
        prefix = in.beatQuantType != 0 ? "1/" : "";

    if (prefix == "1/" || prefix == "1:")
    {
        // The sign moves into the prefix so that the fraction tests see a positive number: -0.25
        // ends as "-1/4".
        if (v < 0.0)
        {
            prefix = "-" + prefix;
            v = -v;
        }

        if (v < 0.0001 || v + 0.0001 > 1.0)
        {
            // A whole measure or more reads as a plain count: 2 measures show as "2 meas".
            prefix = {};
        }
        else
        {
            units = {};
            auto r = 1.0 / v;
            // A dotted note lasts 3/2 of its plain length: 0.1875 gives r = 5.33, 3r = 16, and
            // 1.5r = 8, so "1/8 dot". A triplet lasts 2/3: 1/12 gives r = 12, r/3 = 4, and 2r/3 =
            // 8, so "1/8 trip".
            if (isPowerOfTwoOfAtLeastTwo (nearest (3.0 * r)))
            {
                units = "dot";
                r = nearest (1.5 * r);
            }
            else if (isPowerOfTwoOfAtLeastTwo (nearest (r / 3.0)))
            {
                units = "trip";
                r = nearest (2.0 * r / 3.0);
            }
            v = r;
        }
    }

    bool isRatio = false;
    if (prefix == ":1")
    {
        // The stored form is 1 - 1/ratio, so 0.75 gives 4 and reads "4.0:1". A stored 1 divides by
        // zero and shows the infinity sign. Setting v to 1 below supplies the figure after the
        // colon.
        const auto r = 1.0 / (1.0 - v);
        prefix = (std::isinf (r) && r > 0.0) ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e:"))
                                             : juce::String (r, 1) + ":";
        v = 1.0;
        isRatio = true;
    }

    // 1400 Hz becomes 1.4 kHz, and 2500 ms becomes 2.5 s.
    if (!isRatio && v >= 1000.0)
    {
        units = units == "ms" ? juce::String ("s") : "k" + units;
        v /= 1000.0;
    }

    if (units == "ms" && v <= 0.01)
    {
        units = juce::String (juce::CharPointer_UTF8 ("\xc2\xb5s"));
        v *= 1000.0;
    }

    // Snaps a value just short of the next integer, because numberText truncates above 10: 11.9995
    // would otherwise read "11" instead of "12".
    if (std::abs (std::abs (v - (double) (juce::int64) v) - 1.0) <= 0.001)
        v = nearest (v);

    // Only a wide range starting at 0 or above is read as notes, so 60 shows "C4"; other semitone
    // ranges show a count.
    if (units == "semis" && in.maxRange.getStart() >= 0.0f && in.maxRange.getEnd() > 24.0f)
        return juce::MidiMessage::getMidiNoteName (juce::jlimit (0, 127, (int) v), false, true, 4);

    return prefix + numberText (v) + " " + units;
}

std::optional<float> parseTypedParameterValue (const juce::String& text, const juce::String& customPrefix,
                                               juce::Range<float> range)
{
    const auto trimmed = text.trim();
    // Typed units are refused too: "50 ms" contains characters outside the set.
    if (!trimmed.containsOnly ("0123456789.-") || !trimmed.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto typed = trimmed.getDoubleValue();
    if (!std::isfinite (typed))
        return std::nullopt;

    double value = typed;
    if (customPrefix == ":1")
    {
        // A ratio below 1:1 has no stored form (1 - 1/r would leave the range or divide by zero).
        if (typed < 1.0)
            return std::nullopt;
        // Inverse of the formatter's ratio rule: 4 is stored as 0.75, and 1 as 0.
        value = 1.0 - 1.0 / typed;
    }

    return juce::jlimit (range.getStart(), range.getEnd(), (float) value);
}

ParameterValueText describeParameter (const MidiParam& param, const juce::String& customPrefix)
{
    ParameterValueText text;
    text.value = param.getParamValue();
    text.prefix = customPrefix;
    text.units = param.getUnits();
    if (const auto* value = param.getParam())
        text.beatQuantType = value->getBeatQuant();
    text.choiceNames = param.valueNames;
    text.choiceNamesAreValues = param.valueNamesAreNumbers;

    const auto& range = param.getMaxRange();
    text.maxRange = {range.start, range.end};
    // Limited before and after conversion, so an out-of-range value still yields a proportion that
    // selects an existing choice.
    text.proportion =
        juce::jlimit (0.0, 1.0, (double) range.convertTo0to1 (juce::jlimit (range.start, range.end, text.value)));
    return text;
}
