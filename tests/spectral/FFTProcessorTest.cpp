#include <gtest/gtest.h>

#include "effects/FFTProcessor.h"

#include <cmath>
#include <vector>

TEST (FFTProcessor, TheSizeIsRoundedUpToAPowerOfTwo)
{
    FFTProcessor fft;
    EXPECT_EQ (fft.getFFTSize(), 2048);

    for (const auto& [asked, expected] : {std::pair{4000, 4096}, {4096, 4096}, {5, 8}, {1024, 1024}})
    {
        fft.setResolution (asked, true);
        EXPECT_EQ (fft.getFFTSize(), expected) << asked;
        EXPECT_EQ (fft.getWindow().size(), expected) << asked;
    }
}

TEST (FFTProcessor, TheWindowIsAPeriodicHann)
{
    FFTProcessor fft;
    fft.setResolution (64, true);
    const auto& w = fft.getWindow();

    EXPECT_EQ (w[0], 0.0f);
    EXPECT_FLOAT_EQ (w[32], 1.0f);
    EXPECT_FLOAT_EQ (w[16], 0.5f);
    EXPECT_NEAR (w[1], w[63], 1e-6f); // periodic: no second zero at the end
    EXPECT_GT (w[63], 0.0f);
}

TEST (FFTProcessor, ACosineLandsInItsBin)
{
    FFTProcessor fft;
    fft.setResolution (256, true);
    constexpr int n = 256, bin = 10;

    std::vector<float> input (n);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = std::cos (juce::MathConstants<float>::twoPi * (float) bin * (float) i / (float) n);

    juce::Array<std::complex<float>> spectrum;
    spectrum.resize (n);
    fft.calculateFFT (input.data(), spectrum, false);

    for (int k = 0; k <= n / 2; ++k)
        EXPECT_NEAR (std::abs (spectrum[k]), k == bin ? n / 2.0f : 0.0f, 1e-2f) << k;

    fft.calculateFFT (input.data(), spectrum, true);
    EXPECT_NEAR (std::abs (spectrum[bin]), n / 4.0f, 1e-2f);
    EXPECT_NEAR (std::abs (spectrum[bin + 1]), n / 8.0f, 1e-2f);
}

TEST (FFTProcessor, InverseUndoesForward)
{
    FFTProcessor fft;
    fft.setResolution (512, true);
    std::vector<float> input (512), output (512, 0.0f);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.1f * (float) i) + 0.3f * std::cos (1.7f * (float) i);

    juce::Array<std::complex<float>> spectrum;
    spectrum.resize (512);
    fft.calculateFFT (input.data(), spectrum, false);
    fft.inverseFFT (output.data(), spectrum);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (output[i], input[i], 1e-4f) << i;
}

namespace
{
juce::AudioBuffer<float> rampBlock (int channels, int n, float offset)
{
    juce::AudioBuffer<float> block (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            block.setSample (ch, i, offset + 0.001f * (float) i * (ch == 0 ? 1.0f : -3.0f));
    return block;
}

float monoOf (const juce::AudioBuffer<float>& block, int i)
{
    return block.getNumChannels() >= 2 ? 0.5f * (block.getSample (0, i) + block.getSample (1, i))
                                       : block.getSample (0, i);
}
} // namespace

TEST (FFTProcessor, EachBlockFeedsItsMonoMixToTheInputPipeUnchanged)
{
    for (const auto channels : {1, 2})
    {
        FFTProcessor fft;
        fft.prepareToPlay (48000.0, 512);
        EXPECT_EQ (fft.getFFTSize(), 8192);

        auto block = rampBlock (channels, 300, 0.25f);
        const auto before = rampBlock (channels, 300, 0.25f);
        juce::MidiBuffer midi;
        fft.processBlock_internal (block, midi);

        ASSERT_EQ (fft.getNumReadyInQueue(), 300) << channels;
        std::vector<float> drained (300);
        fft.getInputPipe().drain (drained.data(), 300);
        for (int i = 0; i < 300; ++i)
        {
            ASSERT_FLOAT_EQ (drained[(size_t) i], monoOf (before, i)) << channels << " channels, sample " << i;
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ (block.getSample (ch, i), before.getSample (ch, i));
        }
        EXPECT_TRUE (fft.signalPresent.load());
    }
}

TEST (FFTProcessor, ABlockAsLongAsTheWindowFeedsItsNewestSamplesButOne)
{
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 512);
    fft.setResolution (64, true);

    const auto block = rampBlock (2, 200, 0.0f);
    auto processed = block;
    juce::MidiBuffer midi;
    fft.processBlock_internal (processed, midi);

    ASSERT_EQ (fft.getNumReadyInQueue(), 63);
    std::vector<float> drained (63);
    fft.getInputPipe().drain (drained.data(), 63);
    for (int i = 0; i < 63; ++i)
        ASSERT_FLOAT_EQ (drained[(size_t) i], monoOf (block, 200 - 63 + i)) << i;
}

TEST (FFTProcessor, SwitchedOffItFeedsNothingAndASizeChangeEmptiesThePipe)
{
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    fft.enabledParam.setParamValue (0.0f);
    auto block = rampBlock (2, 128, 0.5f);
    fft.processBlock_internal (block, midi);
    EXPECT_EQ (fft.getNumReadyInQueue(), 0);
    EXPECT_FALSE (fft.signalPresent.load());

    fft.enabledParam.setParamValue (1.0f);
    fft.processBlock_internal (block, midi);
    EXPECT_EQ (fft.getNumReadyInQueue(), 128);

    fft.setResolution (8192, true);
    EXPECT_EQ (fft.getNumReadyInQueue(), 128);
    fft.setResolution (4000, true);
    EXPECT_EQ (fft.getFFTSize(), 4096);
    EXPECT_EQ (fft.getNumReadyInQueue(), 0);
}
