/*
 * Feeds a 440 Hz sine through one prepared processor and checks that its blocks allocate nothing
 * on the heap after a topology change. A first render settles the processor, then each case
 * switches topology, moves the cutoff and renders again at its own block length under an
 * allocation counter.
 */
#include <gtest/gtest.h>

#include "effects/BrookwellProcessor.h"
#include "shared/MySharedData.h"
#include "support/AllocationCounter.h"

#include <cmath>

TEST (BrookwellAudioRoad, BlocksCreateNoHeapObjectsThroughATopologySwitchAndTheAnalyser)
{
    juce::SharedResourcePointer<MySharedData> shared;
    BrookwellProcessor p;
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    auto phase = 0.0;
    const auto render = [&] (int blocks, int length)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // This buffer refers to the channels of the 512-sample buffer above instead of owning
            // memory, so a length may not exceed 512.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 4, length);
            for (int n = 0; n < length; ++n, phase += 2.0 * 3.141592653589793 * 440.0 / 48000.0)
                for (int ch = 0; ch < 4; ++ch)
                    block.setSample (ch, n, (float) (0.5 * std::sin (phase)));
            p.processBlock (block, midi);
        }
    };

    // The first blocks settle the road (the load fade, the modulator snapshots).
    render (20, 512);

    struct Case
    {
        FilterTopologyType topology;
        int blockLength;
    };

    for (const auto& c : {Case{FilterTopologies::ladder, 512}, Case{FilterTopologies::combResonator, 100},
                          Case{FilterTopologies::morph, 1}, Case{FilterTopologies::linearSVF, 333}})
    {
        p.setTopology (c.topology);
        p.getFilterParam (BrookwellProcessor::freqIndex).setParamValue (2000.0f);

        // Counting begins after the topology and cutoff calls, so it covers the rendering that
        // follows them.
        const cantrel::test::ScopedAllocationCount allocations;
        // Blocks of one sample get 600 turns, since 40 would carry just 40 samples.
        render (c.blockLength == 1 ? 600 : 40, c.blockLength);
        EXPECT_EQ (allocations.count(), 0) << "topology " << c.topology << ", blocks of " << c.blockLength;
        EXPECT_FALSE (p.filter.isSwapPending()) << c.topology;
    }
}
