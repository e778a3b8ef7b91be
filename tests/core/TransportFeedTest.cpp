/*
 * Plays the part of a host's block loop: beforeBlock() brings the shared transport to the feed's
 * position, and afterBlock() moves that position on by the block's samples while playing. Tests
 * that look at the shared side first call takeOverSharedTransport(), then beforeBlock() after each
 * change to the feed. They reach the shared data through a SharedResourcePointer, which hands the
 * same object to all its holders in the process. The bar line test reads the feed's own position
 * instead.
 */
#include "processor/TransportFeed.h"
#include "shared/MySharedData.h"
#include "transport/CustomPlayHead.h"

#include <gtest/gtest.h>

TEST (TransportFeed, FeedsTheSharedTransportAndMakesTheRenderRateTheInternalRate)
{
    juce::SharedResourcePointer<MySharedData> shared;
    TransportFeed transport ({120.0, 4, 4, true, 0.0}, 48000.0);
    transport.takeOverSharedTransport();

    EXPECT_EQ (shared->getInternalSampleRate(), 48000.0f);
    // Four quarter notes at 120 bpm last 2 s, which is 96000 samples at 48 kHz.
    EXPECT_EQ (shared->getMeasureLengthSamples(), 96000);

    for (int block = 0; block < 10; ++block)
    {
        transport.beforeBlock();
        transport.afterBlock (4800);
    }
    // The loop ends with afterBlock(), so one more feed shows where the tenth block ended: 10 *
    // 4800 = 48000 samples, which is 1 s or 2 quarter notes at 120 bpm.
    transport.beforeBlock();

    const auto position = shared->playHead.getPosition();
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 2.0);
    EXPECT_EQ (*position->getTimeInSamples(), 48000);
    EXPECT_TRUE (position->getIsPlaying());

    transport.setTempo (60.0);
    transport.beforeBlock();
    EXPECT_EQ (shared->getMeasureLengthSamples(), 192000);
}

TEST (TransportFeed, AStoppedTransportStaysWhereItStartedAndAStartInTheBarKeepsItsBarLine)
{
    juce::SharedResourcePointer<MySharedData> shared;
    TransportFeed transport ({90.0, 3, 4, false, 4.5}, 44100.0);
    transport.takeOverSharedTransport();
    // In a running transport this second would add 1.5 quarter notes and reach the bar line at
    // 6.0. Stopped, it stays at 4.5, and with bars of 3 quarter notes the last bar line is at 3.0.
    transport.afterBlock (44100);
    transport.beforeBlock();

    const auto position = shared->playHead.getPosition();
    EXPECT_FALSE (position->getIsPlaying());
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 4.5);
    EXPECT_DOUBLE_EQ (*position->getPpqPositionOfLastBarStart(), 3.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 3);
    EXPECT_EQ (*position->getTimeInSamples(), 132300) << "4.5 quarter notes at 90 bpm are 3 s";
}

TEST (TransportFeed, EveryFeedEndsWhereACopyOfItsWholePositionEnds)
{
    // Changes of the feed's own between blocks, and writes of others to the shared transport: after each, the
    // shared transport must hold what copying the feed's whole position would give.
    enum Event
    {
        none,
        tempo,
        stop,
        jump,
        otherWriter,
        typedTempo,
    };

    for (const auto event : {none, tempo, stop, jump, otherWriter, typedTempo})
    {
        juce::SharedResourcePointer<MySharedData> shared;
        TransportFeed transport ({100.0, 7, 8, true, 1.25}, 48000.0);
        transport.takeOverSharedTransport();
        // The reference: it receives the whole position at every block, so a field that the feed
        // fails to bring up to date shows as a difference.
        CustomPlayHead expected;

        for (int block = 0; block < 30; ++block)
        {
            if (block == 12)
            {
                switch (event)
                {
                    case none:
                        break;
                    case tempo:
                        transport.setTempo (147.0);
                        break;
                    case stop:
                        transport.setPlaying (false);
                        break;
                    case jump:
                        // This jump goes backwards: the twelve blocks before it add up to 14442
                        // samples, which at 100 bpm takes the position from 1.25 to about 1.75.
                        transport.setPpqPosition (0.5);
                        break;
                    case otherWriter:
                        // Both playheads get the same write, so state that a position copy leaves
                        // untouched stays equal on the two sides. The feed gets no call of its own
                        // here and must still end at its own position.
                        for (auto* playHead : {&shared->playHead, &expected})
                            playHead->moveMarkers (300, 48000.0f);
                        break;
                    case typedTempo:
                        for (auto* playHead : {&shared->playHead, &expected})
                            playHead->setBpm (61.0f);
                        break;
                }
            }

            transport.beforeBlock();
            // Has to come before afterBlock(), which moves the feed on from the position just
            // published.
            expected.updateFromPosition (*transport.getPosition());

            const auto where = juce::String ("event ") + juce::String ((int) event) + ", block " + juce::String (block);
            EXPECT_TRUE (*shared->playHead.getPosition() == *expected.getPosition()) << where;
            EXPECT_EQ (shared->playHead.isCrossingSixteenthNote(), expected.isCrossingSixteenthNote()) << where;
            // Blocks grow from 1000 to 2073 samples, so their edges follow no regular grid. A
            // sixteenth note at 100 bpm is 7200 samples, so only some blocks reach one.
            transport.afterBlock (1000 + 37 * block);
        }
    }
}

TEST (TransportFeed, BarStartIsTheLastWholeBarBeforeThePositionAtEveryBlock)
{
    struct Case
    {
        double tempo;
        int numerator, denominator;
        double startPpq;
        int blockSize;
    };

    // Blocks that land exactly on bar lines (a quarter note per block of 24000 at 120 bpm), bars of an odd
    // length, and a start inside a bar.
    const Case cases[] = {
        {120.0, 4, 4, 0.0, 24000},
        {120.0, 7, 8, 0.0, 12000},
        {97.0, 5, 4, 3.3, 511},
        {180.0, 3, 4, 2.9, 48000},
    };

    // The last case advances exactly one bar per block from 2.9, so it stays just short of a bar
    // line.
    for (const auto& c : cases)
    {
        TransportFeed transport ({c.tempo, c.numerator, c.denominator, true, c.startPpq}, 48000.0);
        // In quarter notes: 7/8 gives 4.0 * 7 / 8 = 3.5. The leading 4.0 keeps the division from
        // being done in integers.
        const auto bar = 4.0 * c.numerator / c.denominator;

        for (int block = 0; block < 200; ++block)
        {
            const auto position = transport.getPosition();
            const auto ppq = *position->getPpqPosition();
            // Exact equality is fair because both sides start from the same reported position. One
            // that rounding leaves just short of a bar line has to give the bar before it.
            EXPECT_EQ (*position->getPpqPositionOfLastBarStart(), std::floor (ppq / bar) * bar)
                << c.numerator << "/" << c.denominator << " at " << ppq;
            transport.afterBlock (c.blockSize);
        }
    }
}
