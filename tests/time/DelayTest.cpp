#include <gtest/gtest.h>

#include "TimeTestTools.h"
#include "effects/DelayProcessor.h"
#include "modulation/WaveGenMod.h"
#include "support/AllocationCounter.h"

#include <cstring>
#include <thread>
#include <tuple>

using cantrel::test::energy;
using cantrel::test::firstAbove;
using cantrel::test::TimeWorld;
using cantrel::test::toDb;
using DP = DelayProcessor;

namespace
{
MidiParam& tapParam (DelayProcessor& d, int tap, DP::TapParam p) { return *d.params[DP::indexOf (tap, p)]; }

/** The delay at 48 kHz, 120 bpm 4/4, with the dry path at its floor and no feedback, so each tap answers an
    impulse once. */
struct DelayWorld : TimeWorld<DelayProcessor>
{
    DelayWorld (double rate = 48000.0, int block = 512, TransportFeed::Settings settings = {120.0, 4, 4, true, 0.0})
        : TimeWorld (rate, block, settings)
    {
        effect.params[DP::dryIndex]->setParamValue (-80.0f);
        for (int tap = 0; tap < 2; ++tap)
            tapParam (effect, tap, DP::tapFeedback).setParamValue (0.0f);
    }
};
} // namespace

TEST (Delay, ANewDelayStartsAsDescribed)
{
    DelayProcessor delay;
    EXPECT_EQ (delay.getName(), "Delay");
    EXPECT_EQ (delay.params.size(), DP::firstTapIndex + 2 * DP::paramsPerTap);
    EXPECT_DOUBLE_EQ (delay.getTailLengthSeconds(), 10.0);

    // Wet and Dry: -80..0 dB with skew 3, so a normalised x is -80 + 80 x^(1/3).
    EXPECT_NEAR (delay.params[DP::wetIndex]->getValue(), 0.7f, 1e-4f);
    EXPECT_NEAR (delay.params[DP::wetIndex]->getParamValue(), -80.0 + 80.0 * std::pow (0.7, 1.0 / 3.0), 0.05);
    EXPECT_NEAR (delay.params[DP::dryIndex]->getParamValue(), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ (delay.mixParam.getParamValue(), 100.0f);

    for (int tap = 0; tap < 2; ++tap)
    {
        const auto n = juce::String (tap + 1);
        EXPECT_EQ (tapParam (delay, tap, DP::tapGain).getDisplayName(), "Mix " + n);
        // -10 dB set while linear (position 0.875), then the skew that centres -12 dB keeps that position.
        const double skew = std::log (0.5) / std::log (68.0 / 80.0);
        EXPECT_NEAR (tapParam (delay, tap, DP::tapGain).getParamValue(), -80.0 + 80.0 * std::pow (0.875, 1.0 / skew),
                     0.05);
        EXPECT_NEAR (tapParam (delay, tap, DP::tapFeedback).getParamValue(), 0.5f, 1e-4f);
        EXPECT_EQ (tapParam (delay, tap, DP::tapTime).getUnits(), "meas");
        EXPECT_NEAR (tapParam (delay, tap, DP::tapOffset).getParamValue(), 1.0f / 64.0f, 1e-5f);
        EXPECT_NEAR (tapParam (delay, tap, DP::tapPan).getParamValue(), 0.0f, 1e-3f);
        EXPECT_EQ (tapParam (delay, tap, DP::tapSweep).getDisplayName(), "Freq " + n);

        auto lfo = delay.getTapLfo (tap);
        ASSERT_NE (lfo, nullptr);
        EXPECT_TRUE (lfo->isBuiltIn);
        juce::Array<float> scalars;
        for (const auto& link : lfo->getLinks())
            if (link.param != nullptr && link.param->getParam() == tapParam (delay, tap, DP::tapSweep).getParam())
                scalars.add (link.scalar);
        EXPECT_EQ (scalars, juce::Array<float> ({1.0f, 0.5f}));
    }

    EXPECT_NEAR (tapParam (delay, 0, DP::tapTime).getParamValue(), 0.5f, 1e-4f);
    EXPECT_NEAR (tapParam (delay, 1, DP::tapTime).getParamValue(), 0.25f, 1e-4f);
    EXPECT_NEAR (tapParam (delay, 0, DP::tapSweep).getParamValue(), 3000.0f, 1.0f);
    EXPECT_NEAR (tapParam (delay, 1, DP::tapSweep).getParamValue(), 18000.0f, 1.0f);
    EXPECT_NE (delay.getTapLfo (0), delay.getTapLfo (1));
}

TEST (Delay, EachTapAnswersAnImpulseAfterItsTimePlusItsOffset)
{
    // One measure is 2 s = 96000 samples: tap 2 at 1/4 + 1/64 measure, tap 1 at 1/2 + 1/64.
    DelayWorld world;
    const auto out = world.impulse (60000);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto tap2 = firstAbove (out[(size_t) ch], 1.0e-3f, 1000);
        EXPECT_GE (tap2, 25500) << ch;
        EXPECT_LE (tap2, 25504) << ch;
        const auto tap1 = firstAbove (out[(size_t) ch], 1.0e-3f, 40000);
        EXPECT_GE (tap1, 49500) << ch;
        EXPECT_LE (tap1, 49504) << ch;
    }
}

TEST (Delay, ATimeFollowsItsUnitsWhenTheyChangeBetweenBlocks)
{
    // At 120 bpm in 4/4 a measure is 2 s: tap 1's half measure is 48000 samples.
    DelayWorld world;
    world.impulse (1024);
    EXPECT_NEAR (world.effect.getTap (0).delayInSamples, 48000.0, 0.5);

    // The same knob read in other units from the next block on: its value in seconds, as a rate in Hz (one
    // period), and in seconds again.
    auto& time = tapParam (world.effect, 0, DP::tapTime);
    for (const juce::String units : {"sec", "Hz", "sec"})
    {
        time.setUnits (units);
        ASSERT_EQ (time.getUnits(), units);
        world.impulse (1024);
        const double v = time.getParamValue();
        EXPECT_NEAR (world.effect.getTap (0).delayInSamples, units == "Hz" ? 48000.0 / v : 48000.0 * v, 0.01) << units;
    }
}

TEST (Delay, HalfFeedbackRepeatsTheEchoOneDelayLaterSixDecibelsDown)
{
    DelayWorld world;
    tapParam (world.effect, 0, DP::tapFeedback).setParamValue (50.0f);
    tapParam (world.effect, 1, DP::tapGain).setParamValue (-80.0f);
    world.effect.params[DP::wetIndex]->setParamValue (0.0f);
    const auto out = world.impulse (49500 + 2 * 48000 + 20000, 0.5f)[0];

    const auto first = energy (out, 49500, 20000);
    const auto second = energy (out, 49500 + 48000, 20000);
    ASSERT_GT (first, 1.0e-6);
    EXPECT_NEAR (toDb (std::sqrt (second / first)), -6.02, 1.5);
    EXPECT_GE (firstAbove (out, 1.0e-4f, 49500 + 20000), 49500 + 48000);
}

TEST (Delay, WetLowersTheEchoesByTwiceItsOwnLevel)
{
    // The wet gain scales each tap's level and its output gains alike, so the echoes follow it squared: in dB,
    // twice what Wet reads. The tap is heard as long as its level with Wet once stays above -100 dB.
    auto echoEnergy = [] (float wetDb, float tapDb)
    {
        DelayWorld world;
        world.effect.params[DP::wetIndex]->setParamValue (wetDb);
        tapParam (world.effect, 1, DP::tapGain).setParamValue (tapDb);
        return energy (world.impulse (60000, 0.5f)[0], 25500, 20000);
    };

    struct Case
    {
        float wetDb, tapDb;
    };
    for (const auto& c : {Case{-3.0f, 0.0f}, Case{-6.0f, 0.0f}, Case{-20.0f, 0.0f}, Case{-35.0f, -60.0f}})
    {
        const auto reference = echoEnergy (0.0f, c.tapDb);
        ASSERT_GT (reference, 0.0) << c.wetDb;
        EXPECT_NEAR (toDb (std::sqrt (echoEnergy (c.wetDb, c.tapDb) / reference)), 2.0 * c.wetDb, 0.1) << c.wetDb;
    }

    // At -45 dB of Wet and -60 dB of tap level the level with Wet once is -105 dB: the tap is not heard.
    EXPECT_EQ (echoEnergy (-45.0f, -60.0f), 0.0);
}

TEST (Delay, PanPlacesEachTapBetweenTheChannels)
{
    struct Case
    {
        float pan;
        double left, right;              // relative echo amplitude in each channel
        bool invertedAfterwards = false; // the host then sees the mirror of the stored position
    };
    for (const auto& c : {Case{-100.0f, 1.0, 0.0}, Case{0.0f, 1.0, 1.0}, Case{100.0f, 0.0, 1.0}, Case{50.0f, 0.5, 1.0},
                          Case{100.0f, 1.0, 0.0, true}, Case{50.0f, 1.0, 0.5, true}})
    {
        DelayWorld world;
        tapParam (world.effect, 0, DP::tapGain).setParamValue (-80.0f);
        world.effect.params[DP::wetIndex]->setParamValue (0.0f);
        tapParam (world.effect, 1, DP::tapPan).setParamValue (c.pan);
        tapParam (world.effect, 1, DP::tapPan).setInverted (c.invertedAfterwards);
        const auto out = world.impulse (30000, 0.5f);

        DelayWorld centre;
        tapParam (centre.effect, 0, DP::tapGain).setParamValue (-80.0f);
        centre.effect.params[DP::wetIndex]->setParamValue (0.0f);
        const auto reference = std::sqrt (energy (centre.impulse (30000, 0.5f)[0], 25500, 4000));

        EXPECT_NEAR (std::sqrt (energy (out[0], 25500, 4000)) / reference, c.left, 0.01)
            << c.pan << " " << c.invertedAfterwards;
        EXPECT_NEAR (std::sqrt (energy (out[1], 25500, 4000)) / reference, c.right, 0.01)
            << c.pan << " " << c.invertedAfterwards;
    }
}

TEST (Delay, ALegacyMixChildSetsTheWetLevelClampedToItsRange)
{
    for (const auto& [stored, expected] : {std::pair{50.0, 0.5f}, std::pair{250.0, 1.0f}, std::pair{-20.0, 0.0f}})
    {
        DelayProcessor delay;
        juce::ValueTree scene ("scene");
        juce::ValueTree mix ("Mix");
        mix.setProperty ("value", stored, nullptr);
        scene.appendChild (mix, nullptr);
        delay.loadScene (scene);
        EXPECT_FLOAT_EQ (delay.params[DP::wetIndex]->getValue(), expected) << stored;
        EXPECT_FLOAT_EQ (delay.mixParam.getParamValue(), 100.0f);
    }
}

TEST (Delay, ASavedSceneKeepsEachTapFiltersOwnState)
{
    DelayProcessor delay;
    delay.getTap (1).filter.setFilterType (FilterTypes::highPass);
    juce::ValueTree scene ("scene");
    delay.saveScene (scene);
    ASSERT_TRUE (scene.getChildWithName ("filter0").isValid());
    ASSERT_TRUE (scene.getChildWithName ("filter1").isValid());

    DelayProcessor restored;
    restored.loadScene (scene);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !restored.isLoading(); }, 10000));
    EXPECT_EQ (restored.getTap (0).filter.filter.getFilterType(), FilterTypes::bandPass);
    EXPECT_EQ (restored.getTap (1).filter.filter.getFilterType(), FilterTypes::highPass);
}

TEST (Delay, APauseInRealTimeSilencesTheTapsButAnOfflineRenderKeepsItsTail)
{
    for (const bool offline : {false, true})
    {
        DelayWorld world;
        world.effect.setNonRealtime (offline);
        tapParam (world.effect, 1, DP::tapFeedback).setParamValue (90.0f);
        world.impulse (30000, 0.5f);
        std::this_thread::sleep_for (std::chrono::milliseconds (DP::stalePauseMs + 150));
        const auto tail = world.render (30000, [] (juce::int64, int) { return 0.0f; })[0];
        if (offline)
            EXPECT_GT (energy (tail, 0, tail.size()), 1.0e-4);
        else
            EXPECT_EQ (energy (tail, 0, tail.size()), 0.0);
    }
}

TEST (Delay, SlowTemposKeepEveryReadAndWriteInsideTheRing)
{
    // Four measures at 96 bpm are ten seconds, the whole ring, for both time and offset.
    DelayWorld world (48000.0, 512, {96.0, 4, 4, true, 0.0});
    for (int tap = 0; tap < 2; ++tap)
    {
        tapParam (world.effect, tap, DP::tapTime).setParamValue (4.0f);
        tapParam (world.effect, tap, DP::tapOffset).setParamValue (4.0f);
        tapParam (world.effect, tap, DP::tapFeedback).setParamValue (97.0f);
    }
    world.effect.params[DP::wetIndex]->setParamValue (0.0f);
    const auto out = world.impulse (48000 * 21, 0.5f)[0];

    bool finite = true;
    for (auto x : out)
        finite = finite && std::isfinite (x);
    EXPECT_TRUE (finite);

    // Delay and offset together are held a block short of the ring, so the echo still comes back.
    const auto echo = firstAbove (out, 1.0e-3f, 1000);
    EXPECT_GT (echo, 480000 - 2 * 512);
    EXPECT_LT (echo, 480000);
}

TEST (Delay, HostileBlocksTemposAndLayoutsGiveFiniteOutputWithoutAllocating)
{
    for (const int channels : {1, 2})
    {
        TransportFeed transport ({120.0, 4, 4, true, 0.0}, 44100.0);
        transport.takeOverSharedTransport();
        DelayProcessor delay;
        delay.loadDefaultPresetOnPrepare = false;
        juce::AudioProcessor::BusesLayout layout;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        delay.setBusesLayout (layout);
        delay.setPlayHead (&transport);
        delay.prepareToPlay (44100.0, 8192);
        for (int tap = 0; tap < 2; ++tap)
        {
            tapParam (delay, tap, DP::tapFeedback).setParamValue (97.0f);
            tapParam (delay, tap, DP::tapTime).setParamValue (tap == 0 ? 4.0f : 1.0f / 64.0f);
        }

        juce::Random random (channels);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (channels, 8192);
        int allocations = 0;
        bool finite = true;
        for (const double tempo : {120.0, 0.0, 999.0, 30.0})
        {
            transport.setTempo (tempo);
            for (const int n : {1, 8192, 7, 512, 3000})
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        block.setSample (c, i, random.nextFloat() - 0.5f);
                transport.beforeBlock();
                {
                    cantrel::test::ScopedAllocationCount count;
                    delay.processBlock (block, midi);
                    allocations += count.count();
                }
                transport.afterBlock (n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        finite = finite && std::isfinite (block.getSample (c, i));
            }
        }
        EXPECT_TRUE (finite) << channels;
        EXPECT_EQ (allocations, 0) << channels;
        delay.setPlayHead (nullptr);
    }
}

namespace
{
/** The delay, counting the blocks that took each of its short ways: a block whose one slice was steady (through
    the general road), and a block the road handed its settled way that the delay took. */
struct CountingDelay : DelayProcessor
{
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        DelayProcessor::processBlock_internal (buffer, midi);
        steadyBlocks += effectSettled ? 1 : 0;
    }

    bool processSettledBlock_internal (juce::AudioBuffer<float>& buffer) override
    {
        const bool settled = DelayProcessor::processSettledBlock_internal (buffer);
        settledBlocks += settled ? 1 : 0;
        return settled;
    }

    int steadyBlocks = 0, settledBlocks = 0;
};
} // namespace

TEST (Delay, SteadyBlocksGiveTheGeneralWaysBitsAcrossEveryChange)
{
    using World = TimeWorld<CountingDelay>;
    using Change = std::function<void (World&)>;
    const auto setTap = [] (int tap, DP::TapParam p, float value)
    { return [=] (World& w) { tapParam (w.effect, tap, p).setParamValue (value); }; };
    const auto setOwn = [] (int index, float value)
    { return [=] (World& w) { w.effect.params[index]->setParamValue (value); }; };

    struct Case
    {
        const char* name;
        Change change;
        bool midi = false, silent = false, varyLength = false;
    };
    const Case cases[] = {
        {"nothing moves", [] (World&) {}},
        {"time 1", setTap (0, DP::tapTime, 0.125f)},
        {"offset 2", setTap (1, DP::tapOffset, 0.0625f)},
        {"offset 1 inside one block", setTap (0, DP::tapOffset, 0.0f)},
        {"feedback 1", setTap (0, DP::tapFeedback, 80.0f)},
        {"mix 2", setTap (1, DP::tapGain, -20.0f)},
        {"tap 2 silent", setTap (1, DP::tapGain, -80.0f)},
        {"pan 1", setTap (0, DP::tapPan, 60.0f)},
        {"pan 2 hard left", setTap (1, DP::tapPan, -100.0f)},
        {"pan 1 inverted", [] (World& w) { tapParam (w.effect, 0, DP::tapPan).setInverted (true); }},
        {"wet", setOwn (DP::wetIndex, -20.0f)},
        {"wet at the floor", setOwn (DP::wetIndex, -80.0f)},
        {"dry", setOwn (DP::dryIndex, -6.0f)},
        {"dry silent", setOwn (DP::dryIndex, -80.0f)},
        {"time units", [] (World& w) { tapParam (w.effect, 1, DP::tapTime).setUnits ("sec"); }},
        {"tempo", [] (World& w) { w.transport.setTempo (97.0); }},
        {"tap 1 cleared", [] (World& w) { w.effect.clearDelayLine (0); }},
        {"prepared again", [] (World& w) { w.effect.prepareToPlay (8000.0, 64); }},
        // The taps' filters, through their knobs and what reaches them without a parameter write.
        {"sweep 1", setTap (0, DP::tapSweep, 1500.0f)},
        {"filter shape 2", setTap (1, DP::tapFilterShape, 12.0f)},
        {"filter 1 type", [] (World& w) { w.effect.getTap (0).filter.setFilterType (FilterTypes::highPass); }},
        {"filter 2 type, set on the filter itself",
         [] (World& w) { w.effect.getTap (1).filter.filter.setFilterType (FilterTypes::highPass); }},
        {"filter 2 topology", [] (World& w) { w.effect.getTap (1).filter.setTopology (FilterTopologies::ladder); }},
        {"filter 1 input volume", [] (World& w) { w.effect.getTap (0).filter.inNode.volume.setParamValue (-3.0f); }},
        {"filter 2 output scale", [] (World& w) { w.effect.getTap (1).filter.outNode.scaleVolumeTarget (0.5f); }},
        {"filter 1 meter", [] (World& w) { w.effect.getTap (0).filter.outNode.getOutputLevel (0); }},
        {"filter 1 audio-rate sweep",
         [] (World& w)
         {
             // As a modulator running at audio rate writes it: a value for every sample of the block.
             auto* values = tapParam (w.effect, 0, DP::tapSweep).getParam();
             values->clearAudioModBuffer (64);
             juce::FloatVectorOperations::fill (values->getAudioModBuffer(), 0.25f, 64);
             values->rescaleAudioModArray (64);
             values->audioModWritten = true;
         }},
        {"filter 2 preset fade", [] (World& w) { w.effect.getTap (1).filter.presetFadePending = true; }},
        {"own meter", [] (World& w) { w.effect.outNode.getOutputLevel (0); }},
        {"own input scale", [] (World& w) { w.effect.inNode.scaleVolumeTarget (0.5f); }},
        {"a MIDI note", [] (World&) {}, true},
        {"a block marked silent", [] (World&) {}, false, true},
        {"block lengths", [] (World&) {}, false, false, true},
    };

    // At 8 kHz the ring holds 80000 samples. Both taps start near its end, so that their runs pass it in the
    // blocks after the change, each in a block of its own.
    const auto render = [] (const Case& c, bool shortcuts)
    {
        World world (8000.0, 64);
        auto& delay = world.effect;
        delay.steadyShortcuts = shortcuts;
        tapParam (delay, 0, DP::tapTime).setParamValue (0.0625f);
        tapParam (delay, 1, DP::tapTime).setParamValue (0.03125f);
        tapParam (delay, 1, DP::tapFeedback).setParamValue (60.0f);
        tapParam (delay, 1, DP::tapPan).setParamValue (-30.0f);
        for (int tap = 0; tap < 2; ++tap)
            delay.getTap (tap).writePosition = 78000 - 300 * tap;

        juce::Random random (7);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int block = 0; block < 60; ++block)
        {
            const int n = c.varyLength && block >= 30 ? 1 + (block * 37) % 64 : 64;
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    view.setSample (ch, i, random.nextFloat() - 0.5f);

            midi.clear();
            if (block == 30)
            {
                c.change (world);
                if (c.midi)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
                if (c.silent)
                    view.clear();
            }

            // The general way sends the taps' filters the full way too (a keyboard note waiting, with none to
            // merge, changes nothing else), so that none of their blocks takes the settled way.
            if (!shortcuts)
                for (int tap = 0; tap < 2; ++tap)
                    delay.getTap (tap).filter.keyboardNotesWaiting = true;

            world.transport.beforeBlock();
            delay.processBlock (view, midi);
            world.transport.afterBlock (n);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), view.getReadPointer (ch), view.getReadPointer (ch) + n);
        }
        // The meters a case watches read the same blocks whichever way those took (and nothing where none did).
        out.push_back (delay.outNode.getPeakLevel (0));
        out.push_back (delay.getTap (0).filter.outNode.getPeakLevel (0));
        return std::tuple (out, delay.steadyBlocks, delay.settledBlocks);
    };

    for (const auto& c : cases)
    {
        const auto [general, generalSteady, generalSettled] = render (c, false);
        const auto [steady, steadyBlocks, settledBlocks] = render (c, true);
        ASSERT_EQ (general.size(), steady.size()) << c.name;
        EXPECT_EQ (std::memcmp (general.data(), steady.data(), general.size() * sizeof (float)), 0) << c.name;
        EXPECT_GT (energy (steady, 0, steady.size()), 0.0) << c.name;

        // The comparison holds something to the general way's bits only where the short ways ran: the blocks
        // before the change settle, whatever the change then does.
        EXPECT_EQ (generalSteady + generalSettled, 0) << c.name;
        EXPECT_GT (steadyBlocks, 0) << c.name;
        EXPECT_GT (settledBlocks, 0) << c.name;
    }
}
