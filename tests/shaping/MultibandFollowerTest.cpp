/*
 * Tests the multiband compressor and the envelope follower, and checks that mono input sounds like
 * stereo for several effects. Sound is compared in renders through the host; latency, allocations,
 * parameters and state are checked on processors held in process. The follower's tests also need a
 * running transport, which PlayingFollower connects before the follower is prepared. They step it
 * around the audio, since the display queues fill only while it plays. Expected curves and gains
 * are worked out in the test from the same coefficients that the follower reports.
 */
#include <gtest/gtest.h>

#include "ShapingTestTools.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "processor/TransportFeed.h"

using namespace cantrel::test::shaping;

namespace
{
// Puts the three thresholds at 0 dB, so test signals below full scale stay uncompressed. Arguments
// added after this call come later in the list, and a later --set of the same threshold has to
// win.
juce::StringArray withUnityThresholds (juce::StringArray args)
{
    args.addArray ({"--set", "Lo Threshold=0", "--set", "Mid Threshold=0", "--set", "Hi Threshold=0"});
    return args;
}
/** A prepared follower whose transport plays at 120 bpm in 4/4 (tests step it with beforeBlock/afterBlock). */
struct PlayingFollower
{
    // Members are destroyed in reverse order, so the transport goes before the follower. Clearing
    // the play head first keeps the follower from holding a pointer to a transport that is gone.
    ~PlayingFollower() { follower.setPlayHead (nullptr); }

    bool attachTransport()
    {
        transport.takeOverSharedTransport();
        follower.setPlayHead (&transport);
        return true;
    }

    EnvFollowerProcessor follower;
    TransportFeed transport{{120.0, 4, 4, true, 0.0}, rate};
    // Members are initialised in the order they are declared, and this one exists to run
    // attachTransport between the transport and the host. Moved below host, it would connect the
    // transport too late; moved above transport, it would use an object not yet built.
    bool attached = attachTransport(); // before the follower is prepared
    InProcess host{follower};
};
} // namespace

TEST (MBandCompressorProcessor, BandsAtRestSumFlatAndTheLowCompressorActsOnTheLowBandAlone)
{
    const int at = (int) (0.5 * rate);
    // The impulse comes half a second in, followed by 16384 samples for the response to ring out.
    // Its height of 0.01 is -40 dB, far below the thresholds, and responseAt is given the same
    // 0.01 to divide it out.
    const auto impulse = inputFile ("mb-impulse", impulseAt (2, at + 16384, at, 0.01f), rate);
    const juce::StringArray lowSqueeze{"--set", "Lo Threshold=-40", "--set", "Lo Ratio=0.5", "--set", "Lo Knee=0"};

    auto dc = withUnityThresholds ({"--type", "3", "--signal", "dc", "--level", "0.1", "--seconds", "2"});
    // Appended after the unity thresholds, so Lo Threshold appears twice in the list, as 0 and
    // then -40. The -30 dB expected below depends on the second one being used.
    dc.addArray (lowSqueeze);
    auto tone =
        withUnityThresholds ({"--type", "3", "--signal", "sine", "--freq", "1000", "--level", "0.1", "--seconds", "2"});
    tone.addArray (lowSqueeze);

    const auto results = renderAllThroughHost (
        {{withUnityThresholds ({"--type", "3", "--in", impulse}), "mb-flat"}, {dc, "mb-dc"}, {tone, "mb-tone"}});
    for (const auto& r : results)
        ASSERT_EQ (r.exitCode, 0) << r.output;

    for (const auto f : logFrequencies (30.0, 15000.0, 14))
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (toDb (responseAt (results[0].audio, ch, at, 16384, f, rate, 0.01)), 0.0, 0.5) << f << " Hz";

    // -20 dB is 20 dB over the threshold; ratio 0.5 takes half of that away.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (toDb (std::abs (mean (results[1].audio, ch, (int) rate, 2 * (int) rate))), -30.0, 0.2);

    // The 1 kHz tone lies above the low band, so the squeezed low compressor must leave it at its
    // input level of 0.1, which is -20 dB.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (toDb (amplitudeAt (results[2].audio, ch, (int) rate, 4800, 1000.0)), -20.0, 0.5);
}

TEST (MBandCompressorProcessor, EveryBandWaitsForTheLongestLookaheadWhichIsTheLatency)
{
    const int at = (int) (0.5 * rate);
    const auto impulse = inputFile ("mb-la-impulse", impulseAt (2, at + 8192, at, 0.01f), rate);
    const auto results = renderAllThroughHost (
        {{withUnityThresholds ({"--type", "3", "--in", impulse}), "mb-la-none"},
         {withUnityThresholds ({"--type", "3", "--in", impulse, "--set", "Mid Lookahead=5", "--set", "Lo Lookahead=2"}),
          "mb-la-some"}});
    for (const auto& r : results)
        ASSERT_EQ (r.exitCode, 0) << r.output;

    const int shift = 240; // 5 ms at 48 kHz
    for (int ch = 0; ch < 2; ++ch)
        for (int i = at - 100; i < at + 4000; ++i)
            ASSERT_NEAR (results[1].audio.getSample (ch, i + shift), results[0].audio.getSample (ch, i), 1.0e-6f)
                << "channel " << ch << " sample " << i;

    MBandCompressorProcessor compressor;
    InProcess host (compressor);
    EXPECT_EQ (compressor.getLatencySamples(), 0);
    // Band parameters lie in blocks of paramsPerBand, with the lookahead at offset 4. This is the
    // mid band's; without the added block the index below is the low band's.
    compressor.params[MBandCompressorProcessor::firstBandParam + MBandCompressorProcessor::paramsPerBand + 4]
        ->setParamValue (5.0f);
    EXPECT_EQ (compressor.getLatencySamples(), shift);
    compressor.params[MBandCompressorProcessor::firstBandParam + 4]->setParamValue (7.5f);
    // The latency is the maximum and not the sum: with 5 ms on the mid band and 7.5 ms on the low
    // band it is 7.5 x 48 = 360 samples, where a sum would give 600.
    EXPECT_EQ (compressor.getLatencySamples(), 360);
}

TEST (MBandCompressorProcessor, TheBandParametersReachTheirOwnCompressorAndMixIsShared)
{
    MBandCompressorProcessor compressor;
    ASSERT_EQ (compressor.params.size(), 24);

    // Setting the mix of one band must move the other two and the crossover's own mix, because the
    // bands share a single value.
    parameterNamed (compressor, "Lo Mix")->setValueNotifyingHost (0.25f);
    for (const auto* name : {"Mid Mix", "Hi Mix"})
        EXPECT_FLOAT_EQ (parameterNamed (compressor, name)->getValue(), 0.25f) << name;
    EXPECT_FLOAT_EQ (compressor.crossover.mixParam.getValue(), 0.25f);

    // Ratio, unlike mix, belongs to one band. The neighbours are read back as well, and must still
    // hold 0.5.
    parameterNamed (compressor, "Mid Ratio")->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (compressor.midCompressor.getParam (CompressorProcessor::ratioIndex).getParamValue(), 1.0f);
    EXPECT_FLOAT_EQ (compressor.loCompressor.getParam (CompressorProcessor::ratioIndex).getParamValue(), 0.5f);
    EXPECT_FLOAT_EQ (compressor.hiCompressor.getParam (CompressorProcessor::ratioIndex).getParamValue(), 0.5f);
}

TEST (MBandCompressorProcessor, AStateKeepsEachBandsOwnSettings)
{
    MBandCompressorProcessor saved;
    // Three different values, so that a state which swaps bands or gives them all one threshold
    // cannot pass.
    const float thresholds[]{-30.0f, -20.0f, -10.0f};
    for (int band = 0; band < MBandCompressorProcessor::numCompressors; ++band)
        saved.getCompressor (band).getParam (CompressorProcessor::thresholdIndex).setParamValue (thresholds[band]);

    MBandCompressorProcessor restored;
    copyState (saved, restored);
    pumpFor (50);

    for (int band = 0; band < MBandCompressorProcessor::numCompressors; ++band)
        EXPECT_NEAR (restored.getCompressor (band).getParam (CompressorProcessor::thresholdIndex).getParamValue(),
                     thresholds[band], 0.01f)
            << "band " << band;
}

TEST (MBandCompressorProcessor, MixAtZeroGivesTheInputBackAndNothingAllocates)
{
    MBandCompressorProcessor compressor;
    InProcess host (compressor);
    auto audio = noiseBuffer ((int) rate / 2, 4, 0.7f);
    host.run (audio);

    auto loud = noiseBuffer ((int) rate / 2, 5, 0.7f);
    EXPECT_EQ (host.run (loud), 0);

    compressor.crossover.mixParam.setParamValue (0.0f);
    // 4800 samples are 100 ms, well past the glide, so none of it is left in the buffer compared
    // below.
    auto warmUp = noiseBuffer (4800, 6, 0.7f); // the mix glides for 5 ms
    host.run (warmUp);
    const auto input = noiseBuffer (4800, 7, 0.7f);
    // The host processes in place, so a copy is run and the original is kept for the comparison.
    auto dry = input;
    host.run (dry);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (dry.getSample (ch, i), input.getSample (ch, i), 1.0e-6f);
}

TEST (MBandCompressorProcessor, AnySlicingOfTheBlocksGivesTheOutputOfBlocksOf512)
{
    const std::vector<std::pair<const char*, float>> squeeze{{"Lo Threshold", -40.0f}, {"Mid Threshold", -30.0f},
                                                             {"Hi Threshold", -35.0f}, {"Lo Lookahead", 2.0f},
                                                             {"Hi Ratio", 0.9f},       {"Lo Mix", 0.8f}};
    const auto input = steppedNoise (24000, 11);
    // Runs once with the defaults and once with the squeezed settings, where lookahead,
    // compression and a partial mix are all at work and depend on state carried across block ends.
    for (const auto moved : {false, true})
    {
        // Builds a new compressor for each slicing, so that a difference can come only from where
        // the blocks end. The settings are applied before preparation.
        const auto render = [&] (const std::function<int()>& sizes)
        {
            MBandCompressorProcessor compressor;
            if (moved)
                for (const auto& [name, value] : squeeze)
                    for (auto* parameter : compressor.params)
                        if (parameter->getName (100) == name)
                            parameter->setParamValue (value);
            prepareStereo (compressor, 512);
            auto audio = input;
            processInSlices (compressor, audio, sizes);
            return audio;
        };

        const auto reference = render ([] { return 512; });
        for (const auto& slicing : slicings())
            EXPECT_LE (largestDifference (render (slicing.sizes), reference), 1.0e-6f)
                << (moved ? "moved settings" : "defaults") << ", blocks of " << slicing.name;
    }
}

TEST (EnvFollowerProcessor, TheAudioPassesBitIdenticalAndTheFactoryTypeIsItsOwn)
{
    const auto input = noiseBuffer ((int) rate, 21, 0.5f);
    const auto r = renderThroughHost ({"--type", "1", "--in", inputFile ("ef-noise", input, rate)}, "ef-out");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (bitIdentical (r.audio, input));

    std::unique_ptr<InternalPlugin> built (InternalPlugin::CreatePluginInstance (ENVELOPE_FOLLOWER));
    ASSERT_NE (built, nullptr);
    EXPECT_EQ (built->pluginType, (int) ENVELOPE_FOLLOWER);
    EXPECT_EQ (built->getName(), "Envelope Follower");
}

TEST (EnvFollowerProcessor, TheEnvelopeRisesOverTheThresholdReleasesOnSilenceAndFeedsItsQueuesWhilePlaying)
{
    PlayingFollower playing;
    auto& follower = playing.follower;
    auto& transport = playing.transport;
    auto& host = playing.host;

    // The mean level of a sine is its peak over sqrt(2). The factor lifts the peak to 0.141 so
    // that the RMS, which the level queue reports, is 0.1 or -20 dB.
    const auto level = (float) juce::Decibels::decibelsToGain (-20.0) * std::sqrt (2.0f); // RMS -20 dB
    // Steps the transport around each block, as the follower reads the playing state from it, and
    // returns the allocations summed over all blocks.
    auto runBlocks = [&] (float amplitude, int blocks)
    {
        int allocations = 0;
        for (int b = 0; b < blocks; ++b)
        {
            auto block = sine (2, 512, 1000.0, rate, amplitude);
            transport.beforeBlock();
            allocations += host.run (block);
            transport.afterBlock (512);
        }
        return allocations;
    };

    EXPECT_EQ (follower.envelopeValue[0].load(), 0.0f);
    // These two blocks are not counted for allocations; they leave an early envelope value that
    // the next 40 blocks must exceed.
    runBlocks (level, 2);
    const auto early = follower.envelopeValue[0].load();
    EXPECT_GT (early, 0.0f);
    EXPECT_EQ (runBlocks (level, 40), 0);
    EXPECT_GT (follower.envelopeValue[0].load(), early);
    EXPECT_TRUE (follower.gateEnvelope.isPlaying());
    EXPECT_FALSE (follower.gateEnvelope.isInRelease());

    float levels[64]{}, envelopes[64]{};
    const auto waiting = follower.levelQueue->fifo->getNumReady();
    // One value is queued per block while playing: 2 + 40 = 42. The newest is therefore at index
    // 41 in both arrays.
    EXPECT_EQ (waiting, 42);
    follower.levelQueue->readFrom (levels, 64);
    follower.envelopeQueue->readFrom (envelopes, 64);
    // A block of 512 samples holds 10.67 cycles of 1 kHz, not a whole number, so its RMS is
    // slightly off -20 dB and the check allows 0.1 dB.
    EXPECT_NEAR (levels[41], -20.0f, 0.1f);
    EXPECT_NEAR (envelopes[41], follower.envelopeValue[0].load(), 1.0e-6f);

    runBlocks (0.0f, 1);
    EXPECT_TRUE (follower.gateEnvelope.isInRelease());
    // 6 x 48000 / 512 = 562 whole blocks, just under six seconds of silence. After that the
    // envelope must be exactly 0 and the gate finished, not just close to it.
    runBlocks (0.0f, (int) (6.0 * rate / 512)); // longer than the longest release
    EXPECT_EQ (follower.envelopeValue[0].load(), 0.0f);
    EXPECT_FALSE (follower.gateEnvelope.isPlaying());

    // Takes values out first, so that a queue filled up by the long silence cannot hide values
    // added while the transport is stopped.
    follower.levelQueue->readFrom (levels, 64);
    transport.setPlaying (false);
    const auto before = follower.levelQueue->fifo->getNumReady();
    runBlocks (level, 4);
    EXPECT_EQ (follower.levelQueue->fifo->getNumReady(), before);
}

TEST (EnvFollowerProcessor, TheDisplayIntervalNeverFallsToZero)
{
    EnvFollowerProcessor follower;
    InProcess host (follower);
    auto& attack = follower.getParam (EnvFollowerProcessor::attackIndex);
    attack.setParamValue (attack.getNormalisableRange().start);
    // The interval is the attack in milliseconds times 100, cut to a whole number. An attack under
    // 0.01 ms would give 0 by that rule, so the follower must hold the value at 1 or more.
    EXPECT_GE (follower.queueInterval.load(), 1);
    attack.setParamValue (20.0f);
    EXPECT_EQ (follower.queueInterval.load(), (int) (attack.getParamValue() * 100.0f));
}

TEST (ShapingEffects, AMonoLayoutSoundsLikeEachChannelOfStereo)
{
    auto stereo = noiseBuffer ((int) rate, 41, 0.5f);
    // Both channels get the same noise, so the left channel of the stereo render is a fair
    // reference for the mono one.
    stereo.copyFrom (1, 0, stereo, 0, 0, stereo.getNumSamples());
    juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
    mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
    const auto stereoIn = inputFile ("mono-check-stereo", stereo, rate);
    const auto monoIn = inputFile ("mono-check-mono", mono, rate);

    const std::vector<juce::StringArray> effects{
        {"--type", "18", "--set-norm", "intPlugEnabled=1", "--set", "Dist C=50"},
        {"--type", "41", "--set", "Limit=1"},
        {"--type", "3"},
        {"--type", "19"}};
    std::vector<std::pair<juce::StringArray, juce::String>> jobs;
    for (size_t e = 0; e < effects.size(); ++e)
    {
        auto withStereo = effects[e];
        withStereo.addArray ({"--in", stereoIn});
        auto withMono = effects[e];
        withMono.addArray ({"--in", monoIn});
        // Each effect adds its stereo job and then its mono job, so the results for effect e sit
        // at 2e and 2e + 1.
        jobs.push_back ({withStereo, "mono-check-s" + juce::String ((int) e)});
        jobs.push_back ({withMono, "mono-check-m" + juce::String ((int) e)});
    }

    const auto results = renderAllThroughHost (jobs);
    for (size_t e = 0; e < effects.size(); ++e)
    {
        const auto& s = results[2 * e];
        const auto& m = results[2 * e + 1];
        ASSERT_EQ (s.exitCode, 0) << s.output;
        ASSERT_EQ (m.exitCode, 0) << m.output;
        ASSERT_EQ (m.audio.getNumChannels(), 1);
        ASSERT_EQ (m.audio.getNumSamples(), s.audio.getNumSamples());
        for (int i = 0; i < m.audio.getNumSamples(); ++i)
            ASSERT_NEAR (m.audio.getSample (0, i), s.audio.getSample (0, i), 1.0e-5f)
                << effects[e].joinIntoString (" ") << " at sample " << i;
    }
}

TEST (EnvFollowerProcessor, TheSampleFollowerRisesAndFallsByItsCoefficientsAndRestoresTheInputsLoudness)
{
    EnvFollowerProcessor follower;
    InProcess host (follower);
    follower.getParam (EnvFollowerProcessor::attackIndex).setParamValue (2.0f);
    follower.getParam (EnvFollowerProcessor::releaseIndex).setParamValue (50.0f);
    const auto attackMs = follower.getParam (EnvFollowerProcessor::attackIndex).getParamValue();
    const auto releaseMs = follower.getParam (EnvFollowerProcessor::releaseIndex).getParamValue();
    ASSERT_NEAR (attackMs, 2.0f, 0.01f);
    ASSERT_NEAR (releaseMs, 50.0f, 0.1f);
    // The coefficient is the share kept per sample. 2 ms is 96 samples, giving exp(-1/96) =
    // 0.9896; 50 ms is 2400 samples, giving 0.99958. After that many samples the gap to the target
    // has shrunk to about 37 %.
    const auto attack = std::exp (-1.0 / (attackMs * rate * 0.001));
    const auto release = std::exp (-1.0 / (releaseMs * rate * 0.001));
    ASSERT_NEAR (follower.attackCoefficient.load(), attack, 1.0e-6);
    ASSERT_NEAR (follower.releaseCoefficient.load(), release, 1.0e-6);

    // Constant levels 0.25 and 0.64 follow sqrt|x| = 0.5 and 0.8: E(i) = s (1 - a^(i+1)) from rest.
    constexpr int n = 512;
    const double s[2]{0.5, 0.8};
    juce::AudioBuffer<float> block (2, n);
    for (int i = 0; i < n; ++i)
    {
        block.setSample (0, i, 0.25f);
        // The sign flips on each sample of channel 1, so the expected rise to 0.8 holds only if
        // the follower uses the magnitude.
        block.setSample (1, i, i % 2 == 0 ? 0.64f : -0.64f);
    }
    const auto input = block;
    // Fills envelopeArrays, envelopeValue and inputRMS, all of which are needed by restoreDynamics
    // further down, so the two calls must keep this order and use the same block. By its end
    // channel 0 has reached 0.5 x (1 - exp(-512/96)) = 0.498.
    follower.calculateEnvelope (block);
    EXPECT_TRUE (bitIdentical (block, input)) << "the follower only measures";
    EXPECT_NEAR (follower.inputRMS[0], 0.25f, 1.0e-6f);
    EXPECT_NEAR (follower.inputRMS[1], 0.64f, 1.0e-6f);
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_EQ ((int) follower.envelopeArrays[c].size(), n);
        for (int i = 0; i < n; i += 37)
            EXPECT_NEAR (follower.envelopeArrays[c][(size_t) i], s[c] * (1.0 - std::pow (attack, i + 1)), 1.0e-4)
                << c << " " << i;
    }

    // The loudness comes back to the input's: out(i) = x(i) E(i) g(i), g ramping from 0 by g / n per sample,
    // where g is the input's mean RMS over that of x E.
    double enveloped[2]{};
    for (int c = 0; c < 2; ++c)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += std::pow (input.getSample (c, i) * follower.envelopeArrays[c][(size_t) i], 2.0);
        // The RMS of the input times its curve, worked out here without the follower's help. It is
        // less than the input's RMS because the curve stays below 1.
        enveloped[c] = std::sqrt (sum / n);
    }
    // Both channels count half: the input side is 0.125 + 0.32 = 0.445. One gain serves both, so
    // the balance between them is kept.
    const auto gain = (0.5 * 0.25 + 0.5 * 0.64) / (0.5 * enveloped[0] + 0.5 * enveloped[1]);
    // Copies of the curves as they were before the call, so that the expected output does not
    // depend on what restoreDynamics does with the arrays.
    const auto curves = follower.envelopeArrays[0], curves1 = follower.envelopeArrays[1];
    follower.restoreDynamics (block);
    EXPECT_NEAR (follower.restoreGain, gain, 1.0e-4 * gain);
    for (int i = 0; i < n; i += 29)
    {
        // The ramp makes the first sample 0 and reaches half the gain at sample 256. The full gain
        // lies one step past the end of the block, which is why restoreGain is compared with it
        // and no sample is.
        const auto g = gain * i / n;
        EXPECT_NEAR (block.getSample (0, i), input.getSample (0, i) * curves[(size_t) i] * g, 1.0e-5) << i;
        EXPECT_NEAR (block.getSample (1, i), input.getSample (1, i) * curves1[(size_t) i] * g, 1.0e-5) << i;
    }

    // Silence releases: E(i) = E0 r^(i+1), and a value below 1e-5 is 0.
    const double start[2]{follower.envelopeValue[0].load(), follower.envelopeValue[1].load()};
    juce::AudioBuffer<float> silence (2, n);
    silence.clear();
    for (int i = 0; i < n; ++i)
        silence.setSample (0, i, 0.0f); // written, so not flagged as cleared
    // 512 samples at 2400 per time constant leave exp(-0.213) = 0.81 of the start, so channel 0
    // falls from 0.498 to about 0.40.
    follower.calculateEnvelope (silence);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; i += 41)
            EXPECT_NEAR (follower.envelopeArrays[c][(size_t) i], start[c] * std::pow (release, i + 1), 1.0e-4)
                << c << " " << i;

    // A NaN sample leaves no NaN in the curve or the state.
    juce::AudioBuffer<float> hostile (1, 8);
    hostile.clear();
    // The NaN is at sample 3 of 8, so the samples after it show whether it would live on in the
    // recursion, where each value builds on the one before.
    hostile.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    follower.calculateEnvelope (hostile);
    for (const auto e : follower.envelopeArrays[0])
        EXPECT_TRUE (std::isfinite (e));
    EXPECT_TRUE (std::isfinite (follower.envelopeValue[0].load()));
    // The buffer has one channel, so the 0.64 measured earlier for channel 1 must not linger.
    EXPECT_EQ (follower.inputRMS[1], 0.0f) << "a missing channel measures 0";
}

TEST (EnvFollowerProcessor, WhilePlayingTheSampleFollowerFeedsTheDisplayOnceEveryInterval)
{
    PlayingFollower playing;
    auto& follower = playing.follower;
    auto& transport = playing.transport;
    follower.getParam (EnvFollowerProcessor::attackIndex).setParamValue (1.0f);
    const auto interval = follower.queueInterval.load();
    // The attack may come back from its range a hair under 1 ms, and cutting to a whole number
    // then gives 99 instead of 100. Both fit six values into 512 samples, at 5 x 99 = 495 or 5 x
    // 100 = 500.
    ASSERT_GE (interval, 99);
    ASSERT_LE (interval, 100);

    float drained[256];
    // Empties both queues, so that the counts below belong to the one block measured here.
    follower.levelQueue->readFrom (drained, follower.levelQueue->fifo->getNumReady());
    follower.envelopeQueue->readFrom (drained, follower.envelopeQueue->fifo->getNumReady());

    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 2; ++c)
            block.setSample (c, i, 0.09f);
    // The transport is stepped first so that the follower sees it playing. The follower is then
    // called directly, without the host, so that just this one call feeds the queues.
    transport.beforeBlock();
    follower.calculateEnvelope (block);
    // Samples 0, 100, ... 500 of channel 0: six values, the level sqrt(0.09) = 0.3 and the envelope there.
    ASSERT_EQ (follower.levelQueue->fifo->getNumReady(), 6);
    ASSERT_EQ (follower.envelopeQueue->fifo->getNumReady(), 6);
    float levels[6], envelopes[6];
    follower.levelQueue->readFrom (levels, 6);
    follower.envelopeQueue->readFrom (envelopes, 6);
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_NEAR (levels[k], 0.3f, 1.0e-6f) << k;
        // The queued value is compared for exact equality, as it must be the curve's own sample
        // and not a new calculation.
        EXPECT_EQ (envelopes[k], follower.envelopeArrays[0][(size_t) (k * interval)]) << k;
    }

    transport.setPlaying (false);
    // The stop is passed on through another beforeBlock. The queue was read empty above, so a
    // single value added now would show.
    transport.beforeBlock();
    follower.calculateEnvelope (block);
    EXPECT_EQ (follower.levelQueue->fifo->getNumReady(), 0) << "nothing while stopped";
}
