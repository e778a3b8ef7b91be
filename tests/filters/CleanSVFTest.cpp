/*
 * Tests the state-variable filters and the stage arithmetic under them: how a slope turns into a
 * count of 12 dB stages with a possibly partial last one, which Q and weight each stage gets, and
 * what gain results. Expected values come from formulas, from the filter's display curve, or from
 * a second instance driven sample by sample. Parameters reach a filter through setFilterParams,
 * where the cutoff acts at once but the slope waits for a slower update unless forceFullUpdate
 * asks for it, so the order of these calls decides what a test sees.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/CleanSVF.h"
#include "effects/dsp/filters/CreativeFilter.h"
#include "effects/dsp/filters/FilterMath.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>
#include <functional>
#include <utility>

using namespace cantrel::test;

namespace
{
constexpr double pi = 3.141592653589793;

// Q of one pole pair of a Butterworth filter of even order, with pole running from 0 to order / 2
// - 1. Order 4 gives 1 / (2 cos 22.5°) = 0.541 and 1 / (2 cos 67.5°) = 1.307, so the last pair is
// the sharpest. A larger pole index would pass 90° and turn the Q negative.
double butterworthQ (int order, int pole) { return 1.0 / (2.0 * std::cos ((2 * pole + 1) * pi / (2.0 * order))); }

// Side 0 stands for the left channel and 1 for the right, which the spread in the third parameter
// moves in opposite directions.
template <typename Filter = CleanSVF>
std::unique_ptr<Filter> makeFilter (FilterType type, float cutoff, float second, float third, float slope,
                                    double rate = 48000.0, float side = 0.0f)
{
    return makeTopology<Filter> (type, cutoff, second, third, slope, rate, true, side);
}
} // namespace

TEST (CleanSVF, ButterworthQTableHoldsThePoleQsOfEachEvenOrder)
{
    // Row n serves a cascade of n stages, that is order 2n, and its entries from n on must be
    // zero.
    const auto& table = FilterMath::butterworthQTable();

    for (int n = 1; n <= 8; ++n)
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR (table[n][i], i < n ? butterworthQ (2 * n, i) : 0.0, 1e-6) << "row " << n << " entry " << i;

    EXPECT_NEAR (table[1][0], 0.7071068, 1e-6);
    EXPECT_NEAR (table[2][0], 0.5411961, 1e-6);
    EXPECT_NEAR (table[2][1], 1.3065630, 1e-6);
    EXPECT_NEAR (table[8][7], 5.101149, 1e-5);
}

TEST (CleanSVF, SlopeSetsStagesQsAndWeights)
{
    struct Case
    {
        float slope;
        int activeStages;
        float weights[3];
        double q[3];
    };

    const double q1 = butterworthQ (2, 0), q2a = butterworthQ (4, 0), q2b = butterworthQ (4, 1);
    // 18 dB is one and a half stages: the first Q is blended half-way between the one-stage and
    // two-stage rows, (0.7071 + 0.5412) / 2 = 0.624, while the second stage already has its
    // two-stage Q of 1.307 and fades in through its weight of 0.5.
    const Case cases[] = {
        {12.0f, 1, {1.0f, 0.0f, 0.0f}, {q1, 0, 0}},
        {18.0f, 2, {1.0f, 0.5f, 0.0f}, {0.5 * q1 + 0.5 * q2a, q2b, 0}},
        {24.0f, 2, {1.0f, 1.0f, 0.0f}, {q2a, q2b, 0}},
        {96.0f, 8, {1.0f, 1.0f, 1.0f}, {butterworthQ (16, 0), butterworthQ (16, 1), butterworthQ (16, 2)}},
    };

    for (const auto& c : cases)
    {
        // The expected Qs hold no resonance term, so getStageQ has to report the plain Butterworth
        // values even though the resonance of 0.707 lifts the gain at the cutoff.
        const auto f = makeFilter (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, c.slope);
        EXPECT_EQ (f->getActiveStageCount(), c.activeStages) << c.slope;
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_NEAR (f->getStageWeight (j), c.weights[j], 1e-5) << c.slope << " stage " << j;
            if (c.weights[j] > 0.0f)
            {
                EXPECT_NEAR (f->getStageQ (j), c.q[j], 1e-5) << c.slope << " stage " << j;
            }
        }
    }
}

TEST (CleanSVF, LowAndHighPassGainAtCutoffFollowsResonance)
{
    // Butterworth poles multiply to -3 dB at the cutoff; the resonance adds 2.7 res + 3 dB spread evenly.
    for (const auto type : {FilterTypes::lowPass, FilterTypes::highPass})
        for (const auto slope : {12.0f, 24.0f, 36.0f, 48.0f, 60.0f, 72.0f, 84.0f, 96.0f})
            for (const auto res : {0.01f, 0.707f, 2.0f, 5.0f})
            {
                const auto f = makeFilter (type, 1000.0f, res, 0.0f, slope);
                const auto measured = toDb (measureSineGain (*f, 1000.0, 48000.0));
                // The target does not depend on the slope: a resonance of 2 gives 5.4 - 3 = +2.4
                // dB with one stage as with eight, and 0.01 gives -2.97 dB.
                EXPECT_NEAR (measured, 2.7 * res - 3.0, 0.05)
                    << "type " << type << " slope " << slope << " res " << res;
            }
}

TEST (CleanSVF, BandPassNotchAndPeakAtTheCutoff)
{
    for (const auto slope : {12.0f, 24.0f, 48.0f, 96.0f})
        for (const auto res : {0.3f, 0.707f, 3.0f})
        {
            const auto bp = makeFilter (FilterTypes::bandPass, 2000.0f, res, 0.0f, slope);
            EXPECT_NEAR (toDb (measureSineGain (*bp, 2000.0, 48000.0)), 0.0, 0.05) << slope << " " << res;

            const auto notch = makeFilter (FilterTypes::notch, 2000.0f, res, 0.0f, slope);
            EXPECT_LT (toDb (measureSineGain (*notch, 2000.0, 48000.0)), -40.0) << slope << " " << res;
        }

    for (const auto boost : {-24.0f, -12.0f, -3.0f, 3.0f, 12.0f, 24.0f})
        for (const auto slope : {12.0f, 48.0f, 96.0f})
        {
            // For a peak the second parameter is the boost in dB, not a resonance, and the stages
            // share it: 24 dB at a slope of 48 leaves 6 dB for each of the four.
            const auto peak = makeFilter (FilterTypes::peak, 2000.0f, boost, 0.0f, slope);
            EXPECT_NEAR (toDb (measureSineGain (*peak, 2000.0, 48000.0)), boost, 0.05) << boost << " " << slope;
        }
}

TEST (CleanSVF, MeasuredSineGainMatchesTheDisplay)
{
    const double rate = 48000.0, cutoff = 1000.0;
    const float slopes[] = {12.0f, 18.0f, 24.0f, 42.0f, 48.0f, 96.0f};
    const double ratios[] = {0.1, 0.25, 0.5, 0.8, 1.0, 1.25, 2.0, 4.0, 10.0};

    for (int type = FilterTypes::lowPass; type <= FilterTypes::peak; ++type)
    {
        const auto shelf = FilterTypes::isShelf (type);
        // Types that isShelf accepts read the second parameter as a boost in dB, so a cut is tried
        // too; the others get positive values from almost nothing to 2.
        const auto seconds = shelf ? std::vector<float>{-12.0f, 6.0f, 12.0f} : std::vector<float>{0.01f, 0.707f, 2.0f};

        for (const auto slope : slopes)
            for (const auto second : seconds)
            {
                const auto f = makeFilter (type, (float) cutoff, second, 0.0f, slope, rate);
                for (const auto ratio : ratios)
                {
                    const auto freq = cutoff * ratio;
                    const double expected = f->getMagnitudeForFrequency ((float) freq, (float) rate);
                    const auto measured = measureSineGain (*f, freq, rate);
                    const auto where = ::testing::Message() << "type " << type << " slope " << slope << " param "
                                                            << second << " at " << freq << " Hz";
                    // A low-pass of 96 dB per octave ten times above its cutoff, or a notch at its
                    // centre, leaves almost nothing to divide by, so below 1e-3 an absolute
                    // ceiling replaces the 1% ratio.
                    if (expected > 1e-3)
                        EXPECT_NEAR (measured / expected, 1.0, 0.01) << where;
                    else
                        EXPECT_LT (measured, 2e-3) << where;
                }
            }
    }
}

TEST (CleanSVF, SpreadMovesTheChannelsHalfAnOctaveApart)
{
    const double rate = 48000.0;
    const auto leftFilter = makeFilter (FilterTypes::lowPass, 2000.0f, 0.707f, 100.0f, 12.0f, rate, 0.0f);
    const auto rightFilter = makeFilter (FilterTypes::lowPass, 2000.0f, 0.707f, 100.0f, 12.0f, rate, 1.0f);

    // Full spread divides the left cutoff by the square root of two and multiplies the right one
    // by it: 2000 Hz becomes 1414 and 2828 Hz, each half an octave from the set value and a whole
    // octave from one another.
    EXPECT_NEAR (leftFilter->getStageCoefficient (0), FilterMath::warp (2000.0 / std::sqrt (2.0) / rate), 1e-6);
    EXPECT_NEAR (rightFilter->getStageCoefficient (0), FilterMath::warp (2000.0 * std::sqrt (2.0) / rate), 1e-6);

    // The clean display shows the left channel's spread cutoff, the linear twin the unspread one.
    const auto linear = makeFilter<LinearSVF> (FilterTypes::lowPass, 2000.0f, 0.707f, 100.0f, 12.0f, rate, 0.0f);
    const auto atCutoffClean = toDb (leftFilter->getMagnitudeForFrequency (2000.0f / std::sqrt (2.0f), (float) rate));
    const auto atCutoffLinear = toDb (linear->getMagnitudeForFrequency (2000.0f, (float) rate));
    EXPECT_NEAR (atCutoffClean, 2.7 * 0.707 - 3.0, 0.02);
    EXPECT_NEAR (atCutoffLinear, 2.7 * 0.707 - 3.0, 0.02);
}

TEST (CleanSVF, CutoffIsLimitedToTwentyHertzAndJustBelowNyquist)
{
    const auto low = makeFilter (FilterTypes::lowPass, 5.0f, 0.707f, 0.0f, 12.0f, 48000.0);
    EXPECT_FLOAT_EQ (low->getStageCoefficient (0), FilterMath::warp (20.0f / 48000.0f));

    const auto high = makeFilter (FilterTypes::lowPass, 30000.0f, 0.707f, 0.0f, 12.0f, 48000.0);
    EXPECT_FLOAT_EQ (high->getStageCoefficient (0), FilterMath::warp (23520.0f / 48000.0f));
}

TEST (CleanSVF, LowShelfWithoutBoostPassesTheInput)
{
    for (const auto slope : {12.0f, 48.0f, 96.0f})
    {
        const auto f = makeFilter (FilterTypes::lowShelf, 800.0f, 0.0f, 0.0f, slope);
        juce::Random random (7);
        for (int n = 0; n < 4096; ++n)
        {
            const auto x = random.nextFloat() * 2.0f - 1.0f;
            ASSERT_NEAR (f->processSample (x), x, 1e-5) << slope;
        }
    }
}

TEST (CleanSVF, SlopeWaitsForTheSlowUpdateButCutoffActsAtOnce)
{
    auto f = makeFilter (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    ASSERT_EQ (f->getActiveStageCount(), 1);

    // The slow part of setFilterParams, which holds the slope, waits for the 64th call. Here 63
    // calls ask for two stages and still run one, while the cutoff coefficient follows 1001, 1002
    // and so on without delay.
    for (int call = 1; call < 64; ++call)
    {
        f->setFilterParams (1000.0f + (float) call, 0.707f, 0.0f, 24.0f);
        ASSERT_EQ (f->getActiveStageCount(), 1) << call;
        EXPECT_FLOAT_EQ (f->getStageCoefficient (0), FilterMath::warp ((1000.0f + (float) call) / 48000.0f));
    }

    f->setFilterParams (1000.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_EQ (f->getActiveStageCount(), 2);

    f->setFilterParams (1000.0f, 0.707f, 0.0f, 48.0f);
    EXPECT_EQ (f->getActiveStageCount(), 2);
    // The count has only just started again, so 48 dB would have to wait for the next 64th call;
    // forceFullUpdate lets the next setFilterParams apply it at once.
    f->forceFullUpdate();
    f->setFilterParams (1000.0f, 0.707f, 0.0f, 48.0f);
    EXPECT_EQ (f->getActiveStageCount(), 4);
}

TEST (CleanSVF, LinearTwinFollowsATypeChangeAtOnce)
{
    auto clean = makeFilter (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    auto linear = makeFilter<LinearSVF> (FilterTypes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    clean->setFilterType (FilterTypes::highPass);
    linear->setFilterType (FilterTypes::highPass);

    // A low-pass passes DC, a high-pass blocks it.
    float cleanOut = 0, linearOut = 0;
    for (int n = 0; n < 20000; ++n)
    {
        cleanOut = clean->processSample (1.0f);
        linearOut = linear->processSample (1.0f);
    }
    // With no setFilterParams after the type change, the clean filter still sounds as a low-pass
    // and settles at 1, while the linear one has already become a high-pass. Code that changes the
    // type of a clean filter must not expect to hear it from setFilterType alone.
    EXPECT_NEAR (cleanOut, 1.0f, 0.02f);
    EXPECT_NEAR (linearOut, 0.0f, 0.02f);
}

TEST (CleanSVF, DisplayIsFlatForUnknownTypesAndWithoutARate)
{
    for (const auto type : {0, 8, 9, 10, 11})
    {
        const auto f = makeFilter (type, 1000.0f, 2.0f, 0.0f, 48.0f);
        for (const auto freq : {100.0f, 1000.0f, 5000.0f})
            EXPECT_FLOAT_EQ (f->getMagnitudeForFrequency (freq, 48000.0f), 1.0f) << type;
    }

    const auto f = makeFilter (FilterTypes::lowPass, 1000.0f, 2.0f, 0.0f, 48.0f);
    EXPECT_FLOAT_EQ (f->getMagnitudeForFrequency (5000.0f, 0.0f), 1.0f);
}

TEST (FilterMathStages, AFractionalStageCountRunsAPartialLastStage)
{
    struct Case
    {
        float count;
        int active;
        float weights[4];
    };

    // A count is held between a small positive floor and 8: 2.5 runs two full stages and one at
    // half weight, 0 still runs one stage at 0.001, and 9.5 gives the same eight full stages as 8.
    const Case cases[] = {
        {0.0f, 1, {0.001f, 0.0f, 0.0f, 0.0f}}, {1.0f, 1, {1.0f, 0.0f, 0.0f, 0.0f}}, {2.5f, 3, {1.0f, 1.0f, 0.5f, 0.0f}},
        {3.0f, 3, {1.0f, 1.0f, 1.0f, 0.0f}},   {8.0f, 8, {1.0f, 1.0f, 1.0f, 1.0f}}, {9.5f, 8, {1.0f, 1.0f, 1.0f, 1.0f}},
    };

    for (const auto& c : cases)
    {
        const auto layout = FilterMath::stageLayout (c.count);
        EXPECT_EQ (layout.active, c.active) << c.count;
        EXPECT_NEAR (layout.count * layout.inverseCount, 1.0f, 1e-6f) << c.count;

        float weights[8];
        FilterMath::stageWeights (c.count, weights);
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR (weights[j], c.weights[j], 1e-6f) << c.count << " stage " << j;
    }
}

TEST (FilterMathStages, EqualStagesAddUpToTheBoost)
{
    // Decibels of cascaded stages add, so 12 dB over 3.5 stages is about 3.43 dB a stage.
    for (const auto boost : {-24.0f, -6.0f, 0.0f, 12.0f})
        for (const auto stages : {1.0f, 2.0f, 3.5f, 8.0f})
            EXPECT_NEAR (stages * toDb (FilterMath::perStageGain (boost, stages)), boost, 1e-4)
                << boost << " " << stages;
}

TEST (FilterMathStages, CutoffAndDisplayFrequenciesStayInsideTheirBands)
{
    const auto rate = 48000.0f;
    EXPECT_FLOAT_EQ (FilterMath::cutoffCoefficient (5.0f, rate), FilterMath::warp (20.0f / rate));
    EXPECT_FLOAT_EQ (FilterMath::cutoffCoefficient (1000.0f, rate), FilterMath::warp (1000.0f / rate));
    EXPECT_FLOAT_EQ (FilterMath::cutoffCoefficient (30000.0f, rate), FilterMath::warp (0.49f));
    EXPECT_FLOAT_EQ (FilterMath::displayFrequency (5.0f, rate), FilterMath::warp (20.0f / rate));
    // The cutoff stops at 0.49 of the rate, the display frequency at 0.499, so the curve can be
    // read a little above the highest cutoff.
    EXPECT_FLOAT_EQ (FilterMath::displayFrequency (30000.0f, rate), FilterMath::warp (0.499f));
}

TEST (CleanSVF, AStereoPairSoundsLikeItsChannelsSampleBySampleAcrossEveryChangeBetweenBlocks)
{
    // Blocks of a pair at rest reuse what the stereo loop gathered before: whatever happens between two blocks,
    // the next one must give what each channel gives sample by sample after the same change.
    using Pair = std::pair<std::unique_ptr<FilterTopology>, std::unique_ptr<FilterTopology>>;
    // Forcing the update makes the new slope part of the very next block; otherwise it could wait
    // for the 64th call and miss the moment the case is about.
    const auto setAll = [] (FilterTopology& f, float cutoff, float slope)
    {
        f.forceFullUpdate();
        f.setFilterParams (cutoff, 2.0f, 30.0f, slope);
    };

    struct Case
    {
        const char* name;
        std::function<void (Pair&, FilterTopologyType)> change;
    };

    // Apart from the first entry, which changes nothing, the cases disturb what the pair may have
    // gathered: the coefficients, state or stage count of one channel or both, an instance
    // exchanged for another, or the two in swapped order.
    const Case cases[] = {
        {"nothing", [] (Pair&, FilterTopologyType) {}},
        {"the cutoff of both",
         [&] (Pair& p, FilterTopologyType) { setAll (*p.first, 2500.0f, 24.0f), setAll (*p.second, 2500.0f, 24.0f); }},
        {"the cutoff of the right",
         [] (Pair& p, FilterTopologyType) { p.second->setFilterParams (300.0f, 2.0f, 30.0f, 24.0f); }},
        {"three stages",
         [&] (Pair& p, FilterTopologyType) { setAll (*p.first, 1200.0f, 36.0f), setAll (*p.second, 1200.0f, 36.0f); }},
        {"eight stages",
         [&] (Pair& p, FilterTopologyType) { setAll (*p.first, 1200.0f, 96.0f), setAll (*p.second, 1200.0f, 96.0f); }},
        {"a partial stage",
         [&] (Pair& p, FilterTopologyType) { setAll (*p.first, 1200.0f, 30.0f), setAll (*p.second, 1200.0f, 30.0f); }},
        {"the type", [] (Pair& p, FilterTopologyType)
         { p.first->setFilterType (FilterTypes::highPass), p.second->setFilterType (FilterTypes::highPass); }},
        {"more stages on the right", [&] (Pair& p, FilterTopologyType) { setAll (*p.second, 1200.0f, 48.0f); }},
        {"a reset of the left", [] (Pair& p, FilterTopologyType) { p.first->reset(); }},
        {"a sample through the left alone", [] (Pair& p, FilterTopologyType) { p.first->processSample (0.75f); }},
        {"a block through the right alone",
         [] (Pair& p, FilterTopologyType)
         {
             float samples[5] = {0.1f, -0.4f, 0.9f, 0.0f, -0.2f};
             p.second->processBlock (samples, 5);
         }},
        {"a new right instance",
         [&] (Pair& p, FilterTopologyType topology)
         {
             // The new instance starts with empty state and repeats the setup of make below;
             // without side 1 the spread of 30 would shift its cutoff the left channel's way.
             p.second = CreativeFilter::createTopology (topology);
             p.second->setStereoSide (1.0f);
             prepareTopology (*p.second, 48000.0);
             p.second->setFilterType (FilterTypes::bandPass);
             setAll (*p.second, 1200.0f, 24.0f);
         }},
        {"the channels swapped", [] (Pair& p, FilterTopologyType) { std::swap (p.first, p.second); }},
    };

    const int sizes[] = {64, 3, 32, 17, 1, 48, 5, 64};
    juce::Random random (11);

    for (const auto topology : {FilterTopologies::cleanSVF, FilterTopologies::linearSVF})
        for (const auto& c : cases)
        {
            const auto make = [&] (float side)
            {
                auto f = CreativeFilter::createTopology (topology);
                f->setStereoSide (side);
                prepareTopology (*f, 48000.0);
                f->setFilterType (FilterTypes::bandPass);
                setAll (*f, 1200.0f, 24.0f);
                return f;
            };
            Pair pair{make (0.0f), make (1.0f)}, reference{make (0.0f), make (1.0f)};

            // The first half lets the stereo loop gather its data; the change then lands between
            // two blocks, and the second half shows whether any of that data was kept by mistake.
            for (int half = 0; half < 2; ++half)
            {
                if (half == 1)
                {
                    c.change (pair, topology);
                    // The reference takes the same change, side effects included: the lone sample
                    // or block also moves its filter state.
                    c.change (reference, topology);
                }

                for (const auto n : sizes)
                {
                    std::vector<float> left ((size_t) n), right ((size_t) n);
                    for (int i = 0; i < n; ++i)
                        left[(size_t) i] = random.nextFloat() - 0.5f, right[(size_t) i] = random.nextFloat() - 0.5f;
                    const auto inLeft = left, inRight = right;

                    pair.first->processStereoBlock (*pair.second, left.data(), right.data(), n);

                    for (int i = 0; i < n; ++i)
                    {
                        // Equality is exact, so the stereo loop has to round as the single-sample
                        // path does; a reordered sum could already fail here.
                        ASSERT_EQ (left[(size_t) i], reference.first->processSample (inLeft[(size_t) i]))
                            << "topology " << topology << ", after " << c.name << ", left at " << i;
                        ASSERT_EQ (right[(size_t) i], reference.second->processSample (inRight[(size_t) i]))
                            << "topology " << topology << ", after " << c.name << ", right at " << i;
                    }
                }
            }
        }
}
