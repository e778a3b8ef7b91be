/*
 * Times one oscillator rendering a second of stereo sound, once with a plain sine and once with a
 * saw at a tear of 7. Both benchmarks share one routine, which prepares the generator and renderer
 * before the timed loop, so that only the grid lookup and the rendering are measured.
 */
#include <benchmark/benchmark.h>

#include "../tests/support/SteadyRenderer.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** One second of the oscillator's output at 48 kHz, in blocks of 512: the time per iteration is the
    share of a core that one oscillator needs in real time. */
void renderOneSecond (benchmark::State& state, int waveType, float tear)
{
    WaveGenerator generator;
    cantrel::test::waitForRenderedGrid (generator, waveType);

    WaveGenRenderer renderer;
    const auto settings = cantrel::test::prepareSteady (renderer, generator, {220.0, sampleRate, tear, 5.5f});

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        // 48000 is not a multiple of 512: 93 full blocks make 47616 samples, and a 94th call
        // renders the last 384.
        for (int done = 0; done < (int) sampleRate; done += blockSize)
        {
            const auto n = juce::jmin (blockSize, (int) sampleRate - done);
            // The grid is fetched again for every block, and blockGrid stays in scope through the
            // call because render gets only the raw pointer.
            const auto blockGrid = generator.getGridForCurrentWaveType();
            renderer.render (generator, blockGrid.get(), settings, buffer.getWritePointer (0),
                             buffer.getWritePointer (1), n);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    state.SetItemsProcessed (state.iterations() * (int64_t) sampleRate);
}

void OscillatorSineCarrierOneSecond (benchmark::State& state) { renderOneSecond (state, WaveType::sine, 0.0f); }
void OscillatorHardSyncedSawOneSecond (benchmark::State& state) { renderOneSecond (state, WaveType::sawUp, 7.0f); }
} // namespace

BENCHMARK (OscillatorSineCarrierOneSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (OscillatorHardSyncedSawOneSecond)->Unit (benchmark::kMillisecond);
