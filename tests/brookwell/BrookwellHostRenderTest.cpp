/*
 * Runs the host program as a child process, has it render a sine through the effect to a WAV file,
 * and measures how much of the tone is left. The test passes the settings as command-line
 * arguments, reads the file back, and compares the level after the first tenth of a second with
 * that of the generated tone. Each tone is rendered with fixed and with random block lengths, and
 * both must meet the same limits.
 */
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "support/TestHelpers.h"

#include <cmath>

namespace
{
struct Rendered
{
    // Stays at -1 when the process can't be started, so the caller's check for 0 fails.
    int exitCode = -1;
    juce::String output;
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

Rendered renderThroughHost (const juce::StringArray& args, const juce::File& out)
{
    Rendered r;
    juce::ChildProcess process;
    juce::StringArray command{CANTREL_HOST_PATH};
    command.addArray (args);
    command.addArray ({"--out", out.getFullPathName()});
    if (!process.start (command))
        return r;

    // Output is read to its end before the wait, because a child that fills its pipe with nobody
    // reading would stall.
    r.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    r.exitCode = (int) process.getExitCode();

    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true flag has the stream deleted if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    if (reader != nullptr)
    {
        r.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&r.audio, 0, r.audio.getNumSamples(), 0, true, true);
        r.sampleRate = reader->sampleRate;
    }
    return r;
}

// Gives 0 when skip reaches past the end: the loop doesn't run and the divisor is held at 1.
double rmsAfter (const juce::AudioBuffer<float>& audio, int channel, int skip)
{
    double sum = 0.0;
    for (int i = skip; i < audio.getNumSamples(); ++i)
        sum += (double) audio.getSample (channel, i) * audio.getSample (channel, i);
    return std::sqrt (sum / juce::jmax (1, audio.getNumSamples() - skip));
}
} // namespace

TEST (BrookwellHostRender, TheFactorysFilterEffectIsALowPassAtOneKilohertzWithTwentyFourDecibelsASlope)
{
    struct Case
    {
        double toneHz;
        const char* blocks;
        double lowestDb, highestDb;
    };

    constexpr double level = 0.5;
    constexpr double rate = 48000.0;

    for (const auto& c : {Case{100.0, "512", -1.0, 1.0}, Case{100.0, "random", -1.0, 1.0},
                          Case{10000.0, "512", -400.0, -40.0}, Case{10000.0, "random", -400.0, -40.0}})
    {
        // The tone and block mode make up the name, as in brookwell-100-random.wav, so the cases
        // don't overwrite each other's files.
        const auto out = cantrel::test::testHome().getChildFile ("brookwell-" + juce::String ((int) c.toneHz) + "-"
                                                                 + c.blocks + ".wav");
        const auto r = renderThroughHost ({"--type",      "2",
                                           "--set",       "Freq=1000",
                                           "--set",       "Slope=24",
                                           "--signal",    "sine",
                                           "--freq",      juce::String (c.toneHz),
                                           "--level",     juce::String (level),
                                           "--channels",  "2",
                                           "--seconds",   "1",
                                           "--rate",      juce::String (rate),
                                           "--block",     c.blocks,
                                           "--max-block", "2048",
                                           "--seed",      "5"},
                                          out);
        // These checks stop the test before the measurement, which reads channels 0 and 1 and
        // would index outside an empty buffer.
        ASSERT_EQ (r.exitCode, 0) << r.output;
        ASSERT_EQ (r.sampleRate, rate);
        ASSERT_EQ (r.audio.getNumChannels(), 2);
        ASSERT_EQ (r.audio.getNumSamples(), (int) rate);

        // The generated tone is a sine of the given peak level; the first 100 ms let the filter settle.
        const auto inputRms = level / std::sqrt (2.0);
        for (int ch = 0; ch < 2; ++ch)
        {
            // The floor of 1e-20 keeps the logarithm finite for pure silence: against an input RMS
            // of about 0.354 it gives about -391 dB, still inside the lower limit of -400.
            const auto gainDb =
                20.0 * std::log10 (juce::jmax (1.0e-20, rmsAfter (r.audio, ch, (int) (rate / 10.0))) / inputRms);
            EXPECT_GE (gainDb, c.lowestDb) << c.toneHz << " Hz, blocks " << c.blocks << ", channel " << ch;
            EXPECT_LE (gainDb, c.highestDb) << c.toneHz << " Hz, blocks " << c.blocks << ", channel " << ch;
        }
    }
}
