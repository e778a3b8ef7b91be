/*
 * Checks a filter that pairs its cutoff with a second, mirrored frequency, and a skewed variant
 * that shifts weight between the two. melPosition is an independent reference for the axis on
 * which the mirroring happens, so the expected mirror is computed here and compared with
 * getMirrorFrequency. Other tests drive sines or noise through the filter and hold the result
 * against the display, the notch depth or the input itself.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/MirrorSVF.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;

// Places a frequency on a 0..1 mel axis from 20 Hz to 20 kHz and bends it with a power. The ends
// stay at 0 and 1 while points between move up, 0.5 to about 0.729. Anything outside the range
// clamps, so 0.49 * rate = 23520 Hz also maps to 1.
double melPosition (double hz)
{
    const auto mel = [] (double f) { return 2595.0 * std::log10 (1.0 + f / 700.0); };
    const auto p = std::clamp ((mel (hz) - mel (20.0)) / (mel (20000.0) - mel (20.0)), 0.0, 1.0);
    return std::pow (p, 0.45577088);
}

template <typename Filter = MirrorSVF>
std::unique_ptr<Filter> makeFilter (FilterType type, float cutoff, float second, float centre, float slope)
{
    return makeTopology<Filter> (type, cutoff, second, centre, slope, rate);
}
} // namespace

TEST (MirrorSVF, MirrorReflectsTheCutoffAboutTheCentreOnTheMelAxis)
{
    const auto low = melPosition (20.0), high = melPosition (0.49 * rate);

    for (const auto centre : {25.0f, 50.0f, 75.0f})
        for (const auto cutoff : {100.0f, 500.0f, 2000.0f, 8000.0f})
        {
            const auto f = makeFilter (FilterTypes::lowPass, cutoff, 0.707f, centre, 12.0f);
            const auto c = low + (high - low) * centre / 100.0;
            const auto expected = 2.0 * c - melPosition (cutoff);
            // A reflection that leaves the axis has no frequency to compare with. Cutoff 100 Hz
            // sits at about 0.206, so centre 75 asks for 1.5 - 0.206 = 1.294 and is skipped, while
            // centre 25 asks for 0.294 and is checked.
            if (expected <= 0.0 || expected >= high)
                continue;
            EXPECT_NEAR (melPosition (f->getMirrorFrequency()), expected, 1e-3) << centre << " " << cutoff;
        }

    // Moving the cutoff up moves the mirror down.
    EXPECT_LT (makeFilter (FilterTypes::lowPass, 900.0f, 0.707f, 50.0f, 12.0f)->getMirrorFrequency(),
               makeFilter (FilterTypes::lowPass, 600.0f, 0.707f, 50.0f, 12.0f)->getMirrorFrequency());
}

TEST (MirrorSVF, CutoffAtTheCentrePointIsItsOwnMirror)
{
    auto probe = makeFilter (FilterTypes::lowPass, 1000.0f, 0.707f, 50.0f, 12.0f);
    const auto low = melPosition (20.0), high = melPosition (0.49 * rate);
    const auto c = low + (high - low) * 0.5;

    // Find the frequency at the centre point by bisection on the reference mel axis.
    double lo = 20.0, hi = 20000.0;
    // Each pass assigns the midpoint to whichever end keeps the centre between lo and hi. A point
    // at c reflects to 2c - c = c, so the mirror must land on the cutoff itself.
    for (int i = 0; i < 60; ++i)
        (melPosition (0.5 * (lo + hi)) < c ? lo : hi) = 0.5 * (lo + hi);

    probe->setFilterParams ((float) lo, 0.707f, 50.0f, 12.0f);
    EXPECT_NEAR (probe->getMirrorFrequency() / lo, 1.0, 2e-3);
}

TEST (MirrorSVF, NotchDepthFollowsTheResonance)
{
    // With the mirror far above, the notch at the cutoff keeps 1 - m of the input, m = 1 - 10^(-0.12 res).
    for (const auto res : {2.0f, 5.0f, 10.0f})
    {
        const auto f = makeFilter (FilterTypes::notch, 100.0f, res, 75.0f, 12.0f);
        // The depth formula holds only while the mirror is too far away to colour 100 Hz, so the
        // test stops here if it is not.
        ASSERT_GT (f->getMirrorFrequency(), 3000.0f);
        // What remains at the notch is 10^(-0.12 res), or -2.4 dB per unit of resonance: -4.8 dB
        // at 2 and -24 dB at 10.
        const auto m = 1.0 - std::pow (10.0, -0.12 * res);
        EXPECT_NEAR (f->getWetScale(), m, 1e-9);
        EXPECT_NEAR (toDb (measureSineGain (*f, 100.0, rate)), toDb (1.0 - m), 1.0) << res;
    }

    // Resonance 0 makes m zero, so the notch must vanish and pass all three tones unchanged.
    auto flat = makeFilter (FilterTypes::notch, 1000.0f, 0.0f, 50.0f, 24.0f);
    for (const auto freq : {100.0, 1000.0, 5000.0})
        EXPECT_NEAR (measureSineGain (*flat, freq, rate), 1.0, 1e-3);
}

TEST (MirrorSVF, MeasuredSineGainMatchesTheDisplay)
{
    for (const auto skewed : {false, true})
        for (int type = FilterTypes::lowPass; type <= FilterTypes::peak; ++type)
            for (const auto slope : {12.0f, 18.0f, 48.0f})
            {
                const auto shelf = FilterTypes::isShelf (type);
                // Types that count as shelves read the second parameter as decibels, which may be
                // negative; the others read it as resonance.
                for (const auto second : shelf ? std::vector<float>{-12.0f, 9.0f} : std::vector<float>{0.707f, 2.0f})
                {
                    const auto f =
                        skewed
                            ? std::unique_ptr<MirrorSVF> (makeFilter<SkewedMirror> (type, 400.0f, second, 50.0f, slope))
                            : makeFilter (type, 400.0f, second, 50.0f, slope);
                    for (const auto freq : {50.0, 200.0, 400.0, 1000.0, 3000.0, 8000.0})
                    {
                        const double expected = f->getMagnitudeForFrequency ((float) freq, (float) rate);
                        const auto measured = measureSineGain (*f, freq, rate);
                        const auto where = ::testing::Message()
                                           << (skewed ? "skewed " : "mirror ") << "type " << type << " slope " << slope
                                           << " param " << second << " at " << freq;
                        // A ratio means little where the display is almost zero, as in a notch, so
                        // those points get an absolute ceiling instead.
                        if (expected > 1e-3)
                            EXPECT_NEAR (measured / expected, 1.0, 0.01) << where;
                        else
                            EXPECT_LT (measured, 2e-3) << where;
                    }
                }
            }
}

TEST (MirrorSVF, PartialStageWeightGrowsGeometrically)
{
    const auto f = makeFilter (FilterTypes::lowPass, 1000.0f, 0.707f, 50.0f, 18.0f);
    EXPECT_FLOAT_EQ (f->getStageWeight (0), 1.0f);
    EXPECT_GT (f->getStageWeight (1), 0.0f);
    EXPECT_LT (f->getStageWeight (1), 1.0f);
    EXPECT_FLOAT_EQ (f->getStageWeight (2), 0.0f);
}

TEST (SkewedMirror, BalanceFollowsTheCutoffPosition)
{
    const auto bottom = makeFilter<SkewedMirror> (FilterTypes::lowPass, 20.0f, 0.707f, 50.0f, 12.0f);
    EXPECT_FLOAT_EQ (bottom->getCutoffWeight(), 1.0f);
    EXPECT_FLOAT_EQ (bottom->getMirrorWeight(), 0.0f);

    const auto top = makeFilter<SkewedMirror> (FilterTypes::lowPass, 0.49f * (float) rate, 0.707f, 50.0f, 12.0f);
    EXPECT_NEAR (top->getCutoffWeight(), 0.0f, 1e-6);
    EXPECT_NEAR (top->getMirrorWeight(), 1.0f, 1e-6);
}

TEST (SkewedMirror, ShelfBoostIsReadInDecibels)
{
    for (const auto type : {FilterTypes::lowShelf, FilterTypes::highShelf, FilterTypes::peak})
    {
        auto f = makeFilter<SkewedMirror> (type, 1000.0f, 0.0f, 50.0f, 24.0f);
        juce::Random random (9);
        for (int n = 0; n < 2048; ++n)
        {
            const auto x = random.nextFloat() - 0.5f;
            // At 0 dB the output must equal the input sample by sample, which also catches phase
            // shifts that a gain measurement would miss. The fixed seed keeps the noise
            // repeatable.
            ASSERT_NEAR (f->processSample (x), x, 1e-5) << type;
        }
    }

    const auto boosted = makeFilter<SkewedMirror> (FilterTypes::lowShelf, 1000.0f, 24.0f, 50.0f, 12.0f);
    const auto cut = makeFilter<SkewedMirror> (FilterTypes::lowShelf, 1000.0f, -24.0f, 50.0f, 12.0f);
    const auto boostDb = toDb (measureSineGain (*boosted, 30.0, rate));
    const auto cutDb = toDb (measureSineGain (*cut, 30.0, rate));
    EXPECT_GT (boostDb, 3.0);
    EXPECT_LE (boostDb, 24.1);
    EXPECT_LT (cutDb, -3.0);
    EXPECT_GE (cutDb, -24.1);
}
