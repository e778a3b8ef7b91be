#include <gtest/gtest.h>

#include "FrameTestEffects.h"
#include "modulation/ModKindSupport.h"
#include "processor/TransportFeed.h"

#include <cmath>
#include <vector>

using cantrel::test::ConstantMod;
using cantrel::test::FrameTestEffect;
using cantrel::test::insertMod;
using cantrel::test::runConstant;

namespace
{
/** The modulation clock's step at 48 kHz, in samples. */
constexpr int stepAt48k = (int) (InternalPlugin::modulationStepSeconds * 48000.0 + 0.5);
static_assert (stepAt48k == 64);

// A master without oversampling, so that the modulators see the host's rate.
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

    // Once per step of the modulation clock: 64 samples at 48 kHz.
    runConstant (effect, 0.0f, 256, 256);
    EXPECT_EQ (b->evaluations.load(), 256 / stepAt48k);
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

namespace
{
/** A modulator whose value ramps with the samples it has been evaluated over, and that notes where the shared
    transport stood at the first sample of each evaluation. */
class RampMod : public AutoMod
{
public:
    RampMod()
    {
        type = LFO;
        positions.reserve (4096);
    }

    void processAutomation (ModStatePtr s) override
    {
        s->values.resize (s->numSamples);
        for (int i = 0; i < s->numSamples; ++i)
            s->values.set (i, valueAt (s->sampleCount + i));
        s->sampleCount += s->numSamples;
        if (positions.size() < positions.capacity())
            positions.push_back (cantrel::mod::readTransport (*sharedData, *s).ppqPosition.value_or (std::nan ("")));
    }

    /** A sawtooth of 1000 samples from 0 to 0.5. */
    static float valueAt (juce::int64 sample) { return 0.5f * (float) (sample % 1000) / 1000.0f; }

    std::vector<double> positions;
};

/** The first channel of `numSamples` samples rendered through a new master (oversampling or not) whose effect
    writes its parameter's value into every sample, the parameter moved by a RampMod, in blocks of the plan's
    sizes (cycled), with a playing transport at 120 bpm from position 0; the positions the modulator read go to
    `positions` where given. */
std::vector<float> renderRamped (bool oversampled, const std::vector<int>& blocks, int numSamples,
                                 std::vector<double>* positions = nullptr)
{
    FrameTestEffect effect;
    if (!oversampled)
        effect.oversampleBelowRate = 0;
    auto& param = effect.addTestParam ("Cutoff", 0.0f, 100.0f, 20.0f);
    effect.initParams();
    effect.setAsMasterProcessor (true);
    effect.onBlock = [&param] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), param.getParamValue() / 100.0f,
                                               buffer.getNumSamples());
    };

    TransportFeed transport ({120.0, 4, 4, true, 0.0}, 48000.0);
    effect.setPlayHead (&transport);
    effect.prepareToPlay (48000.0, 512);
    auto* ramp = new RampMod();
    insertMod (effect, ramp);
    ramp->addLink (&param, 1.0f);

    std::vector<float> out;
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (size_t k = 0; (int) out.size() < numSamples; ++k)
    {
        const int n = juce::jmin (blocks[k % blocks.size()], numSamples - (int) out.size());
        block.setSize (2, n, false, false, true);
        block.clear();
        midi.clear();
        effect.processBlock (block, midi);
        transport.afterBlock (n);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
    }

    if (positions != nullptr)
        *positions = ramp->positions;
    effect.setPlayHead (nullptr);
    return out;
}
} // namespace

TEST (ModDriving, ModulatorsMoveTheirParametersAtStepsOfTheSampleClockWhateverTheBlocks)
{
    // After the fade-in from the dry input that follows prepare (50 ms).
    constexpr int from = 4800, numSamples = 9600;
    const std::vector<std::vector<int>> plans{{512}, {1}, {7}, {100}, {300, 17, 512, 1, 64, 65}};

    for (const bool oversampled : {false, true})
    {
        const auto reference = renderRamped (oversampled, plans[0], numSamples);

        // Without oversampling, where the rate conversion adds nothing: the parameter holds 0.2 of its range,
        // moved by the ramp's value at the last sample of the step before, from the end of the first step on
        // (the effect writes it as a fraction of the range, under the master's limiter).
        if (!oversampled)
            for (int t = from; t < numSamples; ++t)
            {
                const auto lastOfStepBefore = (t / stepAt48k) * stepAt48k - 1;
                const auto expected = 0.2f + RampMod::valueAt (lastOfStepBefore);
                ASSERT_NEAR (reference[(size_t) t], expected, 1.0e-6f) << "sample " << t;
            }

        for (size_t p = 1; p < plans.size(); ++p)
        {
            const auto output = renderRamped (oversampled, plans[p], numSamples);
            for (int t = 0; t < numSamples; ++t)
                ASSERT_EQ (output[(size_t) t], reference[(size_t) t])
                    << (oversampled ? "oversampled" : "at the host's rate") << ", plan " << p << ", sample " << t;
        }
    }
}

TEST (ModDriving, AModulatorReadsTheTransportWhereItsStepBegins)
{
    // Blocks that end between the steps: each evaluation still reads the position of the first sample of its
    // step, 64 samples at 48 kHz (two quarter notes a second) after the one before.
    for (const bool oversampled : {false, true})
    {
        std::vector<double> positions;
        renderRamped (oversampled, {100, 37, 250}, 9600, &positions);
        ASSERT_EQ ((int) positions.size(), 9600 / stepAt48k);
        for (size_t k = 0; k < positions.size(); ++k)
            EXPECT_NEAR (positions[k], (double) k * stepAt48k / 48000.0 * 2.0, 1.0e-9)
                << (oversampled ? "oversampled" : "at the host's rate") << ", step " << k;
    }
}
