/*
 * Fills an empty parameter array with the wave generator's parameters and compares each entry with
 * a table row: names, units, ranges, start value and rounding. The rows are looked up through the
 * index enumerators, so a changed order fails as well as a changed range.
 */
#include <gtest/gtest.h>

#include "generators/WaveGenParameters.h"

TEST (WaveGenParameters, SevenParametersInTheirIndexOrderWithRangesAndInitialValues)
{
    struct Row
    {
        int index;
        const char* identifier;
        const char* shownAs;
        const char* units;
        float start, end, initial;
        bool integer;
    };

    // Identifier and shown name differ in places: "Tone" is shown as "Tear", while "Tone Depth" is
    // shown as "Tone". The index must therefore be matched with the identifier, not with what the
    // user reads.
    const Row rows[] = {
        {freqParam, "Freq", "Freq", "meas", 1.0f / 64.0f, 1.0f, 0.25f, false},
        {ampParam, "Amp", "Amp", "%", 0.0f, 100.0f, 100.0f, false},
        {warpParam, "Warp", "Skew", "%", -100.0f, 100.0f, 0.0f, false},
        {phaseParam, "Phase", "Phase", "\xc2\xb0", -180.0f, 180.0f, 0.0f, true},
        {toneParam, "Tone", "Tear", "", 0.0f, 24.0f, 0.0f, true},
        {toneDepthParam, "Tone Depth", "Tone", "%", 0.0f, 100.0f, 0.0f, true},
        {pitchOffsetParam, "Pitch Offset", "Pitch Offset", "semis", -24.0f, 24.0f, 0.0f, true},
    };

    ObjectWithParamArray array;
    addWaveGenParameters (array);
    // Stops here if the count is wrong, since the loop below indexes the array.
    ASSERT_EQ (array.params.size(), (int) numWaveGenParams);

    for (const auto& row : rows)
    {
        auto* param = array.params[row.index];
        EXPECT_EQ (param->getParameterID(), juce::String (row.identifier)) << row.identifier;
        EXPECT_EQ (param->getDisplayName(), juce::String (row.shownAs)) << row.identifier;
        // The phase unit is not ASCII, so the text has to be read as UTF-8.
        EXPECT_EQ (param->getUnits(), juce::String::fromUTF8 (row.units)) << row.identifier;
        EXPECT_FLOAT_EQ (param->getCurrentRange().start, row.start) << row.identifier;
        EXPECT_FLOAT_EQ (param->getCurrentRange().end, row.end) << row.identifier;
        // The current range starts out equal to the widest one allowed.
        EXPECT_FLOAT_EQ (param->getMaxRange().start, row.start) << row.identifier;
        EXPECT_FLOAT_EQ (param->getMaxRange().end, row.end) << row.identifier;
        // On a straight scale from 1/64 to 1 the quarter measure would sit at about 0.238; the
        // check after the loop expects 0.5, so the "Freq" scale is curved.
        EXPECT_NEAR (param->getParamValue(), row.initial, 1.0e-4f) << row.identifier;
        EXPECT_EQ (param->getParam()->integerRounding, row.integer) << row.identifier;
    }

    // A quarter measure sits at the middle of the "Freq" knob.
    EXPECT_NEAR (array.params[freqParam]->getValue(), 0.5f, 1.0e-4f);
}
