#include <gtest/gtest.h>

#include "effects/ChorusProcessor.h"
#include "generators/WaveGenParameters.h"
#include "support/LfoEffectFixture.h"

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
} // namespace

TEST (ChorusProcessor, ConstructionGivesTheParametersInOrderWithTheirRangesAndValues)
{
    ChorusProcessor chorus;

    expectParameterTable (chorus, {{"Mix", "Mix", "%", 0.0f, 100.0f, 100.0f},
                                   {"Freq", "Freq", "meas", 0.125f, 2.0f, 0.25f},
                                   {"Delay", "Delay", "ms", 10.0f, 40.0f, 25.0f},
                                   {"Amp", "Depth", "%", 0.0f, 100.0f, 50.0f},
                                   {"Stereo", "Stereo", "", 0.0f, 1.0f, 0.0f}});

    EXPECT_EQ (chorus.getName(), "Chorus");
    EXPECT_EQ (chorus.pluginType, 15);
    EXPECT_TRUE (param (chorus, ChorusProcessor::freqIndex).isQuantizing());
    EXPECT_TRUE (chorus.lfo.waveGenerator->bandLimited.load());
    EXPECT_EQ (param (chorus, ChorusProcessor::depthIndex).getParam(), chorus.lfo.params[ampParam]->getParam());
}

TEST (ChorusProcessor, SteadyDcGainIsOnePointFour)
{
    auto chorus = makeLfoEffect<ChorusProcessor>();
    auto buffer = makeConstant (2, (int) rate, 0.25f);
    processInBlocks (*chorus, buffer, {block});

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (buffer.getSample (ch, buffer.getNumSamples() - 1), 0.25f * 1.4f, 1.0e-3f);
}

TEST (ChorusProcessor, SwitchedOffItPassesTheBlockAndSwitchedOnAgainItStartsEmpty)
{
    expectOffPassesAndOnStartsEmpty (*makeLfoEffect<ChorusProcessor>(), block);
}

TEST (ChorusProcessor, TheSweepAdvancesByEachBlocksOwnLength)
{
    // Blocks shorter than prepared must not run the LFO on for the prepared length, and the read must join
    // across block ends; only the first block's depth ramp (from zero) differs.
    // A tone rather than noise: the line's anti-alias filter changes sides (before or after the read) as
    // the sweep crosses unity speed, and where that falls on a block end its state differs for a few
    // samples; on a tone that stays far below a seam or a sweep out of step.
    ASSERT_TRUE (waitForSineGrid());
    const auto input = makeSine (2, 48000, rate, 440.0, 0.1f);
    const auto make = [] { return makeLfoEffect<ChorusProcessor> ({}, 1024); };

    // A read one sample out of step would differ by about 0.004 here.
    EXPECT_LT (blockSlicingDifference (make, input, {100, 7, 1024, 333}, 24000), 3.0e-3f);
}

TEST (ChorusProcessor, StereoSwitchesOnlyTheLfosStereoFlag)
{
    ChorusProcessor chorus;
    const auto delayBefore = param (chorus, ChorusProcessor::delayIndex).getParamValue();
    param (chorus, ChorusProcessor::stereoIndex).setParamValue (1.0f);
    EXPECT_TRUE (chorus.lfo.waveGenerator->stereo.load());
    param (chorus, ChorusProcessor::stereoIndex).setParamValue (0.0f);
    EXPECT_FALSE (chorus.lfo.waveGenerator->stereo.load());
    EXPECT_EQ (param (chorus, ChorusProcessor::delayIndex).getParamValue(), delayBefore);
}

TEST (ChorusProcessor, LoadingASceneRestoresTheDepthRange)
{
    ChorusProcessor chorus;
    auto& depth = param (chorus, ChorusProcessor::depthIndex);
    depth.setRange (20.0f, 30.0f);
    depth.setUnits ("");

    chorus.loadScene (juce::ValueTree ("state"));

    EXPECT_EQ (depth.getUnits(), "%");
    EXPECT_EQ (depth.getCurrentRange().start, 0.0f);
    EXPECT_EQ (depth.getCurrentRange().end, 100.0f);
}
