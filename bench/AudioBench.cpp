#include <benchmark/benchmark.h>

#include "effects/SimpleLimiter.h"

#include <random>

namespace
{
constexpr double benchRate = 48000.0;

// One second of stereo noise at 48 kHz, cut into host blocks; every iteration processes the whole second, so
// the reported time is the cost per second of stereo audio.
juce::AudioBuffer<float> noiseSecond (float level)
{
    juce::AudioBuffer<float> buffer (2, (int) benchRate);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-level, level);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, dist (rng));
    return buffer;
}

template <typename Process>
void runBlocks (benchmark::State& state, juce::AudioBuffer<float>& second, Process&& process)
{
    const auto blockSize = (int) state.range (0);
    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
    {
        for (int start = 0; start + blockSize <= second.getNumSamples(); start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, second, c, start, blockSize);
            process (block);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
}
} // namespace

static void BM_LimiterPerSecondOfStereo48k (benchmark::State& state)
{
    SimpleLimiter limiter;
    limiter.setThreshold (-6.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);
    auto second = noiseSecond (1.0f);

    runBlocks (state, second, [&] (juce::AudioBuffer<float>& block) { limiter.process (block); });
}
BENCHMARK (BM_LimiterPerSecondOfStereo48k)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
