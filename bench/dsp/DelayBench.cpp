// Cost of the two modulated delay lines as the product runs them: stereo at its internal 96 kHz (48 kHz
// oversampled twice) in blocks of 1024, with a slow sine sweep. One iteration is one second of audio, so the
// reported time is the cost per second of audio, without the sweep oscillator.

#include "effects/dsp/ChorusDelay.h"
#include "effects/dsp/FlangerDelay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double internalRate = 96000.0;
constexpr int blockSize = 1024;
// Only whole blocks count: 96000 / 1024 is 93.75 and integer division keeps 93, so an iteration
// covers 95,232 samples. The sweep is sized from the same product, which keeps the last block's
// read inside it.
constexpr int blocksPerSecond = (int) internalRate / blockSize;

// Input made once, ahead of the timed loop: one block of noise within ±0.25, repeatable through
// its fixed seed, and a sweep value for each sample of an iteration.
struct Material
{
    juce::AudioBuffer<float> source{2, blockSize};
    std::vector<float> sweep;

    explicit Material (float sweepHz, float amplitude)
        : sweep ((size_t) (blocksPerSecond * blockSize))
    {
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                source.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        for (size_t i = 0; i < sweep.size(); ++i)
            sweep[i] =
                amplitude * std::sin (juce::MathConstants<float>::twoPi * sweepHz * (float) i / (float) internalRate);
    }
};

template <typename Process>
void runSecond (benchmark::State& state, Material& material, Process&& process)
{
    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            // The callback may overwrite the block, so it is refilled each time; otherwise one
            // pass's output would become the next one's input. Passing true reuses the storage
            // already allocated.
            block.makeCopyOf (material.source, true);
            process (block, material.sweep.data() + b * blockSize);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // kIsRate divides the count by the measured time: 200 iterations in 0.5 s show as 400.
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void chorusDelayPerSecondOfStereoAt96k (benchmark::State& state)
{
    ChorusDelay chorus;
    chorus.prepare (internalRate, blockSize);
    // At 0.5 Hz an iteration covers just under half a cycle, so the sweep climbs from 0 to 0.66
    // and falls almost back to 0. It then starts over, while the chorus object lives on across
    // iterations.
    Material material (0.5f, 0.66f);

    runSecond (state, material,
               [&] (juce::AudioBuffer<float>& block, const float* sweep)
               {
                   chorus.process (block, blockSize, sweep, 25.0f, 0.66f);
                   chorus.mixInto (block, blockSize);
               });
}

void flangerDelayPerSecondOfStereoAt96k (benchmark::State& state)
{
    FlangerDelay flanger;
    flanger.prepare (internalRate, blockSize);
    Material material (0.2f, 1.0f);

    runSecond (state, material,
               [&] (juce::AudioBuffer<float>& block, const float* sweep)
               {
                   flanger.process (block, blockSize, sweep, 0.7f, 10.0f);
                   // The spread step runs between process and mixInto, and all three count toward
                   // the time.
                   flanger.applySpread (1.0f, blockSize);
                   flanger.mixInto (block, blockSize);
               });
}
} // namespace

BENCHMARK (chorusDelayPerSecondOfStereoAt96k)->Unit (benchmark::kMillisecond);
BENCHMARK (flangerDelayPerSecondOfStereoAt96k)->Unit (benchmark::kMillisecond);
