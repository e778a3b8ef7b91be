/*
 * Plays 60 seconds of noise in blocks of random length through an effect with four kinds of
 * modulator linked to one parameter. After each block it takes the last value in each modulator's
 * state, scales it by that link's scalar and expects the sum in the parameter's modulation offset.
 * It also counts the allocations made inside processBlock, which must come to none. The modulators
 * are added and linked before the first block, and the indices noted then pick out their states in
 * the loop.
 */
#include "modulation/ADSRMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "parameters/ParameterValueObject.h"
#include "processor/InternalPlugin.h"
#include "shared/MySharedData.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

//==============================================================================
namespace
{
class ModHostEffect : public InternalPlugin
{
public:
    ModHostEffect()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        loadDefaultPresetOnPrepare = false;
        target = params.add (new MidiParam ("Target", juce::NormalisableRange<float> (0.0f, 1.0f)));
        target->setParamValue (0.5f);
    }

    const juce::String getName() const override { return "ModHost"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }

    MidiParam* target = nullptr;
};
} // namespace

TEST (ModProcessorTest, FourKindsOnOneParameterRenderWithoutAllocating)
{
    juce::SharedResourcePointer<MySharedData> shared;
    ModHostEffect effect;
    effect.oversampleBelowRate = 0;
    effect.initParams();
    effect.setAsMasterProcessor (true);
    effect.prepareToPlay (48000.0, 1024);

    struct Slot
    {
        AutoMod::MOD_TYPE kind;
        float scalar;
    };

    const Slot slots[] = {{AutoMod::ENV, 0.3f}, {AutoMod::ADSR, -0.2f}, {AutoMod::SEQ, 0.25f}, {AutoMod::CURVE, 0.15f}};

    // Index of each slot's modulator in effect.mods, in slot order. The same index is used on
    // modStates, so the two lists must have equal length.
    juce::Array<int> positions;

    for (const auto& slot : slots)
    {
        auto mod = effect.addMod (slot.kind);
        ASSERT_NE (mod, nullptr);
        ASSERT_EQ (mod->getType(), slot.kind);
        mod->addLink (effect.target, slot.scalar);
        positions.add (effect.mods.indexOf (mod.get()));
    }

    ASSERT_EQ (effect.modStates.size(), effect.mods.size());

    if (auto* seq = dynamic_cast<SeqMod*> (effect.mods[positions[2]].get()))
    {
        // Steps of 0.2 radians over 128 points end at 25.4, so the sequence holds about four sine
        // cycles and takes both signs.
        std::vector<float> points (128);
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = std::sin (static_cast<float> (i) * 0.2f);
        seq->points.setPoints (points.data(), (int) points.size());
    }

    juce::Random random (1234);
    juce::AudioBuffer<float> buffer (2, 1024);
    // The test adds no notes here, and the closing level check takes slots 0, 2 and 3 but not the
    // ADSR in slot 1.
    juce::MidiBuffer midi;
    const float base = effect.target->getParam()->normalisedValue;
    int rendered = 0, checkedBlocks = 0, allocationsInBlocks = 0;
    float amplitude = 1.0f;
    float lowestSum = 1.0f, highestSum = -1.0f;
    float largest[4] = {};

    while (rendered < 60 * 48000)
    {
        // Gives 1 to 1024, so no block is empty or longer than the 1024 samples prepared for.
        const auto n = 1 + random.nextInt (1024);
        buffer.setSize (2, n, false, false, true);

        // The level changes every 24000 samples, half a second: at rendered = 30000 the quotient
        // is 1, which is odd, so the noise drops to 0.1.
        if ((rendered / 24000) % 2 == 0)
            amplitude = 1.0f;
        else
            amplitude = 0.1f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

        {
            cantrel::test::ScopedAllocationCount allocations;
            effect.processBlock (buffer, midi);
            allocationsInBlocks += allocations.count();
        }

        // With last values 0.5, 0, -0.4 and 0.2 the sum is 0.15 + 0 - 0.1 + 0.03 = 0.08, which
        // takes the parameter from 0.5 to 0.58.
        float expected = 0.0f;

        for (int i = 0; i < 4; ++i)
        {
            const auto value = effect.modStates[positions[i]]->values.getLast();
            expected += slots[i].scalar * value;
            largest[i] = std::max (largest[i], std::abs (value));
        }
        lowestSum = std::min (lowestSum, expected);
        highestSum = std::max (highestSum, expected);

        ASSERT_TRUE (std::isfinite (expected));
        EXPECT_NEAR (effect.target->getParam()->modulationOffset.load(), expected, 1e-5f) << "block at " << rendered;
        EXPECT_NEAR (effect.target->getParamValue(), juce::jlimit (0.0f, 1.0f, base + expected), 1e-4f);

        rendered += n;
        ++checkedBlocks;
    }

    EXPECT_EQ (allocationsInBlocks, 0);
    // 2,880,000 samples in blocks of at most 1024 take at least 2813 rounds.
    EXPECT_GT (checkedBlocks, 1000);

    // The sum really moves the parameter: the follower, the sequencer and the curve each give values of
    // their own, and together they swing the offset both ways of its range.
    for (const int i : {0, 2, 3})
        EXPECT_GT (largest[i], 0.05f) << "slot " << i;
    EXPECT_GT (highestSum - lowestSum, 0.05f);
}
