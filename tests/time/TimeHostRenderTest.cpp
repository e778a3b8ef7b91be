#include <gtest/gtest.h>

#include "TimeTestTools.h"

using cantrel::test::readWav;
using cantrel::test::runHost;

namespace
{
juce::AudioBuffer<float> render (const juce::String& name, juce::StringArray args, double seconds)
{
    const auto out = cantrel::test::testHome().getChildFile (name + ".wav");
    args.addArray ({"--rate", "48000", "--block", "512", "--tempo", "120", "--sig", "4/4", "--seconds",
                    juce::String (seconds), "--out", out.getFullPathName()});
    int exitCode = 0;
    const auto log = runHost (args, exitCode);
    EXPECT_EQ (exitCode, 0) << log;
    return readWav (out);
}

int firstAbove (const juce::AudioBuffer<float>& b, int channel, float threshold, int from)
{
    for (int i = from; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > threshold)
            return i;
    return -1;
}
} // namespace

TEST (TimeHostRender, TheDelayEchoesAnImpulseAtItsTwoTapsByItsNumber)
{
    const auto out = render ("delay",
                             {"--type", "4", "--signal", "impulse", "--level", "1", "--set", "Dry=-80", "--set",
                              "Feedback 1=0", "--set", "Feedback 2=0"},
                             1.2);
    ASSERT_EQ (out.getNumSamples(), 57600);
    const auto tap2 = firstAbove (out, 0, 1.0e-3f, 1000);
    EXPECT_GE (tap2, 25500);
    EXPECT_LE (tap2, 25504);
    const auto tap1 = firstAbove (out, 0, 1.0e-3f, 40000);
    EXPECT_GE (tap1, 49500);
    EXPECT_LE (tap1, 49504);
}

TEST (TimeHostRender, TheReverbByItsNumberAddsATailAndAtMixZeroPassesTheInput)
{
    const auto wet = render ("reverb", {"--type", "10", "--signal", "impulse", "--level", "1"}, 1.0);
    ASSERT_EQ (wet.getNumSamples(), 48000);
    EXPECT_GT (wet.getRMSLevel (0, 4800, 19200), 1.0e-3f);

    const auto dry = render (
        "reverb-dry", {"--type", "10", "--signal", "sine", "--freq", "440", "--level", "0.5", "--set", "Mix=0"}, 1.0);
    for (int i = 9600; i < dry.getNumSamples(); ++i)
        ASSERT_NEAR (dry.getSample (0, i), 0.5f * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0),
                     1.0e-6f)
            << i;
}

TEST (TimeHostRender, TheImpulseReverbByItsNumberRingsWithItsDefaultHall)
{
    const auto out =
        render ("wrenfall", {"--type", "39", "--signal", "impulse", "--level", "1", "--set", "Mix=100"}, 2.0);
    ASSERT_EQ (out.getNumSamples(), 96000);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << i;
}
