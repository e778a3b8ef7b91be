/*
 * Checks the filters built by CreativeFilter::createTopology through the interface they share:
 * construction, parameter descriptions, the displayed magnitude, decay, block processing and
 * stamps. The tests that process audio prepare an instance, set its type, force a full update and
 * only then set the parameters, so the measured sound belongs to the wanted setting from the first
 * sample. Loops bounded by FilterTopologies::count take in further topologies as that number
 * grows. Where two ways of running are compared, the noise comes from a fixed seed and the samples
 * must be equal, with no tolerance.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/CleanSVF.h"
#include "effects/dsp/filters/CreativeFilter.h"
#include "tests/filters/FilterTestTools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace cantrel::test;

TEST (FilterTopology, FactoryBuildsTheCleanFilterForUnknownNumbers)
{
    // Numbers outside the known topologies, including a negative one, must still give a usable
    // instance and not a null pointer.
    for (const auto number : {19, 1000, -1})
    {
        const auto instance = CreativeFilter::createTopology (number);
        ASSERT_NE (instance, nullptr);
        EXPECT_NE (dynamic_cast<CleanSVF*> (instance.get()), nullptr) << number;
        // A dynamic_cast to CleanSVF would also succeed for a class derived from it, so this
        // second cast rules out the linear filter.
        EXPECT_EQ (dynamic_cast<LinearSVF*> (instance.get()), nullptr) << number;
    }

    // The temporary instance lives until the end of the full expression, so the pointer is still
    // valid while it is compared.
    EXPECT_NE (dynamic_cast<LinearSVF*> (CreativeFilter::createTopology (FilterTopologies::linearSVF).get()), nullptr);
}

TEST (FilterTopology, FreshInstancesReportLowPassAndTheLeftSide)
{
    // Nothing is prepared or set first: both getters must give these values straight after
    // construction.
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
    // Index 1 is the second parameter, whose name depends on the type passed in and not on the
    // type set on the instance. The number 42, far above the others, pins the fallback to "Res".
    for (const auto type : {5, 6, 7, 11})
        EXPECT_EQ (instance->getParamMeta (1, type).name, "Boost") << type;
    for (const auto type : {0, 1, 2, 3, 4, 8, 9, 10, 42})
        EXPECT_EQ (instance->getParamMeta (1, type).name, "Res") << type;

    // The copy is read after the instance it came from has been destroyed, so its strings must not
    // depend on that instance staying alive.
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
        // The full update comes before the parameters so that they land at once in topologies that
        // would otherwise glide. No audio is processed here, so a glide would never get the chance
        // to finish before the magnitude is read.
        instance->forceFullUpdate();
        instance->setFilterParams (1000.0f, 0.707f, 0.0f, 24.0f);
        // 5000 Hz lies well above the 1000 Hz cutoff, where a low pass and a high pass differ
        // clearly.
        const auto lowPassAtHighFrequency = instance->getMagnitudeForFrequency (5000.0f, 44100.0f);

        instance->setFilterType (FilterTypes::highPass);
        instance->forceFullUpdate();
        instance->setFilterParams (1000.0f, 0.707f, 0.0f, 24.0f);
        const auto highPassAtHighFrequency = instance->getMagnitudeForFrequency (5000.0f, 44100.0f);
        // The margin is relative to the low-pass reading: if that is 0.04, the high pass must
        // differ by more than 0.0004 in either direction. A type change that did not reach the
        // display would give a difference of zero.
        EXPECT_GT (std::abs (highPassAtHighFrequency - lowPassAtHighFrequency), 0.01f * lowPassAtHighFrequency)
            << number;
    }
}

TEST (FilterTopology, ImpulseResponsesAreBoundedAndDecay)
{
    // With `defaults` true the resonance and order fields are ignored, and each topology runs on
    // the default values it reports for the type.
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
                // Only the second and fourth parameters are replaced; the cutoff and the third
                // keep their defaults.
                if (!setting.defaults)
                {
                    values[1] = setting.resonance;
                    values[3] = setting.order;
                }

                instance->forceFullUpdate();
                instance->setFilterParams (values[0], values[1], values[2], values[3]);

                // At 44100 Hz this gives 48510 samples: one second for the response to die away,
                // then a tenth of a second in which the remainder is measured.
                const auto response = impulseResponse (*instance, (int) rate + 4410);
                const auto where = ::testing::Message()
                                   << "topology " << number << " type " << type << " " << setting.name;
                auto peak = 0.0f;
                for (const auto x : response)
                {
                    // This check has to stand beside the peak: std::max keeps its first argument
                    // when the second is NaN, so a NaN would leave the peak unchanged and go
                    // unnoticed.
                    ASSERT_TRUE (std::isfinite (x)) << where;
                    peak = std::max (peak, std::abs (x));
                }

                EXPECT_LE (peak, 2.0f) << where;
                // Only samples 44100 to 48509 count here, and their RMS must stay below 1e-3,
                // which is -60 dB relative to the unit impulse.
                EXPECT_LT (rms (response, (size_t) rate, response.size()), 1e-3) << where;

                // Doubling from 20 Hz visits ten frequencies, the last being 10240 Hz, since 20480
                // is past the limit.
                for (float f = 20.0f; f < 20000.0f; f *= 2.0f)
                {
                    const auto m = instance->getMagnitudeForFrequency (f, (float) rate);
                    EXPECT_TRUE (std::isfinite (m) && m >= 0.0f) << where << " at " << f << " Hz";
                }
            }
}

TEST (FilterTopology, ABlockSoundsExactlyLikeItsSamplesOneByOne)
{
    // Blocks of several lengths against the same instance settings run a sample at a time, on noise, for
    // every topology and type at a gentle and a steep partial slope, both stereo sides.
    const FilterType types[] = {FilterTypes::lowPass,
                                FilterTypes::highPass,
                                FilterTypes::bandPass,
                                FilterTypes::notch,
                                FilterTypes::lowShelf,
                                FilterTypes::highShelf,
                                FilterTypes::peak,
                                FilterTypes::morphLowBandHigh,
                                FilterTypes::morphLowNotchHigh,
                                FilterTypes::morphShelfPeakShelf};
    struct Setting
    {
        // The values go to setFilterParams by position. The second may act as a resonance or a
        // boost depending on the type, which is why its field has a neutral name.
        float cutoff, second, third, order, side;
    };
    const Setting settings[] = {{800.0f, 6.0f, 30.0f, 12.0f, 0.0f}, {3000.0f, -9.0f, 60.0f, 42.0f, 1.0f}};
    const double rate = 48000.0;

    juce::Random random (17);
    std::vector<float> input (1500);
    // nextFloat gives values from 0 up to but not including 1, so the noise spans -1 to just under
    // 1. The fixed seed makes a failure repeatable.
    for (auto& x : input)
        x = random.nextFloat() * 2.0f - 1.0f;

    for (int number = 0; number < FilterTopologies::count; ++number)
        for (const auto type : types)
            for (const auto& s : settings)
            {
                // Two fresh instances, one per way of running. The saturating filter draws tolerances of its own
                // for each instance, so it runs both ways on one instance, cleared in between (its reset clears
                // all it keeps; the ladders' noise and the Sallen-Key's envelope are not cleared by a reset).
                const auto shared = number == FilterTopologies::saturatedSVF;
                auto bySample = CreativeFilter::createTopology (number);
                auto byBlock = shared ? nullptr : CreativeFilter::createTopology (number);
                // Both instances get the same calls in the same order, so any later difference
                // comes from the way of running. With a shared instance the second pointer is null
                // and is skipped.
                for (auto* f : {bySample.get(), byBlock.get()})
                {
                    if (f == nullptr)
                        continue;
                    f->setStereoSide (s.side);
                    prepareTopology (*f, rate);
                    f->setFilterType (type);
                    f->forceFullUpdate();
                    f->setFilterParams (s.cutoff, s.second, s.third, s.order);
                }

                // `actual` starts as a copy of the input because processBlock overwrites its
                // buffer in place.
                std::vector<float> expected (input.size()), actual = input;
                for (size_t n = 0; n < input.size(); ++n)
                    expected[n] = bySample->processSample (input[n]);

                // Without this reset the block pass would start from the state left by the sample
                // pass and could not match it.
                if (shared)
                    bySample->reset();
                auto& f = shared ? *bySample : *byBlock;

                size_t start = 0;
                // The lengths add up to the 1500 input samples, with blocks starting at 0, 1, 8,
                // 72 and 372. State must therefore carry over correctly between blocks of very
                // different sizes, including a single sample.
                for (const auto length : {1, 7, 64, 300, 1128})
                {
                    f.processBlock (actual.data() + start, length);
                    start += (size_t) length;
                }
                // Guards the list above: if the input size or a length changes alone, the buffer
                // would be left partly unprocessed or be overrun.
                ASSERT_EQ (start, input.size());

                for (size_t n = 0; n < input.size(); ++n)
                    ASSERT_EQ (actual[n], expected[n])
                        << "topology " << number << " type " << type << " slope " << s.order << " at " << n;
            }
}

TEST (FilterTopology, AStereoPairSoundsLikeEachChannelAlone)
{
    // The left instance runs the pair; each channel must come out as its own instance gives it sample by sample,
    // with the spread setting the two channels' cutoffs apart.
    const FilterType types[] = {FilterTypes::lowPass, FilterTypes::highPass,         FilterTypes::bandPass,
                                FilterTypes::notch,   FilterTypes::lowShelf,         FilterTypes::highShelf,
                                FilterTypes::peak,    FilterTypes::morphLowBandHigh, FilterTypes::morphShelfPeakShelf};
    const double rate = 48000.0;

    juce::Random random (29);
    std::vector<float> input[2];
    // Both channels draw from one generator in turn, so their noise differs and swapped or mixed
    // channels would show up.
    for (auto& channel : input)
    {
        channel.resize (999);
        for (auto& x : channel)
            x = random.nextFloat() * 2.0f - 1.0f;
    }

    for (int number = 0; number < FilterTopologies::count; ++number)
        for (const auto type : types)
            for (const auto order : {12.0f, 30.0f, 48.0f})
            {
                // Builds one side's instance with the topology, type and order of the current loop
                // pass, so the reference and the instance under test are set up identically.
                const auto make = [&] (int side)
                {
                    auto f = CreativeFilter::createTopology (number);
                    f->setStereoSide ((float) side);
                    prepareTopology (*f, rate);
                    f->setFilterType (type);
                    f->forceFullUpdate();
                    f->setFilterParams (2000.0f, 4.0f, 50.0f, order);
                    return f;
                };

                // As above, the saturating filter runs both ways on one instance per side, cleared in between.
                const auto shared = number == FilterTopologies::saturatedSVF;
                std::unique_ptr<FilterTopology> instances[2];
                std::vector<float> expected[2];
                for (int side = 0; side < 2; ++side)
                {
                    auto reference = make (side);
                    for (const auto x : input[side])
                        expected[side].push_back (reference->processSample (x));
                    reference->reset();
                    // The shared case hands over the cleared reference itself. Otherwise the
                    // reference is dropped at the end of this pass and a fresh instance takes its
                    // place.
                    instances[side] = shared ? std::move (reference) : make (side);
                }

                auto left = input[0], right = input[1];
                size_t start = 0;
                // These lengths add up to 999, the size of each channel, with blocks starting at
                // 0, 3, 67 and 68.
                for (const auto length : {3, 64, 1, 931})
                {
                    // The left instance is called and receives the right one as an argument; both
                    // buffers are overwritten in place.
                    instances[0]->processStereoBlock (*instances[1], left.data() + start, right.data() + start, length);
                    start += (size_t) length;
                }
                ASSERT_EQ (start, left.size());

                for (size_t n = 0; n < left.size(); ++n)
                {
                    ASSERT_EQ (left[n], expected[0][n]) << "topology " << number << " type " << type << " at " << n;
                    ASSERT_EQ (right[n], expected[1][n]) << "topology " << number << " type " << type << " at " << n;
                }
            }
}

TEST (FilterTopology, AllFiniteFindsEveryInfinityAndNaNInEitherChannel)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN()};
    // Extreme but finite values must pass: the largest magnitudes, the smallest denormal and
    // negative zero.
    const float good[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(), -0.0f};

    // Trying each position in every length from 0 to 11 catches a scan that misses the first
    // samples or the last few. Length 0 holds nothing to find and must count as finite.
    for (int length = 0; length <= 11; ++length)
    {
        std::vector<float> left ((size_t) length, 0.25f), right ((size_t) length, -0.5f);
        EXPECT_TRUE (FilterTopology::allFinite (left.data(), right.data(), length)) << length;
        EXPECT_TRUE (FilterTopology::allFinite (left.data(), length)) << length;

        for (int at = 0; at < length; ++at)
            for (const auto value : good)
            {
                auto l = left;
                l[(size_t) at] = value;
                EXPECT_TRUE (FilterTopology::allFinite (l.data(), right.data(), length)) << length << " at " << at;
            }

        for (int at = 0; at < length; ++at)
            for (const auto value : bad)
            {
                auto l = left, r = right;
                l[(size_t) at] = value;
                EXPECT_FALSE (FilterTopology::allFinite (l.data(), right.data(), length)) << length << " at " << at;
                EXPECT_FALSE (FilterTopology::allFinite (l.data(), length)) << length << " at " << at;
                // A null right channel means that only the left one is examined.
                EXPECT_TRUE (FilterTopology::allFinite (left.data(), nullptr, length)) << length;

                // The right channel is spoiled only now and is checked against the untouched left
                // one, so each channel is shown to be scanned by itself.
                r[(size_t) at] = value;
                EXPECT_FALSE (FilterTopology::allFinite (left.data(), r.data(), length)) << length << " at " << at;
            }
    }
}

TEST (FilterTopology, AStampTellsInstancesAndTheirChangesApart)
{
    // A chain keeps what it gathered while the stamps it saw stay: no two instances, and no two states of one
    // cascade's coefficients, may share one.
    std::vector<std::uint64_t> seen;
    // Each instance is destroyed before the next is made, so the next may get the same memory. A
    // stamp taken from the object's address could then repeat.
    for (int round = 0; round < 3; ++round)
    {
        auto cascade = CreativeFilter::createTopology (FilterTopologies::cleanSVF);
        cascade->prepare ({44100.0, 512, 2});
        const auto fresh = cascade->getStamp();
        seen.push_back (fresh);

        cascade->setFilterParams (1000.0f, 0.7f, 0.0f, 12.0f);
        // The stamp must change with the call itself, before any sample is processed.
        EXPECT_NE (cascade->getStamp(), fresh);
        seen.push_back (cascade->getStamp());

        cascade->setFilterType (FilterTypes::highPass);
        seen.push_back (cascade->getStamp());
    }

    auto sorted = seen;
    std::sort (sorted.begin(), sorted.end());
    // Sorting puts equal stamps next to each other, so finding no adjacent pair proves that all
    // nine differ. Stamps 5, 3, 5 would sort to 3, 5, 5 and be caught.
    EXPECT_EQ (std::adjacent_find (sorted.begin(), sorted.end()), sorted.end());
}
