#include <gtest/gtest.h>

#include "FrameTestEffects.h"

#include <array>
#include <cstring>

using cantrel::test::ConstantMod;
using cantrel::test::FrameTestEffect;
using cantrel::test::insertMod;
using cantrel::test::runConstant;

namespace
{
void silenceEffect (FrameTestEffect& effect)
{
    effect.onBlock = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.clear(); };
}
} // namespace

TEST (AudioRoad, MasterOversamplesBelow96kAndReturnsTheHostLength)
{
    FrameTestEffect effect;
    effect.setAsMasterProcessor (true);
    effect.prepareToPlay (44100.0, 512);

    EXPECT_EQ (effect.getOversamplingFactor(), 2);
    EXPECT_EQ (effect.preparedRate, 88200.0);
    EXPECT_EQ (effect.preparedBlock, 1024);
    EXPECT_EQ (effect.sharedData->getInternalSampleRate(), 88200.0f);
    EXPECT_EQ (effect.sharedData->deviceSetup.bufferSize, 1024);
    EXPECT_GT (effect.getLatencySamples(), 0);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    effect.processBlock (block, midi);
    EXPECT_EQ (block.getNumSamples(), 512);
    EXPECT_EQ (effect.longestBlock, 1024);
}

TEST (AudioRoad, OnceOversampledTheMasterKeepsTheFactorAtAnyRate)
{
    FrameTestEffect effect;
    effect.setAsMasterProcessor (true);

    effect.prepareToPlay (96000.0, 256);
    EXPECT_EQ (effect.getOversamplingFactor(), 1);
    EXPECT_EQ (effect.preparedRate, 96000.0);
    EXPECT_EQ (effect.getLatencySamples(), 0);

    effect.prepareToPlay (48000.0, 256);
    EXPECT_EQ (effect.getOversamplingFactor(), 2);

    effect.prepareToPlay (192000.0, 256);
    EXPECT_EQ (effect.getOversamplingFactor(), 2);
    EXPECT_EQ (effect.preparedRate, 384000.0);
}

TEST (AudioRoad, OtherProcessorsRunAtTheHostRate)
{
    FrameTestEffect effect;
    effect.prepareToPlay (44100.0, 512);
    EXPECT_EQ (effect.getOversamplingFactor(), 1);
    EXPECT_EQ (effect.preparedRate, 44100.0);
    EXPECT_EQ (effect.preparedBlock, 512);
}

TEST (AudioRoad, TheFadeFromDryLasts50msOfInternalSamples)
{
    // 50 ms at 88.2 kHz is 4410 samples: the first 4410 output samples still hold some of the dry input.
    FrameTestEffect effect;
    silenceEffect (effect);
    effect.prepareToPlay (88200.0, 441);

    auto block = runConstant (effect, 1.0f, 441, 441);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 1.0f);

    block = runConstant (effect, 1.0f, 441 * 9, 441);
    EXPECT_GT (block.getSample (0, 440), 0.0f);

    block = runConstant (effect, 1.0f, 441, 441);
    EXPECT_EQ (block.getSample (0, 0), 0.0f);
    EXPECT_EQ (block.getSample (1, 440), 0.0f);
}

TEST (AudioRoad, ARoadNoOwnerBlendsStillFadesToItsInput)
{
    // Such a road keeps no copy of its input while it plays at full level, so a fade must make one again:
    // from the input when it starts, and towards the input of the blocks that a preset load fades.
    FrameTestEffect effect;
    effect.ownerMixesDry = false;
    silenceEffect (effect);
    effect.prepareToPlay (48000.0, 480);

    auto block = runConstant (effect, 1.0f, 480, 480);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 1.0f);
    EXPECT_GT (block.getSample (1, 479), 0.0f);

    block = runConstant (effect, 1.0f, 4800, 480);
    EXPECT_EQ (block.getSample (0, 0), 0.0f);

    effect.presetFadePending = true;
    block = runConstant (effect, 0.5f, 480, 480);
    EXPECT_EQ (block.getSample (0, 0), 0.0f);
    EXPECT_GT (block.getSample (1, 479), 0.0f);
    EXPECT_LT (block.getSample (1, 479), 0.5f);

    block = runConstant (effect, 0.25f, 2400, 480);
    EXPECT_EQ (block.getSample (0, 479), 0.25f);
    EXPECT_EQ (block.getSample (1, 479), 0.25f);
}

TEST (AudioRoad, TheOversamplingMastersFadeEndsAfter2205HostSamplesAt44k)
{
    FrameTestEffect effect;
    effect.setAsMasterProcessor (true);
    effect.prepareToPlay (44100.0, 2205);

    runConstant (effect, 0.0f, 2204, 2204);
    EXPECT_TRUE (effect.fade.isSmoothing());
    runConstant (effect, 0.0f, 1, 1);
    EXPECT_FALSE (effect.fade.isSmoothing());
    EXPECT_EQ (effect.fade.getCurrentValue(), 0.0f);
}

TEST (AudioRoad, EnabledOffGivesTheDrySignalAfterTheMixRamp)
{
    FrameTestEffect effect;
    effect.alwaysMix = true;
    silenceEffect (effect);
    effect.prepareToPlay (44100.0, 512);
    runConstant (effect, 0.5f, 4096, 512);

    auto wet = runConstant (effect, 0.5f, 512, 512);
    EXPECT_EQ (wet.getSample (0, 511), 0.0f);

    effect.enabledParam.setParamValue (0.0f);
    auto ramp = runConstant (effect, 0.5f, 512, 512);
    EXPECT_GT (ramp.getSample (0, 100), 0.0f);
    EXPECT_LT (ramp.getSample (0, 100), 0.5f);

    auto dry = runConstant (effect, 0.5f, 512, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ (dry.getSample (1, i), 0.5f) << i;
}

TEST (AudioRoad, FullMixRampsFromItsTrueValueAfterReachingFull)
{
    FrameTestEffect effect;
    effect.alwaysMix = true;
    silenceEffect (effect);
    effect.prepareToPlay (44100.0, 512);
    effect.mixParam.setParamValue (50.0f);
    runConstant (effect, 1.0f, 4096, 512);

    effect.mixParam.setParamValue (100.0f);
    runConstant (effect, 1.0f, 1024, 512);
    EXPECT_FLOAT_EQ (effect.mixSmoother.getCurrentValue(), 1.0f);

    effect.mixParam.setParamValue (90.0f);
    auto block = runConstant (effect, 1.0f, 512, 512);
    // The ramp starts fully wet (silence here) and settles at 10 % dry.
    EXPECT_NEAR (block.getSample (0, 0), 0.0f, 1.0e-3f);
    block = runConstant (effect, 1.0f, 512, 512);
    EXPECT_NEAR (block.getSample (0, 0), 0.1f, 1.0e-6f);
}

TEST (AudioRoad, LongHostBlocksAreSlicedToThePreparedLength)
{
    FrameTestEffect effect;
    effect.prepareToPlay (44100.0, 256);
    effect.onBlock = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.applyGain (0.5f); };
    runConstant (effect, 1.0f, 4096, 256);

    auto block = runConstant (effect, 1.0f, 5000, 5000);
    EXPECT_EQ (effect.longestBlock, 256);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (block.getSample (1, 4999), 0.5f);
}

TEST (AudioRoad, NoAudioProcessingSilencesAndDropsMidi)
{
    FrameTestEffect effect;
    effect.prepareToPlay (44100.0, 64);
    effect.sharedData->noAudioProcessing = true;

    juce::AudioBuffer<float> block (2, 64);
    block.applyGain (0.0f);
    for (int i = 0; i < 64; ++i)
        block.setSample (0, i, 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    effect.processBlock (block, midi);
    effect.sharedData->noAudioProcessing = false;

    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
}

TEST (AudioRoad, AnUnpreparedProcessorLeavesTheBlockAlone)
{
    FrameTestEffect effect;
    silenceEffect (effect);
    juce::AudioBuffer<float> block (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, 64);
    juce::MidiBuffer midi;
    effect.processBlock (block, midi);
    EXPECT_EQ (block.getSample (1, 63), 0.25f);
    EXPECT_EQ (effect.blocksProcessed, 0);
}

TEST (AudioRoad, TheMasterShowsAnOffsetWrittenAfterQuietBlocks)
{
    FrameTestEffect effect;
    effect.oversampleBelowRate = 0;
    auto& param = effect.addTestParam ("Depth", 0.0f, 1.0f, 0.25f);
    effect.initParams();
    effect.setAsMasterProcessor (true);
    effect.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    auto run = [&]
    {
        block.clear();
        effect.processBlock (block, midi);
    };

    for (int i = 0; i < 3; ++i)
        run();
    EXPECT_EQ (param.getVisualModValue(), 0.0f);

    for (const auto offset : {0.4f, 0.1f, 0.0f})
    {
        param.setModValue (offset);
        run();
        EXPECT_EQ (param.getVisualModValue(), offset);
        run();
        EXPECT_EQ (param.getVisualModValue(), offset);
    }
}

TEST (AudioRoad, RunsItsStagesInOrder)
{
    // A master at 48 kHz (no oversampling at this threshold) with one modulator on a parameter: the effect
    // records what the road has done by the time it runs, and the block's end shows what came after it.
    FrameTestEffect effect;
    effect.oversampleBelowRate = 0;
    auto& param = effect.addTestParam ("Depth", 0.0f, 1.0f, 0.25f);
    effect.initParams();
    effect.setAsMasterProcessor (true);
    effect.prepareToPlay (48000.0, 128);

    auto* mod = new ConstantMod (0.5f);
    insertMod (effect, mod);
    mod->addLink (&param, 1.0f);

    std::vector<juce::String> order;
    mod->onEvaluate = [&] { order.push_back ("modulators"); };

    // What each run of the effect found.
    std::vector<float> paramDuringEffect, midiLevelDuringEffect, dryDuringEffect;
    std::vector<int> midiSeenByEffect;
    effect.onBlock = [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        order.push_back ("effect");
        paramDuringEffect.push_back (param.getParamValue());
        midiLevelDuringEffect.push_back (effect.midiInLevel);
        dryDuringEffect.push_back (effect.dryBuffer.getSample (0, 0));
        midiSeenByEffect.push_back (midi.getNumEvents());
        buffer.applyGain (4.0f);
    };

    juce::AudioBuffer<float> block (2, 128);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    effect.processBlock (block, midi);

    // The block is two steps of the modulation clock (64 samples at 48 kHz each): the effect runs the first
    // step, the modulators are evaluated over it, and their value holds from the second step's first sample.
    const std::vector<juce::String> expectedOrder{"effect", "modulators", "effect", "modulators"};
    ASSERT_EQ (order, expectedOrder);
    EXPECT_EQ (midiLevelDuringEffect, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ (dryDuringEffect, (std::vector<float>{0.5f, 0.5f}));
    // The event at sample 0 lies in the first step.
    EXPECT_EQ (midiSeenByEffect, (std::vector<int>{1, 0}));
    EXPECT_EQ (paramDuringEffect, (std::vector<float>{0.25f, 0.75f}));
    EXPECT_FLOAT_EQ (param.getParamValue(), 0.75f);
    EXPECT_FLOAT_EQ (param.getParam()->visualModValue.load(), 0.5f);
    EXPECT_EQ (midi.getNumEvents(), 1);

    // Once the fade is in, the effect's 2.0 reaches the output only through the full-scale limiter.
    for (int i = 0; i < 40; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 128);
        midi.clear();
        effect.processBlock (block, midi);
    }
    EXPECT_NEAR (block.getSample (0, 127), 1.0f, 1.0e-3f);
}

TEST (AudioRoad, AnEffectThatReadsAChannelPairGetsBothFromAMonoBlockAndChannelZeroComesBack)
{
    for (const bool master : {false, true})
    {
        FrameTestEffect effect (juce::AudioChannelSet::mono());
        effect.needsChannelPair = true;
        effect.setAsMasterProcessor (master);
        effect.prepareToPlay (48000.0, 256);
        ASSERT_EQ (effect.getOversamplingFactor(), master ? 2 : 1);

        int pairedBlocks = 0;
        effect.onBlock = [&pairedBlocks] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
        {
            if (buffer.getNumChannels() != 2)
                return;
            bool same = true;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                same = same && buffer.getSample (0, i) == buffer.getSample (1, i);
            pairedBlocks += same ? 1 : 0;

            // Channel 0 becomes the sum of the pair, channel 1 is thrown away.
            buffer.addFrom (0, 0, buffer, 1, 0, buffer.getNumSamples());
            buffer.clear (1, 0, buffer.getNumSamples());
        };

        juce::AudioBuffer<float> block (1, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < 256; ++i)
                block.setSample (0, i, 0.25f);
            effect.processBlock (block, midi);
        }

        EXPECT_EQ (pairedBlocks, 40) << "master " << master;
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (block.getSample (0, i), 0.5f, 1e-3f) << "master " << master << ", sample " << i;
    }
}

namespace
{
/** An inner processor's road brought to rest: past its fade from dry, with nothing to load, drive or mix. */
void bringToRest (InternalPlugin& effect, int blockSize = 64)
{
    // 50 ms at 48 kHz is 2400 samples; twice that leaves the fade settled at full level.
    runConstant (effect, 0.5f, 4800, blockSize);
    ASSERT_FALSE (effect.fade.isSmoothing());
    ASSERT_EQ (effect.fade.getCurrentValue(), 0.0f);
}

/** One block of 64 samples, a click at its start and a note on at sample 17. */
void processNoteAt17 (InternalPlugin& effect, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    block.setSize (2, 64, false, false, true);
    block.clear();
    block.setSample (0, 0, 0.25f);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 17);
    effect.processBlock (block, midi);
}
} // namespace

TEST (AudioRoad, AnInnerRoadAtRestHandsMidiThatArrivesToItsEffect)
{
    FrameTestEffect effect;
    effect.prepareToPlay (48000.0, 64);
    bringToRest (effect);

    std::vector<int> positions;
    effect.onBlock = [&positions] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        for (const auto m : midi)
            positions.push_back (m.samplePosition);
    };

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    processNoteAt17 (effect, block, midi);

    ASSERT_EQ (positions.size(), 1u);
    EXPECT_EQ (positions[0], 17);
    EXPECT_EQ (effect.heldNotes.load(), 1);

    // The next block without MIDI gives the effect none.
    positions.clear();
    runConstant (effect, 0.5f, 64, 64);
    EXPECT_TRUE (positions.empty());
}

TEST (AudioRoad, AnInnerRoadAtRestFollowsItsGainStagesAndMeters)
{
    struct Case
    {
        const char* name;
        std::function<void (InternalPlugin&)> change;
        float expected; // the output for an input of 0.5 once the change has settled
    };

    // -6.0206 dB is a gain of 0.5; 20 ms of slew covers any step here, 200 ms of blocks is ample.
    const Case cases[] = {
        {"input volume", [] (InternalPlugin& p) { p.inNode.volume.setParamValue (-6.0206f); }, 0.25f},
        {"output volume", [] (InternalPlugin& p) { p.outNode.volume.setParamValue (-6.0206f); }, 0.25f},
        {"output muted", [] (InternalPlugin& p) { p.outNode.mute.setParamValue (1.0f); }, 0.0f},
        {"output panned left", [] (InternalPlugin& p) { p.outNode.pan.setParamValue (-100.0f); }, 0.5f},
    };

    for (const auto& c : cases)
    {
        FrameTestEffect effect;
        effect.prepareToPlay (48000.0, 64);
        bringToRest (effect);

        c.change (effect);
        auto block = runConstant (effect, 0.5f, 9600, 64);
        EXPECT_NEAR (block.getSample (0, 63), c.expected, 1.0e-4f) << c.name;
    }

    // Panned fully left, the right channel goes silent.
    FrameTestEffect panned;
    panned.prepareToPlay (48000.0, 64);
    bringToRest (panned);
    panned.outNode.pan.setParamValue (-100.0f);
    auto block = runConstant (panned, 0.5f, 9600, 64);
    EXPECT_NEAR (block.getSample (1, 63), 0.0f, 1.0e-6f);

    // A meter asked for at rest reads the block's level: a constant 0.5 has an RMS of 0.5.
    FrameTestEffect metered;
    metered.prepareToPlay (48000.0, 64);
    bringToRest (metered);
    EXPECT_EQ (metered.outNode.getOutputLevel (0), 0.0f);
    runConstant (metered, 0.5f, 9600, 64);
    EXPECT_NEAR (metered.outNode.getOutputLevel (0), 0.5f, 1.0e-3f);
}

TEST (AudioRoad, AnInnerRoadAtRestKeepsTheInputItsOwnerBlendsWith)
{
    // The owner blends the stage's result with what entered it (mixToBuffer), as a product's stages do.
    FrameTestEffect effect;
    silenceEffect (effect);
    effect.prepareToPlay (48000.0, 64);

    auto runWithOwnerMix = [&effect] (float level, int numSamples)
    {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        for (int done = 0; done < numSamples; done += 64)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, 64);
            effect.processBlock (block, midi);
            effect.mixToBuffer (block);
        }
        return block;
    };

    runWithOwnerMix (0.5f, 4800);
    EXPECT_EQ (runWithOwnerMix (0.5f, 64).getSample (0, 63), 0.0f);

    // 40 % wet leaves 60 % of the input once the 5 ms ramp is over: of this block's input, not of one kept from
    // before the road came to rest.
    effect.mixParam.setParamValue (40.0f);
    auto block = runWithOwnerMix (0.25f, 960);
    EXPECT_NEAR (block.getSample (0, 63), 0.15f, 1.0e-6f);
    EXPECT_NEAR (block.getSample (1, 0), 0.15f, 1.0e-6f);

    // And back at full, the stage's own result again.
    effect.mixParam.setParamValue (100.0f);
    block = runWithOwnerMix (0.75f, 960);
    EXPECT_EQ (block.getSample (0, 63), 0.0f);
}

TEST (AudioRoad, AnInnerRoadThatDrivesItsModulatorsPicksUpALinkMadeAtRest)
{
    FrameTestEffect effect;
    auto& param = effect.addTestParam ("Depth", 0.0f, 100.0f, 20.0f);
    effect.initParams();
    effect.alwaysProcessMods = true;
    effect.prepareToPlay (48000.0, 64);
    bringToRest (effect);
    EXPECT_NEAR (param.getParamValue(), 20.0f, 1.0e-4f);

    // 0.2 normalised + 0.3 = 0.5 of 0..100.
    auto* mod = new ConstantMod (0.3f);
    insertMod (effect, mod);
    mod->addLink (&param, 1.0f);
    runConstant (effect, 0.5f, 64, 64);
    EXPECT_NEAR (param.getParamValue(), 50.0f, 1.0e-4f);

    // Taken away, the parameter goes back to its own value at the next block.
    mod->clearLinks();
    runConstant (effect, 0.5f, 128, 64);
    EXPECT_NEAR (param.getParamValue(), 20.0f, 1.0e-4f);
}

TEST (AudioRoad, AnInnerRoadAtRestWorksOnAMonoBlockAndAClearedOne)
{
    FrameTestEffect effect (juce::AudioChannelSet::mono());
    effect.onBlock = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.applyGain (0.5f); };
    effect.prepareToPlay (48000.0, 64);
    runConstant (effect, 1.0f, 4800, 64, 1);

    auto block = runConstant (effect, 1.0f, 64, 64, 1);
    EXPECT_EQ (block.getNumChannels(), 1);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (block.getSample (0, 63), 0.5f);

    // A block the host marked silent stays silent, and a clear the effect makes marks only its own view.
    juce::AudioBuffer<float> silent (1, 64);
    silent.clear();
    juce::MidiBuffer midi;
    effect.processBlock (silent, midi);
    EXPECT_EQ (silent.getSample (0, 10), 0.0f);

    effect.onBlock = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.clear(); };
    block = runConstant (effect, 1.0f, 64, 64, 1);
    EXPECT_FALSE (block.hasBeenCleared());
    EXPECT_EQ (block.getSample (0, 5), 0.0f);
}

TEST (AudioRoad, TheMasterBlendsAMixMovedAfterBlocksAtFullMix)
{
    for (const bool oversampled : {false, true})
    {
        FrameTestEffect effect;
        if (!oversampled)
            effect.oversampleBelowRate = 0;
        effect.setAsMasterProcessor (true);
        silenceEffect (effect);
        effect.prepareToPlay (48000.0, 64);
        ASSERT_EQ (effect.getOversamplingFactor() > 1, oversampled);

        runConstant (effect, 0.5f, 9600, 64);
        EXPECT_NEAR (runConstant (effect, 0.5f, 64, 64).getSample (0, 63), 0.0f, 1.0e-6f) << oversampled;

        // 40 % wet: 60 % of a constant input once the 5 ms ramp (and the filters) have settled; of the input
        // now, not of one kept from before.
        effect.mixParam.setParamValue (40.0f);
        auto block = runConstant (effect, 0.25f, 4800, 64);
        EXPECT_NEAR (block.getSample (0, 63), 0.15f, 1.0e-3f) << oversampled;
        EXPECT_NEAR (block.getSample (1, 0), 0.15f, 1.0e-3f) << oversampled;

        // Enabled off takes it to the dry input alone.
        effect.enabledParam.setParamValue (0.0f);
        block = runConstant (effect, 0.125f, 4800, 64);
        EXPECT_NEAR (block.getSample (0, 63), 0.125f, 1.0e-3f) << oversampled;
    }
}

TEST (AudioRoad, AMixMovedBetweenAStagesBlockAndItsBlendIsTakenUpAtTheNextBlock)
{
    // At a full Mix the road keeps no input for its owner. A move that lands after the stage's block and before
    // the owner's blend finds nothing to blend with: that block stays as the stage left it, and the next block
    // keeps its input and starts the ramp.
    FrameTestEffect effect;
    silenceEffect (effect);
    effect.prepareToPlay (48000.0, 64);
    runConstant (effect, 0.5f, 4800, 64);

    auto block = runConstant (effect, 0.5f, 64, 64);
    effect.mixParam.setParamValue (40.0f);
    effect.mixToBuffer (block);
    EXPECT_EQ (block.getSample (0, 0), 0.0f);
    EXPECT_EQ (block.getSample (1, 63), 0.0f);
    EXPECT_FALSE (effect.mixSmoother.isSmoothing());

    block = runConstant (effect, 0.25f, 64, 64);
    effect.mixToBuffer (block);
    EXPECT_TRUE (effect.mixSmoother.isSmoothing());
    EXPECT_GT (block.getSample (0, 63), 0.0f);
    EXPECT_LT (block.getSample (0, 63), 0.15f);
}

TEST (AudioRoad, AnInnerRoadAtRestLetsItsMidiLightDecayAfterANote)
{
    FrameTestEffect effect;
    effect.prepareToPlay (48000.0, 64);
    bringToRest (effect);
    ASSERT_EQ (effect.midiInLevel, 0.0f);

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 3);
    effect.processBlock (block, midi);
    const auto lit = effect.midiInLevel;
    ASSERT_GT (lit, 0.0f);

    // Each quiet block takes a tenth off, until the light goes dark below 0.1.
    runConstant (effect, 0.5f, 64, 64);
    EXPECT_NEAR (effect.midiInLevel, lit * 0.9f, 1e-6f);
    runConstant (effect, 0.5f, 64 * 40, 64);
    EXPECT_EQ (effect.midiInLevel, 0.0f);
}

TEST (AudioRoad, AnInnerRoadPreparedAgainAtRestFadesInFromItsInput)
{
    FrameTestEffect effect;
    silenceEffect (effect);
    effect.prepareToPlay (48000.0, 64);
    bringToRest (effect);
    EXPECT_EQ (runConstant (effect, 0.5f, 64, 64).getSample (0, 0), 0.0f);

    // The fade starts from the dry signal again: the first sample is the input, and the wet (silent) result
    // takes over over 50 ms.
    effect.prepareToPlay (48000.0, 64);
    const auto block = runConstant (effect, 0.5f, 64, 64);
    EXPECT_EQ (block.getSample (0, 0), 0.5f);
    EXPECT_GT (block.getSample (1, 63), 0.25f);
}

TEST (AudioRoad, AnInnerRoadAtRestWorksOnTheChannelsAndLengthItIsHanded)
{
    FrameTestEffect effect;
    std::vector<int> lengths;
    effect.onBlock = [&lengths] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        lengths.push_back (buffer.getNumSamples());
        buffer.applyGain (0.5f);
    };
    effect.prepareToPlay (48000.0, 64);
    bringToRest (effect);

    // Two owners' buffers in turn, and a shorter block in the same storage: each block is worked on where
    // it lies, for its own length.
    juce::AudioBuffer<float> first (2, 64), second (2, 64);
    juce::MidiBuffer midi;
    for (int round = 0; round < 3; ++round)
    {
        for (auto* block : {&first, &second})
        {
            block->setSize (2, 64, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block->getWritePointer (ch), 1.0f, 64);
            lengths.clear();
            effect.processBlock (*block, midi);
            ASSERT_EQ (lengths, std::vector<int>{64});
            EXPECT_EQ (block->getSample (0, 63), 0.5f) << round;
            EXPECT_EQ (block->getSample (1, 0), 0.5f) << round;
        }

        second.setSize (2, 32, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (second.getWritePointer (ch), 1.0f, 32);
        lengths.clear();
        effect.processBlock (second, midi);
        ASSERT_EQ (lengths, std::vector<int>{32});
        EXPECT_EQ (second.getSample (1, 31), 0.5f);
    }

    // One channel, whose storage stays where it is when the block gets shorter or longer again.
    FrameTestEffect mono (juce::AudioChannelSet::mono());
    mono.onBlock = effect.onBlock;
    mono.prepareToPlay (48000.0, 64);
    runConstant (mono, 1.0f, 4800, 64, 1);
    juce::AudioBuffer<float> block (1, 64);
    for (const int length : {64, 32, 64, 16})
    {
        block.setSize (1, length, false, false, true);
        juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, length);
        lengths.clear();
        mono.processBlock (block, midi);
        ASSERT_EQ (lengths, std::vector<int>{length});
        EXPECT_EQ (block.getSample (0, length - 1), 0.5f) << length;
    }
}

namespace
{
/** A master past its fade from dry, at 48 kHz (oversampled by 2 or not), with nothing to load, drive, mix or
    send: its blocks take the short way from here on. */
void prepareMasterAtRest (FrameTestEffect& effect, bool oversampled)
{
    if (!oversampled)
        effect.oversampleBelowRate = 0;
    effect.setAsMasterProcessor (true);
    effect.prepareToPlay (48000.0, 64);
    ASSERT_EQ (effect.getOversamplingFactor() > 1, oversampled);

    runConstant (effect, 0.5f, 9600, 64);
    ASSERT_FALSE (effect.fade.isSmoothing());
    ASSERT_EQ (effect.fade.getCurrentValue(), 0.0f);
}
} // namespace

TEST (AudioRoad, TheMasterAtRestDrivesAModulatorLinkedThenAndShowsAnOffsetWrittenThen)
{
    for (const bool oversampled : {false, true})
    {
        FrameTestEffect effect;
        auto& param = effect.addTestParam ("Depth", 0.0f, 100.0f, 20.0f);
        effect.initParams();
        prepareMasterAtRest (effect, oversampled);

        // An offset written for display (a control strip's, say) shows after the next block.
        for (const auto offset : {0.4f, 0.0f})
        {
            param.setModValue (offset);
            runConstant (effect, 0.5f, 64, 64);
            EXPECT_EQ (param.getVisualModValue(), offset) << oversampled;
        }

        // 0.2 normalised + 0.3 = 0.5 of 0..100, from the next block on; and back when the link goes.
        auto* mod = new ConstantMod (0.3f);
        insertMod (effect, mod);
        mod->addLink (&param, 1.0f);
        runConstant (effect, 0.5f, 64, 64);
        EXPECT_NEAR (param.getParamValue(), 50.0f, 1.0e-4f) << oversampled;

        mod->clearLinks();
        runConstant (effect, 0.5f, 128, 64);
        EXPECT_NEAR (param.getParamValue(), 20.0f, 1.0e-4f) << oversampled;
    }
}

TEST (AudioRoad, TheMasterAtRestHandsOnMidiBothWays)
{
    FrameTestEffect effect;
    std::vector<int> positions;
    bool answer = false;
    effect.onBlock = [&] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        for (const auto m : midi)
            positions.push_back (m.samplePosition);
        if (answer)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5);
    };
    prepareMasterAtRest (effect, true);

    // A note that arrives reaches the effect where it lies.
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    processNoteAt17 (effect, block, midi);
    ASSERT_EQ (positions, std::vector<int>{17});

    // Once the light of that note has gone dark, what the effect adds goes out to the host.
    runConstant (effect, 0.5f, 64 * 60, 64);
    ASSERT_EQ (effect.midiInLevel, 0.0f);
    answer = true;
    midi.clear();
    effect.processBlock (block, midi);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 5);
    EXPECT_GT (effect.midiOutLevel, 0.0f);

    // And nothing more once it stops.
    answer = false;
    midi.clear();
    effect.processBlock (block, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST (AudioRoad, TheMasterAtRestFadesToItsInputForAPresetLoadAndBack)
{
    FrameTestEffect effect;
    silenceEffect (effect);
    prepareMasterAtRest (effect, false);
    EXPECT_EQ (runConstant (effect, 0.5f, 64, 64).getSample (0, 63), 0.0f);

    // A load waiting for the wet signal to fade out: after the 50 ms fade the block is the input alone.
    effect.presetFadePending = true;
    auto block = runConstant (effect, 0.5f, 64, 64);
    EXPECT_GT (block.getSample (0, 63), 0.0f);
    block = runConstant (effect, 0.5f, 4800, 64);
    EXPECT_EQ (block.getSample (0, 63), 0.5f);
    EXPECT_EQ (block.getSample (1, 0), 0.5f);

    effect.presetFadePending = false;
    block = runConstant (effect, 0.5f, 4800, 64);
    EXPECT_EQ (block.getSample (0, 63), 0.0f);
}

TEST (AudioRoad, TheOversamplingMasterAtRestFollowsTheHostsChannelCount)
{
    // A stereo master handed a mono block and then stereo ones again: each block goes through an oversampler
    // for its own channel count, and a steady input comes out steady on every channel.
    FrameTestEffect effect;
    prepareMasterAtRest (effect, true);

    EXPECT_NEAR (runConstant (effect, 0.5f, 4800, 64, 1).getSample (0, 63), 0.5f, 1.0e-3f);

    // A different level on each channel shows each one went its own way.
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    for (int done = 0; done < 4800; done += 64)
    {
        juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.25f, 64);
        juce::FloatVectorOperations::fill (block.getWritePointer (1), -0.125f, 64);
        effect.processBlock (block, midi);
    }
    EXPECT_NEAR (block.getSample (0, 63), 0.25f, 1.0e-3f);
    EXPECT_NEAR (block.getSample (1, 63), -0.125f, 1.0e-3f);
}

TEST (AudioRoad, AnInnerRoadEndsEveryBlockWhereTheFullRoadEnds)
{
    // The same stage twice, fed the same noise: one as it runs, the other sent the full way at every block (a
    // keyboard note waiting, with none to merge, changes nothing else), its gain stages too (a meter watches
    // them). The first calls its blocks settled, so that where nothing moved its road takes the settled way.
    // Something happens at block 100, long after both came to rest, and is undone at block 140; every block must
    // come out with the same bits.
    struct Event
    {
        const char* name;
        std::function<void (InternalPlugin&)> start, stop;
    };

    const Event events[] = {
        {"nothing", [] (InternalPlugin&) {}, [] (InternalPlugin&) {}},
        {"input volume", [] (InternalPlugin& p) { p.inNode.volume.setParamValue (-3.0f); },
         [] (InternalPlugin& p) { p.inNode.volume.setParamValue (0.0f); }},
        {"output pan", [] (InternalPlugin& p) { p.outNode.pan.setParamValue (-40.0f); },
         [] (InternalPlugin& p) { p.outNode.pan.setParamValue (0.0f); }},
        {"output mute", [] (InternalPlugin& p) { p.outNode.mute.setParamValue (1.0f); },
         [] (InternalPlugin& p) { p.outNode.mute.setParamValue (0.0f); }},
        {"input scale", [] (InternalPlugin& p) { p.inNode.scaleVolumeTarget (0.5f); },
         [] (InternalPlugin& p) { p.inNode.scaleVolumeTarget (1.0f); }},
        {"audio-rate volume",
         [] (InternalPlugin& p)
         {
             // As a modulator running at audio rate writes it: an offset for every sample of the block.
             auto* values = p.outNode.volume.getParam();
             values->clearAudioModBuffer (64);
             juce::FloatVectorOperations::fill (values->getAudioModBuffer(), -0.25f, 64);
             values->rescaleAudioModArray (64);
             values->audioModWritten = true;
         },
         [] (InternalPlugin& p) { p.outNode.volume.getParam()->audioModWritten = false; }},
        {"output meter", [] (InternalPlugin& p) { p.outNode.getOutputLevel (0); }, [] (InternalPlugin&) {}},
        {"input scope", [] (InternalPlugin& p) { p.inNode.getLockFreeQueue (1); }, [] (InternalPlugin&) {}},
        {"mix", [] (InternalPlugin& p) { p.mixParam.setParamValue (40.0f); },
         [] (InternalPlugin& p) { p.mixParam.setParamValue (100.0f); }},
        {"preset fade", [] (InternalPlugin& p) { p.presetFadePending = true; },
         [] (InternalPlugin& p) { p.presetFadePending = false; }},
        {"enabled", [] (InternalPlugin& p) { p.enabledParam.setParamValue (0.0f); },
         [] (InternalPlugin& p) { p.enabledParam.setParamValue (1.0f); }},
        {"input volume's value object",
         [] (InternalPlugin& p)
         {
             auto* quieter = new ParameterValueObject();
             quieter->setValue (-3.0f, false);
             p.inNode.volume.setParam (quieter, false);
         },
         [] (InternalPlugin&) {}},
        {"no audio processing", [] (InternalPlugin& p) { p.sharedData->noAudioProcessing = true; },
         [] (InternalPlugin& p) { p.sharedData->noAudioProcessing = false; }},
    };

    struct Role
    {
        const char* name;
        bool alwaysMix, ownerMixesDry, ownerBlends;
    };

    const Role roles[] = {
        {"stage its owner blends", false, true, true},
        {"stage blending its own mix", true, true, true},
        {"generator", false, false, false},
    };

    for (const auto& role : roles)
    {
        for (const auto& event : events)
        {
            FrameTestEffect stages[2];
            for (auto& stage : stages)
            {
                stage.alwaysMix = role.alwaysMix;
                stage.ownerMixesDry = role.ownerMixesDry;
                // A one-pole low pass: every sample depends on all before it.
                stage.onBlock =
                    [state = std::array<float, 2>{}] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) mutable
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < buffer.getNumSamples(); ++i)
                            buffer.setSample (
                                ch, i, state[(size_t) ch] += 0.1f * (buffer.getSample (ch, i) - state[(size_t) ch]));
                };
                stage.prepareToPlay (48000.0, 64);
            }
            stages[0].callsBlocksSettled = true;
            stages[1].inNode.getOutputLevel (0);
            stages[1].outNode.getOutputLevel (0);

            juce::Random noise (7);
            juce::AudioBuffer<float> blocks[2] = {juce::AudioBuffer<float> (2, 64), juce::AudioBuffer<float> (2, 64)};
            juce::MidiBuffer midi;
            for (int block = 0; block < 200; ++block)
            {
                for (int i = 0; i < 64; ++i)
                {
                    const auto left = noise.nextFloat() - 0.5f, right = noise.nextFloat() - 0.5f;
                    for (auto& b : blocks)
                    {
                        b.setSample (0, i, left);
                        b.setSample (1, i, right);
                    }
                }

                for (int s = 0; s < 2; ++s)
                {
                    if (block == 100)
                        event.start (stages[s]);
                    if (block == 140)
                        event.stop (stages[s]);
                    if (s == 1)
                        stages[s].keyboardNotesWaiting = true;

                    midi.clear();
                    stages[s].processBlock (blocks[s], midi);
                    if (role.ownerBlends)
                        stages[s].mixToBuffer (blocks[s]);
                }

                const auto where = juce::String (role.name) + ", " + event.name + ", block " + juce::String (block);
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (
                        std::memcmp (blocks[0].getReadPointer (ch), blocks[1].getReadPointer (ch), 64 * sizeof (float)),
                        0)
                        << where;
                ASSERT_EQ (stages[0].fadeLevelDb.load(), stages[1].fadeLevelDb.load()) << where;
            }

            // A stage its owner blends keeps its input for the owner, so only the others take the settled way.
            EXPECT_EQ (stages[0].settledBlocks > 0, !role.ownerMixesDry || role.alwaysMix)
                << role.name << ", " << event.name;
            EXPECT_EQ (stages[1].settledBlocks, 0) << role.name << ", " << event.name;

            // A meter asked for mid-run reads what the watched one reads, once both windows hold the same blocks.
            if (juce::String (event.name) == "output meter")
            {
                EXPECT_GT (stages[0].outNode.getPeakLevel (0), 0.0f) << role.name;
                EXPECT_EQ (stages[0].outNode.getPeakLevel (0), stages[1].outNode.getPeakLevel (0)) << role.name;
            }
        }
    }
}
