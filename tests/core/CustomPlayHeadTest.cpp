/*
 * Checks how a CustomPlayHead behaves when blocks of samples advance it, when a host's position is
 * copied into it and when a tempo is typed. FakeHost and hostAt supply the host side, and results
 * are read back through getPosition, the beat and crossing queries, and readMeter with a
 * MeterCache that the reader keeps. Two tests run a reader thread beside the writing one and rely
 * on fixed relations between fields to show a mixed read. The last two pass the number returned by
 * updateFromPosition into a later call, where it counts only while no other write came between.
 */
#include "transport/CustomPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

// A host whose transport the test sets field by field.
struct FakeHost : juce::AudioPlayHead
{
    // The Optional is empty until a test fills it, so a default-made FakeHost answers as a host
    // that has no position to give.
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};

// Bar start, both times and the frame rate stay absent here, and recording and looping stay false;
// a test that needs them sets them on the returned host. Keep the result in a named variable,
// since updateFromDAW takes its address.
FakeHost hostAt (double ppq, int numerator, int denominator, double bpm)
{
    FakeHost host;
    PositionInfo info;
    info.setPpqPosition (ppq);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature{numerator, denominator});
    info.setBpm (bpm);
    info.setIsPlaying (true);
    host.position = info;
    return host;
}

double positionOf (const CustomPlayHead& transport) { return *transport.getPosition()->getPpqPosition(); }

double barStartOf (const CustomPlayHead& transport) { return *transport.getPosition()->getPpqPositionOfLastBarStart(); }
} // namespace

TEST (CustomPlayHead, FreshTransportIsFourFourAt120Playing)
{
    CustomPlayHead transport;
    const auto position = transport.getPosition();

    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getBpm(), 120.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
    EXPECT_EQ (*position->getPpqPosition(), 0.0);
    EXPECT_EQ (*position->getPpqPositionOfLastBarStart(), 0.0);
    // The rate of 30 belongs to the fresh transport: a host that gives no frame rate replaces it
    // with an absent one, as a later test expects.
    EXPECT_EQ (position->getFrameRate()->getBaseRate(), 30);
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_FALSE (position->getIsRecording());
    // Both times are absent, not 0, until a block or a host supplies them.
    EXPECT_FALSE (position->getTimeInSeconds().hasValue());
    EXPECT_FALSE (position->getTimeInSamples().hasValue());
    EXPECT_EQ (transport.getCurrentBeat(), 1);
    EXPECT_EQ (transport.getBeatsPerMeasure(), 4);
}

TEST (CustomPlayHead, OneBlockOfHalfASecondAt120AdvancesOneQuarterNote)
{
    CustomPlayHead transport;
    // 24000 samples at 48000 per second are 0.5 s, and 120 bpm is 2 quarter notes per second, so
    // the position moves by 0.5 × 2 = 1.
    transport.moveMarkers (24000, 48000.0f);

    const auto position = transport.getPosition();
    EXPECT_EQ (*position->getPpqPosition(), 1.0);
    EXPECT_EQ (*position->getTimeInSamples(), 24000);
    EXPECT_DOUBLE_EQ (*position->getTimeInSeconds(), 0.5);
    EXPECT_TRUE (position->getIsPlaying());
}

TEST (CustomPlayHead, BarStartMovesOnlyWhenTheBarLineIsPassed)
{
    CustomPlayHead transport;

    // One quarter note per block: 4 - 0 is not past the numerator, 5 - 0 is, and so is 10 - 5.
    const double expectedBarStart[] = {0, 0, 0, 0, 5, 5, 5, 5, 5, 10};

    for (int block = 0; block < 10; ++block)
    {
        transport.moveMarkers (24000, 48000.0f);
        EXPECT_DOUBLE_EQ (positionOf (transport), block + 1.0);
        // The comparison is strict: after block 4 the difference is 4 and the start stays 0. After
        // block 5 it is 5 > 4, and the start becomes 5, the position reached, not 4. From there 9
        // - 5 = 4 is again not enough, so the next start is 10.
        EXPECT_EQ (barStartOf (transport), expectedBarStart[block]) << "after block " << block + 1;
    }
}

TEST (CustomPlayHead, SmallBlocksStartEachBarInTheFirstBlockPastIt)
{
    CustomPlayHead transport;
    // A bar of 4 quarter notes is 187.5 blocks, so a bar line can fall inside a block. 600 blocks
    // reach 12.8 quarter notes, which passes three of them.
    juce::Array<double> barStarts;

    // 512 samples at 48 kHz and 120 bpm are 1/46.875 of a quarter note.
    for (int block = 0; block < 600; ++block)
    {
        const auto before = barStartOf (transport);
        transport.moveMarkers (512, 48000.0f);

        if (barStartOf (transport) != before)
        {
            barStarts.add (barStartOf (transport));
            // The start is a whole quarter note, below the position that triggered it: after block
            // 188 the position is about 4.0107 and the start is 4.
            EXPECT_GT (positionOf (transport), barStartOf (transport));
            // The overshoot is at most one block, 512 / 24000 ≈ 0.0213. Block 375 ends on 8, which
            // is not past the line, so block 376 triggers a full block beyond it; the 1e-5 leaves
            // room for rounding there.
            EXPECT_LT (positionOf (transport) - barStartOf (transport), 512.0 / 24000.0 + 1e-5);
        }
    }

    EXPECT_EQ (barStarts, juce::Array<double> ({4.0, 8.0, 12.0}));
}

TEST (CustomPlayHead, HostPositionsGiveBeatMeasureAndSubdivisions)
{
    struct Case
    {
        double ppq;
        int numerator, denominator;
        int beat, measure, eighth, sixteenth;
        double meterPercentage;
    };

    // The beat is the whole quarter notes modulo the numerator, plus 1; the measure is the
    // position divided by the numerator. Eighths, sixteenths and the percentage wrap every 4
    // quarter notes whatever the signature. For 7.5 in 3/4: 7 % 3 + 1 = beat 2, 7.5 / 3 gives
    // measure 2, 15 % 8 = 7, 30 % 16 = 14 and 3.5 / 4 = 0.875. Fractions are cut toward zero, so
    // -1.5 gives beat -1 + 1 = 0. A numerator of 0 gives beat 1, measure 0.
    const Case cases[] = {
        {0.0, 4, 4, 1, 0, 0, 0, 0.0},      {7.5, 3, 4, 2, 2, 7, 14, 0.875},    {5.0, 4, 4, 2, 1, 2, 4, 0.25},
        {13.25, 7, 8, 7, 1, 2, 5, 0.3125}, {-1.5, 4, 4, 0, 0, -3, -6, -0.375}, {-6.0, 4, 4, -1, -1, -4, -8, -0.5},
        {2.0, 0, 4, 1, 0, 4, 8, 0.5},
    };

    for (const auto& c : cases)
    {
        CustomPlayHead transport;
        auto host = hostAt (c.ppq, c.numerator, c.denominator, 100.0);
        transport.updateFromDAW (&host);

        EXPECT_EQ (transport.getCurrentBeat(), c.beat) << c.ppq;
        EXPECT_EQ (transport.getCurrentMeasure(), c.measure) << c.ppq;
        EXPECT_EQ (transport.getCurrentEigth(), c.eighth) << c.ppq;
        EXPECT_EQ (transport.getCurrentSixteenth(), c.sixteenth) << c.ppq;
        EXPECT_DOUBLE_EQ (transport.getMeterPercentage(), c.meterPercentage) << c.ppq;
        EXPECT_EQ (transport.getBeatsPerMeasure(), c.numerator) << c.ppq;
    }
}

TEST (CustomPlayHead, HostFieldsAreCopiedAndMissingOnesReportedAbsent)
{
    CustomPlayHead transport;

    auto host = hostAt (8.0, 6, 8, 90.0);
    host.position->setPpqPositionOfLastBarStart (6.0);
    host.position->setTimeInSamples (44100);
    host.position->setTimeInSeconds (1.0);
    host.position->setIsRecording (true);
    host.position->setIsLooping (true);
    transport.updateFromDAW (&host);

    auto position = transport.getPosition();
    EXPECT_EQ (*position->getBpm(), 90.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 6);
    EXPECT_EQ (position->getTimeSignature()->denominator, 8);
    EXPECT_EQ (*position->getPpqPositionOfLastBarStart(), 6.0);
    EXPECT_EQ (*position->getTimeInSamples(), 44100);
    EXPECT_TRUE (position->getIsRecording());
    EXPECT_TRUE (position->getIsLooping());
    EXPECT_FALSE (position->getFrameRate().hasValue());

    // The host stops reporting everything but the playing state: signature and tempo stay, the position
    // holds, the bar start goes to 0, the times are reported absent.
    PositionInfo sparse;
    sparse.setIsPlaying (false);
    host.position = sparse;
    transport.updateFromDAW (&host);

    position = transport.getPosition();
    EXPECT_EQ (*position->getBpm(), 90.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 6);
    EXPECT_EQ (*position->getPpqPosition(), 8.0);
    EXPECT_EQ (*position->getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_FALSE (position->getTimeInSamples().hasValue());
    EXPECT_FALSE (position->getTimeInSeconds().hasValue());
    EXPECT_FALSE (position->getIsPlaying());
    EXPECT_FALSE (position->getIsRecording());
}

TEST (CustomPlayHead, NullHostOrHostWithoutPositionChangesNothing)
{
    CustomPlayHead transport;
    transport.moveMarkers (24000, 48000.0f);

    // Its position is never set, so getPosition returns an empty Optional, a different case from
    // the null pointer below.
    FakeHost silent;
    transport.updateFromDAW (&silent);
    transport.updateFromDAW (nullptr);

    EXPECT_EQ (positionOf (transport), 1.0);
    EXPECT_EQ (*transport.getPosition()->getTimeInSamples(), 24000);
}

TEST (CustomPlayHead, SetBpmLastsUntilTheHostReportsATempo)
{
    CustomPlayHead transport;
    transport.setBpm (90.0f);
    EXPECT_EQ (*transport.getPosition()->getBpm(), 90.0);

    // 90 bpm is 1.5 quarter notes per second.
    transport.moveMarkers (48000, 48000.0f);
    EXPECT_NEAR (positionOf (transport), 1.5, 1e-6);
    EXPECT_EQ (*transport.getPosition()->getBpm(), 90.0);

    transport.setBpm (60.0f);
    auto host = hostAt (3.0, 4, 4, 128.0);
    transport.updateFromDAW (&host);
    EXPECT_EQ (*transport.getPosition()->getBpm(), 128.0);
}

TEST (CustomPlayHead, CrossingQueriesReportOnlyAfterAnAdvance)
{
    CustomPlayHead transport;

    // 6000 samples at 48 kHz and 120 bpm are a quarter of a quarter note: every block crosses a sixteenth,
    // every second block an eighth.
    transport.moveMarkers (6000, 48000.0f);
    // Going from 0 to 0.25 quarter notes reaches sixteenth number 1 but only half an eighth.
    EXPECT_TRUE (transport.isCrossingSixteenthNote());
    EXPECT_FALSE (transport.isCrossingEigthNote());

    transport.moveMarkers (6000, 48000.0f);
    EXPECT_TRUE (transport.isCrossingEigthNote());

    auto host = hostAt (7.0, 4, 4, 120.0);
    transport.updateFromDAW (&host);
    // The host's write took the position from 0.5 to 7, past many eighths and sixteenths, yet a
    // jump by the host must not count as a crossing.
    EXPECT_FALSE (transport.isCrossingEigthNote());
    EXPECT_FALSE (transport.isCrossingSixteenthNote());
}

TEST (CustomPlayHead, SampleCountStaysExactOverLongRuns)
{
    CustomPlayHead transport;

    // Ten minutes of 441-sample blocks at 44.1 kHz: past 2^24 samples a single-precision sum stops adding.
    const int numBlocks = 60000;

    // The blocks make 26,460,000 samples in all. Between 2^24 = 16,777,216 and 2^25 single
    // precision holds only even whole numbers, so from there on adding the odd 441 would be
    // rounded.
    for (int block = 0; block < numBlocks; ++block)
        transport.moveMarkers (441, 44100.0f);

    EXPECT_EQ (*transport.getPosition()->getTimeInSamples(), (juce::int64) numBlocks * 441);
}

TEST (CustomPlayHead, ReadersOnOtherThreadsSeeWholePositions)
{
    CustomPlayHead transport;
    // The reader captures this flag and the transport by reference, so the join at the end must
    // come before they go out of scope.
    std::atomic<bool> done{false};

    // Every published position has time in samples = 24000 × position, so a torn read would break it.
    std::thread reader (
        [&]
        {
            while (!done.load())
            {
                const auto position = transport.getPosition();
                // Before the first block the sample time is absent while the position is 0; the
                // fallback of 0 keeps the relation true for that reading too.
                const auto samples = (double) position->getTimeInSamples().orFallback (0);
                // Positions are whole numbers and the counts reach 480,000,000, both exact in a
                // double, so this multiplication adds no rounding of its own.
                EXPECT_DOUBLE_EQ (samples, 24000.0 * *position->getPpqPosition());
                EXPECT_EQ (transport.getBeatsPerMeasure(), 4);
            }
        });

    for (int block = 0; block < 20000; ++block)
        transport.moveMarkers (24000, 48000.0f);

    done = true;
    reader.join();
}

namespace
{
// The meter as the full position states it, for comparing a reader's cached copy against.
void expectMeterOf (const CustomPlayHead& transport, const CustomPlayHead::Meter& meter)
{
    const auto position = transport.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (meter.hasTempo, position->getBpm().hasValue());
    EXPECT_EQ (meter.tempo, position->getBpm().orFallback (0.0));
    EXPECT_EQ (meter.beatsPerMeasure, transport.getBeatsPerMeasure());
    EXPECT_EQ (meter.playing, position->getIsPlaying());
}
} // namespace

TEST (CustomPlayHead, CachedMeterFollowsEveryChangeOfTempoSignatureAndPlayState)
{
    CustomPlayHead transport;
    CustomPlayHead::MeterCache cache;

    // A new cache holds nothing the transport has published, so the first read has to copy and
    // return true.
    EXPECT_TRUE (transport.readMeter (cache));
    expectMeterOf (transport, cache.meter);
    EXPECT_EQ (cache.meter.tempo, 120.0);
    EXPECT_EQ (cache.meter.beatsPerMeasure, 4);
    EXPECT_TRUE (cache.meter.playing);

    // The position moving on leaves the meter as it was: nothing to copy again.
    transport.moveMarkers (512, 48000.0f);
    EXPECT_FALSE (transport.readMeter (cache));
    // A full host write with the same tempo, signature and playing state also counts as no change,
    // although the position jumps to 8.
    auto host = hostAt (8.0, 4, 4, 120.0);
    transport.updateFromDAW (&host);
    EXPECT_FALSE (transport.readMeter (cache));
    expectMeterOf (transport, cache.meter);

    host = hostAt (9.0, 4, 4, 97.5);
    transport.updateFromDAW (&host);
    EXPECT_TRUE (transport.readMeter (cache));
    EXPECT_EQ (cache.meter.tempo, 97.5);
    expectMeterOf (transport, cache.meter);

    // Only the signature differs from the last write; the tempo stays at 97.5, so a change check
    // on the tempo alone would miss it.
    host = hostAt (9.5, 7, 8, 97.5);
    transport.updateFromDAW (&host);
    EXPECT_TRUE (transport.readMeter (cache));
    EXPECT_EQ (cache.meter.beatsPerMeasure, 7);
    expectMeterOf (transport, cache.meter);

    host.position->setIsPlaying (false);
    transport.updateFromDAW (&host);
    EXPECT_TRUE (transport.readMeter (cache));
    EXPECT_FALSE (cache.meter.playing);
    expectMeterOf (transport, cache.meter);

    // A loop jump back while stopped moves no part of the meter.
    host.position->setPpqPosition (0.0);
    transport.updateFromDAW (&host);
    // The result is not checked: the cached values have to match whether or not they were copied
    // again.
    transport.readMeter (cache);
    expectMeterOf (transport, cache.meter);

    host.position->setIsPlaying (true);
    transport.updateFromDAW (&host);
    EXPECT_TRUE (transport.readMeter (cache));
    EXPECT_TRUE (cache.meter.playing);
    expectMeterOf (transport, cache.meter);
}

TEST (CustomPlayHead, CachedMeterTakesATypedTempoAndLetsTheHostsTempoWinAgain)
{
    CustomPlayHead transport;
    auto host = hostAt (0.0, 4, 4, 120.0);
    transport.updateFromDAW (&host);

    CustomPlayHead::MeterCache cache;
    transport.readMeter (cache);
    EXPECT_EQ (cache.meter.tempo, 120.0);

    transport.setBpm (90.0f);
    EXPECT_TRUE (transport.readMeter (cache));
    EXPECT_EQ (cache.meter.tempo, 90.0);

    // The host's next write replaces the typed tempo with the one it had before: the published meter is the
    // same as two writes ago, yet the reader's copy (90) is not, and must be brought back.
    host.position->setPpqPosition (1.0);
    transport.updateFromDAW (&host);
    transport.readMeter (cache);
    EXPECT_EQ (cache.meter.tempo, 120.0);
    expectMeterOf (transport, cache.meter);

    // Without a host the typed tempo stays.
    transport.setBpm (75.0f);
    transport.moveMarkers (480, 48000.0f);
    transport.readMeter (cache);
    EXPECT_EQ (cache.meter.tempo, 75.0);
    expectMeterOf (transport, cache.meter);
}

TEST (CustomPlayHead, ReadersOnOtherThreadsSeeWholeMetersAndTheLastOne)
{
    CustomPlayHead transport;
    std::atomic<bool> done{false};
    // The two hosts differ in both tempo and beats, so alternating them changes both halves of the
    // pair on every write.
    auto slow = hostAt (0.0, 3, 4, 100.0);
    auto fast = hostAt (0.0, 5, 4, 150.0);

    // Each published meter pairs 100 bpm with 3 beats or 150 bpm with 5: a torn copy would mix them.
    std::thread reader (
        [&]
        {
            CustomPlayHead::MeterCache cache;
            while (!done.load())
            {
                transport.readMeter (cache);
                // The transport's starting 120 bpm in 4/4 may still be read before the first
                // write, so other tempos pass through unchecked.
                if (cache.meter.tempo == 100.0)
                {
                    EXPECT_EQ (cache.meter.beatsPerMeasure, 3);
                }
                else if (cache.meter.tempo == 150.0)
                {
                    EXPECT_EQ (cache.meter.beatsPerMeasure, 5);
                }
            }

            // This read follows the writer's last write, because done was stored after it. Block
            // 19999 is odd, so that write was the fast host's.
            transport.readMeter (cache);
            EXPECT_EQ (cache.meter.tempo, 150.0);
            EXPECT_EQ (cache.meter.beatsPerMeasure, 5);
        });

    for (int block = 0; block < 20000; ++block)
    {
        auto& host = (block % 2 == 0) ? slow : fast;
        host.position->setPpqPosition (0.01 * block);
        transport.updateFromDAW (&host);
    }

    done = true;
    reader.join();
}

namespace
{
// Everything a reader can learn of the transport, the previous position included (through the crossing queries).
void expectSameTransport (const CustomPlayHead& actual, const CustomPlayHead& expected, const juce::String& where)
{
    EXPECT_TRUE (*actual.getPosition() == *expected.getPosition()) << where;
    EXPECT_EQ (actual.isCrossingEigthNote(), expected.isCrossingEigthNote()) << where;
    EXPECT_EQ (actual.isCrossingSixteenthNote(), expected.isCrossingSixteenthNote()) << where;

    // Fresh caches force both reads to copy, so the published meters are compared and not
    // something left from an earlier call.
    CustomPlayHead::MeterCache actualMeter, expectedMeter;
    actual.readMeter (actualMeter);
    expected.readMeter (expectedMeter);
    EXPECT_EQ (actualMeter.meter.tempo, expectedMeter.meter.tempo) << where;
    EXPECT_EQ (actualMeter.meter.hasTempo, expectedMeter.meter.hasTempo) << where;
    EXPECT_EQ (actualMeter.meter.beatsPerMeasure, expectedMeter.meter.beatsPerMeasure) << where;
    EXPECT_EQ (actualMeter.meter.playing, expectedMeter.meter.playing) << where;
}
} // namespace

TEST (CustomPlayHead, AWriterThatVouchesForItsLastWriteEndsWhereFullCopiesEnd)
{
    // Between steady blocks, in which the caller vouches that only the moving fields changed, something
    // happens that the transport must notice itself (the caller's vouching is honest throughout).
    enum Event
    {
        steadyOnly,
        otherWriterAdvances,
        otherHostWrites,
        tempoTyped,
        tempoTypedTwice,
        hostDropsItsTimes,
        hostDropsItsPosition,
    };

    for (const auto event : {steadyOnly, otherWriterAdvances, otherHostWrites, tempoTyped, tempoTypedTwice,
                             hostDropsItsTimes, hostDropsItsPosition})
    {
        // Both receive the same writes, but only the first is told which write it may build on, so
        // the second gives the expected state.
        CustomPlayHead vouched, copied;
        PositionInfo host;
        host.setBpm (132.0);
        host.setTimeSignature (juce::AudioPlayHead::TimeSignature{7, 8});
        host.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (25));
        host.setIsPlaying (true);
        host.setIsLooping (true);

        // 0 means there is no earlier write to vouch for. The check below that no returned number
        // is 0 keeps the two apart.
        std::uint32_t lastWrite = 0;
        for (int block = 0; block < 40; ++block)
        {
            const auto where = juce::String ("event ") + juce::String ((int) event) + ", block " + juce::String (block);
            const auto samples = (juce::int64) block * 441;
            host.setTimeInSamples (samples);
            host.setTimeInSeconds ((double) samples / 44100.0);
            host.setPpqPosition (0.022 * block);
            // A 7/8 bar is 7 × 0.5 = 3.5 quarter notes, and the position is rounded down to a
            // multiple of it: block 39 is at 0.858, in the bar that starts at 0.
            host.setPpqPositionOfLastBarStart (3.5 * std::floor (0.022 * block / 3.5));

            if (block == 20)
            {
                switch (event)
                {
                    case steadyOnly:
                        break;
                    case otherWriterAdvances:
                        for (auto* transport : {&vouched, &copied})
                            transport->moveMarkers (441, 44100.0f);
                        break;
                    case otherHostWrites:
                        for (auto* transport : {&vouched, &copied})
                        {
                            auto other = hostAt (9.0, 5, 4, 77.0);
                            // Recording, 5/4 and 77 bpm lie in fields the steady host is vouched
                            // not to have changed. Skipping them on its next write would leave the
                            // other host's values in place.
                            other.position->setIsRecording (true);
                            transport->updateFromDAW (&other);
                        }
                        break;
                    case tempoTyped:
                        for (auto* transport : {&vouched, &copied})
                            transport->setBpm (64.0f);
                        break;
                    case tempoTypedTwice:
                        for (auto* transport : {&vouched, &copied})
                        {
                            transport->setBpm (64.0f);
                            transport->moveMarkers (441, 44100.0f);
                            transport->setBpm (71.0f);
                        }
                        break;
                    case hostDropsItsTimes:
                        break;
                    case hostDropsItsPosition:
                        break;
                }
            }

            // A host whose moving fields go absent is still only moving, as far as the vouching goes.
            if (block >= 20 && event == hostDropsItsTimes)
            {
                // Has to come after the setters at the top of the loop, which fill these fields
                // again for every block.
                host.setTimeInSamples ({});
                host.setTimeInSeconds ({});
            }
            if (block >= 20 && event == hostDropsItsPosition)
            {
                host.setPpqPosition ({});
                host.setPpqPositionOfLastBarStart ({});
            }

            // The number goes back in on the next block. At block 21 it is the one from block 20
            // and valid again, because nothing else wrote since.
            lastWrite = vouched.updateFromPosition (host, lastWrite);
            EXPECT_NE (lastWrite, 0u) << where;
            copied.updateFromPosition (host);

            expectSameTransport (vouched, copied, where);
        }
    }
}

TEST (CustomPlayHead, AWriteNumberOnlyServesWhileNothingElseWrote)
{
    CustomPlayHead transport;
    auto first = hostAt (1.0, 4, 4, 120.0);
    auto second = hostAt (2.0, 3, 4, 90.0);

    // No number is passed in, so both are full copies, and each write gets its own number.
    const auto firstWrite = transport.updateFromPosition (*first.position);
    const auto secondWrite = transport.updateFromPosition (*second.position);
    EXPECT_NE (firstWrite, secondWrite);

    // The first writer vouches for its own last write, which is no longer the transport's: its whole position
    // is copied, the signature and tempo included.
    first.position->setPpqPosition (1.5);
    transport.updateFromPosition (*first.position, firstWrite);

    const auto position = transport.getPosition();
    EXPECT_EQ (*position->getPpqPosition(), 1.5);
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    // The second host left 3/4 at 90 bpm; finding either here would mean the old number had been
    // accepted.
    EXPECT_EQ (*position->getBpm(), 120.0);
}
