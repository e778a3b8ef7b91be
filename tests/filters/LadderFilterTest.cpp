/*
 * Checks the ladder filters and the Oberheim filter against closed-form values and against their
 * own displayed response. The tests build filters through makeFilter, then read coefficients back
 * or push samples through processSample. quietGain links the two sides by measuring a sine so
 * small that saturation hardly acts, which makes the result comparable with
 * getMagnitudeForFrequency. The display leaves out the 0.75 input scaling, so the quiet
 * comparisons put that factor into the expected value themselves.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/LadderFilter.h"
#include "effects/dsp/filters/OberheimFilter.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>

using namespace cantrel::test;

namespace
{
template <typename Filter>
std::unique_ptr<Filter> makeFilter (FilterType type, float cutoff, float second, float third, float fourth,
                                    double rate = 44100.0)
{
    return makeTopology<Filter> (type, cutoff, second, third, fourth, rate);
}

// Scales the sine down by level and the output back up, so the result is a plain gain. The reset
// drops what an earlier frequency left behind, which lets callers sweep one instance.
double quietGain (FilterTopology& f, double frequency, double rate, double level = 1e-3)
{
    f.reset();
    return measureSineGainOf ([&f, level] (float x) { return f.processSample ((float) (x * level)) / level; },
                              frequency, rate);
}
} // namespace

TEST (LadderFilter, OnePoleDisplayAtOneKilohertz)
{
    const auto f = makeFilter<LadderFilter> (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_NEAR (f->getMagnitudeForFrequency (250.0f, 44100.0f), 0.96f, 0.01f);
    EXPECT_NEAR (f->getMagnitudeForFrequency (1000.0f, 44100.0f), 0.71f, 0.01f);
    EXPECT_NEAR (f->getMagnitudeForFrequency (4000.0f, 44100.0f), 0.24f, 0.01f);
    EXPECT_FLOAT_EQ (f->getMagnitudeForFrequency (1000.0f, 0.0f), 1.0f);
}

TEST (LadderFilter, SlopeCrossFadesPoleCounts)
{
    struct Case
    {
        float slope;
        double w[5];
    };

    // slope / 12 is the position on the pole axis, and its fraction splits the weight between
    // neighbours: 18 / 12 = 1.5 gives half each to one and two poles, 42 / 12 = 3.5 half each to
    // three and four.
    for (const auto& c : {Case{12.0f, {0, 1, 0, 0, 0}}, Case{18.0f, {0, 0.5, 0.5, 0, 0}},
                          Case{42.0f, {0, 0, 0, 0.5, 0.5}}, Case{48.0f, {0, 0, 0, 0, 1}}})
    {
        const auto f = makeFilter<LadderFilter> (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, c.slope);
        for (int n = 0; n < 5; ++n)
            EXPECT_NEAR (f->getOrderWeight (n), c.w[n], 1e-6) << c.slope << " " << n;
    }
}

TEST (LadderFilter, QuietSignalsFollowTheDisplayScaledByTheInputStage)
{
    // The input stage scales by 0.75 ahead of the ladder; the display leaves that out.
    for (const auto modern : {false, true})
        for (const auto type : {FilterTypes::lowPass, FilterTypes::highPass, FilterTypes::bandPass})
            for (const auto slope : {12.0f, 24.0f, 48.0f})
                for (const auto res : {0.707f, 5.0f})
                {
                    const auto f = modern ? std::unique_ptr<LadderFilter> (
                                       makeFilter<ModernLadderFilter> (type, 1000.0f, res, 0.0f, slope))
                                          : makeFilter<LadderFilter> (type, 1000.0f, res, 0.0f, slope);
                    for (const auto freq : {250.0, 1000.0, 4000.0})
                    {
                        const auto expected = 0.75 * f->getMagnitudeForFrequency ((float) freq, 44100.0f);
                        const auto where = ::testing::Message()
                                           << (modern ? "modern " : "vintage ") << "type " << type << " slope " << slope
                                           << " res " << res << " at " << freq;
                        // Near-silent points are skipped, because dividing by an expected gain
                        // close to zero would blow rounding noise up into a large relative error.
                        if (expected > 1e-3)
                        {
                            EXPECT_NEAR (quietGain (*f, freq, 44100.0) / expected, 1.0, 0.02) << where;
                        }
                    }
                }
}

TEST (ModernLadderFilter, FourPolesPassDCAtUnityAndPeakAtMostFourTimes)
{
    for (const auto res : {0.01f, 0.707f, 2.0f, 5.0f, 10.0f})
    {
        const auto f = makeFilter<ModernLadderFilter> (FilterTypes::lowPass, 2000.0f, res, 0.0f, 48.0f);
        // 20 Hz is a hundredth of the cutoff and stands in for DC. Raising the resonance must not
        // thin out the bass.
        EXPECT_NEAR (f->getMagnitudeForFrequency (20.0f, 44100.0f), 1.0f, 1e-3) << res;

        EXPECT_LE (f->getMagnitudeForFrequency (2000.0f, 44100.0f), 4.0f + 1e-4f) << res;
    }

    const auto full = makeFilter<ModernLadderFilter> (FilterTypes::lowPass, 1000.0f, 10.0f, 0.0f, 48.0f);
    EXPECT_NEAR (full->getMagnitudeForFrequency (1000.0f, 44100.0f), 4.0f, 0.01f);
}

TEST (ModernLadderFilter, ToneAboveAndBelowTheCutoff)
{
    // The first 24000 samples let the start-up transient die away; the other 24000 hold 4186 * 0.5
    // = 2093 whole cycles. An unfiltered sine of this size would read 0.707.
    const auto measureRms = [] (float cutoff, float slope)
    {
        auto f = makeFilter<ModernLadderFilter> (FilterTypes::lowPass, cutoff, 0.707f, 0.0f, slope, 48000.0);
        double sum = 0;
        for (int n = 0; n < 48000; ++n)
        {
            const auto y = f->processSample (std::sin (2.0f * 3.14159265f * 4186.0f * (float) n / 48000.0f));
            if (n >= 24000)
                sum += (double) y * y;
        }
        return std::sqrt (sum / 24000.0);
    };

    EXPECT_GT (measureRms (18000.0f, 12.0f), 0.3);
    EXPECT_LT (measureRms (800.0f, 48.0f), 0.02);
}

TEST (OberheimFilter, RootAndDampingFollowTheResonance)
{
    // Rebuilds a 256-step lookup: Q over sqrt (0.5) is clamped to 0.1..20, rounded to an index and
    // read back, then the n-th root shares it over n stages. Resonance 0.707 gives q = 1.216,
    // ratio 1.719, index 21 and 1.7388; resonance 10 gives 22.4 and is held at 20.
    const auto table = [] (double q, int n)
    {
        const auto index = (int) (std::clamp ((q / std::sqrt (0.5) - 0.1) / 19.9, 0.0, 1.0) * 255.0 + 0.5);
        return std::pow (0.1 + 19.9 * index / 255.0, 1.0 / n);
    };

    struct Case
    {
        float res, slope;
        int stages;
    };

    for (const auto& c : {Case{0.707f, 12.0f, 1}, Case{10.0f, 24.0f, 2}, Case{2.0f, 48.0f, 4}, Case{0.0f, 96.0f, 8}})
    {
        const auto f = makeFilter<OberheimFilter> (FilterTypes::lowPass, 1000.0f, c.res, 0.0f, c.slope);
        const auto q = std::pow (10.0, 0.12 * c.res);
        const auto root = table (q, c.stages);
        EXPECT_NEAR (f->getRoot(), root, 1e-5) << c.res;
        for (int j = 0; j < 8; ++j)
        {
            // Butterworth damping for two poles per stage, divided by the root and kept at 0.04 or
            // more. One stage at resonance 0.707 gives 1.4142 / 1.7388 = 0.813; stages past the
            // count rest at the floor.
            const auto expected =
                j < c.stages
                    ? std::max (2.0 * std::cos ((2 * j + 1) * 3.141592653589793 / (4.0 * c.stages)) / root, 0.04)
                    : 0.04;
            // The stage cosines come from a short Taylor series, good to within 1 %.
            EXPECT_NEAR (f->getStageDamping (j), expected, 0.01 * expected + 1e-6) << c.res << " stage " << j;
        }
    }

    EXPECT_NEAR (makeFilter<OberheimFilter> (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f)->getRoot(), 1.7388,
                 1e-3);
}

TEST (OberheimFilter, ShelfBoostLeavesTheResonanceAlone)
{
    const auto reference = makeFilter<OberheimFilter> (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 24.0f);
    for (const auto type : {FilterTypes::lowShelf, FilterTypes::highShelf})
        for (const auto boost : {-12.0f, 0.0f, 12.0f, 24.0f})
        {
            // For a shelf the second parameter is a boost in decibels, so the damping must equal
            // that of a low-pass at resonance 0.707 whatever the boost.
            const auto f = makeFilter<OberheimFilter> (type, 1000.0f, boost, 0.0f, 24.0f);
            for (int j = 0; j < 2; ++j)
                EXPECT_FLOAT_EQ (f->getStageDamping (j), reference->getStageDamping (j)) << type << " " << boost;
        }
}

TEST (OberheimFilter, QuietLowPassFollowsTheDisplay)
{
    for (const auto slope : {12.0f, 24.0f, 48.0f})
        for (const auto res : {0.0f, 0.707f, 3.0f})
        {
            const auto f = makeFilter<OberheimFilter> (FilterTypes::lowPass, 1000.0f, res, 0.0f, slope);
            for (const auto freq : {200.0, 1000.0, 3000.0})
            {
                // Each stage scales its input by 0.75 on the way in.
                const auto stages = (int) std::ceil (slope / 12.0f);
                // The scaling compounds: four stages at 48 dB leave 0.75^4 = 0.316 of the
                // displayed gain.
                const auto expected = std::pow (0.75, stages) * f->getMagnitudeForFrequency ((float) freq, 44100.0f);
                if (expected > 1e-3)
                {
                    EXPECT_NEAR (quietGain (*f, freq, 44100.0) / expected, 1.0, 0.03)
                        << slope << " " << res << " " << freq;
                }
            }
        }
}
