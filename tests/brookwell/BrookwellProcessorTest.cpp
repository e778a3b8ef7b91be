/*
 * Checks the filter effect from its starting state through saving, loading, bus layouts and
 * response curve to the sound it makes. The audio tests prepare a processor, push blocks through
 * it and compare levels, analyser contents or exact bits. Those on the analyser register a viewer
 * first, because its pipe stays empty without one. The last test renders the same noise by the
 * full road and with the shortcut for settled blocks allowed, and demands identical output.
 */
#include <gtest/gtest.h>

#include "core/PluginTypes.h"
#include "effects/BrookwellProcessor.h"
#include "modulation/WaveGenMod.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
using P = BrookwellProcessor;

/** Loads as the state loader does: with the loading flag raised, so loaded values stay. */
struct LoadingBrookwell : public BrookwellProcessor
{
    // The values vector starts at freqIndex, so entry 0 belongs to that parameter, and it must
    // reach as far as slopeIndex. The values are written on both sides of loadScene, so the second
    // pass has the last word over whatever the scene's topology and type did to the knobs.
    void loadLikeTheLoader (juce::ValueTree scene, const std::vector<float>& values)
    {
        loading = true;
        for (int i = P::freqIndex; i <= P::slopeIndex; ++i)
            params[i]->setValue (values[(size_t) (i - P::freqIndex)]);
        loadScene (scene);
        for (int i = P::freqIndex; i <= P::slopeIndex; ++i)
            params[i]->setValue (values[(size_t) (i - P::freqIndex)]);
        loading = false;
    }
};

// Returns output RMS over input RMS as a plain factor, so 1.0 means unchanged. The processor must
// already be prepared. Both channels carry the tone but channel 0 alone is measured, and input and
// output are summed over the same blocks, so the sample count cancels out.
double gainOfSine (BrookwellProcessor& p, double hz, double rate = 48000.0)
{
    constexpr int block = 512;
    const auto total = (int) rate; // one second: the first half settles
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double sumIn = 0.0, sumOut = 0.0;

    // Whole blocks are rendered, so at 48000 Hz the loop makes 94 of them and ends at sample
    // 48128. Measuring begins with the first block starting at or after 24000, which is the one at
    // 24064.
    for (int start = 0; start < total; start += block)
    {
        for (int n = 0; n < block; ++n)
        {
            // The phase comes from the absolute sample position, which keeps the sine unbroken
            // from block to block.
            const auto x = (float) (0.25 * std::sin (2.0 * 3.141592653589793 * hz * (start + n) / rate));
            buffer.setSample (0, n, x);
            buffer.setSample (1, n, x);
            if (start >= total / 2)
                sumIn += (double) x * x;
        }

        p.processBlock_internal (buffer, midi);

        if (start >= total / 2)
            for (int n = 0; n < block; ++n)
                sumOut += (double) buffer.getSample (0, n) * buffer.getSample (0, n);
    }

    return std::sqrt (sumOut / sumIn);
}
} // namespace

TEST (BrookwellProcessor, ANewProcessorIsALowPassOnTheLinearFilter)
{
    BrookwellProcessor p;
    EXPECT_EQ (p.getName(), "Brookwell");
    EXPECT_EQ (p.pluginType, (int) BROOKWELL);
    EXPECT_EQ (p.filter.getReportedTopology(), (int) FilterTopologies::linearSVF);
    EXPECT_EQ (p.filter.getFilterType(), (int) FilterTypes::lowPass);

    struct Row
    {
        int index;
        const char* hostName;
        const char* shownAs;
        float value;
    };

    // These are the values a new processor holds. Res starts at 1.0, while its reset default is
    // about 0.707, as DefaultsFollowTheKnobsOwnScale checks.
    for (const auto& row : {Row{P::freqIndex, "Freq", "Cutoff", 1000.0f}, Row{P::resIndex, "Res", "Res", 1.0f},
                            Row{P::driveIndex, "Drive", "Spread", 0.0f}, Row{P::slopeIndex, "Slope", "Slope", 24.0f}})
    {
        auto& param = p.getFilterParam ((P::ParamIndex) row.index);
        EXPECT_EQ (param.getName (100), juce::String (row.hostName));
        EXPECT_EQ (param.getDisplayName(), juce::String (row.shownAs)) << row.hostName;
        // The fixed part of the tolerance is there for Drive: its expected value is 0, and a
        // purely relative tolerance would be 0 as well.
        EXPECT_NEAR (param.getParamValue(), row.value, row.value * 1e-3f + 1e-3f) << row.hostName;
    }

    const char* lfoNames[] = {"LFO Freq", "LFO Amp", "LFO Warp", "LFO Phase"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.getFilterParam ((P::ParamIndex) (P::lfoFreqIndex + i)).getName (100), juce::String (lfoNames[i]));
    EXPECT_EQ (p.getFilterParam (P::lfoAmpIndex).getDisplayName(), "LFO %");

    // Checked with an assert because mods[1] is read below.
    ASSERT_EQ (p.mods.size(), 2);
    auto* lfo = dynamic_cast<WaveGenMod*> (p.getLFOAutomator());
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->isBuiltIn);
    EXPECT_TRUE (lfo->enabled.load());
    EXPECT_EQ (p.mods[1]->getType(), AutoMod::NONE);
    // Both sides must be the same parameter object, so that moving the processor's knob moves the
    // built-in LFO itself.
    EXPECT_EQ (p.getFilterParam (P::lfoFreqIndex).getParam(), lfo->freq.getParam());
}

TEST (BrookwellProcessor, TopologyAndTypeChangesRelabelTheKnobs)
{
    BrookwellProcessor p;
    auto changes = 0;
    // Counts change messages. It refers to the test's own counter, so the result can be read
    // without asking the listener.
    struct Counter : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c)
            : count (c)
        {
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (changes);
    p.addChangeListener (&counter);

    // A new processor already runs this topology, so choosing it again must not announce a change.
    p.setTopology (FilterTopologies::linearSVF);
    // Change messages sent through a ChangeBroadcaster arrive by the message loop, so it has to
    // run before the count means anything.
    cantrel::test::pumpFor (20);
    EXPECT_EQ (changes, 0);

    p.setTopology (FilterTopologies::combResonator);
    EXPECT_EQ (p.filter.getReportedTopology(), (int) FilterTopologies::combResonator);
    // The expected labels are looked up for the low-pass type, since the test changes the topology
    // and leaves the type alone.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.getFilterParam ((P::ParamIndex) (P::freqIndex + i)).getDisplayName(),
                   CreativeFilter::getParamMetaForType (i, FilterTopologies::combResonator, FilterTypes::lowPass).name);
    cantrel::test::pumpFor (20);
    EXPECT_GT (changes, 0);
    // The listener is declared after the processor and so is destroyed first. It has to be
    // unhooked while both still exist.
    p.removeChangeListener (&counter);
}

TEST (BrookwellProcessor, ATypeChangeKeepsTheCutoffWhoseMeaningStays)
{
    BrookwellProcessor p;
    p.getFilterParam (P::freqIndex).setParamValue (5000.0f);
    p.setFilterType (FilterTypes::highPass);
    EXPECT_EQ (p.filter.getFilterType(), (int) FilterTypes::highPass);
    // The tolerance is a tenth of a percent, enough for the trip through the normalised scale.
    EXPECT_NEAR (p.getFilterParam (P::freqIndex).getParamValue(), 5000.0f, 5.0f);
}

TEST (BrookwellProcessor, SceneRoundTripKeepsTopologyTypeAndValues)
{
    for (int topology = 0; topology < FilterTopologies::count; ++topology)
    {
        for (const auto type : {FilterTypes::lowPass, FilterTypes::bandPass, FilterTypes::highShelf})
        {
            BrookwellProcessor source;
            source.setTopology (topology);
            source.setFilterType (type);
            std::vector<float> values;
            for (int i = P::freqIndex; i <= P::slopeIndex; ++i)
            {
                auto& param = *source.params[i];
                // Each knob gets its own normalised value, starting at 0.3 and rising by 0.1, so
                // values landing on the wrong parameter would show.
                param.setValue (0.3f + 0.1f * (float) (i - P::freqIndex));
                // Read back instead of reusing the number written, so the comparison holds even if
                // the parameter rounds.
                values.push_back (param.getValue());
            }

            juce::ValueTree scene ("Brookwell");
            source.saveScene (scene);

            // A second, new processor is used, so nothing can appear right merely because it was
            // left over from the source.
            LoadingBrookwell loaded;
            loaded.loadLikeTheLoader (scene, values);
            EXPECT_EQ (loaded.filter.getReportedTopology(), topology);
            EXPECT_EQ (loaded.filter.getFilterType(), type);
            for (int i = P::freqIndex; i <= P::slopeIndex; ++i)
                EXPECT_NEAR (loaded.params[i]->getValue(), values[(size_t) (i - P::freqIndex)], 1e-5f)
                    << "topology " << topology << " type " << type << " parameter " << i;
        }
    }
}

TEST (BrookwellProcessor, StoredTopologiesLoadAsStoredWithinTheMenu)
{
    struct Case
    {
        juce::var stored;
        int expected;
    };

    // Stored numbers outside 0 to 18 are clamped to the nearer end: 99 becomes 18 and -4 becomes
    // 0. A void value stands for a scene without the property, which must load as 13.
    for (const auto& c : {Case{0, 0}, Case{7, 7}, Case{18, 18}, Case{99, 18}, Case{-4, 0}, Case{juce::var(), 13}})
    {
        BrookwellProcessor p;
        // Each scene is loaded over an earlier choice instead of over the state of a new
        // processor.
        p.setTopology (FilterTopologies::ladder);
        juce::ValueTree scene ("Brookwell");
        if (!c.stored.isVoid())
            scene.setProperty ("topology", c.stored, nullptr);
        p.loadScene (scene);
        EXPECT_EQ (p.filter.getReportedTopology(), c.expected) << c.stored.toString();
    }

    BrookwellProcessor p;
    // This scene has no topology and gives its slope as "order". The load must carry that number
    // over to the Slope parameter and relabel Res to suit the stored type.
    juce::ValueTree older ("Brookwell");
    older.setProperty ("filterType", 6, nullptr);
    older.setProperty ("order", 48.0f, nullptr);
    p.loadScene (older);
    EXPECT_EQ (p.filter.getFilterType(), 6);
    EXPECT_EQ (p.getFilterParam (P::resIndex).getDisplayName(), "Boost");
    EXPECT_NEAR (p.getFilterParam (P::slopeIndex).getParamValue(), 48.0f, 1e-3f);
}

TEST (BrookwellProcessor, ResponseCurveHasUpToFiveHundredPointsCappedAtTwentyFourDecibels)
{
    BrookwellProcessor p;
    p.prepareToPlay (48000.0, 512);

    // Too narrow a width leaves the curve empty instead of giving a few points.
    p.refreshResponseCurve (3);
    EXPECT_TRUE (p.getResponseValues().isEmpty());

    p.refreshResponseCurve (1000);
    ASSERT_EQ (p.getResponseValues().size(), 500);
    // Values count attenuation, so larger means quieter. The bound lies just above the floor value
    // of 23.9994 checked below.
    for (const auto v : p.getResponseValues())
        EXPECT_LE (v, 23.9995);
    // A 1 kHz low-pass: flat at the bottom, at the floor at the top.
    EXPECT_NEAR (p.getResponseValues().getFirst(), 0.0, 0.1);
    EXPECT_NEAR (p.getResponseValues().getLast(), 23.9994, 1e-3);

    // A shelf boost shows as negative attenuation.
    p.setFilterType (FilterTypes::lowShelf);
    p.getFilterParam (P::resIndex).setParamValue (12.0f);
    // Called directly, the callback runs now, without waiting for the message loop to deliver it.
    p.handleAsyncUpdate();
    p.refreshResponseCurve (100);
    EXPECT_LT (p.getResponseValues().getFirst(), -6.0);

    EXPECT_FALSE (p.getFreqResponse().isEmpty());
}

TEST (BrookwellProcessor, AcceptedBusLayouts)
{
    BrookwellProcessor p;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled();

    struct Case
    {
        juce::AudioChannelSet in, side, out;
        bool supported;
    };

    // Input and output must match and be mono or stereo here. The side-chain may differ from them,
    // as with mono beside stereo, but a 5.1 side-chain is refused even when the main buses are
    // fine.
    for (const auto& c :
         {Case{stereo, stereo, stereo, true}, Case{stereo, mono, stereo, true}, Case{mono, disabled, mono, true},
          Case{stereo, disabled, mono, false},
          Case{juce::AudioChannelSet::create5point1(), disabled, juce::AudioChannelSet::create5point1(), false},
          Case{stereo, juce::AudioChannelSet::create5point1(), stereo, false}})
    {
        juce::AudioProcessor::BusesLayout layout;
        // Order matters: the main input is bus 0 and the side-chain bus 1.
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.side);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " / " << c.side.getDescription() << " / " << c.out.getDescription();
    }
}

TEST (BrookwellProcessor, LowPassAtOneKilohertzPassesTheBassAndStopsTheTreble)
{
    juce::SharedResourcePointer<MySharedData> shared;
    BrookwellProcessor p;
    p.getFilterParam (P::freqIndex).setParamValue (1000.0f);
    p.getFilterParam (P::slopeIndex).setParamValue (24.0f);
    p.prepareToPlay (48000.0, 512);

    EXPECT_NEAR (20.0 * std::log10 (gainOfSine (p, 100.0)), 0.0, 1.0);
    // The same processor is measured twice in a row. The unmeasured first half of each run lets
    // what remains of the previous tone die away.
    EXPECT_LT (20.0 * std::log10 (gainOfSine (p, 10000.0)), -40.0);
}

TEST (BrookwellProcessor, TheLimiterIsRetimedAtPrepareAndRunsOnlyForTheMaster)
{
    BrookwellProcessor p;
    p.setFilterType (FilterTypes::lowShelf);
    p.prepareToPlay (48000.0, 512);
    // Taken as sample counts at 48000 Hz, 48 is 1 ms and 4800 is 100 ms.
    EXPECT_FLOAT_EQ (p.getStageLimiter().getAttack(), 48.0f);
    EXPECT_FLOAT_EQ (p.getStageLimiter().getRelease(), 4800.0f);
    EXPECT_FLOAT_EQ (p.getStageLimiter().getThreshold(), -6.0f);

    // A stage inside another effect passes a loud signal unlimited (a flat shelf leaves it as it is).
    juce::AudioBuffer<float> loud (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                loud.setSample (c, n,
                                0.9f * std::sin (2.0f * 3.14159265f * 1000.0f * (float) (block * 512 + n) / 48000.0f));
        p.processBlock_internal (loud, midi);
    }
    // A threshold of -6 dB is a level of about 0.5, so a peak still above 0.8 after 20 blocks
    // shows that no limiter has worked on the signal.
    EXPECT_GT (loud.getMagnitude (0, 0, 512), 0.8f);
}

TEST (BrookwellProcessor, AChunkWhoseStateChildHasTheOlderNameRestoresTheEffect)
{
    juce::MemoryBlock chunk;
    float cutoff = 0.0f;
    {
        BrookwellProcessor source;
        source.setTopology (FilterTopologies::ladder);
        source.setFilterType (FilterTypes::highPass);
        source.getFilterParam (P::freqIndex).setParamValue (5000.0f);
        // The cutoff is read back from the source, so the restored value is compared with what was
        // really saved.
        cutoff = source.getFilterParam (P::freqIndex).getParamValue();
        source.getStateInformation (chunk);
    }

    auto root = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
    auto current = root.getChildWithName ("Brookwell");
    ASSERT_TRUE (current.isValid());
    juce::ValueTree older ("Vennacrest");
    // A ValueTree can't change its type name, so the state is copied into a new tree with the
    // older name. The copy is deep, which leaves it intact when the current child is removed.
    older.copyPropertiesAndChildrenFrom (current, nullptr);
    root.removeChild (current, nullptr);
    root.appendChild (older, nullptr);

    juce::MemoryOutputStream olderChunk;
    root.writeToStream (olderChunk);

    BrookwellProcessor restored;
    restored.setStateInformation (olderChunk.getData(), (int) olderChunk.getDataSize());
    // The restore may finish after setStateInformation returns, so the message loop is pumped
    // until it has. The loading flag alone wouldn't do, since it could be clear before the load
    // begins; the ladder topology shows that the state has arrived.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] {
            return restored.filter.getReportedTopology() == (int) FilterTopologies::ladder
                   && !restored.isLoadingOrSaving();
        }));
    EXPECT_EQ (restored.filter.getFilterType(), (int) FilterTypes::highPass);
    EXPECT_NEAR (restored.getFilterParam (P::freqIndex).getParamValue(), cutoff, cutoff * 1e-3f);
}

TEST (BrookwellProcessor, DefaultsFollowTheKnobsOwnScale)
{
    BrookwellProcessor p;
    struct Row
    {
        int index;
        float expected;
    };

    // "Freq" sits on a mel scale and "Res" on a skewed one: a reset to default lands on the real default.
    for (const auto& row : {Row{P::freqIndex, 1000.0f}, Row{P::resIndex, 0.707f}})
    {
        auto& param = p.getFilterParam ((P::ParamIndex) row.index);
        // The default is stored on the 0 to 1 scale, so the knob's own range has to turn it back
        // into a real value before comparing.
        const auto realDefault = param.getNormalisableRange().convertFrom0to1 (param.getDefaultValue());
        EXPECT_NEAR (realDefault, row.expected, row.expected * 2e-3f) << param.getName (100);
    }
}

TEST (BrookwellProcessor, WhileAViewLooksTheAnalyserIsFedTheFilteredOutputOfEachBlock)
{
    juce::SharedResourcePointer<MySharedData> shared;
    BrookwellProcessor p;
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.analyser.getFFTSize(), 8192);
    p.analyser.addViewer();

    constexpr int block = 512;
    // Channels 0 and 1 are the main signal, and 2 and 3 the side-chain.
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    std::vector<float> drained (block);
    for (int b = 0; b < 40; ++b)
    {
        buffer.clear();
        for (int n = 0; n < block; ++n)
        {
            const auto t = (float) (b * block + n) / 48000.0f;
            buffer.setSample (0, n, 0.4f * std::sin (2.0f * 3.14159265f * 200.0f * t));
            buffer.setSample (1, n, 0.4f * std::sin (2.0f * 3.14159265f * 5000.0f * t));
            // The side-chain carries something else altogether; it must not reach the spectrum.
            buffer.setSample (2, n, 0.9f);
            buffer.setSample (3, n, -0.9f);
        }
        p.processBlock (buffer, midi);

        // A view drains the pipe as it goes; a pipe nobody reads fills up and drops the newest samples.
        ASSERT_EQ (p.analyser.getNumReadyInQueue(), block);
        p.analyser.getInputPipe().drain (drained.data(), block);
    }

    // After the loop both the drained samples and the buffer hold the last block. Each drained
    // sample must be the mean of the two output channels, so either a leaked side-chain or a tap
    // before the filter would show.
    for (int n = 0; n < block; ++n)
        ASSERT_NEAR (drained[(size_t) n], 0.5f * (buffer.getSample (0, n) + buffer.getSample (1, n)), 1e-6f) << n;

    // What the spectrum sees is the filtered output: the 5 kHz channel is far below the 200 Hz one.
    EXPECT_LT (buffer.getRMSLevel (1, 0, block), 0.01f * buffer.getRMSLevel (0, 0, block));
    p.analyser.removeViewer();
}

TEST (BrookwellProcessor, AStageLongAtRestFeedsItsAnalyserFromTheFirstBlockAViewLooks)
{
    // A stage inside another effect's block, left alone long enough for its road to settle: a view that opens
    // then gets that very block.
    juce::SharedResourcePointer<MySharedData> shared;
    BrookwellProcessor stage;
    // Tells the stage that its owner blends nothing with its input, which lets it take the settled
    // way round the road.
    stage.ownerMixesDry = false;
    stage.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const auto run = [&] (int block)
    {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 64; ++n)
                buffer.setSample (c, n, 0.4f * std::sin (0.05f * (float) (block * 64 + n)));
        stage.processBlock (buffer, midi);
    };

    // 400 blocks of 64 are 25600 samples, a little over half a second at 48000 Hz.
    for (int b = 0; b < 400; ++b)
        run (b);
    EXPECT_EQ (stage.analyser.getNumReadyInQueue(), 0);

    stage.analyser.addViewer();
    // Block number 400 carries the sine on from block 399 without a jump, so the opening of the
    // view is the one thing that changes.
    run (400);
    // Exactly one block must be waiting, which proves that the first one after the view opened was
    // delivered whole.
    EXPECT_EQ (stage.analyser.getNumReadyInQueue(), 64);
    stage.analyser.removeViewer();
}

TEST (BrookwellProcessor, WithNoViewTheAnalyserIsLeftAloneAndTheSoundIsTheSame)
{
    // Two filters on the same tone, one watched and one not: the same output, and only the watched one's
    // analyser has anything to show.
    juce::SharedResourcePointer<MySharedData> shared;
    BrookwellProcessor watched, unwatched;
    for (auto* p : {&watched, &unwatched})
        p->prepareToPlay (48000.0, 512);
    watched.analyser.addViewer();

    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b)
    {
        juce::AudioBuffer<float> blocks[2] = {juce::AudioBuffer<float> (2, 512), juce::AudioBuffer<float> (2, 512)};
        for (auto& buffer : blocks)
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 512; ++n)
                    buffer.setSample (c, n, 0.4f * std::sin (0.05f * (float) (b * 512 + n)));

        watched.processBlock (blocks[0], midi);
        unwatched.processBlock (blocks[1], midi);
        // The comparison is exact, with no tolerance, because feeding the analyser may not alter
        // the audio at all.
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                ASSERT_EQ (blocks[0].getSample (c, n), blocks[1].getSample (c, n)) << b << " " << c << " " << n;
    }

    // Nothing drains the pipe in this test, so the check asks for some samples and not for all
    // 5120 rendered.
    EXPECT_GT (watched.analyser.getNumReadyInQueue(), 0);
    EXPECT_TRUE (watched.analyser.signalPresent.load());
    EXPECT_EQ (unwatched.analyser.getNumReadyInQueue(), 0);
    EXPECT_FALSE (unwatched.analyser.signalPresent.load());
    watched.analyser.removeViewer();
}

namespace
{
/** Counts the blocks the road handed the settled way that the filter took. */
struct CountingBrookwell : public BrookwellProcessor
{
    // The base class's answer is passed on unchanged, so counting doesn't influence which way the
    // road goes. A false result means the filter declined the block, and it isn't counted.
    bool processSettledBlock_internal (juce::AudioBuffer<float>& buffer) override
    {
        const bool settled = BrookwellProcessor::processSettledBlock_internal (buffer);
        settledBlocks += settled ? 1 : 0;
        return settled;
    }

    int settledBlocks = 0;
};
} // namespace

TEST (BrookwellProcessor, SettledBlocksRunInTheStagesThatMayCallThemAndGiveTheFullRoadsBits)
{
    // The settled way skips the road around the filter, so only a stage whose road has nothing to do around it
    // takes it: one whose owner blends nothing with its input (the delay's taps) or one that blends its own Mix
    // (the reverb's filter). A stage its owner blends keeps each block's input for that owner, and the master
    // runs its limiter and the transport: neither ever takes it.
    juce::SharedResourcePointer<MySharedData> shared;
    using Change = std::function<void (BrookwellProcessor&)>;
    // One thing done halfway through a render. settlesAgain says whether the filter is expected to
    // come to rest afterwards.
    struct Case
    {
        const char* name;
        Change change;
        bool settlesAgain = true;
    };
    const Case cases[] = {
        {"nothing moves", [] (BrookwellProcessor&) {}},
        {"freq", [] (BrookwellProcessor& p) { p.getFilterParam (P::freqIndex).setParamValue (2500.0f); }},
        {"res", [] (BrookwellProcessor& p) { p.getFilterParam (P::resIndex).setParamValue (3.0f); }},
        {"slope", [] (BrookwellProcessor& p) { p.getFilterParam (P::slopeIndex).setParamValue (12.0f); }},
        // Values for every sample that nobody takes back: the knob stays modulated, so the filter never rests.
        {"audio-rate freq",
         [] (BrookwellProcessor& p)
         {
             // As a modulator running at audio rate writes it, without a parameter write.
             auto* values = p.getFilterParam (P::freqIndex).getParam();
             // The order counts: the buffer is cleared, filled and rescaled before the flag marks
             // it as written. Its 128 values match the block length used by render.
             values->clearAudioModBuffer (128);
             juce::FloatVectorOperations::fill (values->getAudioModBuffer(), 0.25f, 128);
             values->rescaleAudioModArray (128);
             values->audioModWritten = true;
         },
         false},
    };

    struct Role
    {
        const char* name;
        bool ownerMixesDry, alwaysMix, master, settles;
    };
    // ownerMixesDry by itself keeps a stage off the settled way, and alwaysMix lifts that, as the
    // second row shows with both set.
    const Role roles[] = {
        {"a stage its owner does not blend", false, false, false, true},
        {"a stage blending its own mix", true, true, false, true},
        {"a stage its owner blends", true, false, false, false},
        {"the master", true, false, true, false},
    };

    // Renders 120 blocks through a new processor and returns the samples with the settled counts
    // before and after the change. With shortcuts off each block is forced down the full road,
    // which gives the reference.
    const auto render = [] (const Role& role, const Case& c, bool shortcuts)
    {
        CountingBrookwell p;
        p.ownerMixesDry = role.ownerMixesDry;
        p.alwaysMix = role.alwaysMix;
        if (role.master)
            p.setAsMasterProcessor (true);
        p.loadDefaultPresetOnPrepare = false;
        p.prepareToPlay (48000.0, 128);
        // The fixed seed gives both renders of a pair the same noise; without it their outputs
        // couldn't be compared.
        juce::Random random (11);
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        std::vector<float> out;
        int settledBeforeChange = 0;
        for (int block = 0; block < 120; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            if (block == 60)
            {
                // The count is taken before the change and before block 60 is processed, so that
                // block already belongs to the second half.
                settledBeforeChange = p.settledBlocks;
                c.change (p);
            }
            // A keyboard note waiting (with none to merge) sends a block the full road and changes nothing else.
            if (!shortcuts)
                p.keyboardNotesWaiting = true;
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + 128);
        }
        if (role.master)
            p.setAsMasterProcessor (false);
        return std::tuple (out, settledBeforeChange, p.settledBlocks - settledBeforeChange);
    };

    for (const auto& role : roles)
        for (const auto& c : cases)
        {
            const auto name = juce::String (role.name) + ", " + c.name;
            const auto [full, fullBefore, fullAfter] = render (role, c, false);
            const auto [settled, before, after] = render (role, c, true);
            // The sizes must agree first, because memcmp reads the same number of bytes from both
            // vectors.
            ASSERT_EQ (full.size(), settled.size()) << name;
            // Comparing bytes is stricter than comparing floats: it would even tell 0.0 from -0.0.
            EXPECT_EQ (std::memcmp (full.data(), settled.data(), full.size() * sizeof (float)), 0) << name;
            // The bits are held to the full road's only where the settled way ran: the filter settles in the
            // first blocks, and again after a knob's move once its ramp arrived.
            EXPECT_EQ (fullBefore + fullAfter, 0) << name;
            EXPECT_EQ (before > 0, role.settles) << name;
            // For the audio-rate case in a stage that may settle, the count is above 0 before
            // block 60 and must be exactly 0 from there on. For the master both counts stay 0
            // whatever the case.
            EXPECT_EQ (after > 0, role.settles && c.settlesAgain) << name;
        }
}
