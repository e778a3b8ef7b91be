#include <benchmark/benchmark.h>

#include "generators/WaveGenRenderer.h"
#include "generators/WaveGenerator.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::shared_ptr<WavetableGrid> renderedGrid (WaveGenerator& generator, int type)
{
    generator.waveType = type;
    generator.triggerRefresh();
    const auto name = WavetableManager::getAlgorithmicGridName (type);

    for (int tries = 0; tries < 2000 && !generator.manager->hasGrid (name); ++tries)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return generator.getGridForCurrentWaveType();
}

/** One second of the oscillator's output at 48 kHz, in blocks of 512: the time per iteration is the
    share of a core that one oscillator needs in real time. */
void renderOneSecond (benchmark::State& state, int waveType, float tear)
{
    WaveGenerator generator;
    const auto grid = renderedGrid (generator, waveType);

    WaveGenRenderer renderer;
    renderer.prepare (sampleRate);

    WaveGenRenderer::BlockSettings settings;
    settings.angleDeltaTarget = WaveGenMaths::angleDeltaFor (220.0, sampleRate);
    settings.tearRatio = WaveGenMaths::tearRatio (tear);
    settings.correctionLevel = 5.5f;
    settings.sampleRate = sampleRate;
    generator.setCurrentFreq (settings.angleDeltaTarget);

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int done = 0; done < (int) sampleRate; done += blockSize)
        {
            const auto n = juce::jmin (blockSize, (int) sampleRate - done);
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
