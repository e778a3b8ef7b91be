// Cost of the impulse-response reverb's convolution alone: three seconds of decaying noise as the response (the
// factory responses' length at 48 kHz), stereo noise in, host blocks of 32 and 512. One iteration is one second
// of audio at 48 kHz, so the reported time is the convolution's share of a second; the two block sizes should
// cost about the same, since the partitions do not follow the host's block.

#include "effects/dsp/PartitionedConvolver.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace
{
void convolutionPerSecond (benchmark::State& state)
{
    constexpr int sampleRate = 48000;
    const int blockSize = (int) state.range (0);

    juce::Random random (1);
    std::vector<float> response (3 * sampleRate);
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = (random.nextFloat() - 0.5f) * std::exp (-(float) i / 20000.0f);
    PartitionedConvolver convolver (response.data(), (int) response.size());

    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    float* channels[2] = {left.data(), right.data()};
    const int blocks = sampleRate / blockSize;

    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = random.nextFloat() - 0.5f;
                right[(size_t) i] = random.nextFloat() - 0.5f;
            }
            convolver.process (channels, channels, 2, blockSize);
        }
        benchmark::DoNotOptimize (left.data());
    }

    state.SetItemsProcessed (state.iterations() * blocks * blockSize);
}
} // namespace

BENCHMARK (convolutionPerSecond)->Arg (32)->Arg (512)->Unit (benchmark::kMillisecond);
