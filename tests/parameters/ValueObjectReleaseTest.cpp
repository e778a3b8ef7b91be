#include <gtest/gtest.h>

#include "effects/BrookwellProcessor.h"
#include "parameters/MidiParam.h"
#include "shared/MySharedData.h"

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

TEST (ValueObjectRelease, AnObjectLetGoLivesUntilTheBlocksThatMayReadItEnd)
{
    MidiParam knob ("Knob", juce::NormalisableRange<float> (0.0f, 1.0f));
    juce::SharedResourcePointer<ValueObjectReleasePool> pool;
    pool->collect();
    ASSERT_EQ (pool->numWaiting(), 0);

    struct Case
    {
        const char* name;
        bool blockRunning, blockAfterSwap;
    };
    for (const auto& c : {Case{"no block running", false, false}, Case{"a block running", true, false},
                          Case{"a block running and one begun after the swap", true, true}})
    {
        juce::WeakReference<ParameterValueObject> old (knob.getParam());
        ASSERT_NE (old.get(), nullptr);

        auto before = c.blockRunning ? std::make_unique<ValueObjectBlockScope>() : nullptr;
        // The parameter held the only reference to its object.
        knob.setParam (new ParameterValueObject(), true);
        auto after = c.blockAfterSwap ? std::make_unique<ValueObjectBlockScope>() : nullptr;

        pool->collect();
        EXPECT_EQ (old.get() != nullptr, c.blockRunning) << c.name;

        // A block begun after the swap reads only the new object: it holds nothing back.
        before.reset();
        pool->collect();
        EXPECT_EQ (old.get(), nullptr) << c.name;
        after.reset();
        EXPECT_EQ (pool->numWaiting(), 0) << c.name;
    }
}

namespace
{
// What the test's audio thread holds while its block runs: the knobs' objects it read after its block began.
std::array<std::atomic<const ParameterValueObject*>, 4> heldByBlock{};
std::atomic<int> watchedFreed{0}, freedWhileHeld{0};

/** A value object that tells, when it is freed, whether a running block still holds it. */
struct WatchedValueObject : public ParameterValueObject
{
    ~WatchedValueObject() override
    {
        for (const auto& held : heldByBlock)
            if (held.load() == this)
                freedWhileHeld.fetch_add (1);
        watchedFreed.fetch_add (1);
    }
};
} // namespace

TEST (ValueObjectRelease, KnobsLinkedElsewhereWhileBlocksRunLeaveNoFreedObjectRead)
{
    juce::SharedResourcePointer<MySharedData> shared;
    juce::SharedResourcePointer<ValueObjectReleasePool> pool;
    BrookwellProcessor filter;
    // As a stage its owner does not blend (the delay's taps): the only role in which its settled blocks, which
    // test the knobs' objects kept from the block before, run between the full ones.
    filter.ownerMixesDry = false;
    filter.loadDefaultPresetOnPrepare = false;
    filter.prepareToPlay (48000.0, 32);

    const std::array<BrookwellProcessor::ParamIndex, 4> knobs{
        BrookwellProcessor::freqIndex, BrookwellProcessor::resIndex, BrookwellProcessor::driveIndex,
        BrookwellProcessor::slopeIndex};
    watchedFreed = 0;
    freedWhileHeld = 0;

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    bool finite = true;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 32);
            juce::MidiBuffer midi;
            juce::Random random (3);
            while (!stop.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 32; ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);
                {
                    // A block of our own around the processor's: what it reads of the knobs after it began must
                    // outlive it, as everything the processor's block reads must outlive that one.
                    const ValueObjectBlockScope block;
                    for (size_t k = 0; k < knobs.size(); ++k)
                        heldByBlock[k] = filter.getFilterParam (knobs[k]).getParam();
                    filter.processBlock (buffer, midi);
                    for (auto& held : heldByBlock)
                        held = nullptr;
                }
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 32; ++i)
                        finite = finite && std::isfinite (buffer.getSample (ch, i));
                blocks.fetch_add (1);
            }
        });

    // Each knob is linked to a fresh object that only the knob then holds, so that the next link lets it go.
    constexpr int rounds = 2000;
    for (int round = 0; round < rounds; ++round)
    {
        for (const auto index : knobs)
        {
            auto& knob = filter.getFilterParam (index);
            auto* fresh = new WatchedValueObject();
            fresh->setQProps (noQuantize, knob.getNormalisableRange(), 0, true);
            MidiParam other ("Other", ParameterValueObject::Ptr (fresh));
            other.setParamValue (knob.getParamValue());
            knob.linkToParam (&other, false, true);
        }
        // Let blocks run between rounds, settled ones among them.
        const auto seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }

    stop = true;
    audio.join();
    pool->collect();

    EXPECT_EQ (freedWhileHeld.load(), 0);
    // Every object but the four the knobs still hold was let go, and with no block running all are freed.
    EXPECT_EQ (watchedFreed.load(), (int) knobs.size() * (rounds - 1));
    EXPECT_EQ (pool->numWaiting(), 0);
    EXPECT_TRUE (finite);
}
