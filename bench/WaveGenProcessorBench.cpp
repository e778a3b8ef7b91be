#include <benchmark/benchmark.h>

#include "../tests/support/SteadyRenderer.h"
#include "effects/WaveGenProcessor.h"
#include "shared/MySharedData.h"

namespace
{
constexpr double processorRate = 48000.0;
constexpr int processorBlock = 512;

/** One second of the oscillator stage at 48 kHz through the processor road, in blocks of 512, as its
    owners run it: the time per iteration is the share of a core one carrier or LFO needs in real time. */
void processOneSecond (benchmark::State& state, int waveType, float tear)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setInternalSampleRate ((float) processorRate);

    WaveGenProcessor processor;
    processor.setBWLimited (true);
    cantrel::test::waitForRenderedGrid (*processor.waveGenerator, waveType);
    processor.getWaveParam (toneParam).setParamValue (tear);

    auto& freq = processor.getWaveParam (freqParam);
    freq.setUnits ("Hz");
    freq.setMaxRange (0.0f, 20000.0f);
    freq.setRange (0.0f, 20000.0f);
    freq.setParamValue (220.0f);

    processor.prepareToPlay (processorRate, processorBlock);
    juce::AudioBuffer<float> buffer (2, processorBlock);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int done = 0; done < (int) processorRate; done += processorBlock)
            processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    shared->setInternalSampleRate (0.0f);
    state.SetItemsProcessed (state.iterations() * (int64_t) processorRate);
}

/** The sample loop alone: one second at 48 kHz in blocks of 512 straight through the renderer, with the
    generator's grid of a shape, so the processor's parameter reading and buffer copies are left out. */
void renderOneSecond (benchmark::State& state, int waveType, float skew, float tear)
{
    WaveGenerator generator;
    generator.skew = skew;
    generator.blepOvertoneDepth = 100.0f;
    const auto grid = cantrel::test::waitForRenderedGrid (generator, waveType);

    WaveGenRenderer renderer;
    const auto settings = cantrel::test::prepareSteady (renderer, generator, {220.0, processorRate, tear, 3.0f});

    std::vector<float> left ((size_t) processorBlock), right ((size_t) processorBlock);

    for (auto _ : state)
    {
        for (int done = 0; done < (int) processorRate; done += processorBlock)
            renderer.render (generator, grid.get(), settings, left.data(), right.data(), processorBlock);
        benchmark::DoNotOptimize (left[0]);
    }

    state.SetItemsProcessed (state.iterations() * (int64_t) processorRate);
}

void WaveGenRendererSineOneSecond (benchmark::State& state) { renderOneSecond (state, WaveType::sine, 0.0f, 0.0f); }

void WaveGenRendererSkewedTriangleOneSecond (benchmark::State& state)
{
    renderOneSecond (state, WaveType::triangle, 0.4f, 0.0f);
}

void WaveGenRendererHardSyncedSawOneSecond (benchmark::State& state)
{
    renderOneSecond (state, WaveType::sawUp, 0.0f, 7.0f);
}

void WaveGenProcessorSineCarrierOneSecond (benchmark::State& state) { processOneSecond (state, WaveType::sine, 0.0f); }

void WaveGenProcessorHardSyncedSawOneSecond (benchmark::State& state)
{
    processOneSecond (state, WaveType::sawUp, 7.0f);
}
} // namespace

BENCHMARK (WaveGenProcessorSineCarrierOneSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (WaveGenProcessorHardSyncedSawOneSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (WaveGenRendererSineOneSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (WaveGenRendererSkewedTriangleOneSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (WaveGenRendererHardSyncedSawOneSecond)->Unit (benchmark::kMillisecond);
