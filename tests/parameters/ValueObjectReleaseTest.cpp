#include <gtest/gtest.h>

#include "effects/BrookwellProcessor.h"
#include "parameters/MidiParam.h"
#include "shared/MySharedData.h"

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

TEST (ValueObjectRelease, KnobsLinkedElsewhereWhileBlocksRunLeaveNoFreedObjectRead)
{
    // Run under AddressSanitizer (scripts/sanitize.sh): blocks that read a knob's object, or a flag kept from
    // it for the settled test, after the message thread freed it are reported there. Without a sanitizer the
    // test still runs the same swaps and checks the output.
    juce::SharedResourcePointer<MySharedData> shared;
    BrookwellProcessor filter;
    // As a stage its owner does not blend (the delay's taps): the only role in which its settled blocks, which
    // test the knobs' objects kept from the block before, run between the full ones.
    filter.ownerMixesDry = false;
    filter.loadDefaultPresetOnPrepare = false;
    filter.prepareToPlay (48000.0, 32);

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
                filter.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 32; ++i)
                        finite = finite && std::isfinite (buffer.getSample (ch, i));
                blocks.fetch_add (1);
            }
        });

    // Each knob is linked to a fresh object that only the knob then holds, so that the next link frees it.
    for (int round = 0; round < 2000; ++round)
    {
        for (const auto index : {BrookwellProcessor::freqIndex, BrookwellProcessor::resIndex,
                                 BrookwellProcessor::driveIndex, BrookwellProcessor::slopeIndex})
        {
            auto& knob = filter.getFilterParam (index);
            MidiParam other ("Other", knob.getNormalisableRange());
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
    EXPECT_TRUE (finite);
}
