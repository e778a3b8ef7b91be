#include <gtest/gtest.h>

#include "ProductTestTools.h"
#include "effects/ChorusProcessor.h"
#include "generators/WaveGenParameters.h"

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

std::unique_ptr<ChorusProcessor> preparedChorus (int blockSize = block)
{
    auto chorus = std::make_unique<ChorusProcessor>();
    chorus->loadDefaultPresetOnPrepare = false;
    chorus->prepareToPlay (rate, blockSize);
    return chorus;
}
} // namespace

TEST (ChorusProcessor, ConstructionGivesTheParametersInOrderWithTheirRangesAndValues)
{
    ChorusProcessor chorus;

    struct Row
    {
        const char* hostName;
        const char* shownAs;
        const char* units;
        float start, end, value;
    };
    const Row rows[] = {{"Mix", "Mix", "%", 0.0f, 100.0f, 100.0f},
                        {"Freq", "Freq", "meas", 0.125f, 2.0f, 0.25f},
                        {"Delay", "Delay", "ms", 10.0f, 40.0f, 25.0f},
                        {"Amp", "Depth", "%", 0.0f, 100.0f, 50.0f},
                        {"Stereo", "Stereo", "", 0.0f, 1.0f, 0.0f}};

    ASSERT_EQ (chorus.getParameters().size(), (int) std::size (rows));
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        auto& p = param (chorus, i);
        EXPECT_EQ (p.getName (64), rows[i].hostName) << i;
        EXPECT_EQ (p.getDisplayName(), rows[i].shownAs) << i;
        EXPECT_EQ (p.getUnits(), rows[i].units) << i;
        EXPECT_NEAR (p.getMaxRange().start, rows[i].start, 1.0e-5f) << i;
        EXPECT_NEAR (p.getMaxRange().end, rows[i].end, 1.0e-5f) << i;
        EXPECT_NEAR (p.getParamValue(), rows[i].value, 1.0e-4f) << i;
    }

    EXPECT_EQ (chorus.getName(), "Chorus");
    EXPECT_EQ (chorus.pluginType, 15);
    EXPECT_TRUE (param (chorus, ChorusProcessor::freqIndex).isQuantizing());
    EXPECT_TRUE (chorus.lfo.waveGenerator->bandLimited.load());
    EXPECT_EQ (param (chorus, ChorusProcessor::depthIndex).getParam(), chorus.lfo.params[ampParam]->getParam());
}

TEST (ChorusProcessor, SteadyDcGainIsOnePointFour)
{
    auto chorus = preparedChorus();
    auto buffer = makeConstant (2, (int) rate, 0.25f);
    processInBlocks (*chorus, buffer, {block});

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (buffer.getSample (ch, buffer.getNumSamples() - 1), 0.25f * 1.4f, 1.0e-3f);
}

TEST (ChorusProcessor, SwitchedOffItPassesTheBlockAndSwitchedOnAgainItStartsEmpty)
{
    auto chorus = preparedChorus();
    auto loud = makeNoise (2, 24000, 4);
    processInBlocks (*chorus, loud, {block});

    chorus->enabledParam.setParamValue (0.0f);
    const auto input = makeNoise (2, block, 5);
    auto passed = input;
    juce::MidiBuffer midi;
    chorus->processBlock_internal (passed, midi);
    EXPECT_EQ (maxAbsDifference (passed, input), 0.0f);

    chorus->enabledParam.setParamValue (1.0f);
    for (int b = 0; b < 8; ++b)
    {
        auto silence = makeConstant (2, block, 0.0f);
        chorus->processBlock_internal (silence, midi);
        ASSERT_EQ (silence.getMagnitude (0, block), 0.0f) << "block " << b;
    }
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
    auto render = [&] (const std::vector<int>& sizes)
    {
        auto chorus = preparedChorus (1024);
        auto output = input;
        processInBlocks (*chorus, output, sizes);
        return output;
    };

    const auto reference = render ({1024});
    const auto sliced = render ({100, 7, 1024, 333});
    // A read one sample out of step would differ by about 0.004 here.
    EXPECT_LT (maxAbsDifference (reference, sliced, 24000), 3.0e-3f);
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

