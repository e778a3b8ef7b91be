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

namespace
{
/** White noise through two second-order low-passes at 4 kHz and two second-order high-passes at 200 Hz (the
    usual biquads, Q 0.7071), scaled to a peak of 0.5: a band that every shift of up to two octaves either way
    keeps below the Nyquist frequency and above the lowest bins, with the crest of natural noise. */
juce::AudioBuffer<float> bandLimitedNoise (int length, double rate, int seed)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        static Biquad make (double hz, double rate, bool highPass)
        {
            const auto w = juce::MathConstants<double>::twoPi * hz / rate;
            const auto c = std::cos (w), alpha = std::sin (w) / (2.0 * 0.7071);
            const auto a0 = 1.0 + alpha;
            const auto b = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
            return {b / a0, (highPass ? -2.0 : 2.0) * b / a0, b / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
        }

        double operator() (double x)
        {
            const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    juce::AudioBuffer<float> noise (2, length);
    juce::Random random (seed);
    for (int ch = 0; ch < 2; ++ch)
    {
        Biquad stages[] = {Biquad::make (4000.0, rate, false), Biquad::make (4000.0, rate, false),
                           Biquad::make (200.0, rate, true), Biquad::make (200.0, rate, true)};
        for (int i = 0; i < length; ++i)
        {
            auto x = 2.0 * random.nextDouble() - 1.0;
            for (auto& stage : stages)
                x = stage (x);
            noise.setSample (ch, i, (float) x);
        }
    }
    noise.applyGain (0.5f / noise.getMagnitude (0, length));
    return noise;
}

/** Zero crossings per sample of channel 0 over [from, end): for noise, proportional to the root of the mean
    of the squared frequency over its spectrum (Rice), so that a shift by a ratio scales it by that ratio. */
double zeroCrossingRate (const juce::AudioBuffer<float>& b, int from)
{
    int crossings = 0;
    for (int i = from + 1; i < b.getNumSamples(); ++i)
        if ((b.getSample (0, i - 1) < 0.0f) != (b.getSample (0, i) < 0.0f))
            ++crossings;
    return (double) crossings / (double) (b.getNumSamples() - from);
}
} // namespace

TEST (SpectralHostRender, ThePitchShifterShiftsNoiseWithoutBurstsAtAnyShiftAndHostBlock)
{
    // Four seconds of band-limited noise (200 Hz .. 4 kHz, -6 dBFS peak). A shift moves the noise's spectrum,
    // not its level: no peak may rise more than 3 dB above the input's, neither in the first second (where a
    // frame's phases, all started alike, once lined up into bursts of +21 dBFS) nor later. Resynthesised
    // frames overlap with phases that no longer follow the input's, which costs noise about 3 dB of rms (the
    // overlapping Hann windows, each applied twice, then add by power rather than by amplitude); a shift up
    // spreads each bin over r bins, whose skirts lose a little more. The zero crossings, which follow the
    // noise's frequencies, move by the ratio.
    const auto home = cantrel::test::testHome();
    constexpr double rate = 48000.0;
    const auto input = bandLimitedNoise ((int) (4 * rate), rate, 31);
    const auto in = home.getChildFile ("shifter-noise.wav");
    ASSERT_TRUE (writeWav (in, input, rate));

    const auto inputPeak = juce::Decibels::gainToDecibels ((double) input.getMagnitude (0, input.getNumSamples()));
    const auto inputRms = juce::Decibels::gainToDecibels ((double) input.getRMSLevel (0, 0, input.getNumSamples()));
    const auto inputCrossings = zeroCrossingRate (input, 0);

    for (const auto shift : {-24, -12, -5, 7, 12, 24})
        for (const auto* block : {"512", "8192"})
        {
            SCOPED_TRACE (juce::String ("Pitch Shift ") + juce::String (shift) + " semitones, blocks of " + block);
            const auto out = home.getChildFile ("shifter-" + juce::String (shift) + "-" + block + ".wav");
            int exitCode = 0;
            const auto log =
                runHost ({"--type", "31", "--in", in.getFullPathName(), "--set", "Pitch Shift=" + juce::String (shift),
                          "--block", block, "--out", out.getFullPathName()},
                         exitCode);
            ASSERT_EQ (exitCode, 0) << log;

            const auto output = readWav (out);
            ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
            const auto peakDb = [&output] (int from, int count)
            { return juce::Decibels::gainToDecibels ((double) output.getMagnitude (from, count)); };
            EXPECT_LT (peakDb (0, (int) rate), inputPeak + 3.0) << "in the first second";
            EXPECT_LT (peakDb (0, output.getNumSamples()), inputPeak + 3.0);

            // After the frame's latency (at most 8192 samples) and its fade-in.
            const int from = 16384, count = output.getNumSamples() - from;
            const auto rmsDb = juce::Decibels::gainToDecibels (
                std::sqrt (0.5
                           * (juce::square ((double) output.getRMSLevel (0, from, count))
                              + juce::square ((double) output.getRMSLevel (1, from, count)))));
            EXPECT_LT (rmsDb, inputRms + 1.0);
            EXPECT_GT (rmsDb, inputRms - (shift < 0 ? 5.0 : 7.0));

            const auto ratio = std::pow (2.0, shift / 12.0);
            EXPECT_NEAR (zeroCrossingRate (output, from) / inputCrossings, ratio, 0.12 * ratio);
        }
}
