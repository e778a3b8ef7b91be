/*
 * Measures the biquad topology's audio path with sines at 48 kHz and compares the steady gain with
 * closed-form numbers or with the filter's own display curve. Filters come from makeFilter, which
 * passes the parameters straight on to the shared makeTopology helper. The last test runs no audio
 * and reads the display curve alone.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/BiquadFilter.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<BiquadFilter> makeFilter (FilterType type, float cutoff, float second, float third, float slope)
{
    return makeTopology<BiquadFilter> (type, cutoff, second, third, slope, rate);
}
} // namespace

TEST (BiquadFilter, PeakGainSpreadsOverTheSections)
{
    for (const auto slope : {12.0f, 24.0f, 48.0f})
        for (const auto boost : {-12.0f, 6.0f, 12.0f})
        {
            // At 48 dB the four sections share the boost, so +12 dB is 3 dB each, and their
            // product at the centre must still be the full 12 dB.
            auto f = makeFilter (FilterTypes::peak, 2000.0f, boost, 1.0f, slope);
            EXPECT_NEAR (toDb (measureSineGain (*f, 2000.0, rate)), boost, 0.05) << slope << " " << boost;
        }
}

TEST (BiquadFilter, ResonancePlusOutputGainStaysWithin24dB)
{
    // Q 2 peaks 6.02 dB a section: four sections and +24 dB would reach 48 dB, so the gain drops to -0.08 dB.
    auto f = makeFilter (FilterTypes::lowPass, 2000.0f, 2.0f, 24.0f, 48.0f);
    const auto peakDb = 4.0 * 20.0 * std::log10 (2.0);
    // 50 Hz lies far below the 2 kHz cutoff, where the low-pass itself is flat, so the sine reads
    // the reduced output gain alone.
    EXPECT_NEAR (toDb (measureSineGain (*f, 50.0, rate)), 24.0 - (peakDb + 24.0 - 24.0), 0.02);

    auto plain = makeFilter (FilterTypes::bandPass, 2000.0f, 0.707f, 12.0f, 24.0f);
    EXPECT_NEAR (toDb (measureSineGain (*plain, 2000.0, rate)), 12.0, 0.05);
}

TEST (BiquadFilter, MeasuredSineGainMatchesTheDisplay)
{
    for (int type = FilterTypes::lowPass; type <= FilterTypes::peak; ++type)
        for (const auto slope : {12.0f, 30.0f, 96.0f})
        {
            const auto shelf = FilterTypes::isShelf (type);
            auto f = makeFilter (type, 1000.0f, shelf ? 9.0f : 1.5f, shelf ? 0.9f : 3.0f, slope);
            for (const auto freq : {100.0, 700.0, 1000.0, 1400.0, 5000.0})
            {
                const double expected = f->getMagnitudeForFrequency ((float) freq, (float) rate);
                const auto measured = measureSineGain (*f, freq, rate);
                if (expected > 1e-3)
                    EXPECT_NEAR (measured / expected, 1.0, 0.01) << type << " " << slope << " " << freq;
                else
                    EXPECT_LT (measured, 2e-3) << type << " " << slope << " " << freq;
            }
        }
}

TEST (BiquadFilter, DisplayFollowsParametersBeforeAnySample)
{
    auto f = makeFilter (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    const auto before = f->getMagnitudeForFrequency (4000.0f, (float) rate);
    f->setFilterParams (8000.0f, 0.707f, 0.0f, 12.0f);
    // No sample runs between the two readings, so the curve has to come from the parameters and
    // not from the state of the audio loop.
    EXPECT_GT (f->getMagnitudeForFrequency (4000.0f, (float) rate), before * 2.0f);
    EXPECT_FLOAT_EQ (f->getMagnitudeForFrequency (0.0f, (float) rate), 1.0f);
}
