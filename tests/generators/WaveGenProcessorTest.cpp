/*
 * Tests the LFO processor from its parameters to its samples: rates, gains, phase, sync, display
 * feed, stored scenes and kinds of buffer. Each test makes a World, which publishes an internal
 * sample rate and a transport through shared data, then a processor that is prepared and rendered
 * block by block. Checks read the samples or the targets that a block leaves in the renderer and
 * the generator. Many tests write a value between two blocks without running the message loop,
 * because the next block must pick it up by itself. Where change messages are meant to do the
 * work, the test pumps the loop.
 */
#include <gtest/gtest.h>

#include "core/PluginTypes.h"
#include "effects/WaveGenProcessor.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// A play head that reports whatever its info holds. Changing the info has no effect on the shared
// transport until updateFromDAW is called with this host.
class FixedHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** A known internal rate and a known, playing transport for each test. */
struct World
{
    // The shared data must be set before a processor uses it, so tests create their World first;
    // it then also outlives the processor.
    explicit World (double rate = 48000.0, double bpm = 120.0, int numerator = 4)
    {
        shared->setInternalSampleRate ((float) rate);
        setTransport (bpm, numerator);
    }

    // The shared object lives on while anything else refers to it, so the rate is put back to 0
    // for the tests that follow.
    ~World() { shared->setInternalSampleRate (0.0f); }

    void setTransport (double bpm, int numerator)
    {
        // The beat unit is fixed at a quarter, so the numerator alone gives the beats in a
        // measure.
        host.info.setBpm (bpm);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{numerator, 4});
        host.info.setIsPlaying (true);
        host.info.setTimeInSeconds (0.0);
        shared->playHead.updateFromDAW (&host);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    FixedHost host;
};

/** Sets "Freq" to hertz over the whole audio range. */
void setHertz (WaveGenProcessor& p, float hz)
{
    // The ranges are widened before the value is set, because the range in measures that the
    // parameter starts with ends at 1.
    auto& freq = p.getWaveParam (freqParam);
    freq.setUnits ("Hz");
    freq.setMaxRange (0.0f, 20000.0f);
    freq.setRange (0.0f, 20000.0f);
    freq.setParamValue (hz);
}

// Renders whole blocks and returns one channel. The processor keeps its state, so a second call
// continues the wave where the first ended. A length that is no multiple of the block size is
// rounded up, 100 in blocks of 64 giving 128 samples; the block size must be above 0 or the loop
// would not end.
std::vector<float> render (WaveGenProcessor& p, int numSamples, int blockSize, int channel = 0)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < numSamples; done += blockSize)
    {
        // Cleared each time, so samples of the block before cannot pass for new output.
        buffer.clear();
        p.processBlock_internal (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + blockSize);
    }
    return out;
}
} // namespace

TEST (WaveGenProcessor, IsTheLfoStageOfTypeNineWithItsSevenParameters)
{
    World world;
    WaveGenProcessor p;
    EXPECT_EQ (p.getName(), "LFO");
    EXPECT_EQ (p.pluginType, (int) WAVEGEN);
    EXPECT_FALSE (p.hasEditor());
    EXPECT_EQ (p.createEditor(), nullptr);
    EXPECT_EQ (p.createNativeUI(), nullptr);
    EXPECT_EQ (p.enabledParam.getParamValue(), 1.0f);
    EXPECT_FALSE (p.loadDefaultPresetOnPrepare);
    EXPECT_EQ (p.waveGenerator->waveType.load(), (int) WaveType::sine);
    ASSERT_GE (p.params.size(), (int) numWaveGenParams);

    const char* identifiers[] = {"Freq", "Amp", "Warp", "Phase", "Tone", "Tone Depth", "Pitch Offset"};
    // The position in this list is the enumerator's value, so the test fixes the order along with
    // the names.
    for (int i = 0; i < numWaveGenParams; ++i)
        EXPECT_EQ (p.getWaveParam ((WaveGenParamIndex) i).getParameterID(), juce::String (identifiers[i]));

    ASSERT_NE (p.displayQueue, nullptr);
    EXPECT_EQ (p.displayQueue->buffer.size(), 1024);
}

TEST (WaveGenProcessor, RatesInMeasuresFollowTheSharedTransport)
{
    struct Case
    {
        double bpm;
        int numerator;
        float measures, hertz;
    };

    for (const auto& c : {Case{120.0, 4, 0.25f, 2.0f}, Case{90.0, 3, 1.0f, 0.5f}, Case{120.0, 4, 1.0f, 0.5f}})
    {
        World world (48000.0, c.bpm, c.numerator);
        WaveGenProcessor p;
        p.prepareToPlay (48000.0, 512);
        p.getWaveParam (freqParam).setParamValue (c.measures);
        // Called directly, so the target is computed without rendering a block. For a quarter
        // measure at 120 bpm in 4 that is 2 Hz, or about 0.000262 radians per sample.
        p.calculateAngleDelta();
        EXPECT_FLOAT_EQ (p.getAngleDeltaTarget(), (float) (c.hertz / 48000.0 * twoPi)) << c.bpm << " " << c.measures;
    }
}

TEST (WaveGenProcessor, UnknownUnitsBecomeTwoCyclesPerMeasure)
{
    World world;
    WaveGenProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto& freq = p.getWaveParam (freqParam);
    freq.setUnits ("bpm");
    // Makes sure the unknown unit was really stored, since otherwise there would be nothing to
    // replace.
    ASSERT_EQ (freq.getUnits(), "bpm");

    // The call changes the parameter itself as well as the rate: the units go back to measures and
    // the knob to its middle. A measure lasts two seconds here, so two cycles in it give 1 Hz.
    p.calculateAngleDelta();
    EXPECT_EQ (freq.getUnits(), "meas");
    EXPECT_NEAR (freq.getValue(), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ (p.getAngleDeltaTarget(), (float) (1.0 / 48000.0 * twoPi));
}

TEST (WaveGenProcessor, UnitsChangedBetweenBlocksRuleTheNextBlock)
{
    World world;
    WaveGenProcessor p;
    p.prepareToPlay (48000.0, 480);

    // One measure at 120 bpm in 4/4 lasts two seconds.
    p.getWaveParam (freqParam).setParamValue (1.0f);
    // The samples are dropped; what counts is the rate target that the block leaves behind.
    render (p, 480, 480);
    EXPECT_FLOAT_EQ (p.getAngleDeltaTarget(), (float) (0.5 / 48000.0 * twoPi));

    setHertz (p, 1000.0f);
    render (p, 480, 480);
    EXPECT_FLOAT_EQ (p.getAngleDeltaTarget(), (float) (1000.0 / 48000.0 * twoPi));

    // Amp read as a fraction of its range, then in decibels once its units say so.
    auto& amp = p.getWaveParam (ampParam);
    // 50 in a range of 0 to 100 is played as gain 0.5. Later, -20 dB gives 10 to the power -1, or
    // 0.1.
    amp.setParamValue (50.0f);
    render (p, 480, 480);
    EXPECT_FLOAT_EQ (p.renderer.channelGain[0].getTargetValue(), 0.5f);

    amp.setUnits ("dB");
    amp.setMaxRange (-100.0f, 0.0f);
    amp.setRange (-100.0f, 0.0f);
    amp.setParamValue (-20.0f);
    render (p, 480, 480);
    EXPECT_NEAR (p.renderer.channelGain[0].getTargetValue(), 0.1f, 1e-6f);
}

TEST (WaveGenProcessor, RendersTheSineAtItsRateInBothChannels)
{
    World world;
    WaveGenProcessor p;
    setHertz (p, 1000.0f);
    p.prepareToPlay (48000.0, 480);

    // The left channel is taken from the first 4800 samples and the right from the 480 after them,
    // so the right one is compared 4800 samples further on.
    const auto left = render (p, 4800, 480, 0);
    const auto right = render (p, 480, 480, 1);
    // The first sample already stands one step into the wave, hence n + 1. A cycle has 48 samples
    // and 7 shares no factor with 48, so the checks land on each point of the cycle in turn.
    for (int n = 0; n < 4800; n += 7)
        EXPECT_NEAR (left[(size_t) n], std::sin (twoPi * 1000.0 * (n + 1) / 48000.0), 2e-3) << n;

    // The right channel carries the same wave, one block on.
    for (int n = 0; n < 480; n += 7)
        EXPECT_NEAR (right[(size_t) n], std::sin (twoPi * 1000.0 * (n + 4801) / 48000.0), 2e-3) << n;
}

TEST (WaveGenProcessor, AmpRampsOverFiftyMillisecondsAndMinusHundredDecibelsIsSilence)
{
    {
        World world;
        WaveGenProcessor p;
        setHertz (p, 1000.0f);
        p.prepareToPlay (48000.0, 480);
        // Set after the preparation, so the gain has to ramp from 1 to 0.5. The first 10 ms cover
        // a fifth of the ramp and still peak above 0.9; from sample 2400 on, 50 ms later, the ramp
        // is over.
        p.getWaveParam (ampParam).setParamValue (50.0f);

        const auto out = render (p, 4800, 480);
        auto early = 0.0f, late = 0.0f;
        for (int n = 0; n < 480; ++n)
            early = std::max (early, std::abs (out[(size_t) n]));
        for (int n = 2400; n < 4800; ++n)
            late = std::max (late, std::abs (out[(size_t) n]));
        EXPECT_GT (early, 0.9f);
        EXPECT_NEAR (late, 0.5f, 2e-3f);
    }

    {
        World world;
        WaveGenProcessor p;
        setHertz (p, 1000.0f);
        auto& amp = p.getWaveParam (ampParam);
        amp.setUnits ("dB");
        amp.setMaxRange (-100.0f, 0.0f);
        amp.setRange (-100.0f, 0.0f);
        // Set before the preparation this time, so no ramp from an audible gain is left and even
        // the first sample must be exactly 0.
        amp.setParamValue (-100.0f);
        p.prepareToPlay (48000.0, 480);

        for (const auto x : render (p, 960, 480))
            EXPECT_EQ (x, 0.0f);
    }
}

TEST (WaveGenProcessor, DisplayGetsEveryMillisecondNegated)
{
    World world (44100.0);
    WaveGenProcessor p;
    setHertz (p, 100.0f);
    p.prepareToPlay (44100.0, 441);
    // A millisecond at 44.1 kHz is 44.1 samples, cut to 44.
    EXPECT_EQ (p.displayStep, 44);

    juce::AudioBuffer<float> buffer (2, 441);
    juce::MidiBuffer midi;
    p.processBlock_internal (buffer, midi);

    // The value 99 cannot come from the wave, so it marks slots that the queue did not fill. 441
    // samples hold 11 readings, at 0, 44 and so on up to 440, which leaves slot 11 untouched.
    std::vector<float> shown (16, 99.0f);
    p.displayQueue->readFrom (shown.data(), 16);
    for (int k = 0; k <= 10; ++k)
        EXPECT_EQ (shown[(size_t) k], -buffer.getSample (0, 44 * k)) << k;
    EXPECT_EQ (shown[11], 99.0f);

    // An empty block renders nothing and feeds nothing.
    const auto last = p.renderer.lastOutput;
    // The queue was read empty above, so a reading found in it now could come only from this empty
    // block.
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock_internal (empty, midi);
    EXPECT_EQ (p.displayQueue->fifo->getNumReady(), 0);
    EXPECT_EQ (p.renderer.lastOutput, last);
}

TEST (WaveGenProcessor, DisplayFollowsTheSampleClockWhateverTheBlocks)
{
    // Short and uneven blocks still show one sample a millisecond: every 44th of the stream at 44.1 kHz.
    World world (44100.0);
    WaveGenProcessor p;
    setHertz (p, 100.0f);
    p.prepareToPlay (44100.0, 64);

    std::vector<float> stream;
    juce::MidiBuffer midi;
    // Several of these blocks are shorter than 44 samples and may hold no reading at all, so the
    // distance to the next one has to be carried across blocks.
    const int sizes[] = {33, 7, 50, 1, 64, 44, 12};
    for (int k = 0; stream.size() < 600; ++k)
    {
        juce::AudioBuffer<float> buffer (2, sizes[k % 7]);
        p.processBlock_internal (buffer, midi);
        stream.insert (stream.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    }

    // Rounded up, because sample 0 is shown too. The loop ends at 621 samples, which gives 15
    // readings, the last one at sample 616.
    const auto expected = (stream.size() + 43) / 44;
    std::vector<float> shown (expected + 4, 99.0f);
    p.displayQueue->readFrom (shown.data(), (int) shown.size());
    for (size_t k = 0; k < expected; ++k)
        EXPECT_EQ (shown[k], -stream[44 * k]) << k;
    EXPECT_EQ (shown[expected], 99.0f);
}

TEST (WaveGenProcessor, TearHardSyncsTheWaveToTheMasterCycle)
{
    World world;
    WaveGenProcessor p;
    setHertz (p, 470.0f); // about 102 samples a master cycle
    p.getWaveParam (toneParam).setParamValue (4.0f);
    p.prepareToPlay (48000.0, 500);

    // Four semitones give a ratio of about 1.26, so the synced wave gets through about 1.26 cycles
    // before the master restarts it.
    const auto ratio = std::pow (2.0, 4.0 / 12.0);
    const auto delta = twoPi * 470.0 / 48000.0;
    const auto out = render (p, 3000, 500);

    // The synced phase restarts with the master's cycle and runs at the tear ratio: late in each cycle the
    // output is that synced sine.
    for (int n = 1000; n < 3000; ++n)
    {
        const auto inCycle = std::fmod ((n + 1) * delta, twoPi);
        const auto naive = std::sin (ratio * inCycle);
        // The check keeps to a late stretch of each cycle, away from the restart, where the output
        // need not follow the plain synced sine.
        if (inCycle > 0.75 * twoPi && inCycle < 0.95 * twoPi)
        {
            EXPECT_NEAR (out[(size_t) n], naive, 1e-2) << n;
        }
    }
}

TEST (WaveGenProcessor, ParameterChangesReachTheGenerator)
{
    World world;
    WaveGenProcessor p;
    auto changed = 0;
    // Counts the change messages through a reference, so the test can read the total from its own
    // variable.
    struct Counter : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c)
            : count (c)
        {
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (changed);
    p.addChangeListener (&counter);

    p.getWaveParam (warpParam).setParamValue (50.0f);
    p.getWaveParam (toneParam).setParamValue (12.0f);
    p.getWaveParam (phaseParam).setParamValue (90.0f);
    // These changes arrive through the message loop, so the test pumps it until they show: 50
    // percent warp is a skew of 0.5, and 12 semitones of tear are a ratio of 2.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return p.waveGenerator->skew.load() == 0.5f; }));
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return p.waveGenerator->toneMultiplier.load() == 2.0f; }));
    EXPECT_TRUE (p.waveGenerator->hardSync.load());
    EXPECT_NEAR (p.waveGenerator->phaseAngleTarget.load(), 3.14159265f / 2.0f, 1e-5f);

    // The offset adds to the tear in semitones; setting it twice does not pile up.
    for (int i = 0; i < 2; ++i)
    {
        p.getWaveParam (pitchOffsetParam).setParamValue (i == 0 ? 5.0f : 12.0f);
        // Lets the first offset take effect before the second replaces it. Tear and offset then
        // make 12 + 12 = 24 semitones, a ratio of 4; if the offsets piled up, 29 semitones would
        // give about 5.34.
        cantrel::test::pumpFor (50);
    }
    EXPECT_NEAR (p.waveGenerator->toneMultiplier.load(), 4.0f, 1e-5f);
    EXPECT_GT (changed, 0);
    // The counter is destroyed before the processor, so it has to be taken off the list first.
    p.removeChangeListener (&counter);
}

TEST (WaveGenProcessor, SceneLivesInItsOwnChild)
{
    World world;
    WaveGenProcessor p;
    // The wave type belongs to the generator and not to the parameters, so it is written there
    // directly.
    p.waveGenerator->waveType = WaveType::square;
    // The scene stores the skew that Warp gives the wave, even before a block has run.
    p.getWaveParam (warpParam).setParamValue (25.0f);

    juce::ValueTree owner ("scene");
    p.saveScene (owner);
    const auto child = owner.getChildWithName ("WaveGenProcessor");
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ ((int) child["waveType"], (int) WaveType::square);
    EXPECT_DOUBLE_EQ ((double) child["skew"], 0.25);

    // A second processor with its own defaults shows that the values really come from the stored
    // child.
    WaveGenProcessor other;
    other.loadScene (owner);
    EXPECT_EQ (other.waveGenerator->waveType.load(), (int) WaveType::square);
    EXPECT_FLOAT_EQ (other.waveGenerator->skew.load(), 0.25f);

    // Loading from a tree without the child adds the child to that tree.
    juce::ValueTree bare ("scene");
    other.loadScene (bare);
    EXPECT_TRUE (bare.getChildWithName ("WaveGenProcessor").isValid());
}

TEST (WaveGenProcessor, HostAutomationOfWarpAndTearReachesTheNextBlockWithoutAMessage)
{
    // A host writes through setValue, which sends no change message: the next block must still render with
    // skew = "Warp" / 100 and the tone ratio of the tear, before the message loop has run at all.
    struct Case
    {
        float warpNormalised, tearNormalised;
        float skew, toneMultiplier;
    };

    // Normalised values map straight onto the ranges: warp 0.9 is -100 + 0.9 x 200 = 80, a skew of
    // 0.8, and tear 0.5 is 12 semitones, a ratio of 2.
    const Case cases[] = {{0.9f, 0.0f, 0.8f, 1.0f}, {0.25f, 0.5f, -0.5f, 2.0f}, {0.5f, 1.0f, 0.0f, 4.0f}};

    for (const auto& c : cases)
    {
        World world;
        WaveGenProcessor p;
        setHertz (p, 100.0f);
        p.prepareToPlay (48000.0, 256);
        // One block runs with the old values first, so the second must notice a change rather than
        // read the values for the first time.
        render (p, 256, 256);

        p.getWaveParam (warpParam).setValue (c.warpNormalised);
        p.getWaveParam (toneParam).setValue (c.tearNormalised);
        render (p, 256, 256);

        EXPECT_NEAR (p.waveGenerator->skew.load(), c.skew, 1.0e-5f) << c.warpNormalised;
        EXPECT_NEAR (p.waveGenerator->toneMultiplier.load(), c.toneMultiplier, 1.0e-5f) << c.tearNormalised;
    }
}

TEST (WaveGenProcessor, TempoMeterTypedTempoAndRateMovedBetweenBlocksReachTheNextBlock)
{
    World world (48000.0, 120.0, 4);
    WaveGenProcessor p;
    p.prepareToPlay (48000.0, 480);
    auto& freq = p.getWaveParam (freqParam);
    ASSERT_EQ (freq.getUnits(), "meas");
    freq.setParamValue (1.0f);

    // One measure of n beats at b bpm lasts 60 n / b seconds.
    const auto expectHertz = [&p] (double hertz, double rate, const char* step)
    { EXPECT_FLOAT_EQ (p.getAngleDeltaTarget(), (float) (hertz / rate * twoPi)) << step; };

    render (p, 480, 480);
    expectHertz (0.5, 48000.0, "120 bpm in 4");

    // Four beats at 90 bpm last 2.667 seconds, which makes 0.375 Hz.
    world.setTransport (90.0, 4);
    render (p, 480, 480);
    expectHertz (0.375, 48000.0, "90 bpm in 4");

    world.setTransport (90.0, 3);
    render (p, 480, 480);
    expectHertz (0.5, 48000.0, "90 bpm in 3");

    // Sets the tempo on the shared transport without the host. The meter of 3 stays, so a measure
    // lasts three seconds.
    world.shared->playHead.setBpm (60.0f);
    render (p, 480, 480);
    expectHertz (60.0 / 180.0, 48000.0, "typed 60 bpm in 3");

    // The host's tempo replaces the typed one, back to a meter the transport had published before.
    world.setTransport (90.0, 3);
    render (p, 480, 480);
    expectHertz (0.5, 48000.0, "host's 90 bpm in 3 again");

    // The same 0.5 Hz needs half the step at twice the sample rate, so a step kept from 48 kHz
    // would be wrong.
    p.prepareToPlay (96000.0, 480);
    render (p, 480, 480);
    expectHertz (0.5, 96000.0, "prepared again at 96 kHz");
}

TEST (WaveGenProcessor, SemitoneRangeMovedUnderAnUnchangedValueReachesTheNextBlock)
{
    World world;
    WaveGenProcessor p;
    p.prepareToPlay (48000.0, 480);
    auto& freq = p.getWaveParam (freqParam);
    freq.setUnits ("semis");
    freq.setMaxRange (0.0f, 127.0f);
    freq.setRange (0.0f, 24.0f);
    freq.setParamValue (12.0f);

    // A range within two octaves counts from middle C: 12 is note 72.
    render (p, 480, 480);
    EXPECT_FLOAT_EQ (p.getAngleDeltaTarget(), (float) (523.2511306011972 / 48000.0 * twoPi));

    // The wide range makes the value a note number, so 12 now means note 12 at 16.35 Hz instead of
    // note 72.
    freq.setRange (0.0f, 127.0f);
    freq.setParamValue (12.0f);
    // The case is about an unchanged value, so the test first confirms that it is still 12 after
    // the range has moved.
    ASSERT_NEAR (freq.getParamValue(), 12.0f, 1.0e-3f);
    render (p, 480, 480);
    EXPECT_FLOAT_EQ (p.getAngleDeltaTarget(), (float) (16.351597831287414 / 48000.0 * twoPi));
}

TEST (WaveGenProcessor, TransportStartAfterAStopPutsAMeasureWaveWhereItsTimeSays)
{
    World world;
    WaveGenProcessor p;
    p.prepareToPlay (48000.0, 480);
    p.getWaveParam (freqParam).setParamValue (1.0f); // 0.5 Hz at 120 bpm in 4/4
    // Moves the phase away from 0, so that the later position cannot be right by chance.
    render (p, 4800, 480);

    world.host.info.setIsPlaying (false);
    world.shared->playHead.updateFromDAW (&world.host);
    // A block has to run while the transport stands still; otherwise the processor would not see a
    // stop before the next start.
    render (p, 480, 480);

    // Started at 1.25 s a 0.5 Hz wave stands at 0.625 of a cycle; one block of 10 ms moves it 0.005 on.
    world.host.info.setIsPlaying (true);
    world.host.info.setTimeInSeconds (1.25);
    world.shared->playHead.updateFromDAW (&world.host);
    render (p, 480, 480);
    EXPECT_NEAR (p.renderer.masterPhase, 0.63 * twoPi, 1.0e-5);

    // Playing on is no new start.
    world.host.info.setTimeInSeconds (3.0);
    world.shared->playHead.updateFromDAW (&world.host);
    // At 3 s a new start would place the wave at half a cycle. The expected 0.635 is the previous
    // 0.63 plus one block.
    render (p, 480, 480);
    EXPECT_NEAR (p.renderer.masterPhase, 0.635 * twoPi, 1.0e-5);
}

TEST (WaveGenProcessor, ShapeSettingsMovedBetweenBlocksRenderAsIfSetFromTheStart)
{
    World world;

    // At 50 Hz and 48 kHz the alias-free level is 2; no overtone depth asks for level 0, a full one for 10.
    const std::pair<const char*, std::function<void (WaveGenProcessor&)>> changes[] = {
        {"tone depth", [] (WaveGenProcessor& p) { p.getWaveParam (toneDepthParam).setParamValue (20.0f); }},
        {"warp", [] (WaveGenProcessor& p) { p.getWaveParam (warpParam).setValue (0.8f); }},
        {"wave type", [] (WaveGenProcessor& p) { p.waveGenerator->waveType = WaveType::square; }},
        {"band limit", [] (WaveGenProcessor& p) { p.waveGenerator->bandLimited = false; }},
        {"rate", [] (WaveGenProcessor& p) { p.getWaveParam (freqParam).setParamValue (2000.0f); }},
    };

    for (const auto& [name, change] : changes)
    {
        // One processor is changed after its first block, one before it is prepared, and one not
        // at all. The second is the reference, and the third shows what would come out if the
        // change were missed.
        WaveGenProcessor moved, fromStart, unchanged;
        for (auto* p : {&moved, &fromStart, &unchanged})
        {
            // The common starting point is a band-limited saw with full tone depth, which each of
            // the changes has to alter audibly.
            setHertz (*p, 50.0f);
            p->getWaveParam (toneDepthParam).setParamValue (100.0f);
            p->waveGenerator->waveType = WaveType::sawUp;
            p->waveGenerator->bandLimited = true;
        }

        change (fromStart);
        for (auto* p : {&moved, &fromStart, &unchanged})
            p->prepareToPlay (48000.0, 256);

        // The rate's own ramp would start differently; it starts from the value of the first block instead.
        const auto settle = [] (WaveGenProcessor& p)
        { p.renderer.angleDelta.setCurrentAndTargetValue (p.getAngleDeltaTarget()); };

        render (moved, 256, 256);
        render (unchanged, 256, 256);
        // The change falls between two blocks, after a first block rendered with the old settings.
        change (moved);
        render (fromStart, 256, 256);
        // The first blocks may have run at different rates and left the phases apart. Setting them
        // to one value leaves the settings as the only possible difference.
        moved.renderer.masterPhase = fromStart.renderer.masterPhase = unchanged.renderer.masterPhase = 1.0;
        moved.renderer.syncPhase = fromStart.renderer.syncPhase = unchanged.renderer.syncPhase = 1.0;
        // The new rate target must be computed before settle copies it into the smoother, or the
        // smoother would take the old one.
        moved.calculateAngleDelta();
        settle (moved);
        settle (fromStart);

        const auto afterMove = render (moved, 256, 256);
        const auto reference = render (fromStart, 256, 256);
        const auto before = render (unchanged, 256, 256);
        // The vectors are compared sample by sample with no tolerance, so a changed setting must
        // lead to exactly the same computation as one set early.
        EXPECT_EQ (afterMove, reference) << name;
        // Guards against a change that has no effect on the sound, for which the comparison above
        // would prove nothing.
        EXPECT_NE (afterMove, before) << name;
    }
}

TEST (WaveGenProcessor, ValuesWrittenWithoutAMessageAfterSteadyBlocksReachTheNextBlock)
{
    // Several blocks with nothing moving first, then one value written as a host or a MIDI trigger writes it
    // (no change message): the block right after must work with it.
    constexpr float pi = 3.14159265358979f;

    struct Case
    {
        const char* name;
        // The change is applied after steady blocks, and the check runs after exactly one more
        // block.
        std::function<void (WaveGenProcessor&)> change;
        std::function<void (WaveGenProcessor&)> check;
    };

    // The written values work out as follows: phase 0.75 is -180 + 0.75 x 360 = 90 degrees, or pi
    // / 2; pitch offset 0.75 is -24 + 0.75 x 48 = 12 semitones; a tone depth of 30 leaves an
    // overtone depth of 100 - 30 = 70.
    const Case cases[] = {
        {"rate", [] (WaveGenProcessor& p) { p.getWaveParam (freqParam).setValue (0.01f); },
         [] (WaveGenProcessor& p)
         {
             const auto hertz = (double) p.getWaveParam (freqParam).getParamValue();
             // Confirms that the write moved the rate well away from the 100 Hz set before;
             // otherwise the checks below would pass with the old value.
             ASSERT_GT (std::abs (hertz - 100.0), 1.0);
             EXPECT_FLOAT_EQ (p.getAngleDeltaTarget(), (float) (hertz / 48000.0 * twoPi));
             EXPECT_FLOAT_EQ (p.waveGenerator->currentFreq.load(), (float) (hertz / 48000.0 * twoPi));
         }},
        {"phase", [] (WaveGenProcessor& p) { p.getWaveParam (phaseParam).setValue (0.75f); },
         [] (WaveGenProcessor& p) { EXPECT_NEAR (p.renderer.phaseShift.getTargetValue(), pi / 2.0f, 1.0e-5f); }},
        {"amp", [] (WaveGenProcessor& p) { p.getWaveParam (ampParam).setValue (0.25f); },
         [] (WaveGenProcessor& p) { EXPECT_FLOAT_EQ (p.renderer.channelGain[0].getTargetValue(), 0.25f); }},
        {"amp inverted by MIDI learn", [] (WaveGenProcessor& p) { p.getWaveParam (ampParam).setInverted (true); },
         [] (WaveGenProcessor& p)
         {
             // Its value in percent stays 100; only the normalised value it is played from turns over.
             EXPECT_FLOAT_EQ (p.getWaveParam (ampParam).getParamValue(), 100.0f);
             // Inverted, the normalised value 1 becomes 0, so the gain target is silence although
             // the parameter still reads 100 percent.
             EXPECT_FLOAT_EQ (p.renderer.channelGain[1].getTargetValue(), 0.0f);
         }},
        {"amp in decibels",
         [] (WaveGenProcessor& p)
         {
             // The units and ranges change together with the value, so the block has to notice the
             // new units too and read -20 as decibels, a gain of 0.1.
             auto& amp = p.getWaveParam (ampParam);
             amp.setUnits ("dB");
             amp.setMaxRange (-100.0f, 0.0f);
             amp.setRange (-100.0f, 0.0f);
             amp.setParamValue (-20.0f);
         },
         [] (WaveGenProcessor& p) { EXPECT_NEAR (p.renderer.channelGain[0].getTargetValue(), 0.1f, 1.0e-4f); }},
        {"pitch offset", [] (WaveGenProcessor& p) { p.getWaveParam (pitchOffsetParam).setValue (0.75f); },
         [] (WaveGenProcessor& p)
         {
             // 12 semitones up: an octave.
             EXPECT_NEAR (p.waveGenerator->toneMultiplier.load(), 2.0f, 1.0e-5f);
             // The offset is also kept in semitones beside the ratio made from it.
             EXPECT_NEAR (p.waveGenerator->toneOffset.load(), 12.0f, 1.0e-4f);
         }},
        {"tone depth", [] (WaveGenProcessor& p) { p.getWaveParam (toneDepthParam).setParamValue (30.0f); },
         [] (WaveGenProcessor& p) { EXPECT_NEAR (p.waveGenerator->blepOvertoneDepth.load(), 70.0f, 1.0e-3f); }},
    };

    for (const auto& c : cases)
    {
        World world;
        WaveGenProcessor p;
        setHertz (p, 100.0f);
        p.prepareToPlay (48000.0, 64);
        // Four blocks of 64 with nothing moving, so that the write below follows a steady state.
        render (p, 256, 64);

        c.change (p);
        render (p, 64, 64);
        SCOPED_TRACE (c.name);
        c.check (p);
    }
}

TEST (WaveGenProcessor, AnUnchangedBlockPutsItsOwnValuesBackOverAnotherThreadsWrites)
{
    // A restore or the message thread may write the generator and the rate target between two blocks whose
    // parameters did not move; the block's own values win from the next block on, as they did before the
    // parameters stood still.
    World world;
    WaveGenProcessor p;
    setHertz (p, 100.0f);
    p.getWaveParam (warpParam).setParamValue (40.0f);
    p.getWaveParam (toneDepthParam).setParamValue (25.0f);
    p.prepareToPlay (48000.0, 64);
    render (p, 256, 64);

    // A tree written by hand plays the part of a restored scene, with values that contradict the
    // parameters.
    juce::ValueTree stored ("scene");
    auto child = stored.getOrCreateChildWithName ("WaveGenProcessor", nullptr);
    child.setProperty ("skew", -0.5, nullptr);
    child.setProperty ("blepOvertoneDepth", 5.0, nullptr);
    child.setProperty ("toneOffset", 7.0, nullptr);
    p.loadScene (stored);
    // The rate is overwritten as well, with a step far larger than that of 100 Hz.
    p.waveGenerator->setCurrentFreq (0.5f);
    // Shows that the foreign values really arrived, so the next block has something to put right.
    ASSERT_FLOAT_EQ (p.waveGenerator->skew.load(), -0.5f);

    render (p, 64, 64);
    const auto delta = (float) (100.0 / 48000.0 * twoPi);
    // The values follow from the parameters again: warp 40 is a skew of 0.4, tone depth 25 leaves
    // an overtone depth of 75, and with no tear or pitch offset the ratio is 1.
    EXPECT_FLOAT_EQ (p.waveGenerator->skew.load(), 0.4f);
    EXPECT_FLOAT_EQ (p.waveGenerator->blepOvertoneDepth.load(), 75.0f);
    EXPECT_FLOAT_EQ (p.waveGenerator->toneMultiplier.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.waveGenerator->toneOffset.load(), 0.0f);
    EXPECT_FLOAT_EQ (p.waveGenerator->currentFreq.load(), delta);
    EXPECT_FLOAT_EQ (p.getAngleDeltaTarget(), delta);

    // The wave follows too: it reads the row of a 0.4 skew, as a processor that never saw the restore does.
    WaveGenProcessor reference;
    setHertz (reference, 100.0f);
    reference.getWaveParam (warpParam).setParamValue (40.0f);
    reference.getWaveParam (toneDepthParam).setParamValue (25.0f);
    reference.prepareToPlay (48000.0, 64);
    render (reference, 64, 64);
    // By now one processor has rendered five blocks and the other one, so the phases are made
    // equal before the samples are compared.
    p.renderer.masterPhase = reference.renderer.masterPhase = 1.0;
    EXPECT_EQ (render (p, 64, 64), render (reference, 64, 64));
}

TEST (WaveGenProcessor, EveryKindOfBlockBufferGetsTheSameWave)
{
    // The wave is rendered straight into a stereo block, through the wave buffer into anything else: a mono
    // block, the processor's own wave buffer (an LFO's owner) and a block longer than prepared must all carry
    // the wave a stereo block of the same length carries.
    enum class Kind
    {
        stereo,
        mono,
        ownWaveBuffer,
        longerThanPrepared
    };

    // The total length is a multiple of both block sizes in use, so each kind returns the same
    // number of samples: ten blocks of 64, or two of 320.
    constexpr int prepared = 64;
    constexpr int length = 640;

    const auto renderWith = [] (Kind kind)
    {
        World world;
        WaveGenProcessor p;
        // A cycle has about 38.9 samples here and does not fit evenly into a block, so successive
        // blocks start at different points of the wave.
        setHertz (p, 1234.0f);
        p.getWaveParam (warpParam).setParamValue (30.0f);
        p.prepareToPlay (48000.0, prepared);

        std::vector<float> out;
        juce::MidiBuffer midi;
        const auto block = kind == Kind::longerThanPrepared ? 5 * prepared : prepared;
        juce::AudioBuffer<float> stereo (2, block), mono (1, block);
        for (int done = 0; done < length; done += block)
        {
            // For ownWaveBuffer the processor gets its own internal buffer as the block, so the
            // source and the destination of the wave are the same memory.
            auto& buffer = kind == Kind::mono ? mono : kind == Kind::ownWaveBuffer ? p.waveBuffer : stereo;
            buffer.clear();
            p.processBlock_internal (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            if (buffer.getNumChannels() > 1)
            {
                // Compares the bytes, so the two channels must agree exactly and not just within a
                // tolerance.
                EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (0), buffer.getReadPointer (1),
                                           sizeof (float) * (size_t) block));
            }
        }
        return out;
    };

    const auto reference = renderWith (Kind::stereo);
    ASSERT_EQ (reference.size(), (size_t) length);
    // Without this check, silence from each kind of buffer would pass the comparison below.
    EXPECT_GT (*std::max_element (reference.begin(), reference.end()), 0.5f);

    for (const auto kind : {Kind::mono, Kind::ownWaveBuffer, Kind::longerThanPrepared})
        EXPECT_EQ (renderWith (kind), reference) << (int) kind;
}
