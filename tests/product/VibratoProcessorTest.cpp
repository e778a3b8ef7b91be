#include <gtest/gtest.h>

#include "ProductTestTools.h"
#include "effects/VibratoProcessor.h"
#include "generators/WaveGenParameters.h"

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
// The vibrato and its LFO fade in over their first 50 ms after prepare.
constexpr int settled = 4800;
constexpr float slope = 1.0e-4f;

std::unique_ptr<VibratoProcessor> makeVibrato (float depthPercent, float delayMs, float measures)
{
    auto vibrato = std::make_unique<VibratoProcessor>();
    vibrato->loadDefaultPresetOnPrepare = false;
    param (*vibrato, VibratoProcessor::depthIndex).setParamValue (depthPercent);
    param (*vibrato, VibratoProcessor::delayIndex).setParamValue (delayMs);
    param (*vibrato, VibratoProcessor::freqIndex).setParamValue (measures);
    return vibrato;
}

/** The input one sample later: the read of each output sample lands where the previous one was aimed, so
    the line adds one sample to every delay. */
juce::AudioBuffer<float> oneSampleLater (const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> later (input.getNumChannels(), input.getNumSamples());
    later.clear();
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        later.copyFrom (ch, 1, input, ch, 0, input.getNumSamples() - 1);
    return later;
}

/** Runs a straight ramp through the vibrato: linear interpolation passes a ramp unchanged, so each output
    sample tells the delay of its read directly, d = (x − out) / slope. Returns the delay per sample. */
std::vector<float> measureDelays (VibratoProcessor& vibrato, int total, int blockSize = block)
{
    juce::MidiBuffer midi;
    std::vector<float> delays;
    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, slope * (float) (start + i));

        vibrato.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
            delays.push_back ((slope * (float) (start + i) - buffer.getSample (0, i)) / slope);
    }
    return delays;
}

/** The frequency of a sequence's upward crossings of a level, from the first to the last crossing. */
double crossingRate (const std::vector<float>& x, int from, float level)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = (size_t) from + 1; i < x.size(); ++i)
    {
        if (x[i - 1] < level && x[i] >= level)
        {
            const auto t = (double) (i - 1) + (double) (level - x[i - 1]) / (double) (x[i] - x[i - 1]);
            if (count == 0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}
} // namespace

TEST (VibratoProcessor, ConstructionGivesTheParametersInOrderWithTheirRangesAndValues)
{
    VibratoProcessor vibrato;

    struct Row
    {
        const char* hostName;
        const char* shownAs;
        const char* units;
        float start, end, value;
    };
    const Row rows[] = {{"Mix", "Mix", "%", 0.0f, 100.0f, 100.0f},
                        {"Delay", "Delay", "ms", 10.0f, 40.0f, 25.0f},
                        {"Depth", "Depth", "%", 0.0f, 100.0f, 50.0f},
                        {"Freq", "Freq", "meas", 1.0f / 64.0f, 2.0f, 0.25f},
                        {"Warp", "Skew", "%", -100.0f, 100.0f, 0.0f}};

    ASSERT_EQ (vibrato.getParameters().size(), (int) std::size (rows));
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        auto& p = param (vibrato, i);
        EXPECT_EQ (p.getName (64), rows[i].hostName) << i;
        EXPECT_EQ (p.getDisplayName(), rows[i].shownAs) << i;
        EXPECT_EQ (p.getUnits(), rows[i].units) << i;
        EXPECT_NEAR (p.getMaxRange().start, rows[i].start, 1.0e-5f) << i;
        EXPECT_NEAR (p.getMaxRange().end, rows[i].end, 1.0e-5f) << i;
        EXPECT_NEAR (p.getParamValue(), rows[i].value, 1.0e-4f) << i;
    }

    EXPECT_EQ (vibrato.getName(), "Vibrato");
    EXPECT_EQ (vibrato.pluginType, 38);
    EXPECT_EQ (vibrato.enabledParam.getParamValue(), 1.0f);
    EXPECT_TRUE (param (vibrato, VibratoProcessor::freqIndex).isQuantizing());
    EXPECT_EQ (param (vibrato, VibratoProcessor::freqIndex).getParam(), vibrato.lfo.params[freqParam]->getParam());
    EXPECT_EQ (param (vibrato, VibratoProcessor::skewIndex).getParam(), vibrato.lfo.params[warpParam]->getParam());

    // The sweep runs at full amplitude on a unitless 0..1 level that the vibrato does not expose.
    auto& amp = *vibrato.lfo.params[ampParam];
    EXPECT_EQ (amp.getMaxRange().start, 0.0f);
    EXPECT_EQ (amp.getMaxRange().end, 1.0f);
    EXPECT_EQ (amp.getUnits(), "");
    EXPECT_EQ (amp.getParamValue(), 1.0f);
    EXPECT_EQ (vibrato.lfo.waveGenerator->waveType.load(), 0);
    EXPECT_TRUE (vibrato.lfo.waveGenerator->bandLimited.load());
    EXPECT_FALSE (vibrato.lfo.waveGenerator->stereo.load());
}

TEST (VibratoProcessor, AtDepthZeroTheInputPassesUnchangedOneSampleLater)
{
    for (const auto delayMs : {10.0f, 25.0f, 40.0f})
    {
        auto vibrato = makeVibrato (0.0f, delayMs, 0.25f);
        vibrato->prepareToPlay (rate, block);

        const auto input = makeNoise (2, 48000, 21);
        auto output = input;
        processInBlocks (*vibrato, output, {block, 100, 1000});

        EXPECT_LT (maxAbsDifference (oneSampleLater (input), output, settled), 1.0e-6f) << delayMs;
    }
}

TEST (VibratoProcessor, AfterADepthDropToZeroTheInputPassesOneSampleLaterFromTheNextBlockOn)
{
    auto vibrato = makeVibrato (80.0f, 30.0f, 0.125f);
    vibrato->prepareToPlay (rate, block);

    auto warmUp = makeNoise (2, 24000, 31);
    processInBlocks (*vibrato, warmUp, {block});

    param (*vibrato, VibratoProcessor::depthIndex).setParamValue (0.0f);
    const auto input = makeNoise (2, 8 * block, 32);
    auto output = input;
    processInBlocks (*vibrato, output, {block});

    const auto expected = oneSampleLater (input);
    EXPECT_GT (maxAbsDifference (expected, output), 0.01f);
    EXPECT_LT (maxAbsDifference (expected, output, block + 1), 1.0e-6f);
}

TEST (VibratoProcessor, TheDelaySweepsOverTwiceDepthTimesDelayAboveTheLinesOneSample)
{
    struct Row
    {
        float depthPercent, delayMs;
    };
    for (const auto row : {Row{50.0f, 25.0f}, Row{100.0f, 40.0f}, Row{20.0f, 10.0f}})
    {
        auto vibrato = makeVibrato (row.depthPercent, row.delayMs, 0.125f);
        vibrato->prepareToPlay (rate, block);
        const auto delays = measureDelays (*vibrato, 96000);

        const auto span = 2.0f * row.depthPercent / 100.0f * row.delayMs * (float) rate / 1000.0f;
        auto shortest = 1.0e9f, longest = -1.0e9f;
        for (size_t i = settled; i < delays.size(); ++i)
        {
            shortest = juce::jmin (shortest, delays[i]);
            longest = juce::jmax (longest, delays[i]);
        }
        EXPECT_NEAR (shortest, 1.0f, 0.05f + 1.0e-3f * span) << row.depthPercent << " " << row.delayMs;
        EXPECT_NEAR (longest, 1.0f + span, 0.05f + 1.0e-3f * span) << row.depthPercent << " " << row.delayMs;
    }
}

TEST (VibratoProcessor, TheSweepCyclesAtTheRateTheFreqParameterGives)
{
    // Without a host the shared transport runs 4/4 at 120 bpm: a measure lasts two seconds.
    struct Row
    {
        float measures;
        double hertz;
    };
    for (const auto row : {Row{0.0625f, 8.0}, Row{0.125f, 4.0}, Row{0.25f, 2.0}, Row{0.5f, 1.0}})
    {
        auto vibrato = makeVibrato (50.0f, 25.0f, row.measures);
        vibrato->prepareToPlay (rate, block);
        const auto delays = measureDelays (*vibrato, 4 * 48000);

        // The delay swings around Depth × Delay (plus the line's one sample).
        const auto centre = 1.0f + 0.5f * 25.0f * (float) rate / 1000.0f;
        EXPECT_NEAR (crossingRate (delays, settled, centre), row.hertz, row.hertz * 2.0e-3) << row.measures;
    }
}

TEST (VibratoProcessor, BlockSlicingGivesTheSameOutputAsOneLongBlock)
{
    ASSERT_TRUE (waitForSineGrid());
    const auto input = makeSine (2, 48000, rate, 440.0, 0.5f);
    auto render = [&] (const std::vector<int>& sizes)
    {
        auto vibrato = makeVibrato (50.0f, 25.0f, 0.125f);
        vibrato->prepareToPlay (rate, 1024);
        auto output = input;
        processInBlocks (*vibrato, output, sizes);
        return output;
    };

    const auto reference = render ({1024});
    const auto sliced = render ({100, 7, 1024, 333, 1});
    // A read one sample out of step would differ by about 0.03 here.
    EXPECT_LT (maxAbsDifference (reference, sliced, 24000), 1.0e-3f);
}

TEST (VibratoProcessor, SwitchedOffItPassesTheBlockAndSwitchedOnAgainItStartsEmpty)
{
    auto vibrato = makeVibrato (50.0f, 25.0f, 0.25f);
    vibrato->prepareToPlay (rate, block);
    auto loud = makeNoise (2, 24000, 4);
    processInBlocks (*vibrato, loud, {block});

    vibrato->enabledParam.setParamValue (0.0f);
    const auto input = makeNoise (2, block, 5);
    auto passed = input;
    juce::MidiBuffer midi;
    vibrato->processBlock_internal (passed, midi);
    EXPECT_EQ (maxAbsDifference (passed, input), 0.0f);

    vibrato->enabledParam.setParamValue (1.0f);
    for (int b = 0; b < 8; ++b)
    {
        auto silence = makeConstant (2, block, 0.0f);
        vibrato->processBlock_internal (silence, midi);
        ASSERT_EQ (silence.getMagnitude (0, block), 0.0f) << "block " << b;
    }
}

TEST (VibratoProcessor, ASceneRoundTripRestoresTheLfoWaveAndKeepsTheSweepAtFullAmplitude)
{
    VibratoProcessor source;
    source.lfo.waveGenerator->waveType = 2;
    source.lfo.waveGenerator->skew = -0.5f;

    juce::ValueTree state ("state");
    source.saveScene (state);
    ASSERT_TRUE (state.getChildWithName ("WaveGenProcessor").isValid());

    VibratoProcessor restored;
    auto& amp = *restored.lfo.params[ampParam];
    amp.setMaxRange (0.0f, 100.0f);
    amp.setRange (0.0f, 100.0f);
    amp.setUnits ("%");
    amp.setParamValue (30.0f);

    restored.loadScene (state);
    EXPECT_EQ (restored.lfo.waveGenerator->waveType.load(), 2);
    EXPECT_FLOAT_EQ (restored.lfo.waveGenerator->skew.load(), -0.5f);
    EXPECT_EQ (amp.getMaxRange().end, 1.0f);
    EXPECT_EQ (amp.getUnits(), "");
    EXPECT_EQ (amp.getParamValue(), 1.0f);
}

TEST (VibratoProcessor, ParametersRoundTripThroughTheirScenes)
{
    VibratoProcessor source;
    param (source, VibratoProcessor::delayIndex).setParamValue (33.0f);
    param (source, VibratoProcessor::depthIndex).setParamValue (12.0f);
    param (source, VibratoProcessor::freqIndex).setParamValue (0.5f);
    param (source, VibratoProcessor::skewIndex).setParamValue (40.0f);

    juce::ValueTree tree ("params");
    for (auto* p : source.params)
        p->saveScene (tree);

    VibratoProcessor restored;
    for (auto* p : restored.params)
        p->loadScene (tree);

    for (int i = 0; i < VibratoProcessor::numParams; ++i)
        EXPECT_NEAR (param (restored, i).getParamValue(), param (source, i).getParamValue(), 1.0e-4f) << i;
}
