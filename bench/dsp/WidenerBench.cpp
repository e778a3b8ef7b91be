// Cost of the stereo widener alone as the product runs it: 96 kHz (the oversampled rate of a 48 kHz host),
// a transform of 1024 points and blocks of 1024, over the whole spectrum at full width. One iteration is one
// second of audio at 96 kHz, so the reported time is the widener's share of a second of 48 kHz audio.
// The real transform under it is timed alone as well, one forward and one inverse per iteration.

#include "audio/dsp/RealFFT.h"
#include "effects/dsp/PhaseWidener.h"

#include <benchmark/benchmark.h>

namespace
{
void widenerPerSecondAt96k (benchmark::State& state)
{
    constexpr double sampleRate = 96000.0;
    constexpr int blockSize = 1024;
    const int fftSize = (int) state.range (0);

    PhaseWidener widener (1);
    widener.prepare (sampleRate, fftSize);
    widener.setParameters (1.0f, 20.0f, 20000.0f);

    juce::AudioBuffer<float> source (2, blockSize), block (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    const int blocksPerSecond = (int) sampleRate / blockSize;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            block.makeCopyOf (source, true);
            widener.process (block, blockSize);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blocksPerSecond * blockSize);
}
} // namespace

BENCHMARK (widenerPerSecondAt96k)->Arg (1024)->Arg (4096)->Unit (benchmark::kMillisecond);

namespace
{
void realTransformForwardAndBack (benchmark::State& state)
{
    const int size = (int) state.range (0);
    RealFFT fft;
    fft.prepare (size);

    std::vector<float> signal ((size_t) size);
    std::vector<std::complex<float>> spectrum ((size_t) fft.getNumBins());
    juce::Random random (2);
    for (auto& v : signal)
        v = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        fft.forward (signal.data(), spectrum.data());
        fft.inverse (spectrum.data(), signal.data());
        benchmark::DoNotOptimize (signal.data());
    }
}
} // namespace

BENCHMARK (realTransformForwardAndBack)->Arg (1024)->Arg (4096);
