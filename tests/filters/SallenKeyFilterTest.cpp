/*
 * Checks the Sallen-Key and Korg35 filters for response, feedback amount and recovery from bad
 * input. gainAt measures a sine at a chosen level, because both filters depend on loudness and
 * match their display closely only when quiet. The feedback tests pin how resonance maps to the
 * loop gain, including its limits.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/SallenKeyFilter.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>

using namespace cantrel::test;

namespace
{
constexpr double rate = 44100.0;

template <typename Filter>
std::unique_ptr<Filter> makeFilter (FilterType type, float cutoff, float second, float third, float fourth)
{
    return makeTopology<Filter> (type, cutoff, second, third, fourth, rate);
}

double gainAt (FilterTopology& f, double frequency, double level)
{
    f.reset();
    return measureSineGainOf ([&f, level] (float x) { return f.processSample ((float) (x * level)) / level; },
                              frequency, rate);
}
} // namespace

TEST (SallenKeyFilter, LowPassAtOneKilohertz)
{
    const auto f = makeFilter<SallenKeyFilter> (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 0.0f);
    EXPECT_NEAR (gainAt (*f, 100.0, 0.1), 0.99, 0.02);
    EXPECT_NEAR (gainAt (*f, 1000.0, 0.1), 0.71, 0.03);
    // Two poles at five times the cutoff would give 1 / 25 = 0.04; the tangent warping of a
    // digital filter stretches the ratio to 5.21, which gives 0.037.
    EXPECT_NEAR (gainAt (*f, 5000.0, 0.1), 0.037, 0.005);

    for (const auto freq : {100.0, 1000.0, 5000.0})
        EXPECT_NEAR (gainAt (*f, freq, 0.01) / f->getMagnitudeForFrequency ((float) freq, (float) rate), 1.0, 0.05);
}

TEST (SallenKeyFilter, FeedbackFollowsTheResonance)
{
    struct Case
    {
        float res;
        double k;
    };

    // Feedback is 3 - 1 / res and does not drop below 1: resonance 0.2 would give -2 and is held
    // at 1, 0.5 lands on 1 exactly, and 10 gives 2.9, close to the value of 3 where such a loop
    // starts to oscillate.
    for (const auto& c :
         {Case{0.2f, 1.0}, Case{0.5f, 1.0}, Case{0.707f, 3.0 - 1.0 / 0.707}, Case{2.0f, 2.5}, Case{10.0f, 2.9}})
        EXPECT_NEAR (makeFilter<SallenKeyFilter> (FilterTypes::lowPass, 1000.0f, c.res, 0.0f, 0.0f)->getFeedback(), c.k,
                     1e-6);
}

TEST (SallenKeyFilter, ShelfBoostBoostsAndCuts)
{
    struct Case
    {
        FilterType type;
        float boost;
        double frequency;
    };

    for (const auto& c : {Case{FilterTypes::lowShelf, 12.0f, 30.0}, Case{FilterTypes::lowShelf, -12.0f, 30.0},
                          Case{FilterTypes::highShelf, 9.0f, 15000.0}, Case{FilterTypes::highShelf, -9.0f, 15000.0},
                          Case{FilterTypes::lowShelf, 0.0f, 30.0}})
    {
        const auto f = makeFilter<SallenKeyFilter> (c.type, 1000.0f, c.boost, 0.0f, 0.0f);
        EXPECT_NEAR (toDb (gainAt (*f, c.frequency, 0.01)), c.boost, 0.5) << c.type << " " << c.boost;
        EXPECT_NEAR (toDb (f->getMagnitudeForFrequency ((float) c.frequency, (float) rate)), c.boost, 0.5);
        // The boost must not leak into the feedback, which stays at the value for resonance 0.707.
        EXPECT_NEAR (f->getFeedback(), 3.0 - 1.0 / 0.707, 1e-6);
    }
}

TEST (SallenKeyFilter, WildStatesAreClearedAndNaNGivesZero)
{
    auto f = makeFilter<SallenKeyFilter> (FilterTypes::lowPass, 1000.0f, 10.0f, 100.0f, 100.0f);
    for (int n = 0; n < 44100; ++n)
        ASSERT_TRUE (std::isfinite (f->processSample (5.0f * std::sin (0.07f * (float) n))));
    EXPECT_EQ (f->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Finite output after the NaN shows that it was not kept in the filter's state, where it would
    // spoil the samples that follow.
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE (std::isfinite (f->processSample (0.1f)));
}

TEST (Korg35Filter, QuietSignalsFollowTheDisplay)
{
    const auto unity = makeFilter<Korg35Filter> (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_NEAR (unity->getDriveCompensation(), 37.0 / 28.0, 1e-6);

    for (const auto res : {0.0f, 0.5f, 0.707f, 10.0f})
        for (const auto drive : {0.0f, 50.0f})
        {
            const auto f = makeFilter<Korg35Filter> (FilterTypes::lowPass, 1000.0f, res, drive, 12.0f);
            // Twice the resonance, capped at 1.98: 0.5 gives 1, while 10 would give 20 and is cut.
            EXPECT_NEAR (f->getFeedback(), std::min (2.0 * res, 1.98), 1e-6);
            for (const auto freq : {100.0, 400.0, 700.0, 1000.0, 3000.0})
            {
                const auto expected = (double) f->getMagnitudeForFrequency ((float) freq, (float) rate);
                // The ratio is taken without a correction factor, so the display has to include
                // the gain that drive and its compensation add.
                EXPECT_NEAR (gainAt (*f, freq, 1e-3) / expected, 1.0, 0.01) << res << " " << drive << " " << freq;
            }
        }
}
