/*
 * Checks a ring of samples addressed by 64-bit positions that may be negative or lie far past its
 * end. Runs of samples are written, read with a gain ramp, or read and fed back into the ring, and
 * each run may pass the end and continue at the start. The expected values come from hand-worked
 * tables, from a plain model indexed by modulo, or from a second ring driven through the general
 * calls. The last test compares the shortcut for runs in one piece with those general calls, bit
 * for bit.
 */
#include <gtest/gtest.h>

#include "effects/dsp/DelayRing.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

TEST (DelayRing, PositionsOfAnySignWrapIntoTheRing)
{
    DelayRing ring;
    ring.setSize (2, 100);
    // The % operator keeps the sign of its left side: -1001 % 100 is -1, which must become 99,
    // while -100 must give 0 and not 100. The last position does not fit into 32 bits.
    for (const auto& [position, expected] : {std::pair<juce::int64, int>{0, 0},
                                             {99, 99},
                                             {100, 0},
                                             {250, 50},
                                             {-1, 99},
                                             {-100, 0},
                                             {-1001, 99},
                                             {-2000000000001LL, 99}})
        EXPECT_EQ (ring.wrap (position), expected) << position;

    // A ring that was not given a size has length 0, by which no remainder can be taken; wrap must
    // answer 0.
    DelayRing empty;
    EXPECT_EQ (empty.wrap (-5), 0);
}

TEST (DelayRing, ARunPastTheEndContinuesAtTheStartAndReadsBackWhatWasWritten)
{
    DelayRing ring;
    ring.setSize (2, 10);
    juce::AudioBuffer<float> block (2, 6);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 6; ++i)
            block.setSample (ch, i, (float) (10 * ch + i + 1));

    ring.write (block, 2, 6, 7); // 7, 8, 9, then 0, 1, 2
    EXPECT_FALSE (ring.isClear());
    EXPECT_EQ (ring.getReadPointer (0)[9], 3.0f);
    EXPECT_EQ (ring.getReadPointer (0)[0], 4.0f);
    EXPECT_EQ (ring.getReadPointer (1)[2], 16.0f);
    // Position 3 is the first one after the run and must still be silent.
    EXPECT_EQ (ring.getReadPointer (0)[3], 0.0f);

    juce::AudioBuffer<float> back (2, 6);
    // Both gains are 1 and the last argument is false, so the samples replace whatever the new
    // buffer held.
    ring.readRamped (back, 6, -3, 1.0f, 1.0f, false); // -3 is position 7
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (back.getSample (ch, i), block.getSample (ch, i)) << ch << ", " << i;
}

TEST (DelayRing, RampsAreOneStraightLineAcrossTheWrap)
{
    DelayRing ring;
    ring.setSize (1, 8);
    juce::AudioBuffer<float> ones (1, 4);
    ones.clear();
    for (int i = 0; i < 4; ++i)
        ones.setSample (0, i, 1.0f);

    // From 0 to 1 over 4 samples: 0, 0.25, 0.5, 0.75 (1 itself is the next run's first gain).
    ring.addRamped (ones, 4, 6, 0.0f, 1.0f);
    // The run starts at position 6, so gains 0 and 0.25 land on 6 and 7, and 0.5 and 0.75 on 0 and
    // 1. Starting the ramp again at the wrap would put 0 at position 0.
    const float expected[] = {0.5f, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (ring.getReadPointer (0)[i], expected[i]) << i;

    // Reading the same run with a falling ramp and adding it to ones gives 1 + g(j) x (j / 4).
    ring.readRamped (ones, 4, 6, 1.0f, 0.0f, true);
    // The gains fall 1, 0.75, 0.5, 0.25 over stored values 0, 0.25, 0.5, 0.75, which gives 1,
    // 1.1875, 1.25 and 1.1875.
    const float back[] = {1.0f, 1.0f + 0.75f * 0.25f, 1.0f + 0.5f * 0.5f, 1.0f + 0.25f * 0.75f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (ones.getSample (0, i), back[i]) << i;
}

TEST (DelayRing, AGainThatStandsStillScalesEverySampleAcrossTheWrap)
{
    // A ramp from g to g is the line g + 0 i: each sample times g, a negative zero gain giving positive zeros.
    for (const auto g : {1.0f, 0.5f, -2.0f, -0.0f, 0.0f})
    {
        DelayRing ring;
        ring.setSize (2, 16);
        juce::AudioBuffer<float> block (2, 11);
        // Channel 1 is the negative of channel 0, so a zero gain produces zeros of both signs.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 11; ++i)
                block.setSample (ch, i, (ch == 0 ? 1.0f : -1.0f) * (0.3f + 0.7f * (float) i));

        ring.write (block, 2, 11, 9); // positions 9..15, then 0..3

        juce::AudioBuffer<float> read (2, 11);
        read.clear();
        ring.readRamped (read, 11, 9, g, g, false);

        juce::AudioBuffer<float> added (2, 11);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 11; ++i)
                added.setSample (ch, i, 5.0f);
        ring.readRamped (added, 11, 9, g, g, true);

        DelayRing into;
        into.setSize (2, 16);
        into.addRamped (block, 11, 9, g, g);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 11; ++i)
            {
                const auto x = block.getSample (ch, i);
                // Adding 0.0 turns a gain of -0.0 into +0.0 and leaves the others as they are, as
                // the ramp's own sum g + 0 i does.
                const auto scaled = x * (g + 0.0f);
                // The sign is compared too, so that a zero's counts.
                EXPECT_EQ (std::signbit (read.getSample (ch, i)), std::signbit (scaled)) << g << " " << ch << " " << i;
                EXPECT_EQ (read.getSample (ch, i), scaled) << g << " " << ch << " " << i;
                EXPECT_EQ (added.getSample (ch, i), 5.0f + scaled) << g << " " << ch << " " << i;
                // The ring was silent before, so the run is added to zeros; 0.0 plus a negative
                // zero is a positive zero.
                EXPECT_EQ (into.getReadPointer (ch)[(9 + i) % 16], 0.0f + scaled) << g << " " << ch << " " << i;
            }
    }
}

TEST (DelayRing, ClearSilencesAndAnEmptyRingIgnoresEveryCall)
{
    DelayRing ring;
    ring.setSize (2, 16);
    juce::AudioBuffer<float> block (2, 4);
    block.clear();
    block.setSample (0, 0, 1.0f);
    ring.write (block, 2, 4, 3);
    ring.clear();
    EXPECT_TRUE (ring.isClear());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (ring.getReadPointer (0)[i], 0.0f);

    DelayRing empty;
    empty.setSize (2, 0);
    empty.write (block, 2, 4, -9);
    empty.addRamped (block, 4, 5, 0.0f, 1.0f);
    empty.readRamped (block, 4, 2, 1.0f, 1.0f, false);
    // The read was asked to replace, yet the sample is still 1.0: an empty ring leaves the
    // destination alone rather than filling it with silence.
    EXPECT_EQ (block.getSample (0, 0), 1.0f);
}

TEST (DelayRing, AReadFedBackGivesTheReadAndAddsItTimesTheGainWhereverTheRunsLie)
{
    struct Case
    {
        juce::int64 readStart, writeStart;
        int n;
        float gain;
    };
    // Runs inside the ring, a read and a write that each pass the end, runs that meet, and gains of either sign.
    for (const auto& c : {Case{2, 9, 5, 0.5f}, Case{13, 3, 6, 0.25f}, Case{1, 15, 4, -0.75f}, Case{-3, 4, 7, 1.0f},
                          Case{0, 5, 5, 0.0f}, Case{4, 6, 5, 0.5f}, Case{8, 2, 3, -0.0f}})
    {
        constexpr int length = 17;
        DelayRing ring;
        ring.setSize (2, length);
        juce::AudioBuffer<float> fill (2, length);
        std::vector<float> model[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                fill.setSample (ch, i, (float) (1 + i + 100 * ch));
                model[ch].push_back ((float) (1 + i + 100 * ch));
            }
        ring.write (fill, 2, length, 0);

        juce::AudioBuffer<float> out (2, c.n);
        out.clear();
        ring.readAndFeedBack (out, c.n, c.readStart, c.writeStart, c.gain);

        // The remainder is shifted up by one length and taken again, so that -3 gives 14 in a ring
        // of 17.
        const auto at = [] (juce::int64 p) { return (int) (((p % length) + length) % length); };
        for (int ch = 0; ch < 2; ++ch)
        {
            // The whole run is copied before the model is changed, so an overlap reads the old
            // values. With starts 4 and 6 and gain 0.5, position 6 of channel 0 is read as 7
            // although it ends as 7 + 5 x 0.5 = 9.5.
            std::vector<float> read;
            for (int i = 0; i < c.n; ++i)
                read.push_back (model[ch][(size_t) at (c.readStart + i)]);
            for (int i = 0; i < c.n; ++i)
                model[ch][(size_t) at (c.writeStart + i)] += read[(size_t) i] * c.gain;

            for (int i = 0; i < c.n; ++i)
                EXPECT_EQ (out.getSample (ch, i), read[(size_t) i]) << c.readStart << ", " << ch << ", " << i;
            for (int i = 0; i < length; ++i)
                EXPECT_EQ (ring.getReadPointer (ch)[i], model[ch][(size_t) i])
                    << c.readStart << ", " << ch << ", " << i;
        }
        EXPECT_FALSE (ring.isClear());
    }
}

TEST (DelayRing, SteadyRunsGiveWhatAWriteAndAReadFedBackGiveWhereTheyLieInOnePiece)
{
    struct Case
    {
        juce::int64 writeStart, readStart, feedBackStart;
        int n;
        float gain;
        bool steady;
    };
    constexpr int length = 23;
    const float infinity = std::numeric_limits<float>::infinity();
    // Starts outside the ring either way, a feedback run over the input's own, runs that pass the end or meet,
    // and gains that are not finite.
    const Case cases[] = {{3, 12, 3, 6, 0.5f, true},
                          {-20, -9, 19, 4, -0.75f, true},
                          {17, 5, 11, 6, 0.25f, true},
                          {40, 1, 33, 5, -0.0f, true},
                          {20, 2, 10, 5, 0.5f, false},
                          {2, 20, 9, 5, 0.5f, false},
                          {2, 9, 21, 3, 0.5f, false},
                          {1, 6, 9, 5, 0.5f, false},
                          {1, 9, 6, 5, 0.5f, false},
                          {1, 9, 15, 5, infinity, false},
                          {1, 9, 15, 5, std::nanf (""), false},
                          {0, 5, 10, 24, 1.0f, false}};

    // Each position and channel gets its own value, and the scale tells the two rings apart, so a
    // sample taken from the wrong place or ring changes the result.
    const auto fill = [] (DelayRing& ring, float scale)
    {
        ring.setSize (2, length);
        juce::AudioBuffer<float> values (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                values.setSample (ch, i, scale * (float) (1 + i + 100 * ch));
        ring.write (values, 2, length, 0);
    };
    // Comparing bytes also catches a zero of the wrong sign.
    const auto sameBits = [] (const float* a, const float* b, int count)
    { return std::memcmp (a, b, (size_t) count * sizeof (float)) == 0; };

    for (const auto& c : cases)
    {
        // The second ring runs beside each case with runs of its own.
        DelayRing steadyA, steadyB, generalA, generalB;
        fill (steadyA, 1.0f);
        fill (generalA, 1.0f);
        fill (steadyB, -2.0f);
        fill (generalB, -2.0f);

        juce::AudioBuffer<float> input (2, c.n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.n; ++i)
                input.setSample (ch, i, -0.5f * (float) (i + 1) - (float) ch);

        DelayRing::SteadyRuns runsA, runsB;
        const bool found = steadyA.findSteadyRuns (c.n, c.writeStart, c.readStart, c.feedBackStart, c.gain, runsA);
        EXPECT_EQ (found, c.steady) << c.writeStart << ", " << c.readStart << ", " << c.feedBackStart;
        // The runs are filled in for use only when the search succeeds; a refused case has nothing
        // more to compare.
        if (!found)
            continue;
        // The second ring's runs start at 0, 6 and 12, so they stay apart for up to 6 samples, the
        // longest steady case. A longer one would make them meet and fail here.
        ASSERT_TRUE (steadyB.findSteadyRuns (c.n, 0, 12, 6, 0.75f, runsB));

        juce::AudioBuffer<float> steadyOutA (2, c.n), steadyOutB (2, c.n), generalOutA (2, c.n), generalOutB (2, c.n);
        DelayRing::writeReadAndFeedBack (input, c.n, steadyA, steadyOutA, runsA, c.gain, steadyB, steadyOutB, runsB,
                                         0.75f);
        // The reference writes first and feeds back second. The order matters where both runs
        // coincide: in the first case position 3 of channel 0 takes the input -0.5 and then gains
        // 13 x 0.5, which gives 6.
        generalA.write (input, 2, c.n, c.writeStart);
        generalA.readAndFeedBack (generalOutA, c.n, c.readStart, c.feedBackStart, c.gain);
        generalB.write (input, 2, c.n, 0);
        generalB.readAndFeedBack (generalOutB, c.n, 12, 6, 0.75f);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_TRUE (sameBits (steadyOutA.getReadPointer (ch), generalOutA.getReadPointer (ch), c.n))
                << c.writeStart << ", " << ch;
            // The whole ring is compared, not just the runs, so a stray write anywhere else is
            // found.
            EXPECT_TRUE (sameBits (steadyA.getReadPointer (ch), generalA.getReadPointer (ch), length))
                << c.writeStart << ", " << ch;
            EXPECT_TRUE (sameBits (steadyOutB.getReadPointer (ch), generalOutB.getReadPointer (ch), c.n))
                << c.writeStart << ", " << ch;
            EXPECT_TRUE (sameBits (steadyB.getReadPointer (ch), generalB.getReadPointer (ch), length))
                << c.writeStart << ", " << ch;
        }
    }
}
