#include <gtest/gtest.h>

#include "TimeTestTools.h"

using cantrel::test::readWav;
using cantrel::test::runHost;

namespace
{
juce::AudioBuffer<float> render (const juce::String& name, juce::StringArray args, double seconds,
                                 const juce::String& block = "512")
{
    const auto out = cantrel::test::testHome().getChildFile (name + ".wav");
    args.addArray ({"--rate", "48000", "--block", block, "--tempo", "120", "--sig", "4/4", "--seconds",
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

TEST (TimeHostRender, TheDelaysEchoComesAtItsSetTimeWhateverTheHostsBlock)
{
    // At 120 bpm in 4/4 a measure is 96000 samples. Tap 2 alone is heard within the second (tap 1 answers
    // after half a measure), at its time plus its offset; both are at least 1/64 measure (1500 samples), so
    // that the blocks of 2048 and more are longer than the tap.
    struct Case
    {
        const char* time;
        const char* offset;
        int expected;
    };
    const Case cases[] = {{"0.015625", "0.015625", 3000}, {"0.03125", "0.015625", 4500}, {"0.0625", "0.03125", 9000}};
    for (const auto& c : cases)
        for (const auto* block : {"64", "512", "2048", "4096", "8192"})
        {
            SCOPED_TRACE (juce::String ("Time 2 ") + c.time + ", Offset 2 " + c.offset + ", blocks of " + block);
            const auto out = render ("delay-time-" + juce::String (block),
                                     {"--type", "4", "--signal", "impulse", "--level", "1", "--set", "Dry=-80", "--set",
                                      "Feedback 2=0", "--set", juce::String ("Time 2=") + c.time, "--set",
                                      juce::String ("Offset 2=") + c.offset},
                                     1.0, block);
            ASSERT_EQ (out.getNumSamples(), 48000);
            const auto echo = firstAbove (out, 0, 1.0e-3f, 64);
            EXPECT_GE (echo, c.expected);
            EXPECT_LE (echo, c.expected + 4);
        }
}

TEST (TimeHostRender, TheDelaySoundsTheSameForEveryHostBlockWithTapsShorterThanTheBlock)
{
    // Noise through both taps with feedback, both taps (1500 and 3000 samples) shorter than the larger blocks:
    // every block size gives the output of blocks of 64, in which no tap is shorter than the block. After a
    // prepare each tap fades its output and its feedback in over its first block, a ramp as long as that
    // block; the noise starts after 8192 samples of silence, so that the first block of every size ramps
    // only silence.
    constexpr int silence = 8192;
    juce::AudioBuffer<float> input (2, 48000);
    input.clear();
    juce::Random random (4);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = silence; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, random.nextFloat() - 0.5f);
    const auto in = cantrel::test::testHome().getChildFile ("delay-noise-in.wav");
    ASSERT_TRUE (cantrel::test::writeWav (in, input, 48000.0));

    const juce::StringArray settings{"--type", "4",
                                     "--in",   in.getFullPathName(),
                                     "--set",  "Time 2=0.015625",
                                     "--set",  "Offset 2=0.015625",
                                     "--set",  "Feedback 2=50",
                                     "--set",  "Time 1=0.03125",
                                     "--set",  "Offset 1=0.015625",
                                     "--set",  "Feedback 1=40"};
    const auto reference = render ("delay-noise-64", settings, 1.0, "64");
    ASSERT_EQ (reference.getNumSamples(), input.getNumSamples());
    for (const auto* block : {"512", "2048", "4096", "8192"})
    {
        const auto out = render ("delay-noise-" + juce::String (block), settings, 1.0, block);
        ASSERT_EQ (out.getNumSamples(), reference.getNumSamples());
        double largest = 0.0;
        int at = -1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (const auto d = std::abs ((double) out.getSample (ch, i) - reference.getSample (ch, i)); d > largest)
                {
                    largest = d;
                    at = i;
                }
        EXPECT_LE (largest, 1.0e-5) << "blocks of " << block << ": at sample " << at;
    }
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
