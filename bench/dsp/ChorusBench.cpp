// Cost of the chorus's read of its delay line alone: the two resamplers of a stereo pair reading a one-second
// line at the product's internal 96 kHz, in blocks of 1024, along the trajectory the chorus gives them (a
// float read position trailing the write by g × (1 − lfo), so the speed is 1 plus the LFO's slope, with the
// float rounding of those positions). One iteration is one second of audio.

#include "audio/dsp/Resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double internalRate = 96000.0;
constexpr int blockSize = 1024;
constexpr int blocksPerSecond = (int) internalRate / blockSize;
constexpr int lineLength = (int) internalRate;

struct ChorusTrajectory
{
    std::vector<float> left, right;
    std::vector<juce::Array<float>> speeds; // one array per block
    std::vector<float> starts;

    ChorusTrajectory (float lfoHz, float lfoAmount, float delayMs, float depth)
        : left ((size_t) lineLength)
        , right ((size_t) lineLength)
    {
        juce::Random random (1);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = random.nextFloat() * 0.5f - 0.25f;
            right[i] = random.nextFloat() * 0.5f - 0.25f;
        }

        // The chorus's own sums in float, so the speeds carry the same rounding.
        const auto g = depth * (float) (delayMs * internalRate / 1000.0);
        const auto lengthF = (float) lineLength;
        auto writePosition = 0.0f;
        auto previous = 0.0f;

        for (int b = 0; b < blocksPerSecond; ++b)
        {
            starts.push_back (std::fmod (previous, lengthF));
            juce::Array<float> block;

            for (int i = 0; i < blockSize; ++i)
            {
                const auto t = (float) (b * blockSize + i) / (float) internalRate;
                const auto lfo = lfoAmount * std::sin (juce::MathConstants<float>::twoPi * lfoHz * t);
                const auto position = (float) i + writePosition - g + lfo * g;
                auto step = position - previous;
                if (step < -0.5f * lengthF)
                    step += lengthF;
                else if (step > 0.5f * lengthF)
                    step -= lengthF;
                block.add (step);
                previous = position;
            }

            previous = std::fmod (previous, lengthF);
            writePosition = std::fmod ((float) blockSize + writePosition, lengthF);
            speeds.push_back (block);
        }
    }
};

void chorusReadPerSecondOfStereoAt96k (benchmark::State& state)
{
    ChorusTrajectory trajectory (0.5f, 0.66f, 25.0f, 0.66f);
    SimpleResampler resamplers[2];
    std::vector<float> outLeft ((size_t) blockSize), outRight ((size_t) blockSize);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
            SimpleResampler::resamplePair (resamplers[0], resamplers[1], outLeft.data(), outRight.data(),
                                           trajectory.left.data(), trajectory.right.data(), lineLength,
                                           trajectory.starts[(size_t) b], trajectory.speeds[(size_t) b], true);

        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (chorusReadPerSecondOfStereoAt96k)->Unit (benchmark::kMillisecond);
