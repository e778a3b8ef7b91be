/*
 * Checks the filter in three ways: the order, gain and feedback it derives from its settings, its
 * stability under high resonance and drive, and its measured response against the magnitude it
 * reports for display. The tests build their filters through makeFilter at one shared sample rate.
 * The loop gain is worked out from the filter's own damping, feedback and order, so that test runs
 * no audio.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/UnifiedSVF.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>

using namespace cantrel::test;

namespace
{
// Some tests count samples on the basis of this rate, such as 48000 for one second of noise, so
// changing it also changes how long they run in time.
constexpr double rate = 48000.0;

std::unique_ptr<UnifiedSVF> makeFilter (FilterType type, float cutoff, float second, float third, float slope)
{
    return makeTopology<UnifiedSVF> (type, cutoff, second, third, slope, rate);
}

/** Largest gain of n chained low-pass stages of damping k, times the feedback: the loop gain's peak. */
double peakLoopGain (const UnifiedSVF& f)
{
    // A fractional order counts as a whole further stage, so 2.5 is raised to the third power.
    const auto n = (int) std::ceil (f.getOrder());
    auto peak = 0.0;
    // h is the frequency divided by the cutoff. It grows by a thousandth per step, which spaces
    // the points evenly on a logarithmic scale and puts about 6900 of them between 0.01 and 10. At
    // h = 1 a stage's gain is 1 / k, so a damping of 0.5 gives 2 for one stage and 4 for two.
    for (double h = 0.01; h < 10.0; h *= 1.001)
    {
        const auto l = 1.0 - h * h, o = f.getDamping() * h;
        peak = std::max (peak, std::pow (1.0 / std::sqrt (l * l + o * o), n));
    }
    return f.getFeedback() * peak;
}
} // namespace

TEST (UnifiedSVF, SlopeDriveAndBoostReadInTheirUnits)
{
    struct Case
    {
        FilterType type;
        float second, third, slope;
        float order, gain;
    };

    // The order is the slope divided by 12, so 30 reads as 2.5. For the low-pass the third
    // parameter is drive, and the expected gain rises in a line from 0.5 at 0 through 2.25 at 50
    // to 4 at 100. For the shelves and the peak the second parameter is a boost in decibels: 12
    // gives 10^(12/20) = 3.98107.
    const Case cases[] = {
        {FilterTypes::lowPass, 0.707f, 0.0f, 12.0f, 1.0f, 0.5f},
        {FilterTypes::lowPass, 0.707f, 0.0f, 24.0f, 2.0f, 0.5f},
        {FilterTypes::lowPass, 0.707f, 50.0f, 30.0f, 2.5f, 2.25f},
        {FilterTypes::lowPass, 0.707f, 100.0f, 96.0f, 8.0f, 4.0f},
        {FilterTypes::lowShelf, 0.0f, 0.0f, 48.0f, 4.0f, 1.0f},
        {FilterTypes::highShelf, 12.0f, 0.0f, 48.0f, 4.0f, 3.98107f},
        {FilterTypes::peak, -6.0f, 0.0f, 24.0f, 2.0f, 0.501187f},
    };

    for (const auto& c : cases)
    {
        const auto f = makeFilter (c.type, 1000.0f, c.second, c.third, c.slope);
        EXPECT_FLOAT_EQ (f->getOrder(), c.order) << c.slope;
        EXPECT_NEAR (f->getGain(), c.gain, 1e-4) << c.type << " " << c.second << " " << c.third;
    }

    EXPECT_NEAR (makeFilter (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 24.0f)->getFeedback(), 0.2, 1e-9);
}

TEST (UnifiedSVF, LoopGainStaysBelowOne)
{
    for (const auto res : {0.01f, 0.707f, 1.0f, 2.0f, 5.0f, 10.0f})
        for (const auto slope : {24.0f, 48.0f, 96.0f})
            for (const auto drive : {0.0f, 10.0f, 100.0f})
            {
                const auto f = makeFilter (FilterTypes::lowPass, 1000.0f, res, drive, slope);
                EXPECT_LT (peakLoopGain (*f), 1.0) << res << " " << slope << " " << drive;
            }
}

TEST (UnifiedSVF, NoiseThroughFullResonanceStaysBoundedAndDies)
{
    for (const auto res : {1.0f, 3.0f, 10.0f})
        for (const auto drive : {0.0f, 100.0f})
        {
            auto f = makeFilter (FilterTypes::lowPass, 800.0f, res, drive, 96.0f);
            juce::Random random (11);
            auto peak = 0.0f;
            for (int n = 0; n < 48000; ++n)
                peak = std::max (peak, std::abs (f->processSample (random.nextFloat() * 2.0f - 1.0f)));

            EXPECT_TRUE (std::isfinite (peak));
            EXPECT_LT (peak, 50.0f) << res << " " << drive;

            // The first second of silence is left for the ring to die; only the last 4800 samples
            // are measured.
            std::vector<float> tail (48000 + 4800);
            for (auto& y : tail)
                y = f->processSample (0.0f);
            EXPECT_LT (rms (tail, 48000, tail.size()), 1e-3) << res << " " << drive;
        }
}

TEST (UnifiedSVF, MeasuredSineGainMatchesTheDisplay)
{
    for (int type = FilterTypes::lowPass; type <= FilterTypes::peak; ++type)
        for (const auto slope : {12.0f, 24.0f, 30.0f, 96.0f})
            for (const auto drive : {0.0f, 100.0f})
            {
                const auto shelf = FilterTypes::isShelf (type);
                for (const auto second :
                     shelf ? std::vector<float>{-12.0f, 12.0f} : std::vector<float>{0.01f, 0.707f, 2.0f})
                {
                    const auto f = makeFilter (type, 1000.0f, second, drive, slope);
                    for (const auto freq : {100.0, 400.0, 800.0, 1000.0, 1300.0, 3000.0, 10000.0})
                    {
                        const double expected = f->getMagnitudeForFrequency ((float) freq, (float) rate);
                        const auto measured = measureSineGain (*f, freq, rate);
                        const auto where = ::testing::Message() << "type " << type << " slope " << slope << " drive "
                                                                << drive << " param " << second << " at " << freq;
                        // A ratio says little when the expected gain is close to zero, so below
                        // 1e-3 the measured gain only has to stay under a fixed limit.
                        if (expected > 1e-3)
                            EXPECT_NEAR (measured / expected, 1.0, 0.01) << where;
                        else
                            EXPECT_LT (measured, 2e-3) << where;
                    }
                }
            }
}

TEST (UnifiedSVF, ShelvesReachTheirBoostAndPassAtZero)
{
    // Each frequency lies where the full boost is due for the 2000 Hz cutoff: a hundredth of it
    // for the low shelf, just under half the sample rate for the high shelf, and the cutoff itself
    // for the peak.
    struct Case
    {
        FilterType type;
        float boost;
        double frequency;
    };

    // Far below the cutoff the chain of low-passes is in phase with its input, so the shelf reaches its boost.
    for (const auto& c : {Case{FilterTypes::lowShelf, 12.0f, 20.0}, Case{FilterTypes::lowShelf, -18.0f, 20.0},
                          Case{FilterTypes::highShelf, 9.0f, 23000.0}, Case{FilterTypes::peak, 6.0f, 2000.0},
                          Case{FilterTypes::peak, -12.0f, 2000.0}})
        for (const auto slope : {12.0f, 24.0f})
        {
            const auto f = makeFilter (c.type, 2000.0f, c.boost, 0.0f, slope);
            EXPECT_NEAR (toDb (measureSineGain (*f, c.frequency, rate)), c.boost, 0.5)
                << c.type << " " << c.boost << " " << slope;
        }

    // A boost of 0 dB is a gain of 1, so the output must equal the input even with drive and four
    // stages. Comparing sample by sample also catches a delay or phase shift, which a level
    // measurement would miss.
    for (const auto type : {FilterTypes::lowShelf, FilterTypes::highShelf, FilterTypes::peak})
    {
        auto f = makeFilter (type, 1000.0f, 0.0f, 50.0f, 48.0f);
        juce::Random random (5);
        for (int n = 0; n < 2048; ++n)
        {
            const auto x = random.nextFloat() - 0.5f;
            ASSERT_NEAR (f->processSample (x), x, 1e-5) << type;
        }
    }
}
