#include <gtest/gtest.h>

#include "FrameTestEffects.h"

using cantrel::test::ConstantMod;
using cantrel::test::FrameTestEffect;
using cantrel::test::insertMod;
using cantrel::test::runConstant;

namespace
{
// A master without oversampling, so that the modulators see the host's blocks.
struct DrivenEffect : public ::testing::Test
{
    DrivenEffect()
    {
        effect.oversampleBelowRate = 0;
        param = &effect.addTestParam ("Cutoff", 0.0f, 100.0f, 20.0f);
        effect.initParams();
        effect.setAsMasterProcessor (true);
        effect.prepareToPlay (48000.0, 256);
    }

    FrameTestEffect effect;
    MidiParam* param = nullptr;
};
} // namespace

TEST_F (DrivenEffect, TwoModulatorsOnOneParameterAddUp)
{
    auto* a = new ConstantMod (0.1f);
    auto* b = new ConstantMod (0.2f);
    insertMod (effect, a);
    insertMod (effect, b);
    a->addLink (param, 1.0f);
    b->addLink (param, 0.5f);

    runConstant (effect, 0.0f, 256, 256);

    // 0.2 normalised + 0.1 × 1 + 0.2 × 0.5 = 0.4 of 0..100
    EXPECT_NEAR (param->getParamValue(), 40.0f, 1.0e-4f);
    EXPECT_NEAR (param->getParam()->modulationOffset, 0.2f, 1.0e-6f);
    EXPECT_EQ (param->getParam()->blockAccumulator, 0.0f);
}

TEST_F (DrivenEffect, ModulatorsOfMainAndMetaListsBothCount)
{
    auto* main = new ConstantMod (0.1f);
    auto* meta = new ConstantMod (0.3f, AutoMod::META);
    insertMod (effect, main);
    insertMod (effect, meta, effect.metaMods, effect.metaModStates, 2);
    main->addLink (param, 1.0f);
    meta->addLink (param, 1.0f);

    runConstant (effect, 0.0f, 256, 256);

    EXPECT_NEAR (param->getParamValue(), 60.0f, 1.0e-4f);
}

TEST_F (DrivenEffect, ALinkWithScalarZeroNeverMovesItsParameter)
{
    auto* a = new ConstantMod (0.7f);
    insertMod (effect, a);
    a->addLink (param, 0.0f);

    runConstant (effect, 0.0f, 1024, 256);

    EXPECT_EQ (param->getParamValue(), 20.0f);
}

TEST_F (DrivenEffect, ParameterReturnsToItsOwnValueWhenItsModulationGoes)
{
    struct Case
    {
        const char* name;
        std::function<void (InternalPlugin&, AutoMod&)> takeAway;
    };

    const Case cases[] = {
        {"removed", [] (InternalPlugin& p, AutoMod&) { p.removeMod (1); }},
        {"cleared", [] (InternalPlugin& p, AutoMod&) { p.clearMods(); }},
        {"new kind", [] (InternalPlugin& p, AutoMod&) { p.setMod (1, AutoMod::NONE); }},
        {"disabled", [] (InternalPlugin&, AutoMod& m) { m.enabled = false; }},
        {"unlinked", [] (InternalPlugin&, AutoMod& m) { m.clearLinks(); }},
    };

    for (const auto& c : cases)
    {
        effect.clearMods();
        effect.setNumMods (1);
        auto* mod = new ConstantMod (0.3f);
        insertMod (effect, mod);
        mod->addLink (param, 1.0f);

        runConstant (effect, 0.0f, 512, 256);
        ASSERT_NEAR (param->getParamValue(), 50.0f, 1.0e-4f) << c.name;

        c.takeAway (effect, *mod);
        runConstant (effect, 0.0f, 256, 256);

        EXPECT_NEAR (param->getParamValue(), 20.0f, 1.0e-4f) << c.name;
        EXPECT_EQ (param->getParam()->modulationOffset, 0.0f) << c.name;
    }
}

TEST_F (DrivenEffect, OnlyTheInitialEmptyModulatorMeansNoModulatorWork)
{
    auto* watcher = new ConstantMod (0.5f, AutoMod::NONE);
    {
        const juce::ScopedLock a (effect.mods.getLock());
        effect.mods.set (0, watcher);
    }
    effect.markModsDirty (1);

    runConstant (effect, 0.0f, 1024, 256);
    EXPECT_EQ (watcher->evaluations.load(), 0);
}

TEST_F (DrivenEffect, ABusyListKeepsThePreviousSnapshotUntilItIsFree)
{
    auto* a = new ConstantMod (0.1f);
    insertMod (effect, a);
    a->addLink (param, 1.0f);
    runConstant (effect, 0.0f, 256, 256);

    auto* b = new ConstantMod (0.2f);
    {
        const juce::ScopedLock held (effect.mods.getLock());
        effect.mods.add (b);
        AutoMod::syncStatesArray (effect.modStates, effect.mods);
        effect.markModsDirty (1);
        b->addLink (param, 1.0f);

        std::thread audio ([this] { runConstant (effect, 0.0f, 256, 256); });
        audio.join();
        EXPECT_EQ (b->evaluations.load(), 0);
        EXPECT_NEAR (param->getParamValue(), 30.0f, 1.0e-4f);
    }

    runConstant (effect, 0.0f, 256, 256);
    EXPECT_EQ (b->evaluations.load(), 1);
    EXPECT_NEAR (param->getParamValue(), 50.0f, 1.0e-4f);
}

TEST (ModDriving, AnInstrumentsFollowersSeeHeldNotes)
{
    FrameTestEffect effect (juce::AudioChannelSet::stereo(), false);
    effect.oversampleBelowRate = 0;
    effect.setAsMasterProcessor (true);
    effect.prepareToPlay (48000.0, 256);
    auto* follower = new ConstantMod (0.0f, AutoMod::ENV);
    insertMod (effect, follower);
    float seenLevel = -1.0f;
    follower->onEvaluate = [&] { seenLevel = effect.modStates[1]->level; };

    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    effect.processBlock (block, midi);
    EXPECT_EQ (seenLevel, 1.0f);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    effect.processBlock (block, midi);
    EXPECT_EQ (seenLevel, 0.0f);
}

TEST_F (DrivenEffect, FollowersSeeTheRmsOfTheFirstChannel)
{
    auto* follower = new ConstantMod (0.0f, AutoMod::ENV);
    insertMod (effect, follower);
    float seenLevel = -1.0f;
    follower->onEvaluate = [&] { seenLevel = effect.modStates[1]->level; };

    juce::AudioBuffer<float> block (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        block.setSample (0, i, (i % 2 == 0) ? 0.5f : -0.5f);
        block.setSample (1, i, 0.0f);
    }
    juce::MidiBuffer midi;
    effect.processBlock (block, midi);
    EXPECT_NEAR (seenLevel, 0.5f, 1.0e-6f);
}
