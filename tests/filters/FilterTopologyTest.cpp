#include <gtest/gtest.h>

#include "effects/dsp/filters/CleanSVF.h"
#include "effects/dsp/filters/CreativeFilter.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>

using namespace cantrel::test;

TEST (FilterTopology, FactoryBuildsTheCleanFilterForUnknownNumbers)
{
    for (const auto number : {19, 1000, -1})
    {
        const auto instance = CreativeFilter::createTopology (number);
        ASSERT_NE (instance, nullptr);
        EXPECT_NE (dynamic_cast<CleanSVF*> (instance.get()), nullptr) << number;
        EXPECT_EQ (dynamic_cast<LinearSVF*> (instance.get()), nullptr) << number;
    }

    EXPECT_NE (dynamic_cast<LinearSVF*> (CreativeFilter::createTopology (FilterTopologies::linearSVF).get()), nullptr);
}

TEST (FilterTopology, FreshInstancesReportLowPassAndTheLeftSide)
{
    for (int number = 0; number < FilterTopologies::count; ++number)
    {
        const auto instance = CreativeFilter::createTopology (number);
        EXPECT_EQ (instance->getFilterType(), FilterTypes::lowPass) << number;
        EXPECT_EQ (instance->getStereoSide(), 0.0f) << number;
    }
}

TEST (FilterTopology, ParameterSetFollowsTheType)
{
    const auto instance = CreativeFilter::createTopology (FilterTopologies::cleanSVF);
    for (const auto type : {5, 6, 7, 11})
        EXPECT_EQ (instance->getParamMeta (1, type).name, "Boost") << type;
    for (const auto type : {0, 1, 2, 3, 4, 8, 9, 10, 42})
        EXPECT_EQ (instance->getParamMeta (1, type).name, "Res") << type;

    FilterTopology::ParamMeta copy;
    {
        const auto temporary = CreativeFilter::createTopology (FilterTopologies::cleanSVF);
        copy = temporary->getParamMeta (0, FilterTypes::lowPass);
    }
    EXPECT_EQ (copy.name, "Cutoff");
    EXPECT_EQ (copy.units, "Hz");
    EXPECT_TRUE (copy.helpText.startsWith ("Cutoff Frequency\n"));
}

TEST (FilterTopology, SetFilterTypeReachesTheDisplayAtOnce)
{
    for (int number = 0; number < FilterTopologies::count; ++number)
    {
        // The Korg35, the plain comb and the formant filter sound the same in every type.
        if (number == FilterTopologies::korg35 || number == FilterTopologies::combResonator
            || number == FilterTopologies::formant)
            continue;

        auto instance = CreativeFilter::createTopology (number);
        prepareTopology (*instance, 44100.0);
        instance->setFilterType (FilterTypes::lowPass);
        instance->forceFullUpdate();
        instance->setFilterParams (1000.0f, 0.707f, 0.0f, 24.0f);
        const auto lowPassAtHighFrequency = instance->getMagnitudeForFrequency (5000.0f, 44100.0f);

        instance->setFilterType (FilterTypes::highPass);
        instance->forceFullUpdate();
        instance->setFilterParams (1000.0f, 0.707f, 0.0f, 24.0f);
        const auto highPassAtHighFrequency = instance->getMagnitudeForFrequency (5000.0f, 44100.0f);
        EXPECT_GT (std::abs (highPassAtHighFrequency - lowPassAtHighFrequency), 0.01f * lowPassAtHighFrequency)
            << number;
    }
}

TEST (FilterTopology, ImpulseResponsesAreBoundedAndDecay)
{
    struct Setting
    {
        const char* name;
        bool defaults;
        float resonance;
        float order;
    };

    const Setting settings[] = {{"defaults", true, 0.0f, 0.0f}, {"resonance 10, slope 96", false, 10.0f, 96.0f}};
    const double rate = 44100.0;

    for (int number = 0; number < FilterTopologies::count; ++number)
        for (const auto type : {FilterTypes::lowPass, FilterTypes::highPass, FilterTypes::bandPass, FilterTypes::notch})
            for (const auto& setting : settings)
            {
                auto instance = CreativeFilter::createTopology (number);
                prepareTopology (*instance, rate);
                instance->setFilterType (type);

                float values[4];
                for (int i = 0; i < 4; ++i)
                    values[i] = instance->getParamMeta (i, type).defaultValue;
                if (!setting.defaults)
                {
                    values[1] = setting.resonance;
                    values[3] = setting.order;
                }

                instance->forceFullUpdate();
                instance->setFilterParams (values[0], values[1], values[2], values[3]);

                const auto response = impulseResponse (*instance, (int) rate + 4410);
                const auto where = ::testing::Message()
                                   << "topology " << number << " type " << type << " " << setting.name;
                auto peak = 0.0f;
                for (const auto x : response)
                {
                    ASSERT_TRUE (std::isfinite (x)) << where;
                    peak = std::max (peak, std::abs (x));
                }

                EXPECT_LE (peak, 2.0f) << where;
                EXPECT_LT (rms (response, (size_t) rate, response.size()), 1e-3) << where;

                for (float f = 20.0f; f < 20000.0f; f *= 2.0f)
                {
                    const auto m = instance->getMagnitudeForFrequency (f, (float) rate);
                    EXPECT_TRUE (std::isfinite (m) && m >= 0.0f) << where << " at " << f << " Hz";
                }
            }
}
