/*
 * Checks filters whose character moves with a position: the morph filters blend several responses,
 * the formant filter glides between vowels, and the multi-peak filter spreads resonators over a
 * chord. One group of tests reads the derived weights, frequencies and gains back after
 * construction. Another measures real sines and compares them with getMagnitudeForFrequency, which
 * ties the displayed curve to the processed sound.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/CreativeFilter.h"
#include "effects/dsp/filters/FormantFilter.h"
#include "effects/dsp/filters/MorphFilter.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>

using namespace cantrel::test;

namespace
{
constexpr double rate = 44100.0;

template <typename Filter>
std::unique_ptr<Filter> makeFilter (FilterType type, float cutoff, float second, float third, float fourth)
{
    return makeTopology<Filter> (type, cutoff, second, third, fourth, rate, true);
}

// Indices for getMix. Their order is also the column order of the mix table below, so the two have
// to change together.
enum
{
    in = 0,
    lp,
    bp,
    hp,
    lpSlope,
    bpSlope,
    hpSlope
};
} // namespace

TEST (MorphFilter, OnlyTheMorphingTopologiesOfferTheMorphTypes)
{
    // Walks the whole topology range, so a newly added topology is expected to answer false unless
    // it is named here.
    for (int number = 0; number < FilterTopologies::count; ++number)
        EXPECT_EQ (CreativeFilter::createTopology (number)->isMorphFilter(),
                   number == FilterTopologies::metamorph || number == FilterTopologies::morph)
            << number;
}

TEST (MorphFilter, MixFollowsTheMorphPosition)
{
    struct Case
    {
        FilterType type;
        float morph;
        double mix[7];
    };

    // Low-band-high fits lp = c, bp = 4c(1 - c), hp = 1 - c: c = 0.5 at 50 gives 0.5, 1, 0.5.
    // Low-notch-high starts at pure hp and ends at pure lp, with both at full weight in the
    // middle, where the notch appears. The shelf rows keep the dry input at 1 and add two
    // neighbouring slope parts at half weight each.
    const Case cases[] = {
        {FilterTypes::morphLowBandHigh, 0.0f, {0, 1, 0, 0, 0, 0, 0}},
        {FilterTypes::morphLowBandHigh, 50.0f, {0, 0.5, 1, 0.5, 0, 0, 0}},
        {FilterTypes::morphLowBandHigh, 100.0f, {0, 0, 0, 1, 0, 0, 0}},
        {FilterTypes::morphLowNotchHigh, 0.0f, {0, 0, 0, 1, 0, 0, 0}},
        {FilterTypes::morphLowNotchHigh, 25.0f, {0, 0.5, 0, 1, 0, 0, 0}},
        {FilterTypes::morphLowNotchHigh, 50.0f, {0, 1, 0, 1, 0, 0, 0}},
        {FilterTypes::morphLowNotchHigh, 100.0f, {0, 1, 0, 0, 0, 0, 0}},
        {FilterTypes::morphShelfPeakShelf, 25.0f, {1, 0, 0, 0, 0.5, 0.5, 0}},
        {FilterTypes::morphShelfPeakShelf, 75.0f, {1, 0, 0, 0, 0, 0.5, 0.5}},
    };

    for (const auto& c : cases)
    {
        const auto second = FilterTypes::isShelf (c.type) ? 6.0f : 0.707f;
        const auto f = makeFilter<MorphFilter> (c.type, 1000.0f, second, c.morph, 24.0f);
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR (f->getMix (i), c.mix[i], 2e-3) << c.type << " " << c.morph << " " << i;
    }
}

TEST (MetamorphFilter, CutoffSweepsTheMorph)
{
    // The morph parameter stays at 0 in these calls, so the cutoff alone moves the position: 100
    // Hz gives 0 and 5 kHz gives 1.
    const auto at = [] (float cutoff)
    { return makeFilter<MetamorphFilter> (FilterTypes::morphLowBandHigh, cutoff, 0.707f, 0.0f, 24.0f); };

    EXPECT_NEAR (at (100.0f)->getMorphPosition(), 0.0f, 1e-6);
    EXPECT_NEAR (at (5000.0f)->getMorphPosition(), 1.0f, 1e-6);

    const auto mid = at (1000.0f);
    EXPECT_NEAR (mid->getMorphPosition(), 0.574f, 0.005f);
    // The position is eased through a squared cosine. At 0.574 that gives c = 0.385, hence 4 *
    // 0.385 * 0.615 = 0.947 for bp.
    const auto c = std::pow (std::cos (mid->getMorphPosition() * 3.141592653589793 / 2.0), 2.0);
    EXPECT_NEAR (mid->getMix (lp), c, 2e-3);
    EXPECT_NEAR (mid->getMix (hp), 1.0 - c, 2e-3);
    EXPECT_NEAR (mid->getMix (bp), 4.0 * c * (1.0 - c), 2e-3);
    EXPECT_NEAR (mid->getMix (lp), 0.385, 0.01);
    EXPECT_NEAR (mid->getMix (bp), 0.947, 0.01);
}

TEST (MorphFilter, MeasuredSineGainMatchesTheDisplay)
{
    for (const auto metamorph : {false, true})
        for (const auto type : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11})
            for (const auto slope : {12.0f, 18.0f, 48.0f})
            {
                const auto shelf = FilterTypes::isShelf (type);
                // The metamorph filter takes its position from the 800 Hz cutoff and gets 0 as
                // morph value; the plain one is set to 40 to land between two responses.
                const auto f = metamorph ? std::unique_ptr<MorphFilter> (
                                   makeFilter<MetamorphFilter> (type, 800.0f, shelf ? 9.0f : 1.0f, 0.0f, slope))
                                         : makeFilter<MorphFilter> (type, 800.0f, shelf ? 9.0f : 1.0f, 40.0f, slope);
                for (const auto freq : {100.0, 500.0, 800.0, 1300.0, 5000.0})
                {
                    const double expected = f->getMagnitudeForFrequency ((float) freq, (float) rate);
                    const auto measured = measureSineGain (*f, freq, rate);
                    const auto where = ::testing::Message() << (metamorph ? "metamorph " : "morph ") << type << " "
                                                            << slope << " at " << freq;
                    if (expected > 1e-3)
                    {
                        EXPECT_NEAR (measured / expected, 1.0, 0.01) << where;
                    }
                    else
                    {
                        EXPECT_LT (measured, 2e-3) << where;
                    }
                }
            }
}

TEST (FormantFilter, VowelPositionMorphsTheFormants)
{
    // Slope 22.5 dB is vowel position 0.5: half way between the first two vowels.
    const auto f = makeFilter<FormantFilter> (FilterTypes::lowPass, 1000.0f, 5.0f, 0.0f, 22.5f);
    const float frequencies[] = {485.0f, 1750.0f, 2800.0f, 3800.0f};
    const float amplitudes[] = {1.0f, 0.85f, 0.55f, 0.35f};
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_NEAR (f->getFormantFrequency (j), frequencies[j], 1e-2) << j;
        EXPECT_NEAR (f->getFormantAmplitude (j), amplitudes[j], 1e-5) << j;
    }

    // Cutoff over 1000 Hz scales the formants. At 12 dB the first vowel is selected, whose first
    // formant is 700 Hz, so 2000 Hz gives 1400. The factor stops at 4, so 5000 Hz gives 2800 and
    // not 3500.
    const auto shifted = makeFilter<FormantFilter> (FilterTypes::lowPass, 2000.0f, 5.0f, 0.0f, 12.0f);
    EXPECT_NEAR (shifted->getFormantFrequency (0), 1400.0f, 1e-2);
    const auto limited = makeFilter<FormantFilter> (FilterTypes::lowPass, 5000.0f, 5.0f, 0.0f, 12.0f);
    EXPECT_NEAR (limited->getFormantFrequency (0), 2800.0f, 1e-2);
    EXPECT_NEAR (makeFilter<FormantFilter> (FilterTypes::lowPass, 1000.0f, 0.005f, 0.0f, 12.0f)->getDamping (0), 100.0f,
                 1e-3);
}

TEST (FormantFilter, MeasuredSineGainMatchesTheDisplay)
{
    const auto f = makeFilter<FormantFilter> (FilterTypes::lowPass, 1000.0f, 5.0f, 0.0f, 40.0f);
    for (const auto freq : {200.0, 400.0, 700.0, 1200.0, 2600.0, 3800.0, 6000.0})
    {
        const double expected = f->getMagnitudeForFrequency ((float) freq, (float) rate);
        // There is no guard for tiny gains here, so a frequency added to the list must lie where
        // the display is clearly above zero.
        EXPECT_NEAR (measureSineGain (*f, freq, rate) / expected, 1.0, 0.01) << freq;
    }
}

TEST (MultiPeakFilter, ResonatorsSitOnAMajorChord)
{
    const auto f = makeFilter<MultiPeakFilter> (FilterTypes::bandPass, 1000.0f, 5.0f, 0.0f, 12.0f);
    const float expected[] = {1000.0f, 1250.0f, 1500.0f, 2000.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (f->getResonatorFrequency (i), expected[i]);

    const auto high = makeFilter<MultiPeakFilter> (FilterTypes::bandPass, 15000.0f, 5.0f, 0.0f, 12.0f);
    // The chord ratios are 1, 1.25, 1.5 and 2, capped at 0.48 * 44100 = 21168 Hz. From 15 kHz the
    // upper two would reach 22500 and 30000, so both stop at the cap.
    const float limited[] = {15000.0f, 18750.0f, 21168.0f, 21168.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (high->getResonatorFrequency (i), limited[i]);

    const auto flat = makeFilter<MultiPeakFilter> (FilterTypes::peak, 1000.0f, 0.0f, 50.0f, 12.0f);
    EXPECT_NEAR (flat->getPeakGain(), 1.0f, 1e-5);
    juce::Random random (4);
    // A peak of 0 dB has gain 1 and must return each sample as it came in, despite the resonators
    // running.
    auto filter = makeFilter<MultiPeakFilter> (FilterTypes::peak, 1000.0f, 0.0f, 50.0f, 12.0f);
    for (int n = 0; n < 512; ++n)
    {
        const auto x = random.nextFloat() - 0.5f;
        ASSERT_NEAR (filter->processSample (x), x, 1e-6);
    }
}
