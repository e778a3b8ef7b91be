/*
 * Checks a fader that reads a fading tail from a source buffer into a ring and adds that ring to
 * the blocks that follow. addFade takes a start position, a gain and a read speed; processFades
 * consumes the ring in block order and clears what it used. The tests mostly render into silent
 * blocks, so that the output is the tail itself. Changing the fade length resizes the ring to ten
 * fades and drops pending audio, so it is set before a fade is added. The fader also has an output
 * gain of its own that returns to unity.
 */
#include <gtest/gtest.h>

#include "audio/dsp/SkipFader.h"

#include <cmath>
#include <vector>

namespace
{
// With a source of constant 1 the rendered samples are the fade gains themselves.
juce::AudioBuffer<float> constantSource (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

// Sample i holds the value i, so a rendered value divided by its gain tells which position was
// read.
juce::AudioBuffer<float> rampSource (int samples)
{
    juce::AudioBuffer<float> buffer (1, samples);
    for (int i = 0; i < samples; ++i)
        buffer.setSample (0, i, (float) i);
    return buffer;
}

// Runs the pending fades into silent blocks of the given sizes and returns channel 0 joined.
std::vector<float> render (SkipFader& fader, std::initializer_list<int> blockSizes, int channels = 2)
{
    std::vector<float> out;
    for (auto size : blockSizes)
    {
        // The default of two channels drains both sides of the ring. With one channel, channel 1
        // would stay pending.
        juce::AudioBuffer<float> block (channels, size);
        block.clear();
        fader.processFades (block);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + size);
    }
    return out;
}
} // namespace

TEST (SkipFader, TheRingHoldsTenFades)
{
    SkipFader fader;
    EXPECT_EQ (fader.getFadeLength(), 2000);
    EXPECT_EQ (fader.getRingLength(), 20000);

    // 44100 / 20 = 2205 samples, a twentieth of a second at 44.1 kHz.
    fader.setFadeLength (44100 / 20);
    EXPECT_EQ (fader.getFadeLength(), 2205);
    EXPECT_EQ (fader.getRingLength(), 22050);
}

TEST (SkipFader, AFadeFallsLinearlyFromItsStartGainToZero)
{
    SkipFader fader;
    fader.setFadeLength (2205);
    auto source = constantSource (2, 10000, 1.0f);
    fader.addFade (1000.0, source, 1.0f, 1.0f);

    // The fade crosses the border between the blocks at sample 1000 and leaves 295 samples of
    // silence to check.
    const auto out = render (fader, {1000, 1500});
    // Dividing by the length minus one makes the first gain exactly 1 and the last, at j = 2204,
    // exactly 0.
    for (int j = 0; j < 2205; ++j)
        ASSERT_NEAR (out[(size_t) j], 1.0f - (float) j / 2204.0f, 1e-6f) << j;
    for (size_t j = 2205; j < out.size(); ++j)
        ASSERT_EQ (out[j], 0.0f) << j;

    // What was used is cleared: the next blocks receive nothing.
    for (auto v : render (fader, {30000}))
        ASSERT_EQ (v, 0.0f);
}

TEST (SkipFader, FadesNearTheEndOfTheSourceAreCutOrRefused)
{
    struct Case
    {
        int samplesLeft;
        int expectedLength; // 0: refused
    };

    // 50 samples are the least that is accepted. With fewer than a full fade left, the slope is
    // shortened to fit: 50 samples fall as 1 - j / 49.
    for (const auto c : {Case{40, 0}, Case{49, 0}, Case{50, 50}, Case{100, 100}})
    {
        SkipFader fader;
        fader.setFadeLength (2000);
        auto source = constantSource (1, 5000, 1.0f);
        fader.addFade (5000.0 - c.samplesLeft, source, 1.0f, 1.0f);

        const auto out = render (fader, {200}, 1);
        for (int j = 0; j < 200; ++j)
        {
            // The last written sample of a cut fade carries gain 0, so only the first length - 1 are audible.
            const auto expected = j < c.expectedLength ? 1.0f - (float) j / (float) (c.expectedLength - 1) : 0.0f;
            ASSERT_NEAR (out[(size_t) j], expected, 1e-6f) << c.samplesLeft << " at " << j;
        }
    }
}

TEST (SkipFader, RefusesStartsGainsAndSpeedsOutsideTheRules)
{
    struct Case
    {
        double start;
        float gain, speed;
    };

    // In turn: before the source, at its end (5000 samples), a gain too small, and speeds too
    // small in either direction. Negative speeds as such are allowed, as the backward read further
    // down shows.
    for (const auto c : {Case{-1.0, 1.0f, 1.0f}, Case{5000.0, 1.0f, 1.0f}, Case{100.0, 0.00009f, 1.0f},
                         Case{100.0, 1.0f, 0.0009f}, Case{100.0, 1.0f, -0.0009f}})
    {
        SkipFader fader;
        auto source = constantSource (2, 5000, 1.0f);
        fader.addFade (c.start, source, c.gain, c.speed);
        for (auto v : render (fader, {2500}))
            ASSERT_EQ (v, 0.0f) << c.start << " " << c.gain << " " << c.speed;
    }

    SkipFader fader;
    // Has a length but no channel to read from.
    juce::AudioBuffer<float> noChannels (0, 5000);
    fader.addFade (0.0, noChannels, 1.0f, 1.0f);
    for (auto v : render (fader, {2500}))
        ASSERT_EQ (v, 0.0f);
}

TEST (SkipFader, AFastReadEndsTheFadeAtTheEndOfTheSource)
{
    SkipFader fader;
    fader.setFadeLength (2000);
    auto source = constantSource (1, 3000, 1.0f);
    // At speed 2 the 3000 source samples are used up after 1500 output samples.
    fader.addFade (0.0, source, 1.0f, 2.0f);

    const auto out = render (fader, {2000}, 1);
    // The slope still belongs to the full 2000 samples, so the fade breaks off at about 0.25
    // instead of reaching 0. Only too few samples after the start shorten the slope, not a fast
    // read.
    for (int j = 0; j < 1500; ++j)
        ASSERT_NEAR (out[(size_t) j], 1.0f - (float) j / 1999.0f, 1e-6f) << j;
    for (int j = 1500; j < 2000; ++j)
        ASSERT_EQ (out[(size_t) j], 0.0f) << j;
}

TEST (SkipFader, ReadsBetweenAndBackwardsThroughTheSource)
{
    struct Case
    {
        double start;
        float speed;
    };

    // The cases read half positions, backwards from 4000 to 3901, and from a start between two
    // samples.
    for (const auto c : {Case{100.0, 0.5f}, Case{4000.0, -1.0f}, Case{10.25, 1.5f}})
    {
        SkipFader fader;
        fader.setFadeLength (100);
        auto source = rampSource (5000);
        fader.addFade (c.start, source, 0.5f, c.speed);

        const auto out = render (fader, {100}, 1);
        for (int j = 0; j < 100; ++j)
        {
            // For the first case at j = 1: position 100.5, gain 98 / 99 * 0.5, so about 49.74 is
            // expected. The tolerance is wider than elsewhere because values reach 2000.
            const auto position = (float) c.start + c.speed * (float) j;
            const auto gain = (1.0f - (float) j / 99.0f) * 0.5f;
            ASSERT_NEAR (out[(size_t) j], position * gain, 1e-3f) << c.start << " at " << j;
        }
    }
}

TEST (SkipFader, OverlappingFadesAddUp)
{
    SkipFader fader;
    fader.setFadeLength (100);
    auto ones = constantSource (2, 1000, 1.0f);
    auto halves = constantSource (2, 1000, 0.5f);
    // Nothing is rendered between the two calls, so both fades start at the same ring position and
    // add up to 1.5.
    fader.addFade (0.0, ones, 1.0f, 1.0f);
    fader.addFade (0.0, halves, 1.0f, 1.0f);

    const auto out = render (fader, {100});
    for (int j = 0; j < 100; ++j)
        ASSERT_NEAR (out[(size_t) j], 1.5f * (1.0f - (float) j / 99.0f), 1e-6f) << j;
}

TEST (SkipFader, OnlyTheFirstTwoChannelsReceiveTheRing)
{
    SkipFader fader;
    fader.setFadeLength (100);
    juce::AudioBuffer<float> source (2, 1000);
    // Different values in the two channels would show a mix-up.
    juce::FloatVectorOperations::fill (source.getWritePointer (0), 1.0f, 1000);
    juce::FloatVectorOperations::fill (source.getWritePointer (1), 2.0f, 1000);
    fader.addFade (0.0, source, 1.0f, 1.0f);

    juce::AudioBuffer<float> wide (3, 10);
    wide.clear();
    fader.processFades (wide);
    for (int j = 0; j < 10; ++j)
    {
        const auto gain = 1.0f - (float) j / 99.0f;
        EXPECT_NEAR (wide.getSample (0, j), gain, 1e-6f);
        EXPECT_NEAR (wide.getSample (1, j), 2.0f * gain, 1e-6f);
        EXPECT_EQ (wide.getSample (2, j), 0.0f);
    }

    // Continues at ring position 10, where the gain is 1 - 10 / 99.
    juce::AudioBuffer<float> mono (1, 10);
    mono.clear();
    fader.processFades (mono);
    EXPECT_NEAR (mono.getSample (0, 0), 1.0f - 10.0f / 99.0f, 1e-6f);

    // The mono block consumed channel 0 only: channel 1 of those positions is still pending in the ring.
    EXPECT_NEAR (fader.getPendingSample (1, fader.getRingLength() - 10), 2.0f * (1.0f - 10.0f / 99.0f), 1e-6f);
    // The offset counts from the read position, now 20, and wraps: 20 + 990 is position 10 in the
    // ring of 1000, the first sample the mono block used.
    EXPECT_EQ (fader.getPendingSample (0, fader.getRingLength() - 10), 0.0f);
}

TEST (SkipFader, ANewFadeLengthDropsWhatIsPending)
{
    SkipFader fader;
    fader.setFadeLength (100);
    auto source = constantSource (2, 1000, 1.0f);
    // Moves the ring position away from 0, so that the restart after the length change can be
    // seen.
    render (fader, {37});
    fader.addFade (0.0, source, 1.0f, 1.0f);

    fader.setFadeLength (200);
    EXPECT_EQ (fader.getRingLength(), 2000);
    for (auto v : render (fader, {2000}))
        ASSERT_EQ (v, 0.0f);

    // The ring restarted at position 0, so a fade now starts at the next block whatever came before.
    fader.addFade (0.0, source, 1.0f, 1.0f);
    const auto out = render (fader, {5});
    EXPECT_NEAR (out[0], 1.0f, 1e-6f);
}

TEST (SkipFader, TheOwnOutputGainRampsBackToUnity)
{
    SkipFader fader;
    fader.setFadeLength (100);
    fader.setGaindB (-6.0f);

    // No fade is pending here. The gain acts on the audio already in the block.
    auto block = constantSource (1, 150, 1.0f);
    fader.processFades (block);

    for (int k = 0; k < 150; ++k)
    {
        // The gain moves in equal dB steps over one fade length and steps before it is applied:
        // sample 0 has -5.94 dB, sample 49 has -3 dB, and sample 99 reaches 0 dB.
        const auto dB = k < 100 ? -6.0f + 6.0f * (float) (k + 1) / 100.0f : 0.0f;
        ASSERT_NEAR (block.getSample (0, k), std::pow (10.0f, 0.05f * dB), 1e-5f) << k;
    }

    fader.setGaindB (0.0f);
    auto unity = constantSource (1, 10, 1.0f);
    fader.processFades (unity);
    // Compared exactly, because a gain of 0 dB must leave the samples unchanged.
    EXPECT_EQ (unity.getSample (0, 0), 1.0f);
}
