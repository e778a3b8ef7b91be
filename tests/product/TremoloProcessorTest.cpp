/*
 * Checks the tremolo by measuring its gain. A constant input of 1 makes the output equal to the
 * gain, which gives its limits and cycle rate, while noise at depth zero shows a fixed gain of one
 * half. These renders go through makeTremolo and processInBlocks and are judged only from the
 * settled sample on, after the fade-in. The other tests cover parameter wiring, block slicing, the
 * play head and scenes.
 */
#include <gtest/gtest.h>

#include "effects/TremoloProcessor.h"
#include "generators/WaveGenParameters.h"
#include "support/LfoEffectFixture.h"

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
// Both the tremolo and its LFO fade in over their first 50 ms after prepare.
constexpr int settled = 4800;

std::unique_ptr<TremoloProcessor> makeTremolo (float depthPercent, float measures, int blockSize = block)
{
    return makeLfoEffect<TremoloProcessor> (
        {{TremoloProcessor::depthIndex, depthPercent}, {TremoloProcessor::freqIndex, measures}}, blockSize);
}
} // namespace

TEST (TremoloProcessor, ConstructionGivesTheParametersInOrderWithTheirRangesAndValues)
{
    TremoloProcessor tremolo;

    expectParameterTable (tremolo, {{"Mix", "Mix", "%", 0.0f, 100.0f, 100.0f},
                                    {"Amp", "Depth", "%", 0.0f, 100.0f, 8.0f},
                                    {"Freq", "Freq", "meas", 1.0f / 256.0f, 0.5f, 0.125f},
                                    {"Warp", "Skew", "%", -100.0f, 100.0f, 0.0f}});

    EXPECT_EQ (tremolo.getName(), "Tremolo");
    EXPECT_EQ (tremolo.pluginType, 37);
    EXPECT_EQ (tremolo.enabledParam.getParamValue(), 1.0f);
    EXPECT_TRUE (param (tremolo, TremoloProcessor::freqIndex).isQuantizing());
    // Depth, Freq and Skew must each lead to the same parameter as the LFO's own entry; otherwise
    // moving a knob on the tremolo would leave the LFO where it was.
    EXPECT_EQ (param (tremolo, TremoloProcessor::depthIndex).getParam(), tremolo.lfo.params[ampParam]->getParam());
    EXPECT_EQ (param (tremolo, TremoloProcessor::freqIndex).getParam(), tremolo.lfo.params[freqParam]->getParam());
    EXPECT_EQ (param (tremolo, TremoloProcessor::skewIndex).getParam(), tremolo.lfo.params[warpParam]->getParam());
    EXPECT_EQ (tremolo.lfo.waveGenerator->waveType.load(), 0);
    EXPECT_TRUE (tremolo.lfo.waveGenerator->bandLimited.load());
    EXPECT_FALSE (tremolo.lfo.waveGenerator->stereo.load());
}

TEST (TremoloProcessor, AtDepthZeroTheOutputIsExactlyHalfTheInputWhateverTheRate)
{
    for (const auto measures : {0.0625f, 0.125f, 0.5f})
    {
        auto tremolo = makeTremolo (0.0f, measures);

        const auto input = makeNoise (2, 24000, 11);
        auto output = input;
        processInBlocks (*tremolo, output, {block});

        // Halving a float only lowers its exponent, so the comparison can be exact. It starts at
        // sample 4800, 100 ms at 48 kHz, twice the length of the fade-in.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = settled; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), 0.5f * input.getSample (ch, i))
                    << "measures " << measures << " channel " << ch << " sample " << i;
    }
}

TEST (TremoloProcessor, TheGainSwingsFromHalfOfOneMinusTwiceTheDepthUpToOneHalf)
{
    struct Row
    {
        float depthPercent, lowest, highest;
    };
    // The lowest gain is 0.5 × (1 − 2 × depth): a depth of 8 % gives 0.5 × 0.84 = 0.42, 50 % just
    // reaches silence, and 100 % gives −0.5, where the signal is inverted.
    for (const auto row :
         {Row{100.0f, -0.5f, 0.5f}, Row{50.0f, 0.0f, 0.5f}, Row{25.0f, 0.25f, 0.5f}, Row{8.0f, 0.42f, 0.5f}})
    {
        auto tremolo = makeTremolo (row.depthPercent, 0.125f);

        // One second at 0.125 measures holds four cycles, of which about 3.6 remain after the
        // fade-in, so both extremes are reached.
        auto output = makeConstant (2, 48000, 1.0f);
        processInBlocks (*tremolo, output, {block});

        for (int ch = 0; ch < 2; ++ch)
        {
            // Both seeds lie outside the expected gains, so the first settled sample replaces
            // them.
            auto lowest = 1.0f, highest = -1.0f;
            for (int i = settled; i < output.getNumSamples(); ++i)
            {
                lowest = juce::jmin (lowest, output.getSample (ch, i));
                highest = juce::jmax (highest, output.getSample (ch, i));
            }
            EXPECT_NEAR (lowest, row.lowest, 2.0e-3f) << row.depthPercent << " channel " << ch;
            EXPECT_NEAR (highest, row.highest, 2.0e-3f) << row.depthPercent << " channel " << ch;
        }
    }
}

TEST (TremoloProcessor, TheGainCyclesAtTheRateTheFreqParameterGives)
{
    // Without a host the shared transport runs 4/4 at 120 bpm: a measure lasts two seconds.
    struct Row
    {
        float measures;
        double hertz;
    };
    // The rate is one over measures × 2 s: 0.0625 measures last 0.125 s, which is 8 Hz.
    for (const auto row : {Row{0.0625f, 8.0}, Row{0.125f, 4.0}, Row{0.25f, 2.0}, Row{0.5f, 1.0}})
    {
        // Full depth swings the gain evenly between −0.5 and 0.5, so zero is the middle of the
        // swing and serves as the crossing level below.
        auto tremolo = makeTremolo (100.0f, row.measures);

        auto output = makeConstant (2, 4 * 48000, 1.0f);
        processInBlocks (*tremolo, output, {block});

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (crossingRate (output.getReadPointer (ch), settled, output.getNumSamples(), 0.0f, rate),
                         row.hertz, row.hertz * 1.0e-3)
                << row.measures << " channel " << ch;
    }
}

TEST (TremoloProcessor, BlockSlicingGivesTheSameOutputAsOneLongBlock)
{
    ASSERT_TRUE (waitForSineGrid());
    const auto input = makeSine (2, 48000, rate, 440.0, 0.5f);
    // The block size is raised to 1024 because the slices below go up to that length.
    const auto make = [] { return makeTremolo (100.0f, 0.125f, 1024); };

    EXPECT_LT (blockSlicingDifference (make, input, {100, 7, 1024, 333, 1}, settled), 1.0e-5f);
}

TEST (TremoloProcessor, ThePlayHeadReachesTheLfo) { expectPlayHeadReachesTheLfo<TremoloProcessor>(); }

TEST (TremoloProcessor, ASceneRoundTripRestoresTheLfoWave)
{
    const auto state = sceneWithLfoWave<TremoloProcessor> (3, 0.25f);
    ASSERT_TRUE (state.getChildWithName ("WaveGenProcessor").isValid());

    TremoloProcessor restored;
    // The wave has to start at 0, or finding 3 after the load would not prove that the scene
    // brought it.
    ASSERT_EQ (restored.lfo.waveGenerator->waveType.load(), 0);
    restored.loadScene (state);
    EXPECT_EQ (restored.lfo.waveGenerator->waveType.load(), 3);
    EXPECT_FLOAT_EQ (restored.lfo.waveGenerator->skew.load(), 0.25f);
}

TEST (TremoloProcessor, ParametersRoundTripThroughTheirScenes)
{
    // The values differ from the defaults of 8, 0.125 and 0, so a parameter left at its default
    // cannot pass for a restored one.
    expectParametersRoundTrip<TremoloProcessor> ({{TremoloProcessor::depthIndex, 64.0f},
                                                  {TremoloProcessor::freqIndex, 0.25f},
                                                  {TremoloProcessor::skewIndex, -30.0f}});
}
