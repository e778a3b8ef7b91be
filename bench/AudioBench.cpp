/*
 * Measures what a limiter and an input/output stage cost per second of stereo audio at 48 kHz, in
 * blocks of 64 and 512 samples. Each benchmark sets up its processor and a buffer of noise before
 * the timed loop, then hands runBlocks a callback that processes one block in place. Processor
 * state carries over from one iteration to the next.
 */
#include <benchmark/benchmark.h>

#include "audio/AudioNode.h"
#include "audio/SimpleLimiter.h"
#include "shared/MySharedData.h"

#include <random>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;

// One second of stereo noise at 48 kHz, cut into host blocks; every iteration processes the whole second, so
// the reported time is the cost per second of stereo audio.
juce::AudioBuffer<float> noiseSecond (float level)
{
    juce::AudioBuffer<float> buffer (2, (int) benchRate);
    // The fixed seed repeats the same noise on each run, so timings stay comparable. One generator
    // fills both channels in turn, so left and right differ.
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
        // Only full blocks run: size 64 gives 750 blocks, size 512 gives 93 (47616 samples) and
        // leaves out the last 384.
        for (int start = 0; start + blockSize <= second.getNumSamples(); start += blockSize)
        {
            // The callback overwrites its block, so it gets a copy and the noise stays intact for
            // the next iteration. The copying is timed too.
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

static void BM_InputOutputStagePerSecondOfStereo48k (benchmark::State& state)
{
    // Holding this pointer keeps the shared object, and the rate set on it, alive until the
    // benchmark ends.
    juce::SharedResourcePointer<MySharedData> sharedData;
    sharedData->setInternalSampleRate ((float) benchRate);

    // Metering and both scope feeds on, and a volume that keeps the gain moving between blocks: the stage's
    // whole per-block work.
    AudioNode node ("out");
    node.prepare (benchRate, (int) state.range (0));
    node.scopeInterval = 96;
    node.getOutputLevel (-1);
    auto left = node.getLockFreeQueue (0);
    auto right = node.getLockFreeQueue (1);
    auto second = noiseSecond (0.5f);
    std::vector<float> drained (256);
    int block = 0;

    runBlocks (state, second,
               [&] (juce::AudioBuffer<float>& buffer)
               {
                   // Even blocks get 0, odd ones -6; the count runs on across iterations.
                   node.volume.setParamValue ((block++ & 1) != 0 ? -6.0f : 0.0f);
                   node.processAudio (buffer);
                   // Both reads share one scratch buffer, whose contents are discarded; it must
                   // hold at least the 256 samples asked for.
                   left->readFrom (drained.data(), 256);
                   right->readFrom (drained.data(), 256);
               });
}
BENCHMARK (BM_InputOutputStagePerSecondOfStereo48k)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
