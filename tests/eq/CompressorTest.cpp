#include <gtest/gtest.h>

#include "EqTestTools.h"
#include "effects/CompressorProcessor.h"
#include "processor/TransportFeed.h"
#include "support/CompressorLaw.h"

using namespace cantrel::test::eq;

namespace
{
constexpr double rate = 48000.0;

using cantrel::test::expectedCutDb;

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

TEST (CompressorHostRender, AsAMasterAtHalfMixTheDryShareLeavesWithTheLookahead)
{
    // The look-ahead at the top of its range, 10 ms: 480 samples at 48 kHz. A master oversamples at 48 kHz, so
    // an impulse leaves its road smeared over a few samples and a few samples late even without look-ahead;
    // that render is the reference. At Mix 50 % and far below the threshold the dry half and the wet half of
    // the impulse leave together, 480 samples after the reference: the reference itself, moved, with nothing
    // earlier. And the master reports what it does: the reference's lag, and with the look-ahead 480 samples
    // more.
    constexpr int lookahead = 480;
    const int at = (int) (0.5 * rate);
    constexpr float height = 0.01f;
    const auto in = inputFile ("comp-master-impulse", impulseAt (2, at + 9600, at, height), rate);
    const auto reference =
        renderThroughHost ({"--type", "40", "--master", "--in", in, "--set", "Threshold=0"}, "comp-master-plain");
    ASSERT_EQ (reference.exitCode, 0) << reference.output;
    const auto r = renderThroughHost ({"--type", "40", "--master", "--in", in, "--set", "Mix=50", "--set-norm",
                                       "Lookahead=1", "--set", "Threshold=0"},
                                      "comp-master-lookahead");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_EQ (r.audio.getNumSamples(), reference.audio.getNumSamples());

    int roadLag = 0;
    for (int i = 0; i < reference.audio.getNumSamples(); ++i)
        if (std::abs (reference.audio.getSample (0, i)) > std::abs (reference.audio.getSample (0, at + roadLag)))
            roadLag = i - at;
    ASSERT_GE (roadLag, 0);
    ASSERT_LT (roadLag, 64);

    for (int ch = 0; ch < 2; ++ch)
    {
        double largest = 0.0;
        int where = 0;
        for (int i = 0; i < r.audio.getNumSamples(); ++i)
        {
            const auto moved = i >= lookahead ? reference.audio.getSample (ch, i - lookahead) : 0.0f;
            if (const auto d = std::abs ((double) r.audio.getSample (ch, i) - moved); d > largest)
            {
                largest = d;
                where = i;
            }
        }
        EXPECT_LT (largest, 0.01 * height) << "channel " << ch << ", at sample " << where << " (the impulse at " << at
                                           << ", the road's own lag " << roadLag << ")";
    }

    int reported[2]{};
    for (int k = 0; k < 2; ++k)
    {
        CompressorProcessor master;
        master.setAsMasterProcessor (true);
        master.getParam (CompressorProcessor::lookaheadIndex).setParamValue (k == 0 ? 0.0f : 10.0f);
        master.setRateAndBufferSizeDetails (rate, 512);
        master.prepareToPlay (rate, 512);
        reported[k] = master.getLatencySamples();
        master.releaseResources();
    }
    // The oversampler's own latency is a fraction of a sample, rounded: its response peaks within one of it.
    EXPECT_NEAR (reported[0], roadLag, 1);
    EXPECT_EQ (reported[1] - reported[0], lookahead);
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

//==============================================================================
// The compressor run in this process, block by block from the test's thread (standing in for the audio
// thread), on steady signals whose detected levels are known in closed form.
namespace
{
using C = CompressorProcessor;
constexpr int block = 512;

/** A compressor prepared at 48 kHz for blocks of 512 samples under a transport of its own. */
struct CompressorRun
{
    explicit CompressorRun (bool playing = false)
        : transport ({120.0, 4, 4, playing, 0.0}, rate)
    {
        transport.takeOverSharedTransport();
        compressor.setPlayHead (&transport);
        compressor.setRateAndBufferSizeDetails (rate, block);
        compressor.prepareToPlay (rate, block);
        // Hard knee, so that the expected levels are the plain curve.
        set (C::kneeIndex, 0.0f);
    }
    ~CompressorRun() { compressor.releaseResources(); }

    void set (C::ParamIndex index, float real) { compressor.getParam (index).setParamValue (real); }

    /** Runs the audio through in place, in blocks of 512 (the last one shorter). */
    void process (juce::AudioBuffer<float>& audio)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            const auto n = juce::jmin (block, audio.getNumSamples() - start);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
            transport.beforeBlock();
            compressor.processBlock (view, midi);
            transport.afterBlock (n);
        }
    }

    /** Runs a signal of the given length made by `sample (channel, index)` and returns what came out. */
    template <typename Signal>
    juce::AudioBuffer<float> run (int length, Signal sample)
    {
        juce::AudioBuffer<float> audio (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i, sample (ch, played + i));
        played += length;
        process (audio);
        return audio;
    }

    CompressorProcessor compressor;
    TransportFeed transport;
    juce::int64 played = 0;
};

double dBOf (double linear) { return 20.0 * std::log10 (linear); }

/** The mean of the last n samples of a channel. */
double tailMean (const juce::AudioBuffer<float>& audio, int channel, int n = 256)
{
    return mean (audio, channel, audio.getNumSamples() - n, audio.getNumSamples());
}

/** Every value waiting in a queue, oldest first. */
std::vector<float> drain (LockFreeQueue& queue)
{
    std::vector<float> values ((size_t) queue.fifo->getNumReady());
    queue.readFrom (values.data(), (int) values.size());
    return values;
}
} // namespace

TEST (CompressorSignalPath, AutomaticMakeUpGivesBackHalfTheCutInDecibels)
{
    // The make-up gain is the square root of the detector's input level over the compressed output's: for a
    // steady level L cut by d dB, the output settles at L - d / 2.
    struct Case
    {
        int mode;
        double threshold, ratio, levelDb;
    };
    const Case cases[] = {{0, -20.0, 0.5, -10.0},
                          {0, -30.0, 1.0, -6.0},
                          {0, -20.0, 0.5, -40.0},
                          {2, -20.0, 0.5, -30.0},
                          {1, -20.0, 0.4, -32.0}};
    for (const auto& c : cases)
    {
        CompressorRun run;
        run.compressor.setMode ((CompressorMode) c.mode);
        run.set (C::thresholdIndex, (float) c.threshold);
        run.set (C::ratioIndex, (float) c.ratio);
        run.set (C::autoMakeupIndex, 1.0f);
        const auto level = std::pow (10.0, c.levelDb / 20.0);
        const auto out = run.run ((int) (1.2 * rate), [&] (int, juce::int64) { return (float) level; });

        const auto cut = expectedCutDb (c.mode, c.levelDb, c.threshold, c.ratio, 0.0);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (dBOf (tailMean (out, ch)), c.levelDb - cut / 2.0, 0.02)
                << "mode " << c.mode << " at " << c.levelDb << " dBFS, channel " << ch;
    }
}

TEST (CompressorSignalPath, AutomaticMakeUpKeepsItsGainThroughASilentOutput)
{
    CompressorRun run;
    run.set (C::thresholdIndex, -20.0f);
    run.set (C::ratioIndex, 0.5f);
    run.set (C::releaseIndex, 5000.0f);
    run.set (C::autoMakeupIndex, 1.0f);
    const auto level = std::pow (10.0, -10.0 / 20.0);
    const auto tone = [&] (int, juce::int64) { return (float) level; };
    run.run ((int) rate, tone);

    // Half a second of digital silence in plain (not flagged) buffers, then the level again: its first
    // sample carries the make-up gain the silence kept, +2.5 dB for a cut of 5 dB.
    run.run ((int) (0.5 * rate), [] (int, juce::int64) { return 0.0f; });
    const auto after = run.run (block, tone);
    const auto makeUp = after.getSample (0, 0) / (level * run.compressor.gainArrays[0][0]);
    EXPECT_NEAR (dBOf (makeUp), 2.5, 0.01);
}

TEST (CompressorSignalPath, AutomaticReleaseLastsTwentyMillisecondsTimesTheCrestFactor)
{
    // A level falls tenfold; the envelope's fall, read back through the curve from the gain of each sample,
    // gives the release time. Pulses of one sample in p have a crest factor (peak over RMS) of sqrt(p), and
    // the detector's window (1 ms, 48 samples) holds whole periods of them.
    struct Case
    {
        bool automatic;
        int period;
        double expectedMs;
    };
    const Case cases[] = {{true, 1, 20.0}, {true, 4, 40.0}, {true, 16, 80.0}, {false, 4, 300.0}};
    for (const auto& c : cases)
    {
        CompressorRun run;
        run.set (C::thresholdIndex, -60.0f);
        run.set (C::ratioIndex, 0.5f);
        run.set (C::releaseIndex, 300.0f);
        run.set (C::autoReleaseIndex, c.automatic ? 1.0f : 0.0f);
        const auto pulses = [&] (float height)
        { return [=] (int, juce::int64 i) { return i % c.period == 0 ? height : 0.0f; }; };
        run.run ((int) rate, pulses (0.5f));
        run.run (block, pulses (0.05f));

        // After the step the envelope falls towards the new RMS as (e - x) r^n.
        const auto x = 0.05 / std::sqrt ((double) c.period);
        const auto envelopeAt = [&] (int i)
        {
            const auto cut = -dBOf (run.compressor.gainArrays[0][i]);
            return std::pow (10.0, (-60.0 + cut / 0.5) / 20.0);
        };
        const int from = 128, to = 384;
        const auto perSample = std::log ((envelopeAt (to) - x) / (envelopeAt (from) - x)) / (to - from);
        const auto releaseMs = -1000.0 / (rate * perSample);
        EXPECT_NEAR (releaseMs / c.expectedMs, 1.0, 0.02)
            << (c.automatic ? "automatic" : "manual") << ", pulses every " << c.period << ": " << releaseMs << " ms";
    }
}

TEST (CompressorSignalPath, TheStereoLinkLendsEachChannelTheLouderOnesLevel)
{
    // The detector mixes k / 2 of the other channel into each, then moves each towards the louder of the two
    // by k; the gain of each channel follows its own detector.
    const double in[2]{0.5, 0.05};
    for (const auto k : {0.0, 0.25, 0.5, 1.0})
    {
        CompressorRun run;
        run.set (C::thresholdIndex, -30.0f);
        run.set (C::ratioIndex, 0.5f);
        run.set (C::stereoLinkIndex, (float) (k * 100.0));
        const auto out = run.run ((int) (1.2 * rate), [&] (int ch, juce::int64) { return (float) in[ch]; });

        const double mixed[2]{in[0] * (1.0 - k / 2.0) + in[1] * k / 2.0, in[1] * (1.0 - k / 2.0) + in[0] * k / 2.0};
        const auto louder = std::max (std::abs (mixed[0]), std::abs (mixed[1]));
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto detected = k > 0.0 ? mixed[ch] * (1.0 - k) + louder * k : mixed[ch];
            const auto cut = expectedCutDb (0, dBOf (detected), -30.0, 0.5, 0.0);
            EXPECT_NEAR (dBOf (tailMean (out, ch)), dBOf (in[ch]) - cut, 0.02) << "link " << k << " channel " << ch;
        }
    }
}

TEST (CompressorSignalPath, MidSideRoutingDrivesEachPartByTheDetectorItNames)
{
    // Left 0.5, right 0.1: mid 0.3, side -0.2. Each row names the detector (0 mid, 1 side, 2 none) whose gain
    // the mid and the side take; the outputs are mid - side and mid + side.
    const double left = 0.5, right = 0.1, mid = (right + left) / 2.0, side = (right - left) / 2.0;
    const auto gainOf = [] (double level)
    { return std::pow (10.0, -expectedCutDb (0, dBOf (level), -30.0, 0.5, 0.0) / 20.0); };
    const double detectorGain[3]{gainOf (std::abs (mid)), gainOf (std::abs (side)), 1.0};

    const std::pair<int, int> routes[] = {{0, 2}, {1, 2}, {2, 0}, {2, 1}, {0, 1}, {1, 0}, {2, 2}};
    for (const auto& [midBy, sideBy] : routes)
    {
        CompressorRun run;
        run.set (C::thresholdIndex, -30.0f);
        run.set (C::ratioIndex, 0.5f);
        run.compressor.useMidSideMode = true;
        run.compressor.midCompBy = midBy;
        run.compressor.sideCompBy = sideBy;
        const auto out =
            run.run ((int) (1.2 * rate), [&] (int ch, juce::int64) { return (float) (ch == 0 ? left : right); });

        const auto m = mid * detectorGain[midBy], s = side * detectorGain[sideBy];
        EXPECT_NEAR (tailMean (out, 0), m - s, 1.0e-4) << "mid by " << midBy << ", side by " << sideBy;
        EXPECT_NEAR (tailMean (out, 1), m + s, 1.0e-4) << "mid by " << midBy << ", side by " << sideBy;
    }
}

TEST (CompressorSignalPath, AuditionPlaysTheDetectorSignalUndelayedUncompressedAndWithoutMakeUp)
{
    // Two different tones, heavily compressed if compression were heard, with a make-up gain that would be
    // heard too: audition plays the detector's input, sample for sample, after the link mix (or mid and side)
    // and the input gain.
    struct Case
    {
        double link, preGainDb, lookaheadMs;
        bool midSide;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, false}, {0.5, 6.0, 5.0, false}, {1.0, 0.0, 2.0, false}, {0.0, 3.0, 5.0, true}};
    const auto tone = [] (int ch, juce::int64 i)
    { return 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (ch == 0 ? 440.0 : 1250.0) * i / rate); };

    for (const auto& c : cases)
    {
        CompressorRun run;
        run.set (C::thresholdIndex, -40.0f);
        run.set (C::ratioIndex, 1.0f);
        run.set (C::postGainIndex, 6.0f);
        run.set (C::preGainIndex, (float) c.preGainDb);
        run.set (C::lookaheadIndex, (float) c.lookaheadMs);
        run.set (C::stereoLinkIndex, (float) (c.link * 100.0));
        run.compressor.useMidSideMode = c.midSide;
        run.compressor.audition = true;
        // The input gain and the processor's own mix have settled after a second.
        run.run ((int) rate, tone);
        const auto start = run.played;
        const auto out = run.run (4 * block, tone);

        const auto gain = std::pow (10.0, c.preGainDb / 20.0);
        double worst = 0.0;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double x0 = tone (0, start + i), x1 = tone (1, start + i);
            const double expected[2]{c.midSide ? (x1 + x0) / 2.0 : x0 * (1.0 - c.link / 2.0) + x1 * c.link / 2.0,
                                     c.midSide ? (x1 - x0) / 2.0 : x1 * (1.0 - c.link / 2.0) + x0 * c.link / 2.0};
            for (int ch = 0; ch < 2; ++ch)
                worst = std::max (worst, std::abs (out.getSample (ch, i) - gain * expected[ch]));
        }
        EXPECT_LT (worst, 1.0e-5) << "link " << c.link << ", input gain " << c.preGainDb << " dB, look-ahead "
                                  << c.lookaheadMs << " ms" << (c.midSide ? ", mid/side" : "");
    }
}

TEST (CompressorSignalPath, TheDetectorEqShapesWhatTheDetectorHearsAndNothingElse)
{
    // A 1 kHz tone: the detector's 1 ms window holds exactly one period, so the level it reads is the tone's
    // RMS. With the EQ switched on but flat, the gain is the one without it; a band boosting 12 dB at 1 kHz
    // makes the tone 12 dB louder to the detector alone.
    struct Case
    {
        bool boost;
        double rmsDb;
    };
    const Case cases[] = {{false, -20.0}, {false, -3.0}, {true, -30.0}};
    for (const auto& c : cases)
    {
        CompressorRun run;
        run.set (C::thresholdIndex, -40.0f);
        run.set (C::ratioIndex, 0.5f);
        run.set (C::enableEQIndex, 1.0f);
        auto& eq = run.compressor.sideChainEQ;
        for (int b = 0; b < TandryEQAP::numBands; ++b)
        {
            eq.getBand (b).set = false;
            eq.getBand (b).enabled = false;
        }
        if (c.boost)
        {
            eq.setBandType (0, FilterTypes::peak);
            eq.getBand (0).set = true;
            eq.getBand (0).enabled = true;
            eq.getBandParam (0, 0).setParamValue (1000.0f);
            eq.getBandParam (0, 1).setParamValue (12.0f);
        }

        const auto amplitude = std::sqrt (2.0) * std::pow (10.0, c.rmsDb / 20.0);
        const auto out = run.run (
            (int) rate,
            [&] (int, juce::int64 i) {
                return (float) (amplitude
                                * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / rate));
            });

        const auto cut = expectedCutDb (0, c.rmsDb + (c.boost ? 12.0 : 0.0), -40.0, 0.5, 0.0);
        const auto tail = out.getNumSamples() - 4800;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (dBOf (rms (out, ch, tail, out.getNumSamples())), c.rmsDb - cut, c.boost ? 0.3 : 0.02)
                << (c.boost ? "boosted" : "flat") << " at " << c.rmsDb << " dB RMS, channel " << ch;
    }
}

TEST (CompressorSignalPath, TheDisplayQueuesGetALevelPerHistoryPointAndTheHistoriesOnlyWhilePlaying)
{
    // A 1 kHz tone of amplitude 0.5 on both channels, at 100 history points a second (one per 480 samples):
    // 4800 samples give ten values in each queue that is written. The level queues carry the linear RMS (or
    // the peak) of the input and of the compressed output before make-up, whether or not the host plays; the
    // two histories (RMS in dB) and the gain reduction (dB) only while it plays.
    const double amplitude = 0.5;
    for (const auto playing : {false, true})
        for (const auto usePeak : {false, true})
        {
            CompressorRun run (playing);
            run.set (C::thresholdIndex, -20.0f);
            run.set (C::ratioIndex, 0.5f);
            run.set (C::usePeakIndex, usePeak ? 1.0f : 0.0f);
            const auto tone = [&] (int, juce::int64 i) {
                return (float) (amplitude
                                * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / rate));
            };
            auto& c = run.compressor;
            c.addMeterView();
            run.run ((int) rate, tone);
            for (auto* queue : {&*c.inputLevelQueue, &*c.outputLevelQueue, &*c.inHistoryQueue, &*c.outHistoryQueue,
                                &*c.gainReductionQueue})
                drain (*queue);
            run.run (4800, tone);

            const auto rmsLevel = amplitude / std::sqrt (2.0);
            const auto detected = usePeak ? amplitude : rmsLevel;
            const auto gain = std::pow (10.0, -expectedCutDb (0, dBOf (detected), -20.0, 0.5, 0.0) / 20.0);
            const auto shown = usePeak ? amplitude : rmsLevel;
            // Stopped, the meters keep their first window of 1024 samples, which holds no whole number of periods.
            const auto tolerance = playing ? 0.01 : 0.05;

            struct Expected
            {
                LockFreeQueue* queue;
                const char* name;
                bool written;
                double dB;
            };
            const Expected expected[] = {
                {&*c.inputLevelQueue, "input level", true, dBOf (shown)},
                {&*c.outputLevelQueue, "output level", true, dBOf (shown * gain)},
                {&*c.inHistoryQueue, "input history", playing, dBOf (rmsLevel)},
                {&*c.outHistoryQueue, "output history", playing, dBOf (rmsLevel * gain)},
                {&*c.gainReductionQueue, "gain reduction", playing, dBOf (gain)},
            };
            for (const auto& e : expected)
            {
                const auto values = drain (*e.queue);
                const auto where =
                    juce::String (e.name) + (playing ? ", playing" : ", stopped") + (usePeak ? ", peak" : ", RMS");
                ASSERT_EQ (values.size(), e.written ? 10u : 0u) << where;
                const auto linear = e.queue == &*c.inputLevelQueue || e.queue == &*c.outputLevelQueue;
                for (const auto v : values)
                    EXPECT_NEAR (linear ? dBOf (v) : v, e.dB, tolerance) << where;
            }
            c.removeMeterView();
        }
}
