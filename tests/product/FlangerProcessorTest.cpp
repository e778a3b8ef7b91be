/*
 * Checks the flanger by feeding it signals whose correct output can be worked out by hand. A
 * constant shows the gain, a straight ramp shows the delay in samples, and noise shows whether
 * block sizes change the sound. The remaining tests read parameters on a freshly built processor
 * and pass LFO settings and ranges through saving and loading. In the audio tests the effect comes
 * from makeLfoEffect, then blocks are processed in place, in order, because the sweep and the
 * delay line carry on from one block to the next.
 */
#include <gtest/gtest.h>

#include "effects/FlangerProcessor.h"
#include "generators/WaveGenParameters.h"
#include "support/LfoEffectFixture.h"

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
// At 48 kHz this is 50 ms. The ramp tests skip this much plus one block, so they judge the delay
// from sample 2912 on.
constexpr int fadeSamples = 2400;
} // namespace

TEST (FlangerProcessor, ConstructionGivesTheParametersInOrderWithTheirRangesAndValues)
{
    FlangerProcessor flanger;

    // The first two strings of a row may differ: "Tone" goes with "Tear", while "ToneDepth" goes
    // with "Tone". Freq has no value in its row because it is compared below with a tolerance.
    expectParameterTable (flanger, {{"Mix", "Mix", "%", 0.0f, 100.0f, 100.0f},
                                    {"Amp", "Depth", "ms", 0.1f, 20.0f, 5.0f},
                                    {"Feedback", "Feedback", "%", 0.0f, 50.0f, 5.0f},
                                    {"Freq", "Freq", "Hz", 0.1f, 10.0f, std::nullopt},
                                    {"Warp", "Warp", "%", -100.0f, 100.0f, 0.0f},
                                    {"Tone", "Tear", "", 0.0f, 24.0f, 0.0f},
                                    {"ToneDepth", "Tone", "%", 0.0f, 100.0f, std::nullopt},
                                    {"Spread", "Spread", "%", 0.0f, 200.0f, 150.0f}});

    EXPECT_EQ (flanger.getName(), "Flanger");
    EXPECT_EQ (flanger.pluginType, 8);
    EXPECT_EQ (flanger.enabledParam.getParamValue(), 1.0f);
    EXPECT_NEAR (param (flanger, FlangerProcessor::freqIndex).getValue(), 0.1f, 1.0e-5f);
    EXPECT_FALSE (param (flanger, FlangerProcessor::freqIndex).isQuantizing());
    // This is on the normalised 0..1 scale, unlike the 150 % in the table. A linear 0..200 range
    // would put 150 at 0.75, so the two checks are not interchangeable.
    EXPECT_FLOAT_EQ (param (flanger, FlangerProcessor::spreadIndex).getDefaultValue(), 0.5f);

    // The sweep's own level sits on 0..1 without units, and the references share the LFO's values.
    auto& amp = *flanger.lfo.params[ampParam];
    EXPECT_EQ (amp.getMaxRange().start, 0.0f);
    EXPECT_EQ (amp.getMaxRange().end, 1.0f);
    EXPECT_EQ (amp.getUnits(), "");
    EXPECT_EQ (param (flanger, FlangerProcessor::freqIndex).getParam(), flanger.lfo.params[freqParam]->getParam());
    EXPECT_EQ (flanger.lfo.waveGenerator->waveType.load(), 0);
    EXPECT_FALSE (flanger.lfo.waveGenerator->stereo.load());
}

// On a constant input every delay reads the same value, so the sweep drops out and only the gains
// remain. The dry path gives 1, the recirculating wet path 1 / (1 - fb), and the output is their
// mean. At 50 % feedback that is 0.25 * 0.5 * (1 + 2) = 0.375. Only the last sample of one second
// is read, by which time the feedback series has settled.
TEST (FlangerProcessor, SteadyDcGainIsHalfOfOnePlusTheFeedbackSeries)
{
    for (const auto feedbackPercent : {0.0f, 25.0f, 50.0f})
    {
        auto flanger = makeLfoEffect<FlangerProcessor> ({{FlangerProcessor::feedbackIndex, feedbackPercent}});

        auto buffer = makeConstant (2, (int) rate, 0.25f);
        processInBlocks (*flanger, buffer, {block});

        const auto fb = feedbackPercent / 100.0f;
        const auto expected = 0.25f * 0.5f * (1.0f + 1.0f / (1.0f - fb));
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (buffer.getSample (ch, buffer.getNumSamples() - 1), expected, 1.0e-4f) << feedbackPercent;
    }
}

TEST (FlangerProcessor, TheDelayFollowsTheSweepFromOneAndAHalfMillisecondsToThatPlusDepth)
{
    // Feedback must be 0 here: repeats would add further delayed copies, and the output could no
    // longer be solved for one delay. At 10 Hz the half second holds about five sweeps.
    auto prepared = makeLfoEffect<FlangerProcessor> ({{FlangerProcessor::feedbackIndex, 0.0f},
                                                      {FlangerProcessor::depthIndex, 5.0f},
                                                      {FlangerProcessor::freqIndex, 10.0f}});
    auto& flanger = *prepared;

    // A straight ramp passes cubic interpolation unchanged, so the wet signal tells the delay directly:
    // out = (x + wet) / 2 and wet(t) = x(t - d).
    constexpr float slope = 1.0e-3f;
    constexpr int total = 24000;
    juce::MidiBuffer midi;
    std::vector<float> delays, sweep;

    for (int start = 0; start < total; start += block)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, slope * (float) (start + i));

        flanger.processBlock (buffer, midi);

        for (int i = 0; i < block; ++i)
        {
            const auto x = slope * (float) (start + i);
            // Solves the mix for wet. With a delay of 72 at sample 3000, x is 3.0 and the output
            // 2.964, so wet is 2.928 and (3.0 - 2.928) / 0.001 gives back 72.
            const auto wet = 2.0f * buffer.getSample (0, i) - x;
            delays.push_back ((x - wet) / slope);
            // The wave buffer is indexed from the start of the current block, so its values have
            // to be collected before the next processBlock call.
            sweep.push_back (flanger.lfo.waveBuffer.getSample (0, i));
        }
    }

    // In samples, base is 72 and half is 120.
    const auto base = 1.5f * (float) rate / 1000.0f;
    const auto half = 0.5f * 5.0f * (float) rate / 1000.0f;
    float shortest = 1.0e9f, longest = 0.0f, lowestSweep = 1.0f, highestSweep = -1.0f;
    // Early samples are left out because a read could reach back before the ramp began, where
    // wet(t) = x(t - d) does not hold.
    for (size_t i = fadeSamples + block; i < delays.size(); ++i)
    {
        // The sweep is inverted: +1 gives the shortest delay, 72 samples, and -1 the longest, 72 +
        // 240 = 312.
        ASSERT_NEAR (delays[i], base + half - half * sweep[i], 0.02f) << i;
        shortest = juce::jmin (shortest, delays[i]);
        longest = juce::jmax (longest, delays[i]);
        lowestSweep = juce::jmin (lowestSweep, sweep[i]);
        highestSweep = juce::jmax (highestSweep, sweep[i]);
    }

    // Several cycles of a full-amplitude sweep reach both ends.
    EXPECT_NEAR (highestSweep, 1.0f, 2.0e-3f);
    EXPECT_NEAR (lowestSweep, -1.0f, 2.0e-3f);
    // The tolerance follows from the one on the sweep: an error of 0.002 times 120 samples is
    // 0.24.
    EXPECT_NEAR (shortest, base, 0.25f);
    EXPECT_NEAR (longest, base + 2.0f * half, 0.25f);
}

TEST (FlangerProcessor, WithWarpTearAndToneBlocksOfAnySizeSoundLikeBlocksOf512)
{
    ASSERT_TRUE (waitForSineGrid());
    const auto input = makeNoise (2, 2 * 48000, 51);

    // Normalised settings of Depth, Warp, Tear and Tone.
    struct Row
    {
        float depth, warp, tear, tone;
    };
    for (const auto row :
         {Row{0.25f, 0.7484f, 0.3857f, 0.9122f}, Row{1.0f, 0.05f, 1.0f, 0.3f}, Row{0.6f, 1.0f, 0.6f, 1.0f}})
    {
        // Each render builds a new flanger and works on its own copy of the input, so no delay
        // line or LFO state leaks between the runs being compared. The flanger is prepared for 512
        // even when the blocks are shorter.
        const auto render = [&] (const std::vector<int>& sizes)
        {
            auto flanger = makeLfoEffect<FlangerProcessor> ({}, block);
            // These values are normalised to 0..1, whereas the settings given to makeLfoEffect in
            // the other tests are in the parameter's own units.
            for (const auto& [index, value] : {std::pair{(int) FlangerProcessor::depthIndex, row.depth},
                                               std::pair{(int) FlangerProcessor::warpIndex, row.warp},
                                               std::pair{(int) FlangerProcessor::tearIndex, row.tear},
                                               std::pair{(int) FlangerProcessor::toneIndex, row.tone}})
                param (*flanger, index).setValueNotifyingHost (value);
            auto output = input;
            processInBlocks (*flanger, output, sizes);
            return output;
        };

        const auto reference = render ({block});
        for (const auto& cuts : shortAndRandomCuts (block))
            EXPECT_LT (maxAbsDifference (reference, render (cuts.sizes)), 1.0e-6f)
                << "warp " << row.warp << ", tear " << row.tear << ", tone " << row.tone << ", blocks of " << cuts.name;
    }
}

TEST (FlangerProcessor, NoDelayIsShorterThanTheBaseWhateverTheWave)
{
    ASSERT_TRUE (waitForSineGrid());
    constexpr float slope = 1.0e-3f;
    const auto base = 1.5f * (float) rate / 1000.0f;

    // Full depth makes an overshooting wave easy to see. Half the depth is 480 samples, so by the
    // relation in the sweep test a wave peaking at 1.01 would shorten the delay by 4.8 samples,
    // far beyond the 0.05 allowed. The longest regular delay, 72 + 960 samples, still lies within
    // the skipped start.
    for (const auto warp : {-100.0f, 50.0f, 100.0f})
    {
        auto flanger = makeLfoEffect<FlangerProcessor> ({{FlangerProcessor::feedbackIndex, 0.0f},
                                                         {FlangerProcessor::depthIndex, 20.0f},
                                                         {FlangerProcessor::freqIndex, 10.0f},
                                                         {FlangerProcessor::warpIndex, warp},
                                                         {FlangerProcessor::tearIndex, 12.0f},
                                                         {FlangerProcessor::toneIndex, 100.0f}});

        // A ramp passes cubic interpolation unchanged: out = (x + wet) / 2 and wet(t) = x(t - d).
        juce::MidiBuffer midi;
        auto shortest = 1.0e9f;
        for (int start = 0; start < 24000; start += block)
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, slope * (float) (start + i));

            flanger->processBlock (buffer, midi);

            for (int i = 0; i < block; ++i)
                if (start + i >= fadeSamples + block)
                {
                    const auto x = slope * (float) (start + i);
                    shortest = juce::jmin (shortest, (x - (2.0f * buffer.getSample (0, i) - x)) / slope);
                }
        }
        EXPECT_GT (shortest, base - 0.05f) << warp;
    }
}

TEST (FlangerProcessor, KeepsItsOwnLfoChildBesideTheSharedOneAndPrefersItOnLoad)
{
    FlangerProcessor flanger;
    // Type 3 differs both from the 0 of a new flanger and from the 1 written to the shared child
    // later, so the loaded value tells which source was used.
    flanger.lfo.waveGenerator->waveType = 3;

    juce::ValueTree state ("state");
    flanger.saveScene (state);
    ASSERT_TRUE (state.getChildWithName ("WaveGenProcessor").isValid());
    ASSERT_TRUE (state.getChildWithName (FlangerProcessor::ownLfoChild).isValid());

    // Another LFO (the chorus, in the product) overwrites the shared child afterwards.
    state.getChildWithName ("WaveGenProcessor").setProperty ("waveType", 1, nullptr);

    FlangerProcessor restored;
    restored.loadScene (state);
    EXPECT_EQ (restored.lfo.waveGenerator->waveType.load(), 3);

    // A state from before the own child existed still loads the shared settings.
    juce::ValueTree older ("state");
    // A ValueTree node can have only one parent, so a copy is added. It is taken after the
    // overwrite and therefore carries type 1.
    older.appendChild (state.getChildWithName ("WaveGenProcessor").createCopy(), nullptr);
    FlangerProcessor fromOlder;
    fromOlder.loadScene (older);
    EXPECT_EQ (fromOlder.lfo.waveGenerator->waveType.load(), 1);
}

TEST (FlangerProcessor, LoadingASceneRestoresTheFeedbackAndSweepLevelRanges)
{
    FlangerProcessor flanger;
    auto& feedback = param (flanger, FlangerProcessor::feedbackIndex);
    feedback.setRange (10.0f, 20.0f);
    flanger.lfo.params[ampParam]->setUnits ("%");

    // The state is empty, so the restored ranges and units can only come from loading itself, not
    // from saved values.
    flanger.loadScene (juce::ValueTree ("state"));

    EXPECT_EQ (feedback.getCurrentRange().start, 0.0f);
    EXPECT_EQ (feedback.getCurrentRange().end, 50.0f);
    EXPECT_EQ (flanger.lfo.params[ampParam]->getUnits(), "");
}
