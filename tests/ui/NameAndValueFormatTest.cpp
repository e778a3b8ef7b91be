/*
 * Checks both directions between a parameter's value and its text. A ParameterValueText, filled by
 * hand or by describeParameter from a live MidiParam, goes through formatParameterValue to give
 * the caption. parseTypedParameterValue goes the other way and returns an empty optional for text
 * it rejects.
 */
#include "ui/NameAndValueFormat.h"

#include "parameters/MidiParam.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table. The expected text is the number, a space and the units, so rows without
// units end in a space.
struct FormatCase
{
    float value;
    const char* prefix;
    const char* units;
    // With 1, fractions of a measure are shown as note lengths, so 0.25 reads "1/4"; with 0 the
    // same value reads "0.25 meas".
    int beatQuantType;
    const char* expected;
};

class FormatTable : public testing::TestWithParam<FormatCase>
{
};

TEST_P (FormatTable, ShowsTheValueAsTheCaptionDoes)
{
    const auto& c = GetParam();
    ParameterValueText in;
    in.value = c.value;
    in.prefix = c.prefix;
    in.units = c.units;
    in.beatQuantType = c.beatQuantType;
    // The expected bytes include the micro and infinity signs in UTF-8, which a juce::String built
    // from a plain char pointer would not decode.
    EXPECT_EQ (formatParameterValue (in), juce::String (juce::CharPointer_UTF8 (c.expected)));
}

// With ":1" the value v is shown as 1 / (1 - v), so 0.75 is 4.0 and 1.0 is infinite. A dotted
// length is 1.5 times the plain one (0.1875 = 1/8 x 1.5) and a triplet two thirds of it (1/12 =
// 1/8 x 2/3). 440.7 Hz shows that the fraction is cut there, not rounded.
INSTANTIATE_TEST_SUITE_P (
    Values, FormatTable,
    testing::Values (FormatCase{1500.0f, "", "Hz", 0, "1.5 kHz"}, FormatCase{2500.0f, "", "ms", 0, "2.5 s"},
                     FormatCase{0.005f, "", "ms", 0, "5 \xc2\xb5s"}, FormatCase{-2.5f, "", "dB", 0, "-2.5 dB"},
                     FormatCase{0.75f, ":1", "", 0, "4.0:1 "}, FormatCase{1.0f, ":1", "", 0, "\xe2\x88\x9e:1 "},
                     FormatCase{0.25f, "", "meas", 1, "1/4 "}, FormatCase{0.125f, "", "meas", 1, "1/8 "},
                     FormatCase{0.1875f, "", "meas", 1, "1/8 dot"}, FormatCase{1.0f / 12.0f, "", "meas", 1, "1/8 trip"},
                     FormatCase{1.0f / 6.0f, "", "meas", 1, "1/4 trip"}, FormatCase{0.375f, "", "meas", 1, "1/4 dot"},
                     FormatCase{1.0f / 3.0f, "", "meas", 1, "1/3 "}, FormatCase{1.5f, "", "meas", 1, "1.5 meas"},
                     FormatCase{2.0f, "", "meas", 1, "2 meas"}, FormatCase{-0.25f, "1/", "", 0, "-1/4 "},
                     FormatCase{0.25f, "", "meas", 0, "0.25 meas"}, FormatCase{2.9996f, "", "%", 0, "3 %"},
                     FormatCase{2.99f, "", "%", 0, "3.0 %"}, FormatCase{2.05f, "", "%", 0, "2 %"},
                     FormatCase{440.7f, "", "Hz", 0, "440 Hz"}, FormatCase{0.456f, "", "", 0, "0.46 "},
                     FormatCase{2.4f, "", "", 6, "2 "}, FormatCase{12.0f, "", "semis", 0, "12 semis"}));

TEST (FormatSemitones, WideNonNegativeRangeShowsNoteNames)
{
    ParameterValueText in;
    in.units = "semis";
    // This range turns semitones into note names, spelled with flats. A range reaching below zero,
    // as used further down, is treated as an interval and keeps the number.
    in.maxRange = {0.0f, 127.0f};
    in.value = 60.0f;
    EXPECT_EQ (formatParameterValue (in), "C4");
    in.value = 61.0f;
    EXPECT_EQ (formatParameterValue (in), "Db4");

    in.maxRange = {-24.0f, 24.0f};
    in.value = 12.0f;
    EXPECT_EQ (formatParameterValue (in), "12 semis");
}

TEST (FormatChoices, PlainNamesAreChosenByProportion)
{
    ParameterValueText in;
    in.choiceNames = {"Sine", "Saw", "Square"};
    // The results fit proportion x (names - 1), cut to a whole index: 0.5 x 2 = 1 is "Saw", while
    // 0.49 x 2 = 0.98 falls back to 0, "Sine".
    const std::pair<double, const char*> cases[] = {{1.0, "Square"}, {0.5, "Saw"}, {0.49, "Sine"}, {0.0, "Sine"}};
    for (const auto& [proportion, expected] : cases)
    {
        in.proportion = proportion;
        EXPECT_EQ (formatParameterValue (in), expected) << proportion;
    }

    in.choiceNamesAreValues = true;
    in.value = 3.0f;
    EXPECT_EQ (formatParameterValue (in), "3 ");
}

TEST (FormatParameter, LiveParameterIsDescribedByItsValueAndUnits)
{
    MidiParam frequency ("Freq", {20.0f, 20000.0f});
    frequency.setUnits ("Hz");
    frequency.setParamValue (1500.0f);
    EXPECT_EQ (formatParameterValue (describeParameter (frequency)), "1.5 kHz");

    MidiParam ratio ("Ratio", {0.0f, 1.0f});
    ratio.setParamValue (0.75f);
    EXPECT_EQ (formatParameterValue (describeParameter (ratio, ":1")), "4.0:1 ");

    MidiParam shape ("Shape", {0.0f, 2.0f});
    shape.valueNames = {"Sine", "Saw", "Square"};
    shape.setParamValue (2.0f);
    EXPECT_EQ (formatParameterValue (describeParameter (shape)), "Square");
}

struct TypedCase
{
    const char* text;
    const char* prefix;
    float rangeStart, rangeEnd;
    std::optional<float> expected;
};

// Ratios are converted with 1 - 1/r before clamping, so 20 becomes 0.95 and then 0.9. A ratio
// below 1 is rejected, whereas a plain number outside the range is moved to its nearest end. "1e9"
// is refused as a whole and not read as 1.
TEST (TypedValue, RatiosAndPlainNumbersAreCheckedAndClamped)
{
    const TypedCase cases[] = {
        {"4", ":1", 0.0f, 1.0f, 0.75f},                                          // 4:1 is stored as 1 - 1/4
        {"1", ":1", 0.0f, 1.0f, 0.0f},                                           // 1:1, no compression
        {"0", ":1", 0.0f, 1.0f, std::nullopt},                                   // would divide by zero
        {"0.5", ":1", 0.0f, 1.0f, std::nullopt},                                 // would be negative
        {"-3", ":1", 0.0f, 1.0f, std::nullopt},  {"20", ":1", 0.0f, 0.9f, 0.9f}, // 0.95 clamped to the range
        {"250", "", 0.0f, 1000.0f, 250.0f},      {"-5", "", 0.0f, 100.0f, 0.0f},
        {"5000", "", 0.0f, 100.0f, 100.0f},      {"abc", "", 0.0f, 100.0f, std::nullopt},
        {"", "", 0.0f, 100.0f, std::nullopt},    {"-", "", 0.0f, 100.0f, std::nullopt},
        {"1e9", "", 0.0f, 100.0f, std::nullopt},
    };

    for (const auto& c : cases)
    {
        const auto result = parseTypedParameterValue (c.text, c.prefix, {c.rangeStart, c.rangeEnd});
        // Stops here on a mismatch, so the result is dereferenced only when it holds a value.
        ASSERT_EQ (result.has_value(), c.expected.has_value()) << c.text;
        if (c.expected)
        {
            EXPECT_FLOAT_EQ (*result, *c.expected) << c.text;
        }
    }
}
} // namespace
