#include <gtest/gtest.h>

#include "ProductTestTools.h"
#include "effects/WidenorProcessor.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
// The road fades a processor in over its first 50 ms (ramping block by block); comparisons start after the
// block that completes it.
constexpr int fadeSamples = 4096;

void setWidth (WidenorProcessor& widenor, float width)
{
    param (widenor, WidenorProcessor::widthIndex).setParamValue (width);
}
} // namespace

TEST (WidenorProcessor, ConstructionGivesTheParametersInOrderWithTheirRangesAndValues)
{
    WidenorProcessor widenor;

    struct Row
    {
        const char* name;
        float start, end, value;
    };
    const Row rows[] = {{"Mix", 0.0f, 100.0f, 100.0f},
                        {"Width", 0.0f, 1.0f, 0.5f},
                        {"Min Freq", 20.0f, 20000.0f, 20.0f},
                        {"Max Freq", 20.0f, 20000.0f, 20000.0f}};

    const auto& hostParams = widenor.getParameters();
    ASSERT_EQ (hostParams.size(), (int) std::size (rows));
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        auto& p = param (widenor, i);
        EXPECT_EQ (hostParams[i], &p);
        EXPECT_EQ (p.getName (64), rows[i].name);
        EXPECT_EQ (p.getMaxRange().start, rows[i].start) << rows[i].name;
        EXPECT_EQ (p.getMaxRange().end, rows[i].end) << rows[i].name;
        EXPECT_NEAR (p.getParamValue(), rows[i].value, 1.0e-3f) << rows[i].name;
    }

    EXPECT_EQ (widenor.getName(), "Widenor");
    EXPECT_EQ (widenor.pluginType, 54);
    EXPECT_EQ (param (widenor, 0).getParam(), widenor.mixParam.getParam());
    EXPECT_FLOAT_EQ (param (widenor, 0).getDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ (param (widenor, 1).getDefaultValue(), 0.5f);
    EXPECT_EQ (param (widenor, 2).getUnits(), "Hz");
    EXPECT_EQ (widenor.leftScopeQueue->buffer.size(), 1000);
}

TEST (WidenorProcessor, ResettingTheBandGivesTwoHundredAndEightThousandHertz)
{
    // The band's ranges are mel-mapped: a reset (alt-click, or a scene without a value) must land on the
    // default frequency itself, not on the position its linear proportion would have on a linear range.
    WidenorProcessor widenor;
    for (const auto& [index, hertz] : {std::pair{(int) WidenorProcessor::minFreqIndex, 200.0f},
                                       std::pair{(int) WidenorProcessor::maxFreqIndex, 8000.0f}})
    {
        auto& p = param (widenor, index);
        p.updateValue (p.getDefaultValue(), true, 0.0);
        EXPECT_NEAR (p.getParamValue(), hertz, 0.1f) << p.getName (64);
    }
}

TEST (WidenorProcessor, WidthZeroGivesIdenticalChannelsFromDifferentInputs)
{
    WidenorProcessor widenor;
    widenor.loadDefaultPresetOnPrepare = false;
    setWidth (widenor, 0.0f);
    widenor.prepareToPlay (rate, 512);

    auto buffer = makeNoise (2, 24000, 11);
    processInBlocks (widenor, buffer, {512});

    for (int i = fadeSamples; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;
}

TEST (WidenorProcessor, LeftIsTheMonoSumDelayedByTheReportedLatency)
{
    WidenorProcessor widenor;
    widenor.loadDefaultPresetOnPrepare = false;
    setWidth (widenor, 1.0f);
    widenor.prepareToPlay (rate, 1000);

    // A 1000-sample block asks for a 1024-point transform; the widener lags by one frame less a sample.
    EXPECT_EQ (widenor.getLatencySamples(), 1023);
    const auto latency = widenor.getLatencySamples();

    const auto input = makeNoise (2, 30000, 5);
    auto output = input;
    processInBlocks (widenor, output, {1000});

    // Analysis and resynthesis with the Hann window twice at four-fold overlap scale by 1.5; the bin at half
    // the transform size is dropped, so white noise matches only approximately, while the right channel,
    // shifted, differs clearly.
    double error = 0.0, energy = 0.0, sideEnergy = 0.0;
    for (int i = fadeSamples + latency; i < output.getNumSamples(); ++i)
    {
        const auto mono = 0.5f * (input.getSample (0, i - latency) + input.getSample (1, i - latency));
        const auto expected = 1.5f * mono;
        error += std::pow (output.getSample (0, i) - expected, 2.0);
        energy += expected * expected;
        sideEnergy += std::pow (output.getSample (1, i) - output.getSample (0, i), 2.0);
    }
    EXPECT_LT (error / energy, 0.01);
    EXPECT_GT (sideEnergy / energy, 0.1);
}

TEST (WidenorProcessor, ReportsItsLatencyOnlyWhileSwitchedOn)
{
    WidenorProcessor widenor;
    widenor.loadDefaultPresetOnPrepare = false;
    widenor.prepareToPlay (rate, 512);
    EXPECT_EQ (widenor.getLatencySamples(), 511);

    auto buffer = makeNoise (2, 512, 1);
    juce::MidiBuffer midi;

    widenor.enabledParam.setParamValue (0.0f);
    widenor.processBlock (buffer, midi);
    EXPECT_TRUE (pumpUntil ([&] { return widenor.getLatencySamples() == 0; }));

    widenor.enabledParam.setParamValue (1.0f);
    widenor.processBlock (buffer, midi);
    EXPECT_TRUE (pumpUntil ([&] { return widenor.getLatencySamples() == 511; }));
}

TEST (WidenorProcessor, AtHalfMixTheDryHalfLeavesWithTheWidenedHalf)
{
    // At Width 0 the widened half is the mono sum, delayed and times 1.5, so an impulse on both channels comes
    // out at the reported latency and nowhere before it, whoever blends the dry half in: the stage's own Mix
    // (as inside the bit crusher) or an owner after the stage's block (as in the product). The first impulse
    // meets the road's fade-in from its dry copy, the second the settled blend.
    struct Case
    {
        const char* blend;
        bool ownMix;
    };
    for (const auto& c : {Case{"its own Mix", true}, Case{"an owner's blend", false}})
    {
        WidenorProcessor widenor;
        widenor.loadDefaultPresetOnPrepare = false;
        widenor.alwaysMix = c.ownMix;
        setWidth (widenor, 0.0f);
        param (widenor, WidenorProcessor::mixIndex).setParamValue (50.0f);
        widenor.prepareToPlay (rate, 512);
        const auto latency = widenor.getLatencySamples();
        ASSERT_EQ (latency, 511);

        constexpr int later = 8192;
        auto buffer = makeConstant (2, 2 * later, 0.0f);
        for (const auto at : {0, later})
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, at, 1.0f);

        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, 512);
            widenor.processBlock (block, midi);
            if (!c.ownMix)
                widenor.mixToBuffer (block);
        }

        for (const auto at : {0, later})
        {
            float early = 0.0f, peak = 0.0f;
            int where = -1;
            for (int i = at; i < at + later; ++i)
            {
                const auto x = std::abs (buffer.getSample (0, i));
                if (i < at + latency)
                    early = std::max (early, x);
                if (x > peak)
                    peak = x, where = i;
            }
            EXPECT_LT (early, 0.02f) << c.blend << ", impulse at " << at;
            EXPECT_EQ (where, at + latency) << c.blend << ", impulse at " << at;
            EXPECT_GT (peak, 0.9f) << c.blend << ", impulse at " << at;
        }
    }
}

TEST (WidenorProcessor, SwitchingOnAgainNeverReplaysWhatItHeld)
{
    WidenorProcessor widenor;
    widenor.loadDefaultPresetOnPrepare = false;
    widenor.prepareToPlay (rate, 512);

    auto loud = makeNoise (2, 8192, 3);
    processInBlocks (widenor, loud, {512});

    juce::MidiBuffer midi;
    auto silence = makeConstant (2, 512, 0.0f);
    widenor.enabledParam.setParamValue (0.0f);
    widenor.processBlock (silence, midi);

    widenor.enabledParam.setParamValue (1.0f);
    auto after = makeConstant (2, 4096, 0.0f);
    processInBlocks (widenor, after, {512});

    EXPECT_EQ (after.getMagnitude (0, after.getNumSamples()), 0.0f);
}

TEST (WidenorProcessor, AnySlicingGivesTheOutputOfOneLongBlock)
{
    constexpr int largestBlock = 8192;
    const auto input = makeNoise (2, 60000, 9);

    // Width 0 takes the per-instance phase table out of the comparison; the ring handling stays in.
    auto render = [&] (const std::vector<int>& sizes)
    {
        WidenorProcessor widenor;
        widenor.loadDefaultPresetOnPrepare = false;
        setWidth (widenor, 0.0f);
        widenor.prepareToPlay (rate, largestBlock);
        auto output = input;
        processInBlocks (widenor, output, sizes);
        return output;
    };

    const auto reference = render ({largestBlock});
    for (const auto& sizes : {std::vector<int>{441}, std::vector<int>{1, 7, 128, 1000, 3}, std::vector<int>{4097, 13}})
    {
        const auto sliced = render (sizes);
        EXPECT_LT (maxAbsDifference (reference, sliced, 2 * largestBlock), 1.0e-5f) << sizes.front();
    }
}

TEST (WidenorProcessor, TwoInstancesWithTheSameSettingsGiveTheSameOutput)
{
    const auto input = makeNoise (2, 20000, 5);
    auto render = [&]
    {
        WidenorProcessor widenor;
        widenor.loadDefaultPresetOnPrepare = false;
        setWidth (widenor, 0.9f);
        widenor.prepareToPlay (rate, 512);
        auto output = input;
        processInBlocks (widenor, output, {512});
        return output;
    };

    const auto first = render();
    const auto second = render();
    EXPECT_EQ (maxAbsDifference (first, second), 0.0f);
    // The band really moves, so the comparison covers the phase table.
    float sides = 0.0f;
    for (int i = fadeSamples; i < first.getNumSamples(); ++i)
        sides = std::max (sides, std::abs (first.getSample (0, i) - first.getSample (1, i)));
    EXPECT_GT (sides, 0.05f);
}

TEST (WidenorProcessor, MinAndMaxFreqKeepATenthOfTheTravelApart)
{
    WidenorProcessor widenor;
    auto& minFreq = param (widenor, WidenorProcessor::minFreqIndex);
    auto& maxFreq = param (widenor, WidenorProcessor::maxFreqIndex);

    maxFreq.updateValue (0.6f, true, 0.0);
    EXPECT_NEAR (minFreq.getParamValueProp(), 0.0f, 1.0e-4f);

    minFreq.updateValue (0.55f, true, 0.0);
    EXPECT_NEAR (maxFreq.getParamValueProp(), 0.65f, 1.0e-3f);

    maxFreq.updateValue (0.3f, true, 0.0);
    EXPECT_NEAR (minFreq.getParamValueProp(), 0.2f, 1.0e-3f);

    maxFreq.updateValue (0.95f, true, 0.0);
    minFreq.updateValue (0.97f, true, 0.0);
    EXPECT_FLOAT_EQ (maxFreq.getParamValueProp(), 1.0f);
}

TEST (WidenorProcessor, ThePushedEndReachesTheHostAndTheViewsFromTheMessageThread)
{
    WidenorProcessor widenor;
    auto& minFreq = param (widenor, WidenorProcessor::minFreqIndex);
    auto& maxFreq = param (widenor, WidenorProcessor::maxFreqIndex);

    struct HostSide : public juce::AudioProcessorParameter::Listener, public juce::ChangeListener
    {
        void parameterValueChanged (int, float newValue) override
        {
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            heard = newValue;
        }
        void parameterGestureChanged (int, bool) override {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++viewChanges; }

        std::atomic<float> heard{-1.0f};
        std::atomic<bool> onMessageThread{true};
        std::atomic<int> viewChanges{0};
    } host;
    maxFreq.updateValue (0.6f, true, 0.0);
    maxFreq.addListener (&host);
    maxFreq.addChangeListener (&host);

    // Moved from a host's automation thread: the push itself is there at once.
    std::thread automation ([&] { minFreq.updateValue (0.7f, true, 0.0); });
    automation.join();
    EXPECT_NEAR (maxFreq.getParamValueProp(), 0.8f, 1.0e-3f);

    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return host.heard.load() >= 0.0f && host.viewChanges.load() > 0; }));
    EXPECT_FLOAT_EQ (host.heard.load(), maxFreq.getValue());
    EXPECT_TRUE (host.onMessageThread.load());

    maxFreq.removeChangeListener (&host);
    maxFreq.removeListener (&host);
}

TEST (WidenorProcessor, MovingBothEndsFromTwoThreadsNeverDeadlocks)
{
    // A host automating one end while a panel drags the other: each move pushes the other end.
    WidenorProcessor widenor;
    auto& minFreq = param (widenor, WidenorProcessor::minFreqIndex);
    auto& maxFreq = param (widenor, WidenorProcessor::maxFreqIndex);

    constexpr int moves = 20000;
    std::atomic<int> finished{0};
    auto mover = [&] (MidiParam& end, float a, float b)
    {
        return std::thread (
            [&, a, b]
            {
                for (int i = 0; i < moves; ++i)
                    end.updateValue ((i & 1) != 0 ? a : b, true, 0.0);
                ++finished;
            });
    };

    auto low = mover (minFreq, 0.9f, 0.5f);
    auto high = mover (maxFreq, 0.1f, 0.45f);

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (finished.load() < 2 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    if (finished.load() < 2)
    {
        // The movers hold each other's locks: they can be neither joined nor left running.
        std::fprintf (stderr, "the two band ends deadlocked\n");
        std::abort();
    }

    low.join();
    high.join();

    // Once both hands let go, the next move keeps the band open again.
    minFreq.updateValue (0.5f, true, 0.0);
    maxFreq.updateValue (0.45f, true, 0.0);
    EXPECT_NEAR (minFreq.getParamValueProp(), 0.35f, 1.0e-3f);
}

TEST (WidenorProcessor, ScopesReceiveEveryTenthSampleAcrossBlocks)
{
    WidenorProcessor widenor;
    widenor.loadDefaultPresetOnPrepare = false;
    widenor.prepareToPlay (rate, 512);

    juce::MidiBuffer midi;
    int expected = 0, phase = 0;
    for (const auto n : {23, 5, 100, 7, 64})
    {
        auto buffer = makeNoise (2, n, n);
        widenor.processBlock (buffer, midi);
        expected += n - phase >= 10 ? (n - phase) / 10 : 0;
        phase = (phase + n) % 10;
    }

    EXPECT_EQ (widenor.leftScopeQueue->fifo->getNumReady(), expected);
    EXPECT_EQ (widenor.rightScopeQueue->fifo->getNumReady(), expected);
}
