#include <gtest/gtest.h>

#include "EqTestTools.h"
#include "effects/CompressorProcessor.h"
#include "processor/TransportFeed.h"

using namespace cantrel::test::eq;

namespace
{
constexpr double rate = 48000.0;

/** The static curve worked out from its rules: the hard curve per mode, and inside the knee the closed form
    of the Bezier (R W t^2 or R W u^2 with the mode's sign). */
double expectedCutDb (int mode, double level, double t, double r, double knee)
{
    const auto w = knee * 24.0;
    if (w > 0.0 && std::abs (level - t) < w - 0.1)
    {
        const auto k = juce::jlimit (0.0, 1.0, (level - (t - w)) / (2.0 * w));
        const auto u = 1.0 - k;
        switch (mode)
        {
            case 0:
                return r * w * k * k;
            case 1:
                return -r * w * u * u;
            case 2:
                return r * w * u * u;
            default:
                return -r * w * k * k;
        }
    }
    switch (mode)
    {
        case 0:
            return level > t ? (level - t) * r : 0.0;
        case 1:
            return level < t ? -(t - level) * r : 0.0;
        case 2:
            return level < t ? (t - level) * r : 0.0;
        default:
            return level > t ? -(level - t) * r : 0.0;
    }
}

juce::String compressorState (const juce::String& name, int mode, float knee)
{
    CompressorProcessor compressor;
    compressor.setMode ((CompressorMode) mode);
    compressor.getParam (CompressorProcessor::thresholdIndex).setParamValue (-20.0f);
    compressor.getParam (CompressorProcessor::ratioIndex).setParamValue (0.5f);
    compressor.getParam (CompressorProcessor::kneeIndex).setParamValue (knee);
    return stateFile (name, compressor);
}

} // namespace

TEST (CompressorGainComputer, MatchesTheHardCurveAndTheKneeInEveryMode)
{
    for (int mode = 0; mode < 4; ++mode)
        for (const auto knee : {0.0f, 0.3f, 0.5f, 1.0f})
            for (float level = -60.0f; level <= 0.0f; level += 0.25f)
            {
                const auto curve = CompressorGainComputer::make (-20.0f, 0.5f, knee, mode);
                EXPECT_NEAR (curve.gainChangeDb (level), expectedCutDb (mode, level, -20.0, 0.5, knee), 1.0e-3)
                    << "mode " << mode << " knee " << knee << " level " << level;
            }
}

TEST (CompressorGainComputer, TheKneeMeetsTheHardCurveAtBothEnds)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        const auto soft = CompressorGainComputer::make (-20.0f, 0.7f, 0.5f, mode);
        const auto hard = CompressorGainComputer::make (-20.0f, 0.7f, 0.0f, mode);
        for (const auto edge : {-20.0f - 11.9f, -20.0f + 11.9f})
            EXPECT_NEAR (soft.gainChangeDb (edge), hard.gainChangeDb (edge), 0.1f * 0.7f + 1.0e-3f) << "mode " << mode;
    }
}

TEST (CompressorGainComputer, TheGainsOfABlockFollowTheLawInEveryModeAndKnee)
{
    // Envelopes from -120 dB to +20 dB; those not above 1e-5 read as -100 dB.
    std::vector<float> envelopes;
    for (int i = 0; i <= 2800; ++i)
        envelopes.push_back ((float) std::pow (10.0, (i - 2400) / 400.0));
    envelopes.push_back (0.0f);

    for (int mode = 0; mode < 4; ++mode)
        for (const auto knee : {0.0f, 0.3f, 1.0f})
            for (const auto threshold : {-50.0f, -12.0f})
                for (const auto ratio : {0.25f, 1.0f})
                {
                    const auto curve = CompressorGainComputer::make (threshold, ratio, knee, mode);
                    auto gains = envelopes;
                    curve.gainsFor (gains.data(), (int) gains.size());
                    for (size_t i = 0; i < envelopes.size(); ++i)
                    {
                        const auto e = (double) envelopes[i];
                        const auto level = e > 1.0e-5 ? 20.0 * std::log10 (e) : -100.0;
                        if (std::abs (std::abs (level - threshold) - (knee * 24.0 - 0.1)) < 1.0e-3)
                            continue;
                        const auto expected =
                            std::pow (10.0, -expectedCutDb (mode, level, threshold, ratio, knee) / 20.0);
                        ASSERT_NEAR (gains[i] / expected, 1.0, 5.0e-6)
                            << "mode " << mode << " knee " << knee << " threshold " << threshold << " ratio " << ratio
                            << " at " << level << " dB";
                    }
                }
}

TEST (CompressorProcessor, ReportsTheLookaheadAsLatencyOnlyOncePrepared)
{
    CompressorProcessor compressor;
    compressor.getParam (CompressorProcessor::lookaheadIndex).setParamValue (5.0f);
    EXPECT_EQ (compressor.getLatencySamples(), 0);

    compressor.prepareToPlay (rate, 512);
    EXPECT_EQ (compressor.getLatencySamples(), 240);
    compressor.getParam (CompressorProcessor::lookaheadIndex).setParamValue (10.0f);
    EXPECT_EQ (compressor.getLatencySamples(), 480);
}

TEST (CompressorProcessor, SceneKeysRoundTripAndMissingOnesTakeTheirLoadDefaults)
{
    CompressorProcessor compressor;
    EXPECT_EQ (compressor.sideCompBy.load(), 2);

    compressor.setMode (expandUp);
    compressor.useMidSideMode = true;
    compressor.midCompBy = 1;
    juce::ValueTree node ("node");
    compressor.saveScene (node);

    CompressorProcessor other;
    other.loadScene (node);
    EXPECT_EQ (other.mode.load(), (int) expandUp);
    EXPECT_TRUE (other.useMidSideMode.load());
    EXPECT_EQ (other.midCompBy.load(), 1);

    other.loadScene (juce::ValueTree ("empty"));
    EXPECT_EQ (other.mode.load(), 0);
    EXPECT_EQ (other.sideCompBy.load(), 0);
    EXPECT_FALSE (other.useMidSideMode.load());

    juce::ValueTree hostile ("node");
    hostile.setProperty ("compressorMode", 17, nullptr);
    other.loadScene (hostile);
    EXPECT_EQ (other.mode.load(), 0);
}

TEST (CompressorProcessor, ItsOwnSwitchAndTheDetectorEqSwitchAreSavedApart)
{
    using C = CompressorProcessor;
    CompressorProcessor compressor;
    juce::StringArray ids;
    for (auto* p : compressor.params)
    {
        EXPECT_FALSE (ids.contains (p->getId().toString())) << p->getId().toString();
        ids.add (p->getId().toString());
    }

    for (const auto& [enabled, eq] : {std::pair{1.0f, 0.0f}, std::pair{0.0f, 1.0f}})
    {
        compressor.getParam (C::enabledIndex).setParamValue (enabled);
        compressor.getParam (C::enableEQIndex).setParamValue (eq);
        juce::MemoryBlock state;
        compressor.getStateInformation (state);

        CompressorProcessor restored;
        restored.getParam (C::enabledIndex).setParamValue (1.0f - enabled);
        restored.getParam (C::enableEQIndex).setParamValue (1.0f - eq);
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.getParam (C::enabledIndex).getParamValue(), enabled);
        EXPECT_EQ (restored.getParam (C::enableEQIndex).getParamValue(), eq);
    }
}

TEST (CompressorHostRender, SteadyDcSettlesOnTheStaticCurveInEveryModeAndKnee)
{
    struct Case
    {
        int mode;
        float knee;
        double levelDb;
    };

    std::vector<Case> cases;
    for (int mode = 0; mode < 4; ++mode)
        for (const auto knee : {0.0f, 0.5f})
            for (const auto level : {-10.0, -30.0})
                cases.push_back ({mode, knee, level});
    cases.push_back ({0, 0.5f, -20.0});

    std::vector<std::pair<juce::StringArray, juce::String>> jobs;
    for (const auto& c : cases)
    {
        const auto name =
            "comp-" + juce::String (c.mode) + "-" + juce::String (c.knee) + "-" + juce::String (c.levelDb);
        jobs.push_back (
            {{"--type", "40", "--load-state", compressorState (name, c.mode, c.knee), "--signal", "dc", "--level",
              juce::String (std::pow (10.0, c.levelDb / 20.0), 8), "--seconds", "1.2", "--rate", juce::String (rate)},
             name});
    }

    const auto results = renderAllThroughHost (jobs);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& r = results[i];
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto expected = c.levelDb - expectedCutDb (c.mode, c.levelDb, -20.0, 0.5, c.knee);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (toDb (mean (r.audio, ch, (int) rate, r.audio.getNumSamples())), expected, 0.05)
                << "mode " << c.mode << " knee " << c.knee << " at " << c.levelDb << " dBFS";
    }
}

TEST (CompressorHostRender, LookaheadDelaysTheAudioByItsLatency)
{
    const int at = (int) (0.5 * rate);
    const auto in = inputFile ("comp-impulse", impulseAt (2, at + 4800, at, 0.01f), rate);
    const auto r = renderThroughHost ({"--type", "40", "--in", in, "--set", "Lookahead=5"}, "comp-lookahead");
    ASSERT_EQ (r.exitCode, 0) << r.output;

    for (int ch = 0; ch < 2; ++ch)
    {
        int loudest = 0;
        for (int i = 0; i < r.audio.getNumSamples(); ++i)
            if (std::abs (r.audio.getSample (ch, i)) > std::abs (r.audio.getSample (ch, loudest)))
                loudest = i;
        EXPECT_EQ (loudest, at + 240) << "channel " << ch;
    }
}

TEST (CompressorHostRender, TheSideChainDrivesTheGainOfTheMainChannelsOnly)
{
    const auto length = (int) rate;
    const auto half = length / 2;
    const auto main = inputFile ("comp-main", sine (2, length, 1000.0, rate, 0.1f), rate);

    juce::AudioBuffer<float> key (2, length);
    key.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = half; i < length; ++i)
            key.setSample (ch, i, 0.9f);
    const auto keyFile = inputFile ("comp-key", key, rate);

    const auto results = renderAllThroughHost (
        {{{"--type", "40", "--in", main, "--sidechain", keyFile, "--set", "Sidechain=1"}, "comp-sc-on"},
         {{"--type", "40", "--in", main, "--sidechain", keyFile}, "comp-sc-off"}});

    // Threshold -15, ratio 0.5, knee 0.5 (12 dB): the key at -0.92 dBFS lies beyond the knee; without the
    // side chain the tone itself (-23 dBFS RMS) sits just inside it.
    const auto keyDb = toDb (0.9);
    const auto expectedCut = (keyDb + 15.0) * 0.5;
    const auto inputRms = 0.1 / std::sqrt (2.0);
    const auto ownCut = expectedCutDb (0, toDb (inputRms), -15.0, 0.5, 0.5);

    for (size_t i = 0; i < results.size(); ++i)
    {
        const auto& r = results[i];
        ASSERT_EQ (r.exitCode, 0) << r.output;
        ASSERT_EQ (r.audio.getNumChannels(), 2);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto quietPart = toDb (rms (r.audio, ch, (int) (0.3 * rate), half) / inputRms);
            const auto keyedPart = toDb (rms (r.audio, ch, half + (int) (0.1 * rate), length) / inputRms);
            EXPECT_NEAR (quietPart, i == 0 ? 0.0 : -ownCut, 0.05) << "run " << i << " channel " << ch;
            EXPECT_NEAR (keyedPart, i == 0 ? -expectedCut : -ownCut, 0.1) << "run " << i << " channel " << ch;
        }
    }
}

TEST (CompressorProcessor, AnySlicingOfTheBlocksGivesTheOutputOfBlocksOf512)
{
    using C = CompressorProcessor;
    struct Settings
    {
        const char* name;
        std::vector<std::pair<C::ParamIndex, float>> values;
    };
    const Settings cases[]{
        {"defaults", {}},
        {"peak, auto release, hard knee",
         {{C::usePeakIndex, 1.0f}, {C::autoReleaseIndex, 1.0f}, {C::kneeIndex, 0.0f}, {C::thresholdIndex, -30.0f}}},
        {"look-ahead, stereo link, pre-gain, auto make-up",
         {{C::lookaheadIndex, 3.0f},
          {C::stereoLinkIndex, 60.0f},
          {C::preGainIndex, 6.0f},
          {C::autoMakeupIndex, 1.0f},
          {C::attackIndex, 0.2f},
          {C::releaseIndex, 20.0f}}},
    };

    const auto input = steppedNoise (24000, 3);
    for (const auto& settings : cases)
    {
        const auto render = [&] (const std::function<int()>& sizes)
        {
            C compressor;
            for (const auto& [index, value] : settings.values)
                compressor.getParam (index).setParamValue (value);
            prepareStereo (compressor, 512);
            // Moved once more after prepare, as a host that restores its settings then: the glide they start
            // follows the sample clock too.
            compressor.getParam (C::preGainIndex)
                .setParamValue (compressor.getParam (C::preGainIndex).getParamValue() + 3.0f);
            auto audio = input;
            processInSlices (compressor, audio, sizes);
            return audio;
        };

        const auto reference = render ([] { return 512; });
        for (const auto& slicing : slicings())
            EXPECT_LE (largestDifference (render (slicing.sizes), reference), 1.0e-6f)
                << settings.name << ", blocks of " << slicing.name;
    }
}

TEST (CompressorProcessor, TheDetectorEqShapesTheLevelTheDetectorSeesWithoutLimitingIt)
{
    using C = CompressorProcessor;
    // A 1 kHz sine of peak level P dBFS has an RMS level of P - 3.01 dB over the detector's 1 ms window (one
    // period at 48 kHz); with every band of the detector EQ flat, the law cuts (L - T) R above the knee.
    for (const auto peakDb : {-9.0, 0.0})
    {
        C compressor;
        compressor.getParam (C::thresholdIndex).setParamValue (-30.0f);
        compressor.getParam (C::enableEQIndex).setParamValue (1.0f);
        for (int band = 0; band < TandryEQAP::numBands; ++band)
            compressor.sideChainEQ.getBandParam (band, 1).setParamValue (0.0f);
        prepareStereo (compressor, 512);

        const auto level = (float) std::pow (10.0, peakDb / 20.0);
        auto audio = sine (2, (int) rate, 1000.0, rate, level);
        processInSlices (compressor, audio, [] { return 512; });

        const auto expectedCut = (peakDb - 10.0 * std::log10 (2.0) + 30.0) * 0.5;
        const auto from = (int) rate / 2;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (toDb (rms (audio, ch, from, (int) rate) / (level / std::sqrt (2.0))), -expectedCut, 0.05)
                << peakDb << " dBFS, channel " << ch;
    }
}

TEST (CompressorProcessor, ItsMetersAndHistoryRunOnlyWhileADisplayOfThemExists)
{
    using C = CompressorProcessor;
    C compressor;
    TransportFeed transport ({120.0, 4, 4, true, 0.0}, rate);
    transport.takeOverSharedTransport();
    compressor.setPlayHead (&transport);
    prepareStereo (compressor, 480);

    // 480 samples hold ten periods of 1 kHz; at the default 100 history points a second a point is due every
    // block.
    const auto play = [&] (int blocks)
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            auto audio = sine (2, 480, 1000.0, rate, 0.5f);
            transport.beforeBlock();
            compressor.processBlock (audio, midi);
            transport.afterBlock (480);
        }
    };
    const std::vector<LockFreeQueue*> queues{compressor.inHistoryQueue.get(), compressor.outHistoryQueue.get(),
                                             compressor.gainReductionQueue.get(), compressor.inputLevelQueue.get(),
                                             compressor.outputLevelQueue.get()};
    const auto waiting = [&]
    {
        std::vector<int> counts;
        for (auto* queue : queues)
            counts.push_back (queue->fifo->getNumReady());
        return counts;
    };

    play (20);
    EXPECT_EQ (waiting(), std::vector<int> (5, 0)) << "nobody looks";

    compressor.addMeterView();
    play (20);
    EXPECT_EQ (waiting(), std::vector<int> (5, 20));

    // The sine's RMS over the 1 ms window is 20 log10 (0.5 / sqrt 2) = -9.03 dB; threshold -15, ratio 0.5 and a
    // knee of 12 dB cut it by 0.5 x 12 x t^2 with t = (-9.03 + 15 + 12) / 24.
    const auto inDb = 20.0 * std::log10 (0.5 / std::sqrt (2.0));
    const auto t = (inDb + 15.0 + 12.0) / 24.0;
    const auto cut = 0.5 * 12.0 * t * t;
    float in[20], out[20], gain[20], inLevel[20];
    compressor.inHistoryQueue->readFrom (in, 20);
    compressor.outHistoryQueue->readFrom (out, 20);
    compressor.gainReductionQueue->readFrom (gain, 20);
    compressor.inputLevelQueue->readFrom (inLevel, 20);
    for (int i = 10; i < 20; ++i)
    {
        EXPECT_NEAR (inLevel[i], 0.5 / std::sqrt (2.0), 1.0e-3) << i;
        EXPECT_NEAR (in[i], inDb, 0.01) << i;
        EXPECT_NEAR (gain[i], -cut, 0.05) << i;
        EXPECT_NEAR (out[i], inDb - cut, 0.05) << i;
    }

    compressor.removeMeterView();
    const auto before = waiting();
    play (20);
    EXPECT_EQ (waiting(), before) << "the display is gone";
    compressor.setPlayHead (nullptr);
}
