/*
 * Checks the vibrato by the delay it applies. A ramp input turns each output sample into a reading
 * of that delay, from which the tests take the sweep's limits, its rate and its distance from the
 * newest sample. Noise and sine inputs compare whole renders, either with the input shifted by one
 * sample or with the same signal cut into other block sizes. The remaining tests cover parameter
 * wiring, switching off and on, and scenes, where the LFO's amplitude must come back at full.
 */
#include <gtest/gtest.h>

#include "effects/VibratoProcessor.h"
#include "generators/WaveGenParameters.h"
#include "support/LfoEffectFixture.h"

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
// The vibrato and its LFO fade in over their first 50 ms after prepare.
constexpr int settled = 4800;
// The ramp's slope per sample limits the precision of a measured delay. After 96000 samples the
// ramp is at 9.6, where neighbouring floats are about 1e-6 apart, so a delay can be told to about
// 0.01 sample.
constexpr float slope = 1.0e-4f;

std::unique_ptr<VibratoProcessor> makeVibrato (float depthPercent, float delayMs, float measures, int blockSize = block)
{
    return makeLfoEffect<VibratoProcessor> ({{VibratoProcessor::depthIndex, depthPercent},
                                             {VibratoProcessor::delayIndex, delayMs},
                                             {VibratoProcessor::freqIndex, measures}},
                                            blockSize);
}

/** The input one sample later: the read of each output sample lands where the previous one was aimed, so
    the line adds one sample to every delay. */
juce::AudioBuffer<float> oneSampleLater (const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> later (input.getNumChannels(), input.getNumSamples());
    // The copy starts at index 1, and a new AudioBuffer is not zeroed, so without the clear the
    // first sample would be undefined. The input's last sample drops out; an empty input is not
    // allowed, as the copy length would be −1.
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
    // Whole blocks are rendered even when total is not a multiple of blockSize, so the result can
    // be longer than asked: 48000 with blocks of 512 takes 94 blocks and returns 48128 delays.
    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        // The ramp runs on from block to block through start + i. If it began again in each block,
        // a read reaching back into an earlier block would give a wrong delay.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, slope * (float) (start + i));

        vibrato.processBlock (buffer, midi);

        // Only the left channel is measured. For example, at sample 1000 the input is 0.1; an
        // output of 0.0999 means the read was one sample behind.
        for (int i = 0; i < blockSize; ++i)
            delays.push_back ((slope * (float) (start + i) - buffer.getSample (0, i)) / slope);
    }
    return delays;
}

} // namespace

TEST (VibratoProcessor, ConstructionGivesTheParametersInOrderWithTheirRangesAndValues)
{
    VibratoProcessor vibrato;

    expectParameterTable (vibrato, {{"Mix", "Mix", "%", 0.0f, 100.0f, 100.0f},
                                    {"Delay", "Delay", "ms", 10.0f, 40.0f, 25.0f},
                                    {"Depth", "Depth", "%", 0.0f, 100.0f, 50.0f},
                                    {"Freq", "Freq", "meas", 1.0f / 64.0f, 2.0f, 0.25f},
                                    {"Warp", "Skew", "%", -100.0f, 100.0f, 0.0f}});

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
    // The sweep is centred on Depth × Delay, so at depth zero the Delay setting must drop out and
    // all three rows give the same single sample.
    for (const auto delayMs : {10.0f, 25.0f, 40.0f})
    {
        auto vibrato = makeVibrato (0.0f, delayMs, 0.25f);

        const auto input = makeNoise (2, 48000, 21);
        auto output = input;
        // The list mixes block lengths on purpose; 1000 is longer than the 512 that makeVibrato
        // was given.
        processInBlocks (*vibrato, output, {block, 100, 1000});

        EXPECT_LT (maxAbsDifference (oneSampleLater (input), output, settled), 1.0e-6f) << delayMs;
    }
}

TEST (VibratoProcessor, AfterADepthDropToZeroTheInputPassesOneSampleLaterFromTheNextBlockOn)
{
    auto vibrato = makeVibrato (80.0f, 30.0f, 0.125f);

    auto warmUp = makeNoise (2, 24000, 31);
    processInBlocks (*vibrato, warmUp, {block});

    param (*vibrato, VibratoProcessor::depthIndex).setParamValue (0.0f);
    const auto input = makeNoise (2, 8 * block, 32);
    auto output = input;
    processInBlocks (*vibrato, output, {block});

    const auto expected = oneSampleLater (input);
    // The first block must still differ, which shows that the warm-up left a sweep running and
    // that the comparison can see it.
    EXPECT_GT (maxAbsDifference (expected, output), 0.01f);
    // The check starts one sample into the second block, because sample 512 is still read from
    // where the last sample of the first block was aimed.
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
        const auto delays = measureDelays (*vibrato, 96000);

        // The full sweep in samples: 50 % of 25 ms gives 2 × 0.5 × 25 × 48 = 1200, so the delay
        // should run from 1 to 1201. The tolerance grows with the span, to 1.25 samples here.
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
        // Four seconds leave nearly four cycles after the fade-in even for the slowest row at 1
        // Hz.
        const auto delays = measureDelays (*vibrato, 4 * 48000);

        // The delay swings around Depth × Delay (plus the line's one sample).
        const auto centre = 1.0f + 0.5f * 25.0f * (float) rate / 1000.0f;
        // The crossing level is 1 + 0.5 × 25 × 48 = 601 samples, halfway between the shortest
        // delay of 1 and the longest of 1201.
        EXPECT_NEAR (crossingRate (delays.data(), settled, (int) delays.size(), centre, rate), row.hertz,
                     row.hertz * 2.0e-3)
            << row.measures;
    }
}

TEST (VibratoProcessor, BlockSlicingGivesTheSameOutputAsOneLongBlock)
{
    ASSERT_TRUE (waitForSineGrid());
    // The steepest step of this sine between two samples is 0.5 × 2π × 440 / 48000, about 0.029,
    // which sets how clearly a misplaced read shows up.
    const auto input = makeSine (2, 48000, rate, 440.0, 0.5f);
    const auto make = [] { return makeVibrato (50.0f, 25.0f, 0.125f, 1024); };

    // A read one sample out of step would differ by about 0.03 here.
    EXPECT_LT (blockSlicingDifference (make, input, {100, 7, 1024, 333, 1}, 24000), 1.0e-3f);
}

TEST (VibratoProcessor, AtAnySkewBlocksOfAnySizeSoundLikeBlocksOf512)
{
    ASSERT_TRUE (waitForSineGrid());
    const auto input = makeNoise (2, 3 * 48000, 43);

    struct Row
    {
        float skew, depthPercent, delayMs, measures;
    };
    for (const auto row :
         {Row{-10.0f, 50.0f, 25.0f, 0.25f}, Row{-70.0f, 100.0f, 40.0f, 0.0625f}, Row{45.0f, 80.0f, 12.0f, 0.125f}})
    {
        // Each call builds a new vibrato with the row's settings, so no delay line or LFO phase
        // carries over from one list of sizes to the next.
        const auto render = [&] (const std::vector<int>& sizes)
        {
            auto vibrato = makeLfoEffect<VibratoProcessor> ({{VibratoProcessor::depthIndex, row.depthPercent},
                                                             {VibratoProcessor::delayIndex, row.delayMs},
                                                             {VibratoProcessor::freqIndex, row.measures},
                                                             {VibratoProcessor::skewIndex, row.skew}},
                                                            block);
            auto output = input;
            processInBlocks (*vibrato, output, sizes);
            return output;
        };

        const auto reference = render ({block});
        // The comparison runs from sample 0, so the fade-in has to match across block sizes as
        // well.
        for (const auto& cuts : shortAndRandomCuts (block))
            EXPECT_LT (maxAbsDifference (reference, render (cuts.sizes)), 1.0e-6f)
                << "skew " << row.skew << ", blocks of " << cuts.name;
    }
}

TEST (VibratoProcessor, AtAnySkewTheReadNeverPassesTheSampleJustWritten)
{
    ASSERT_TRUE (waitForSineGrid());
    for (const auto skew : {-100.0f, -60.0f, -10.0f, 30.0f, 100.0f})
    {
        // This is the hardest sweep for the read position: 3840 samples wide at 8 Hz, where even
        // an unskewed sine changes the delay by up to about two samples per sample. Skew makes
        // part of the cycle steeper still.
        auto vibrato = makeVibrato (100.0f, 40.0f, 0.0625f);
        param (*vibrato, VibratoProcessor::skewIndex).setParamValue (skew);
        const auto delays = measureDelays (*vibrato, 48000);

        // The line adds one sample to every delay: one sample is the newest read there is.
        auto shortest = 1.0e9f;
        for (size_t i = settled; i < delays.size(); ++i)
            shortest = juce::jmin (shortest, delays[i]);
        EXPECT_GT (shortest, 1.0f - 0.05f) << skew;
    }
}

TEST (VibratoProcessor, SwitchedOffItPassesTheBlockAndSwitchedOnAgainItStartsEmpty)
{
    // The temporary unique_ptr lives until the end of the statement, so the reference stays valid
    // for the whole call.
    expectOffPassesAndOnStartsEmpty (*makeVibrato (50.0f, 25.0f, 0.25f), block);
}

TEST (VibratoProcessor, ASceneRoundTripRestoresTheLfoWaveAndKeepsTheSweepAtFullAmplitude)
{
    const auto state = sceneWithLfoWave<VibratoProcessor> (2, -0.5f);
    ASSERT_TRUE (state.getChildWithName ("WaveGenProcessor").isValid());

    VibratoProcessor restored;
    auto& amp = *restored.lfo.params[ampParam];
    // The amplitude is first moved to a 0..100 % range and to 30, so the checks below can only
    // pass if loading the scene resets it. The ranges are widened before the value is set because
    // 30 lies outside 0..1.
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
    // None of these values is a default (25, 50, 0.25 and 0), so a parameter the scene failed to
    // carry would stand out.
    expectParametersRoundTrip<VibratoProcessor> ({{VibratoProcessor::delayIndex, 33.0f},
                                                  {VibratoProcessor::depthIndex, 12.0f},
                                                  {VibratoProcessor::freqIndex, 0.5f},
                                                  {VibratoProcessor::skewIndex, 40.0f}});
}
