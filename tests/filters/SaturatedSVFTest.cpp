/*
 * Checks two cascaded filters with saturation, one of which gives each instance random component
 * tolerances. Quiet sines probe the nearly linear range, where the measured gain can be held
 * against the display, and loud, constant or non-finite input probes the limits. The expected
 * stage Q values start from butterworthQ and are then raised by the share of the resonance that
 * falls to one stage. smallSignalGain resets the filter first, so one instance can serve a whole
 * sweep of frequencies.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/FilterMath.h"
#include "effects/dsp/filters/SaturatedSVF.h"
#include "effects/dsp/filters/SaturatedStageSVF.h"
#include "tests/filters/FilterTestTools.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;

// Q of one pole pair in a Butterworth filter of even order: order 2, pole 0 gives 1 / (2 cos 45°)
// = 0.7071. pole must stay below order / 2, since beyond that the cosine turns negative.
double butterworthQ (int order, int pole)
{
    return 1.0 / (2.0 * std::cos ((2 * pole + 1) * 3.141592653589793 / (2.0 * order)));
}

template <typename Filter>
std::unique_ptr<Filter> makeFilter (FilterType type, float cutoff, float second, float drive, float slope)
{
    return makeTopology<Filter> (type, cutoff, second, drive, slope, rate, true);
}

/** Gain for a quiet sine, where the saturators are linear. */
double smallSignalGain (FilterTopology& f, double frequency, double level = 1e-3)
{
    f.reset();
    // Dividing by level undoes the scaling at the input, so the result is a gain that does not
    // depend on the level while the filter stays linear.
    return measureSineGainOf ([&f, level] (float x) { return f.processSample ((float) (x * level)) / level; },
                              frequency, rate);
}
} // namespace

TEST (SaturatedSVF, EachInstanceKeepsItsOwnTolerances)
{
    SaturatedSVF a, b;
    auto anyDifferent = false;
    float before[8];
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_GE (a.getTolerance (j), 0.985f);
        EXPECT_LE (a.getTolerance (j), 1.015f);
        // One differing stage is enough. Demanding a difference in all eight could fail by chance,
        // since the values are random.
        anyDifferent = anyDifferent || a.getTolerance (j) != b.getTolerance (j);
        before[j] = a.getTolerance (j);
    }
    EXPECT_TRUE (anyDifferent);

    // The tolerances belong to the instance for its lifetime: neither a new sample rate nor a
    // reset may draw them again, or the sound would change between runs.
    a.prepare ({96000.0, 256, 2});
    a.reset();
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ (a.getTolerance (j), before[j]);
}

TEST (SaturatedSVF, ResonanceSpreadsAsAnNthRoot)
{
    struct Case
    {
        float slope, resonance;
        int stages;
    };

    for (const auto& c : {Case{12.0f, 0.707f, 1}, Case{24.0f, 0.707f, 2}, Case{48.0f, 2.0f, 4}, Case{96.0f, 10.0f, 8},
                          Case{24.0f, 0.01f, 2}})
    {
        const auto f = makeFilter<SaturatedSVF> (FilterTypes::lowPass, 1000.0f, c.resonance, 25.0f, c.slope);
        // Resonance counts as 3 dB per unit with 0 dB at 1, then passes through a 256-step table
        // over 0.1..20. For 0.707, r = 0.904 falls on index 10 and reads back as 0.880, so one
        // stage gets 0.7071 * 0.880 = 0.6225. The n-th root makes the factors of n stages multiply
        // back to the full amount.
        const auto r = std::pow (10.0, (3.0 * c.resonance - 3.0) / 20.0);
        const auto index = (int) (std::clamp ((r - 0.1) / 19.9, 0.0, 1.0) * 255.0 + 0.5);
        const auto root = std::pow (0.1 + 19.9 * index / 255.0, 1.0 / c.stages);
        for (int j = 0; j < c.stages; ++j)
            EXPECT_NEAR (f->getStageQ (j), butterworthQ (2 * c.stages, j) * root, 1e-4) << c.slope << " " << j;
    }

    const auto f = makeFilter<SaturatedSVF> (FilterTypes::lowPass, 1000.0f, 0.707f, 25.0f, 12.0f);
    EXPECT_NEAR (f->getStageQ (0), 0.6225, 1e-3);
}

TEST (SaturatedSVF, QuietSignalsFollowTheDisplayInEveryType)
{
    for (int type = FilterTypes::lowPass; type <= FilterTypes::peak; ++type)
        for (const auto slope : {12.0f, 24.0f, 48.0f})
            for (const auto drive : {0.0f, 25.0f, 100.0f})
            {
                // For shelves this is a boost in decibels; the high shelf cuts by 12 dB, so both
                // directions are covered.
                const auto second =
                    FilterTypes::isShelf (type) ? (type == FilterTypes::highShelf ? -12.0f : 12.0f) : 0.707f;
                const auto f = makeFilter<SaturatedSVF> (type, 1000.0f, second, drive, slope);
                // Each stage's cutoff coefficient carries its instance's random tolerance, which the display
                // leaves out. A coefficient scaled by t answers at f as the nominal filter answers at the
                // frequency whose warped value is tan(pi f / rate) / t, so the measured gain lies between the
                // display at the frequencies the smallest and the largest tolerance give.
                auto smallest = f->getTolerance (0), largest = smallest;
                for (int j = 1; j < 8; ++j)
                {
                    smallest = std::min (smallest, f->getTolerance (j));
                    largest = std::max (largest, f->getTolerance (j));
                }

                // For example, t = 1.015 at 1000 Hz reads the display at about 985 Hz, because a
                // higher cutoff makes the same tone sit lower relative to it.
                auto displayWithTolerance = [&] (double freq, float t)
                {
                    const auto pi = 3.141592653589793;
                    const auto shifted = rate / pi * std::atan (std::tan (pi * freq / rate) / t);
                    return (double) f->getMagnitudeForFrequency ((float) shifted, (float) rate);
                };

                for (const auto freq : {100.0, 500.0, 1000.0, 2000.0, 8000.0})
                {
                    const auto nominal = (double) f->getMagnitudeForFrequency ((float) freq, (float) rate);
                    const auto a = displayWithTolerance (freq, smallest), b = displayWithTolerance (freq, largest);
                    // The response may rise and fall between the two shifted frequencies, so the
                    // nominal reading widens the range as well.
                    const auto low = std::min ({nominal, a, b}), high = std::max ({nominal, a, b});
                    const auto measured = smallSignalGain (*f, freq);
                    const auto where = ::testing::Message() << "type " << type << " slope " << slope << " drive "
                                                            << drive << " at " << freq << ": display " << nominal;
                    if (high > 1e-3)
                    {
                        // A notch's zero may fall between the shifted frequencies, and how deep it reaches there
                        // depends on every stage's own tolerance: no floor within 40 dB of it.
                        if (low > (type == FilterTypes::notch ? 1e-2 : 1e-3))
                        {
                            EXPECT_GE (measured, low * 0.99) << where;
                        }
                        EXPECT_LE (measured, high * 1.01) << where;
                    }
                    else
                    {
                        EXPECT_LT (measured, 2e-3) << where;
                    }
                }
            }
}

TEST (SaturatedSVF, ShelvesAndPeakChangeTheSound)
{
    struct Case
    {
        FilterType type;
        float boost;
        double frequency;
    };

    for (const auto& c : {Case{FilterTypes::lowShelf, 12.0f, 30.0}, Case{FilterTypes::lowShelf, -12.0f, 30.0},
                          Case{FilterTypes::highShelf, 12.0f, 18000.0}, Case{FilterTypes::peak, 9.0f, 1000.0},
                          Case{FilterTypes::peak, -9.0f, 1000.0}})
    {
        // Each tone sits where the boost is fully reached: far below a low shelf, far above a high
        // shelf, or on the centre of a peak.
        const auto f = makeFilter<SaturatedSVF> (c.type, 1000.0f, c.boost, 0.0f, 12.0f);
        EXPECT_NEAR (toDb (smallSignalGain (*f, c.frequency)), c.boost, 0.3) << c.type << " " << c.boost;
    }
}

TEST (SaturatedSVF, LoudAndBrokenInputStaysFinite)
{
    auto f = makeFilter<SaturatedSVF> (FilterTypes::lowPass, 1000.0f, 10.0f, 100.0f, 96.0f);
    for (int n = 0; n < 48000; ++n)
    {
        // Eight stages at top resonance and drive with a sine of amplitude 100. The output must
        // stay finite and also below the input's peak.
        const auto y = f->processSample (100.0f * std::sin (0.05f * (float) n));
        ASSERT_TRUE (std::isfinite (y));
        ASSERT_LT (std::abs (y), 100.0f);
    }

    EXPECT_EQ (f->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE (std::isfinite (f->processSample (0.1f)));
}

TEST (SaturatedStageSVF, DriveIsSharedOverTheStages)
{
    struct Case
    {
        float drive, slope;
        double gain;
    };

    // The gain is 1 + 10 * (drive / 100) / stages. Full drive gives 11 on one stage and 1 + 10 / 8
    // = 2.25 on each of eight; half drive on two stages gives 1 + 5 / 2 = 3.5.
    for (const auto& c :
         {Case{0.0f, 12.0f, 1.0}, Case{100.0f, 12.0f, 11.0}, Case{100.0f, 96.0f, 2.25}, Case{50.0f, 24.0f, 3.5}})
    {
        const auto f = makeFilter<SaturatedStageSVF> (FilterTypes::lowPass, 1000.0f, 0.707f, c.drive, c.slope);
        EXPECT_NEAR (f->getDriveGain(), c.gain, 1e-9) << c.drive << " " << c.slope;
    }

    const auto f = makeFilter<SaturatedStageSVF> (FilterTypes::lowPass, 1000.0f, 0.01f, 0.0f, 12.0f);
    // 10^0.150515 is sqrt (2) and cancels the Butterworth 0.7071, which leaves Q = 10^(0.12 res).
    // Resonance 0.01 therefore still gives a Q of about 1.003.
    EXPECT_NEAR (f->getStageQ (0), butterworthQ (2, 0) * std::pow (10.0, 0.01 * 0.12 + 0.150515), 1e-4);
}

TEST (SaturatedStageSVF, PassBandStaysNearUnityAndInPhase)
{
    for (const auto drive : {0.0f, 25.0f, 100.0f})
        for (const auto slope : {12.0f, 48.0f, 96.0f})
        {
            const auto f = makeFilter<SaturatedStageSVF> (FilterTypes::lowPass, 4000.0f, 0.707f, drive, slope);
            const auto where = ::testing::Message() << "drive " << drive << " slope " << slope;

            for (const auto freq : {200.0, 800.0})
            {
                const auto expected = toDb (f->getMagnitudeForFrequency ((float) freq, (float) rate));
                EXPECT_NEAR (toDb (smallSignalGain (*f, freq, 0.01)), expected, 0.5) << where << " at " << freq;
            }

            // An inverted pass band correlates negatively with its input.
            f->reset();
            // A gain measurement cannot see a flipped sign, but the sum of input times output can.
            // The first half second is left out so that settling does not count.
            double correlation = 0;
            for (int n = 0; n < 48000; ++n)
            {
                const auto x = 0.1f * std::sin (2.0f * 3.14159265f * 200.0f * (float) n / (float) rate);
                const auto y = f->processSample (x);
                if (n > 24000)
                    correlation += (double) x * y;
            }
            EXPECT_GT (correlation, 0.0) << where;
        }
}

TEST (SaturatedStageSVF, ConstantInputSettlesWithoutDC)
{
    auto f = makeFilter<SaturatedStageSVF> (FilterTypes::lowPass, 1000.0f, 0.707f, 50.0f, 24.0f);
    // Starting at 1 makes the check fail unless the loop really brings the value down. A plain
    // low-pass would hold the constant 0.5, so passing requires DC to be removed.
    float y = 1.0f;
    for (int n = 0; n < 48000; ++n)
        y = f->processSample (0.5f);
    EXPECT_LT (std::abs (y), 1e-3f);
}

TEST (SaturatedStageSVF, NonFiniteResultClearsTheState)
{
    auto f = makeFilter<SaturatedStageSVF> (FilterTypes::lowPass, 1000.0f, 0.707f, 50.0f, 24.0f);
    for (int n = 0; n < 100; ++n)
        f->processSample (0.5f);

    // The 100 samples before this charge the state. After the infinite one, a zero input must give
    // exactly zero, which any charge left in the stages would prevent.
    EXPECT_EQ (f->processSample (std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ (f->processSample (0.0f), 0.0f);
}
