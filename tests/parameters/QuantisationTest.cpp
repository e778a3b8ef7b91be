/*
 * These tests fix the numbers behind beat and pitch quantizing. The first half calls the free
 * functions directly with tables of input and expected output, and checks the scale masks and menu
 * names. The second half goes through the value object, where choosing a beat kind or a scale
 * switches the active record, its range and its units. Beat and pitch exclude each other, so
 * choosing one turns the other off.
 */
#include <gtest/gtest.h>

#include "parameters/ParameterValueObject.h"
#include "parameters/Quantisation.h"

#include <set>

using namespace BeatQuantizations;

namespace
{
struct BeatCase
{
    double x;
    Beat kind;
    double expected;
};

// Bit d stands for the note d semitones above the key. For example, {0, 2, 4, 7, 9} gives 1 + 4 +
// 16 + 128 + 512 = 661.
int maskOf (std::initializer_list<int> degrees)
{
    int mask = 0;
    for (auto d : degrees)
        mask |= 1 << d;
    return mask;
}
} // namespace

TEST (Quantize, EveryBeatKindSnapsToItsGrid)
{
    // Straight rounds the base-2 logarithm: for 0.7 it is about -0.51, which goes to -1 and gives
    // 0.5, while for 0.75 it is about -0.42, which goes to 0 and gives 1. Dotted takes the power
    // of two at or above 1.2, which is 2, and three quarters of that is 1.5. Common compares the
    // candidates 1, 1.5 and 4/3 for 1.2 and picks 4/3 as the nearest. Straight and common keep the
    // sign of the input.
    const BeatCase cases[] = {
        // straight: nearest power of two in the log domain
        {0.7, straight, 0.5},
        {0.75, straight, 1.0},
        {-3.0, straight, -4.0},
        {1.0, straight, 1.0},
        // dotted: three quarters of the power of two at or just above
        {1.2, dotted, 1.5},
        {0.75, dotted, 0.75},
        {0.4, dotted, 0.375},
        // triplets: two thirds of the power of two at or just above
        {2.0 / 3.0, triplets, 2.0 / 3.0},
        {1.0, triplets, 2.0 / 3.0},
        {0.3, triplets, 1.0 / 3.0},
        {0.2, triplets, 1.0 / 6.0},
        // common: nearest of straight, dotted and triplet values
        {0.2, common, 0.1875},
        {0.26, common, 0.25},
        {1.5, common, 1.5},
        {0.72, common, 0.75},
        {1.2, common, 4.0 / 3.0},
        {1.38, common, 1.5},
        {-0.2, common, -0.1875},
        // lengths below 1/256 of a measure are zero
        {0.003, dotted, 0.0},
        {0.003, straight, 0.0},
        {0.003, triplets, 0.0},
        {0.003, common, 0.0},
        // integer kinds
        {2.5, allInts, 3.0},
        {2.4, allIntsAlias, 2.0},
        {0.5, evenAbove, 2.0},
        {1.9, evenAbove, 2.0},
        {2.0, evenAbove, 4.0},
        {3.99, evenAbove, 4.0},
        {0.0, oddSteps, 2.0},
        {0.5, oddSteps, 1.0},
        {1.0, oddSteps, 2.0},
        {2.9, oddSteps, 2.0},
        {3.0, oddSteps, 4.0},
        {4.5, oddSteps, 4.0},
        {0.25, integerRatio, 4.0},
        {0.3, integerRatio, 3.0},
        {2.6, integerRatio, 3.0},
        {0.0, fivesPlusOne, 1.0},
        {4.9, fivesPlusOne, 1.0},
        {5.0, fivesPlusOne, 6.0},
        {9.9, fivesPlusOne, 6.0},
        // no grid: the magnitude, without the 1/256 floor
        {-0.3, magnitude, 0.3},
        {-0.002, none, 0.002},
        {0.002, magnitude, 0.002},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "x=" << c.x << " kind=" << (int) c.kind);
        // Among the integer kinds, evenAbove always moves on from an even number, so 2.0 gives 4.
        // integerRatio turns inputs below 1 over before rounding: 1 / 0.3 is about 3.33 and gives
        // 3. fivesPlusOne starts a new step at each multiple of five, so 4.9 gives 1 and 5.0 gives
        // 6.
        EXPECT_NEAR (Q_Functions::Quantize (c.x, c.kind), c.expected, 1.0e-9);
    }
}

TEST (Quantize, PitchSnapsUpToTheScaleAboveTheKey)
{
    struct Case
    {
        float x;
        MusicalScales::Scale scale;
        int key;
        float expected;
    };

    // The fraction is dropped towards zero first, and only then does the note climb to the next
    // one in the scale. So 11.5 becomes 11, which major holds but minor does not, and minor goes
    // on to 12. Likewise -1.5 becomes -1, not -2. The scale is counted from the key: with key 5,
    // 6.2 becomes 6, one semitone above the key, and major moves it to 7.
    const Case cases[] = {
        {1.7f, MusicalScales::major, 0, 2.0f},     {11.5f, MusicalScales::major, 0, 11.0f},
        {13.0f, MusicalScales::major, 0, 14.0f},   {-1.5f, MusicalScales::major, 0, -1.0f},
        {11.5f, MusicalScales::minor, 0, 12.0f},   {-1.5f, MusicalScales::minor, 0, 0.0f},
        {4.9f, MusicalScales::major, 5, 4.0f},     {5.5f, MusicalScales::major, 5, 5.0f},
        {6.2f, MusicalScales::major, 5, 7.0f},     {3.7f, MusicalScales::semis, 0, 3.0f},
        {3.7f, MusicalScales::none, 0, 3.7f},      {3.7f, (MusicalScales::Scale) 0, 0, 3.7f},
        {1.0f, MusicalScales::wholeTone, 0, 2.0f}, {1.0f, MusicalScales::wholeTone, 1, 1.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "x=" << c.x << " mask=" << (int) c.scale << " key=" << c.key);
        EXPECT_FLOAT_EQ (MusicalScales::snapToScale (c.x, c.scale, c.key), c.expected);
    }
}

TEST (Quantize, ScaleMasksHoldTheirDegreesAndTrueNames)
{
    struct Case
    {
        const char* name;
        int mask;
    };

    // The expected masks are built from their degrees, so a wrong bit in a scale constant shows up
    // as a name that is not found or belongs to another scale.
    const Case cases[] = {
        {"semis", maskOf ({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"major", maskOf ({0, 2, 4, 5, 7, 9, 11})},
        {"minor", maskOf ({0, 2, 3, 5, 7, 8, 10})},
        {"maj pent", maskOf ({0, 2, 4, 7, 9})},
        {"min pent", maskOf ({0, 3, 5, 7, 10})},
        {"maj blue", maskOf ({0, 2, 3, 4, 7, 9})},
        {"min blue", maskOf ({0, 3, 5, 6, 7, 10})},
        {"spanish", maskOf ({0, 1, 4, 5, 7, 8, 10})},
        {"gypsy", maskOf ({0, 1, 4, 5, 7, 8, 11})},
        {"mixolydian", maskOf ({0, 2, 4, 5, 7, 9, 10})},
        {"dorian", maskOf ({0, 2, 3, 5, 7, 9, 10})},
        {"phrygian", maskOf ({0, 1, 3, 5, 7, 8, 10})},
        {"lydian", maskOf ({0, 2, 4, 6, 7, 9, 11})},
        {"whole tone", maskOf ({0, 2, 4, 6, 8, 10})},
        {"diminished", maskOf ({0, 2, 3, 5, 6, 8, 9, 11})},
        {"half Dim", maskOf ({0, 1, 3, 4, 6, 7, 9, 10})},
        {"Mel Minor Asc", maskOf ({0, 2, 3, 5, 7, 9, 11})},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MusicalScales::getName (c.mask), juce::String (c.name));
    }

    // The Lydian mask keeps the number stored scenes use; nothing is labelled with a mode it is not.
    EXPECT_EQ ((int) MusicalScales::lydian, 2773);
    // A mask holding nothing but the key note matches no named scale and is reported as "none".
    EXPECT_EQ (MusicalScales::getName (1), "none");
    for (const auto& entry : MusicalScales::menuScales)
        EXPECT_NE (juce::String (entry.name), "locrian");
}

TEST (Quantize, BeatMenuOffersItsKindsByName)
{
    // A set ignores the order of the menu, and a kind listed twice would not be noticed here.
    std::set<juce::String> names;
    for (auto kind : menuKinds)
        names.insert (BeatQuantizations::getName (kind));

    EXPECT_EQ (names, (std::set<juce::String>{"none", "dotted", "straight", "triplets", "common", "all ints"}));
    // This kind can be passed to Quantize but has no name to show.
    EXPECT_TRUE (BeatQuantizations::getName (integerRatio).isEmpty());
}

//==============================================================================
namespace
{
struct CountingListener : ParameterValueObject::Listener
{
    void PVO_Changed (ParameterValueObject&) override { ++calls; }
    int calls = 0;
};
} // namespace

TEST (ValueQuantisation, AllIntsOnlySwitchesIntegerRoundingOn)
{
    ParameterValueObject v;
    v.setBeatQuant (straight);
    // This call does not replace the beat kind. It sets the integer rounding flag and leaves
    // straight active.
    v.setBeatQuant (allInts);

    EXPECT_TRUE (v.integerRounding);
    EXPECT_EQ (v.getBeatQuant(), (int) straight);
    EXPECT_TRUE (v.isQuantizingBeat());
    EXPECT_EQ (v.getCurrentUnits(), "meas");

    // Turning the beat grid off does not clear the flag either, so the two settings are
    // independent.
    v.setBeatQuant (none);
    EXPECT_TRUE (v.integerRounding);
}

TEST (ValueQuantisation, BeatKindShowsMeasuresAndRestoresBaseUnits)
{
    ParameterValueObject v;
    v.setCurrentUnits ("Hz");

    v.setBeatQuant (straight);
    EXPECT_EQ (v.getCurrentUnits(), "meas");
    EXPECT_TRUE (v.getQProps (beatQuantize).enabled);
    EXPECT_EQ (v.getActiveKind(), beatQuantize);

    // The "Hz" set before the switch has to survive while "meas" is shown, because it is needed
    // again here.
    v.setBeatQuant (none);
    EXPECT_EQ (v.getCurrentUnits(), "Hz");
    EXPECT_FALSE (v.isQuantizing());
}

TEST (ValueQuantisation, SwitchingBeatOnClampsIntoItsRangeAndNotifiesOnce)
{
    ParameterValueObject v;
    v.setQProps (noQuantize, {0.0f, 10.0f}, 0, false);
    CountingListener listener;
    v.add_PVO_Listener (&listener);

    // The value is set silently, so the one call counted below can only come from switching the
    // beat kind. The beat range ends at 4, and the 8 has to be pulled down to it.
    v.setValue (8.0f, false);
    v.setBeatQuant (straight);
    EXPECT_FLOAT_EQ (v.getValue(), 4.0f);
    EXPECT_EQ (listener.calls, 1);

    v.setBeatQuant (none);
    v.setValue (2.0f, false);
    // 2 already lies inside the beat range, so the value stays and no listener is called. The
    // switch does not snap either: the dotted grid would turn 2 into 1.5.
    v.setBeatQuant (dotted);
    EXPECT_FLOAT_EQ (v.getValue(), 2.0f);
    EXPECT_EQ (listener.calls, 1);

    v.remove_PVO_Listener (&listener);
}

TEST (ValueQuantisation, BeatAndPitchExcludeEachOther)
{
    ParameterValueObject v;
    v.setPitchQuant (MusicalScales::major);
    EXPECT_TRUE (v.isQuantizingPitch());
    EXPECT_EQ (v.getCurrentUnits(), "semis");

    v.setBeatQuant (dotted);
    EXPECT_EQ (v.getPitchQuant(), (int) MusicalScales::none);
    EXPECT_TRUE (v.isQuantizingBeat());

    v.setPitchQuant (MusicalScales::minor);
    EXPECT_EQ (v.getBeatQuant(), (int) none);
    EXPECT_TRUE (v.isQuantizingPitch());
}

TEST (ValueQuantisation, PitchSwitchWidensThePitchRangeAndQuantizeValueUsesTheKey)
{
    ParameterValueObject v;
    v.setQProps (pitchQuantize, {-12.0f, 12.0f}, 0, true);
    v.setPitchQuant (MusicalScales::major);
    // getCurrentRange gives access to the active record itself, so this assignment narrows the
    // pitch range in place.
    v.getCurrentRange().start = -3.0f;
    // Choosing the scale that is already active still opens the current range to its full -12 to
    // 12.
    v.setPitchQuant (MusicalScales::major);
    EXPECT_FLOAT_EQ (v.getCurrentRange().start, -12.0f);

    v.setQKey (5);
    EXPECT_FLOAT_EQ (v.quantizeValue (6.2f), 7.0f);
    EXPECT_FLOAT_EQ (v.quantizeValue (4.9f), 4.0f);

    // quantizeValue follows the active kind: with a beat kind on it uses the beat grid, and with
    // none it returns the value unchanged.
    v.setBeatQuant (straight);
    EXPECT_FLOAT_EQ (v.quantizeValue (0.7f), 0.5f);

    v.setBeatQuant (none);
    EXPECT_FLOAT_EQ (v.quantizeValue (0.7f), 0.7f);
}

TEST (ValueQuantisation, QPropsConfigureEachRecord)
{
    ParameterValueObject v;
    v.setQProps (beatQuantize, {0.25f, 8.0f}, 3, true);
    v.setQProps (pitchQuantize, {-7.0f, 7.0f}, 4, true);
    // 7 is not one of the quantize kinds, and the call must change nothing: the free record below
    // still ends at 1.
    v.setQProps ((QuantizeType) 7, {100.0f, 200.0f}, 0, false);

    const auto beat = v.getQProps (beatQuantize);
    EXPECT_TRUE (beat.enabled);
    EXPECT_EQ (beat.units, "meas");
    EXPECT_FLOAT_EQ (beat.maxRange.end, 8.0f);
    // The beat record does not take the key of 3 passed above, while the pitch record keeps its 4.
    EXPECT_EQ (beat.key, 0);

    const auto pitch = v.getQProps (pitchQuantize);
    EXPECT_TRUE (pitch.enabled);
    EXPECT_TRUE (pitch.keySelectable);
    EXPECT_EQ (pitch.key, 4);
    EXPECT_FLOAT_EQ (pitch.currentRange.start, -7.0f);

    EXPECT_FLOAT_EQ (v.getQProps (noQuantize).maxRange.end, 1.0f);
    // Filling in and enabling a record does not select it; that takes setBeatQuant or
    // setPitchQuant.
    EXPECT_EQ (v.getActiveKind(), noQuantize);
}
