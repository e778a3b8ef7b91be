/*
 * Drives each topology index below the count with loud noise and then silence, and checks that the
 * output stays finite and dies away. For each sample rate and type it builds a new filter,
 * prepares it and sets the type before reading the parameter ranges, which are asked for per type.
 * That one instance then serves four corners of the ranges, with a reset and a forced full update
 * before each.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/CreativeFilter.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>

using namespace cantrel::test;

class TopologySweep : public ::testing::TestWithParam<int>
{
};

TEST_P (TopologySweep, ExtremeSettingsStayFiniteAndDecay)
{
    const auto number = GetParam();
    const auto morphing = CreativeFilter::createTopology (number)->isMorphFilter();
    const auto types = morphing ? std::vector<int>{9, 10, 11} : std::vector<int>{1, 2, 3, 4, 5, 6, 7};

    for (const auto rate : {44100.0, 96000.0, 192000.0})
        for (const auto type : types)
        {
            auto filter = CreativeFilter::createTopology (number);
            filter->prepare ({rate, 512, 2});
            filter->reset();
            filter->setFilterType (type);

            float low[4], high[4];
            for (int i = 0; i < 4; ++i)
            {
                const auto& meta = filter->getParamMeta (i, type);
                low[i] = meta.minimum;
                high[i] = meta.maximum;
            }

            // Bit 0 of the corner picks the end of the second parameter's range and bit 1 that of
            // the third: corner 2 pairs low[1] with high[2]. The fourth stays at its maximum
            // throughout.
            for (int corner = 0; corner < 4; ++corner)
            {
                const auto second = (corner & 1) ? high[1] : low[1];
                const auto third = (corner & 2) ? high[2] : low[2];
                const auto fourth = high[3];
                const auto where = ::testing::Message()
                                   << "topology " << number << " at " << rate << " Hz, type " << type << ", params "
                                   << second << " " << third << " " << fourth;

                filter->reset();
                filter->forceFullUpdate();
                filter->setFilterParams (1000.0f, second, third, fourth);

                // The seed depends only on the corner, so a failure repeats with the same noise.
                juce::Random random (corner + 1);
                const auto driven = (int) (0.05 * rate);
                for (int n = 0; n < driven; ++n)
                    ASSERT_TRUE (std::isfinite (filter->processSample (random.nextFloat() * 2.0f - 1.0f))) << where;

                // The combs ring longest: at full resonance their loop loses only a thousandth per period.
                const auto comb = number == FilterTopologies::combResonator || number == FilterTopologies::advancedComb;
                std::vector<float> tail ((size_t) ((comb ? 6.0 : 0.5) * rate));
                for (auto& y : tail)
                {
                    y = filter->processSample (0.0f);
                    ASSERT_TRUE (std::isfinite (y)) << where;
                }

                // A saturated output can rise at first while a loud ring folds back through the saturator, so
                // the end is compared with the loudest stretch of the tail.
                const auto window = (size_t) (0.05 * rate);
                auto loudest = 0.0;
                // Only whole windows count. At 96000 Hz a half-second tail has 48000 samples and
                // gives ten windows of 4800.
                for (size_t from = 0; from + window <= tail.size(); from += window)
                    loudest = std::max (loudest, rms (tail, from, from + window));
                const auto end = rms (tail, tail.size() - window, tail.size());
                // The absolute limit lets a tail pass that is near silence from the start, where
                // the ratio would say little. Otherwise a loudest window of 0.2 needs an end below
                // 0.1.
                EXPECT_TRUE (end < 1e-4 || end < 0.5 * loudest) << where << ": " << loudest << " -> " << end;
            }
        }
}

INSTANTIATE_TEST_SUITE_P (AllTopologies, TopologySweep, ::testing::Range (0, (int) FilterTopologies::count));
