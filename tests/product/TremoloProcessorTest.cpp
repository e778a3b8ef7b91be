#include <gtest/gtest.h>

#include "ProductTestTools.h"
#include "effects/TremoloProcessor.h"
#include "generators/WaveGenParameters.h"

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
// Both the tremolo and its LFO fade in over their first 50 ms after prepare.
constexpr int settled = 4800;

std::unique_ptr<TremoloProcessor> makeTremolo (float depthPercent, float measures)
{
    auto tremolo = std::make_unique<TremoloProcessor>();
    tremolo->loadDefaultPresetOnPrepare = false;
    param (*tremolo, TremoloProcessor::depthIndex).setParamValue (depthPercent);
    param (*tremolo, TremoloProcessor::freqIndex).setParamValue (measures);
    return tremolo;
}

/** The frequency of a signal's upward crossings of a level, from the first to the last crossing. */
double crossingRate (const float* x, int from, int to, float level)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int i = from + 1; i < to; ++i)
    {
        if (x[i - 1] < level && x[i] >= level)
        {
            const auto t = (i - 1) + (double) (level - x[i - 1]) / (double) (x[i] - x[i - 1]);
            if (count == 0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo(); }
};
} // namespace

TEST (TremoloProcessor, ConstructionGivesTheParametersInOrderWithTheirRangesAndValues)
{
    TremoloProcessor tremolo;

    struct Row
    {
        const char* hostName;
        const char* shownAs;
        const char* units;
        float start, end, value;
    };
    const Row rows[] = {{"Mix", "Mix", "%", 0.0f, 100.0f, 100.0f},
                        {"Amp", "Depth", "%", 0.0f, 100.0f, 8.0f},
                        {"Freq", "Freq", "meas", 1.0f / 256.0f, 0.5f, 0.125f},
                        {"Warp", "Skew", "%", -100.0f, 100.0f, 0.0f}};

    ASSERT_EQ (tremolo.getParameters().size(), (int) std::size (rows));
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        auto& p = param (tremolo, i);
        EXPECT_EQ (p.getName (64), rows[i].hostName) << i;
        EXPECT_EQ (p.getDisplayName(), rows[i].shownAs) << i;
        EXPECT_EQ (p.getUnits(), rows[i].units) << i;
        EXPECT_NEAR (p.getMaxRange().start, rows[i].start, 1.0e-5f) << i;
        EXPECT_NEAR (p.getMaxRange().end, rows[i].end, 1.0e-5f) << i;
        EXPECT_NEAR (p.getParamValue(), rows[i].value, 1.0e-4f) << i;
    }

    EXPECT_EQ (tremolo.getName(), "Tremolo");
    EXPECT_EQ (tremolo.pluginType, 37);
    EXPECT_EQ (tremolo.enabledParam.getParamValue(), 1.0f);
    EXPECT_TRUE (param (tremolo, TremoloProcessor::freqIndex).isQuantizing());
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
        tremolo->prepareToPlay (rate, block);

        const auto input = makeNoise (2, 24000, 11);
        auto output = input;
        processInBlocks (*tremolo, output, {block});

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
    for (const auto row :
         {Row{100.0f, -0.5f, 0.5f}, Row{50.0f, 0.0f, 0.5f}, Row{25.0f, 0.25f, 0.5f}, Row{8.0f, 0.42f, 0.5f}})
    {
        auto tremolo = makeTremolo (row.depthPercent, 0.125f);
        tremolo->prepareToPlay (rate, block);

        auto output = makeConstant (2, 48000, 1.0f);
        processInBlocks (*tremolo, output, {block});

        for (int ch = 0; ch < 2; ++ch)
        {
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
    for (const auto row : {Row{0.0625f, 8.0}, Row{0.125f, 4.0}, Row{0.25f, 2.0}, Row{0.5f, 1.0}})
    {
        auto tremolo = makeTremolo (100.0f, row.measures);
        tremolo->prepareToPlay (rate, block);

        auto output = makeConstant (2, 4 * 48000, 1.0f);
        processInBlocks (*tremolo, output, {block});

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (crossingRate (output.getReadPointer (ch), settled, output.getNumSamples(), 0.0f), row.hertz,
                         row.hertz * 1.0e-3)
                << row.measures << " channel " << ch;
    }
}

TEST (TremoloProcessor, BlockSlicingGivesTheSameOutputAsOneLongBlock)
{
    ASSERT_TRUE (waitForSineGrid());
    const auto input = makeSine (2, 48000, rate, 440.0, 0.5f);
    auto render = [&] (const std::vector<int>& sizes)
    {
        auto tremolo = makeTremolo (100.0f, 0.125f);
        tremolo->prepareToPlay (rate, 1024);
        auto output = input;
        processInBlocks (*tremolo, output, sizes);
        return output;
    };

    const auto reference = render ({1024});
    const auto sliced = render ({100, 7, 1024, 333, 1});
    EXPECT_LT (maxAbsDifference (reference, sliced, settled), 1.0e-5f);
}

TEST (TremoloProcessor, ThePlayHeadReachesTheLfo)
{
    ScriptedPlayHead playHead;

    TremoloProcessor early;
    early.setPlayHead (&playHead);
    EXPECT_EQ (early.lfo.getPlayHead(), &playHead);

    TremoloProcessor late;
    late.loadDefaultPresetOnPrepare = false;
    late.prepareToPlay (rate, block);
    EXPECT_EQ (late.lfo.getPlayHead(), nullptr);
    late.juce::AudioProcessor::setPlayHead (&playHead);
    auto buffer = makeConstant (2, block, 0.0f);
    juce::MidiBuffer midi;
    late.processBlock (buffer, midi);
    EXPECT_EQ (late.lfo.getPlayHead(), &playHead);
}

TEST (TremoloProcessor, ASceneRoundTripRestoresTheLfoWave)
{
    TremoloProcessor source;
    source.lfo.waveGenerator->waveType = 3;
    source.lfo.waveGenerator->skew = 0.25f;

    juce::ValueTree state ("state");
    source.saveScene (state);
    ASSERT_TRUE (state.getChildWithName ("WaveGenProcessor").isValid());

    TremoloProcessor restored;
    ASSERT_EQ (restored.lfo.waveGenerator->waveType.load(), 0);
    restored.loadScene (state);
    EXPECT_EQ (restored.lfo.waveGenerator->waveType.load(), 3);
    EXPECT_FLOAT_EQ (restored.lfo.waveGenerator->skew.load(), 0.25f);
}

TEST (TremoloProcessor, ParametersRoundTripThroughTheirScenes)
{
    TremoloProcessor source;
    param (source, TremoloProcessor::depthIndex).setParamValue (64.0f);
    param (source, TremoloProcessor::freqIndex).setParamValue (0.25f);
    param (source, TremoloProcessor::skewIndex).setParamValue (-30.0f);

    juce::ValueTree tree ("params");
    for (auto* p : source.params)
        p->saveScene (tree);

    TremoloProcessor restored;
    for (auto* p : restored.params)
        p->loadScene (tree);

    for (int i = 0; i < TremoloProcessor::numParams; ++i)
        EXPECT_NEAR (param (restored, i).getParamValue(), param (source, i).getParamValue(), 1.0e-4f) << i;
}
