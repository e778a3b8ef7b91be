/*
 * Renders effects through the host program and checks the WAV files it writes, so that effect
 * numbers, parameter names and command line options are covered along with the sound. Each test
 * passes its own arguments to render, which adds the common ones, runs the host and reads the
 * result back. Two seconds at 44100 Hz give 88200 samples, exactly one 4/4 measure at 120 bpm.
 */
#include <gtest/gtest.h>

#include "RhythmTestTools.h"

#include <cmath>

using cantrel::test::readWav;
using cantrel::test::runHost;

namespace
{
// The name becomes the file name in the test folder, so tests need different names to keep their
// renders apart. The exit code is checked with EXPECT because the ASSERT macros cannot be used in
// a function that returns a value.
juce::AudioBuffer<float> render (const juce::String& name, juce::StringArray args)
{
    const auto out = cantrel::test::testHome().getChildFile (name + ".wav");
    args.addArray ({"--rate", "44100", "--block", "512", "--tempo", "120", "--sig", "4/4", "--seconds", "2", "--out",
                    out.getFullPathName()});
    int exitCode = 0;
    const auto log = runHost (args, exitCode);
    EXPECT_EQ (exitCode, 0) << log;
    return readWav (out);
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (RhythmHostRender, TheBitCrusherTakesAConstantToItsTwoBitStep)
{
    // A constant stays the same however samples are held or skipped, so only the bit depth can
    // move it: 0.3 must come out as 0.25.
    const auto out = render ("crusher", {"--type", "17", "--signal", "dc", "--level", "0.3", "--set", "Mix=100",
                                         "--set", "Noise=-100", "--set", "Spread=100", "--set", "Bits=2"});
    ASSERT_EQ (out.getNumSamples(), 88200);
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 4410; i < out.getNumSamples(); ++i)
            ASSERT_FLOAT_EQ (out.getSample (c, i), 0.25f) << c << ", " << i;
}

TEST (RhythmHostRender, TheChanceGateWithAnEmptyPatternStaysClosed)
{
    const auto out = render ("gate", {"--type", "32", "--signal", "noise", "--level", "0.5"});
    ASSERT_EQ (out.getNumSamples(), 88200);
    // Only the second half is measured, after the gate has had a second to close. A closed gate
    // may still pass 1e-4 of the 0.5 peak, with one per cent of slack.
    EXPECT_LE (out.getMagnitude (44100, 44100), 0.5f * 1.0e-4f * 1.01f);
}

TEST (RhythmHostRender, TheGlitchEffectWithAnEmptyPatternPassesItsDryPath)
{
    const auto out = render ("glitch", {"--type", "11", "--signal", "sine", "--freq", "440", "--level", "0.5"});
    ASSERT_EQ (out.getNumSamples(), 88200);
    for (int i = 4410; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 44100.0),
                     1.0e-6f)
            << i;
}

TEST (RhythmHostRender, TheStutterRendersByItsNumber)
{
    const auto out = render ("stutter", {"--type", "52", "--signal", "sine", "--freq", "440", "--level", "0.5"});
    ASSERT_EQ (out.getNumSamples(), 88200);
    EXPECT_TRUE (allFinite (out));
    // The sine passed unchanged would have an RMS of about 0.354, so 0.1 tells sound from near
    // silence without fixing the exact level.
    EXPECT_GT (out.getRMSLevel (0, 44100, 44100), 0.1f);
}
