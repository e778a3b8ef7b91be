/*
 * Times the filters at two levels, on noise at 48 kHz. One benchmark drives a left and right pair
 * of bare topologies sample by sample with fixed settings; the other sends stereo blocks through
 * CreativeFilter while its cutoff keeps changing. In both, the benchmark argument selects the
 * topology, and the filters are set up before the timed loop starts.
 */
#include <benchmark/benchmark.h>

#include "effects/dsp/filters/CreativeFilter.h"

#include <vector>

namespace
{
constexpr double benchRate = 48000.0;

// One iteration filters one second of stereo audio, so the time per iteration is the cost of a second.
void filterTopologyStereoSecond (benchmark::State& state)
{
    const auto topology = (FilterTopologyType) state.range (0);
    auto left = CreativeFilter::createTopology (topology);
    auto right = CreativeFilter::createTopology (topology);
    right->setStereoSide (1.0f);

    for (auto* f : {left.get(), right.get()})
    {
        f->prepare ({benchRate, 512, 2});
        f->reset();
        f->setFilterType (FilterTypes::lowPass);
        f->forceFullUpdate();
        f->setFilterParams (1200.0f, 0.9f, 25.0f, 24.0f);
    }

    std::vector<float> noise ((size_t) benchRate);
    juce::Random random (1);
    for (auto& x : noise)
        x = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        // Both sides filter the same mono noise. Their outputs are summed and handed to
        // DoNotOptimize so the compiler can't drop the filtering as unused work.
        auto sum = 0.0f;
        for (const auto x : noise)
            sum += left->processSample (x) + right->processSample (x);
        benchmark::DoNotOptimize (sum);
    }

    state.counters["realtime x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void creativeFilterRampedStereoSecond (benchmark::State& state)
{
    CreativeFilter filter;
    filter.setFilterType (FilterTypes::lowPass);
    filter.setOrder (24.0f);
    filter.prepare ({benchRate, 512, 2});
    filter.switchTopology ((FilterTopologyType) state.range (0));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (2);
    // Counts blocks across iterations. An iteration runs 48000 / 512 = 93 whole blocks, an odd
    // number, so the alternation of cutoffs carries on unbroken into the next one.
    auto step = 0;

    for (auto _ : state)
    {
        // A cutoff sweep keeps the ramps and the coefficient updates busy, as a modulated filter would.
        for (int block = 0; block < (int) benchRate / 512; ++block, ++step)
        {
            // Fresh noise is drawn inside the timed loop, so the reported time includes the random
            // generator as well as the filter.
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 512; ++n)
                    buffer.setSample (c, n, random.nextFloat() - 0.5f);

            filter.setCutoff (step % 2 == 0 ? 400.0f : 4000.0f);
            // The AudioBlock only refers to the buffer's samples, so the filter replaces them in
            // place.
            juce::dsp::AudioBlock<float> audio (buffer);
            filter.process (juce::dsp::ProcessContextReplacing<float> (audio));
        }
        benchmark::DoNotOptimize (buffer.getSample (0, 0));
    }
}
} // namespace

// DenseRange includes both ends, hence count - 1. The argument is cast straight to the enum, so
// the topology values must run from 0 without gaps.
BENCHMARK (filterTopologyStereoSecond)->DenseRange (0, FilterTopologies::count - 1)->Unit (benchmark::kMillisecond);
BENCHMARK (creativeFilterRampedStereoSecond)
    ->Arg (FilterTopologies::cleanSVF)
    ->Arg (FilterTopologies::saturatedSVF)
    ->Arg (FilterTopologies::linearSVF)
    ->Unit (benchmark::kMillisecond);
