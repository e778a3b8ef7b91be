#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "support/TestHelpers.h"
#include "support/WavFiles.h"

#include <cmath>

using cantrel::test::readWav;
using cantrel::test::runHost;
using cantrel::test::writeWav;

TEST (SpectralHostRender, TheAnalysersPassTheirInputThroughBitForBitInStereoAndMono)
{
    const auto home = cantrel::test::testHome();
    juce::Random random (11);

    for (const int channels : {2, 1})
    {
        juce::AudioBuffer<float> input (channels, 48000);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);

        const auto in = home.getChildFile ("analyser-in-" + juce::String (channels) + ".wav");
        ASSERT_TRUE (writeWav (in, input, 48000.0));

        for (const auto* type : {"12", "21"})
        {
            const auto out =
                home.getChildFile ("analyser-" + juce::String (type) + "-" + juce::String (channels) + ".wav");
            int exitCode = 0;
            const auto log = runHost ({"--type", type, "--in", in.getFullPathName(), "--block", "random", "--max-block",
                                       "3000", "--seed", "4", "--out", out.getFullPathName()},
                                      exitCode);
            ASSERT_EQ (exitCode, 0) << log;

            const auto output = readWav (out);
            ASSERT_EQ (output.getNumChannels(), channels) << type;
            ASSERT_EQ (output.getNumSamples(), input.getNumSamples()) << type;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i))
                        << "type " << type << ", " << channels << " channels, channel " << ch << ", sample " << i;
        }
    }
}

TEST (SpectralHostRender, ThePitchShifterRendersAnOctaveUpByItsFactoryNumber)
{
    const auto out = cantrel::test::testHome().getChildFile ("vocoder.wav");
    int exitCode = 0;
    const auto log = runHost ({"--type", "31", "--set", "Pitch Shift=12", "--signal", "sine", "--freq", "1000",
                               "--rate", "32000", "--block", "512", "--seconds", "1", "--out", out.getFullPathName()},
                              exitCode);
    ASSERT_EQ (exitCode, 0) << log;

    const auto output = readWav (out);
    ASSERT_EQ (output.getNumSamples(), 32000);

    // Correlate the last 8000 samples with 1 and 2 kHz: the octave holds nearly all of the level.
    auto levelAt = [&output] (double hz)
    {
        double re = 0.0, im = 0.0;
        for (int i = 24000; i < 32000; ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * hz * i / 32000.0;
            re += output.getSample (0, i) * std::cos (phase);
            im += output.getSample (0, i) * std::sin (phase);
        }
        return 2.0 * std::sqrt (re * re + im * im) / 8000.0;
    };
    EXPECT_GT (levelAt (2000.0), 0.3);
    EXPECT_LT (levelAt (1000.0), 0.01);
}

TEST (SpectralHostRender, ThePitchShifterKeepsTheLevelOfNoiseAtAnyShiftAndHostBlock)
{
    // Four seconds of uniform noise at -6 dBFS peak (-10.8 dBFS rms): a shift moves the noise's spectrum, not
    // its level, so that neither the output's peak nor its rms may rise more than a few dB above the input's,
    // nor its rms fall far below it, whatever the host's block (the frame follows the prepared block).
    const auto home = cantrel::test::testHome();
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> input (2, (int) (4 * rate));
    juce::Random random (31);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    const auto in = home.getChildFile ("shifter-noise.wav");
    ASSERT_TRUE (writeWav (in, input, rate));

    const auto inputPeak = juce::Decibels::gainToDecibels ((double) input.getMagnitude (0, input.getNumSamples()));
    const auto inputRms = juce::Decibels::gainToDecibels ((double) input.getRMSLevel (0, 0, input.getNumSamples()));

    for (const auto* shift : {"-24", "-12", "-5", "7", "12", "24"})
        for (const auto* block : {"512", "8192"})
        {
            SCOPED_TRACE (juce::String ("Pitch Shift ") + shift + " semitones, blocks of " + block);
            const auto out = home.getChildFile (juce::String ("shifter-") + shift + "-" + block + ".wav");
            int exitCode = 0;
            const auto log =
                runHost ({"--type", "31", "--in", in.getFullPathName(), "--set", juce::String ("Pitch Shift=") + shift,
                          "--block", block, "--out", out.getFullPathName()},
                         exitCode);
            ASSERT_EQ (exitCode, 0) << log;

            const auto output = readWav (out);
            ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
            // After the frame's latency (at most 8192 samples) and its fade-in.
            const int from = 16384, count = output.getNumSamples() - from;
            double peak = 0.0, sum = 0.0;
            int at = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < output.getNumSamples(); ++i)
                {
                    const auto x = (double) output.getSample (ch, i);
                    if (std::abs (x) > peak)
                    {
                        peak = std::abs (x);
                        at = i;
                    }
                    if (i >= from)
                        sum += x * x;
                }
            const auto peakDb = juce::Decibels::gainToDecibels (peak);
            const auto rmsDb = juce::Decibels::gainToDecibels (std::sqrt (sum / (2.0 * count)));
            EXPECT_LT (peakDb, inputPeak + 6.0) << "a peak of " << peakDb << " dBFS at sample " << at;
            EXPECT_LT (rmsDb, inputRms + 3.0);
            EXPECT_GT (rmsDb, inputRms - 6.0);
        }
}
