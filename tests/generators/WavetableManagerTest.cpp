/*
 * Checks how wavetable grids are rendered, queued, cached and shared, and how they are read from
 * audio files. A grid is addressed by level, row and sample: 11 levels, each with numRows rows of
 * 2048 samples, where higher levels keep fewer harmonics. The rendering tests call the build
 * methods directly on a grid they own, so they need no background thread. The queue and
 * shared-instance tests depend on that thread and poll until its work shows. Harmonic content is
 * compared with closed formulas or a plain DFT.
 */
#include <gtest/gtest.h>

#include "generators/WavetableManager.h"
#include "support/TestHelpers.h"

#include <cmath>
#include <complex>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Renders on the calling thread through a short-lived manager whose thread is not started here.
// The returned shared pointer keeps the grid alive after the manager is gone, and ready is set by
// hand once the samples are in place.
std::shared_ptr<WavetableGrid> renderAlgorithmic (int waveType)
{
    WavetableManager manager;
    auto grid = std::make_shared<WavetableGrid>();
    manager.buildAlgorithmicGrid (grid, waveType);
    grid->ready = true;
    return grid;
}

/** Magnitude of DFT bin k of one row, worked out directly rather than with the code's FFT. */
double binMagnitude (const float* row, int length, int k)
{
    std::complex<double> sum;
    // The product starts with a double, so k * i is not formed as an int first.
    for (int i = 0; i < length; ++i)
        sum += (double) row[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k * i / length);
    // Dividing by half the length makes the result an amplitude: a sine of height 0.5 that
    // completes k cycles in the row reads 0.5 at bin k, for k between 0 and length / 2.
    return std::abs (sum) / (length / 2.0);
}

void writeWave (const juce::File& file, int numSamples)
{
    // A JUCE file output stream appends to an existing file, so a leftover file of the same name
    // has to go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE (writer, nullptr);
    // A successfully created writer owns the stream and deletes it, so the unique_ptr must let go
    // or it would be deleted twice. Until the check above has passed, the unique_ptr still owns
    // it.
    stream.release();

    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, 0.25f + 0.5f * std::sin (twoPi * (float) i / 2048.0f));
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}
} // namespace

TEST (WavetableManager, UnknownNameReadsTheOneRowSineFallback)
{
    WavetableManager manager;
    const auto grid = manager.getGrid ("never queued");

    ASSERT_NE (grid, nullptr);
    EXPECT_TRUE (grid->ready);
    EXPECT_EQ (grid->numRows, 1);
    EXPECT_EQ (grid->samplesPerRow, 2048);
    EXPECT_EQ (grid->data.size(), 11u * 2048u);
    EXPECT_TRUE (manager.isFallback (grid));

    // The first and last levels hold the same sine, since a single harmonic survives even the
    // strongest filtering.
    for (int level : {0, 10})
        for (int i : {0, 256, 512, 1536})
            EXPECT_NEAR (grid->getRow (level, 0)[i], std::sin (twoPi * (float) i / 2048.0f), 1.0e-6f);
}

TEST (WavetableManager, QueuesEachNameOnceAndNeverRendersItTwice)
{
    WavetableManager manager;
    // Both requests come before the thread starts, so nothing can drain the queue and the count of
    // 1 shows that the second was dropped.
    manager.loadAlgorithmicWave (3);
    manager.loadAlgorithmicWave (3);
    EXPECT_EQ (manager.getNumQueuedJobs(), 1);

    manager.startThread();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return manager.hasGrid ("ALG_3"); }, 20000));
    // The grid may become visible before its job is taken off the count, so the test waits for
    // both before it expects 0 below.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return manager.getNumQueuedJobs() == 0; }, 2000));

    const auto first = manager.getGrid ("ALG_3");
    manager.loadAlgorithmicWave (3);
    EXPECT_EQ (manager.getNumQueuedJobs(), 0);
    EXPECT_EQ (manager.getGrid ("ALG_3"), first);
    EXPECT_TRUE (first->ready);
}

TEST (WavetableManager, SharedInstanceLivesWhileHeldAndStopsWhenReleased)
{
    auto first = WavetableManager::getInstance();
    auto second = WavetableManager::getInstance();
    EXPECT_EQ (first.get(), second.get());

    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return first->isThreadRunning(); }, 2000));

    // A weak pointer watches the manager without keeping it alive, so it expires only when the
    // last user lets go. That also shows getInstance holds no owning reference of its own.
    std::weak_ptr<WavetableManager> observer = first;
    first.reset();
    EXPECT_FALSE (observer.expired());
    second.reset();
    EXPECT_TRUE (observer.expired());

    // A later user gets a fresh manager whose thread starts again.
    auto third = WavetableManager::getInstance();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return third->isThreadRunning(); }, 2000));
}

TEST (WavetableManager, AlgorithmicGridHasElevenLevelsOfSixtyFiveRows)
{
    const auto grid = renderAlgorithmic (0);
    EXPECT_EQ (grid->numRows, 65);
    EXPECT_EQ (grid->samplesPerRow, 2048);
    // 11 levels * 65 rows * 2048 samples * 4 bytes = 5857280 bytes.
    EXPECT_EQ (grid->data.size() * sizeof (float), 5857280u);
}

TEST (WavetableManager, SineMiddleRowAtTheDarkestLevelIsAUnitSine)
{
    const auto grid = renderAlgorithmic (0);
    // Row 32 is the middle of rows 0 to 64, and level 10 is the last of the 11.
    const auto* row = grid->getRow (10, 32);

    EXPECT_NEAR (row[0], 0.0f, 1.0e-5f);
    EXPECT_NEAR (row[512], 1.0f, 1.0e-5f);
    // The odd step of 97 lands on scattered phases instead of repeating the same few points of the
    // cycle.
    for (int i = 0; i < 2048; i += 97)
        EXPECT_NEAR (row[i], std::sin (twoPi * (float) i / 2048.0f), 1.0e-5f) << i;
}

TEST (WavetableManager, EveryRowOfEveryLevelHasZeroMean)
{
    for (int type = 0; type <= 5; ++type)
    {
        const auto grid = renderAlgorithmic (type);
        for (int level = 0; level < 11; ++level)
        {
            for (int r = 0; r < grid->numRows; ++r)
            {
                double sum = 0.0;
                for (int i = 0; i < 2048; ++i)
                    sum += grid->getRow (level, r)[i];
                // ASSERT stops at the first bad row; EXPECT could report thousands, as each type
                // has 11 * 65 = 715 rows.
                ASSERT_NEAR (sum / 2048.0, 0.0, 1.0e-5) << "type " << type << " level " << level << " row " << r;
            }
        }
    }
}

TEST (WavetableManager, UnknownWaveTypesGiveSilentGrids)
{
    // Types 0 to 5 are the ones with a waveform; values on either side still get a full-sized
    // grid, filled with zeros.
    for (int type : {6, -1, 9})
    {
        const auto grid = renderAlgorithmic (type);
        EXPECT_EQ (grid->numRows, 65);
        for (auto v : grid->data)
            ASSERT_EQ (v, 0.0f) << type;
    }
}

TEST (WavetableManager, SawAtTheDarkestLevelHoldsItsFirstFourHarmonicsWithTheTaper)
{
    // A rising ramp through 0 at phase 0 is (2/pi) sum (-1)^(k+1) sin(k phi) / k; the darkest level keeps
    // harmonic 1 and weighs 2, 3 and 4 by the raised-cosine taper (cos ((k - 1) pi / 4) + 1) / 2. The
    // sampled ramp holds -1 at its jump (sample 1024) where the ideal one is 0: an impulse of -1 there,
    // which adds -(2/2048) cos (k (phi - pi)) to each harmonic.
    const auto grid = renderAlgorithmic (2);
    const auto* row = grid->getRow (10, 32);

    for (int i = 0; i < 2048; i += 61)
    {
        const auto phi = juce::MathConstants<double>::twoPi * i / 2048.0;
        double expected = 0.0;
        for (int k = 1; k <= 4; ++k)
        {
            // The weights for k = 1 to 4 are 1, 0.854, 0.5 and 0.146.
            const auto weight = (std::cos ((k - 1) * juce::MathConstants<double>::pi / 4.0) + 1.0) / 2.0;
            expected +=
                weight * 2.0 / juce::MathConstants<double>::pi * ((k % 2) ? 1.0 : -1.0) * std::sin (k * phi) / k;
            // Near sample 1024 this term adds up to about 2.5 * 2 / 2048 = 0.0024, over ten times
            // the tolerance below, so it cannot be dropped.
            expected -= weight * 2.0 / 2048.0 * std::cos (k * (phi - juce::MathConstants<double>::pi));
        }
        EXPECT_NEAR (row[i], expected, 2.0e-4) << i;
    }
}

TEST (WavetableManager, EachLevelCarriesNoHarmonicBeyondItsTaper)
{
    struct Case
    {
        // lastKeptBin is 1024 halved once per level, so level 4 gives 1024 / 16 = 64. Bins above
        // it fade out, and those past lastNonZeroBin are expected to be empty.
        int level, lastKeptBin, lastNonZeroBin;
    };

    const Case cases[] = {{1, 512, 575}, {4, 64, 95}, {6, 16, 23}, {8, 4, 7}, {10, 1, 4}};
    const auto grid = renderAlgorithmic (4);

    for (const auto& c : cases)
    {
        const auto* row = grid->getRow (c.level, 32);
        const auto* source = grid->getRow (0, 32);
        // Level 0 of the same row serves as the reference, so no absolute harmonic heights are
        // needed here.
        EXPECT_NEAR (binMagnitude (row, 2048, 1), binMagnitude (source, 2048, 1), 1.0e-4) << c.level;
        EXPECT_NEAR (binMagnitude (row, 2048, c.lastKeptBin), binMagnitude (source, 2048, c.lastKeptBin), 1.0e-4)
            << c.level;

        for (int k = c.lastNonZeroBin + 1; k < juce::jmin (1024, c.lastNonZeroBin + 40); k += 2)
            EXPECT_LT (binMagnitude (row, 2048, k), 1.0e-5) << "level " << c.level << " bin " << k;
    }
}

TEST (WavetableManager, SquareRowsSwingBetweenPlusAndMinusOne)
{
    const auto grid = renderAlgorithmic (4);
    const auto* row = grid->getRow (0, 32);
    // Samples 512 and 1536 are the centres of the two half cycles, far from the jumps where ripple
    // is largest.
    EXPECT_NEAR (row[512], 1.0f, 0.01f);
    EXPECT_NEAR (row[1536], -1.0f, 0.01f);
}

TEST (WavetableManager, FileGridsTakeWholeCyclesUpToTheRowLimit)
{
    struct Case
    {
        int samples, rows;
    };

    // 3000 samples hold one whole cycle of 2048 and the remaining 952 are dropped. 1000000 samples
    // hold 488 whole cycles, which the limit cuts to 256.
    for (const auto& c : {Case{3000, 1}, Case{1000000, 256}})
    {
        const auto file = cantrel::test::testHome().getChildFile ("cycle.wav");
        writeWave (file, c.samples);

        auto grid = std::make_shared<WavetableGrid>();
        WavetableManager::buildFileGrid (grid, file);
        EXPECT_EQ (grid->numRows, c.rows) << c.samples;
        EXPECT_EQ (grid->data.size(), 11u * (size_t) c.rows * 2048u);

        // Level 0 keeps the file's offset; every other level drops the mean.
        EXPECT_NEAR (grid->getRow (0, 0)[512], 0.75f, 1.0e-3f);
        // The written wave is 0.25 + 0.5 * sin, so its peak at sample 512 is 0.75 with the offset
        // and 0.5 without it.
        EXPECT_NEAR (grid->getRow (3, 0)[512], 0.5f, 1.0e-3f);
        EXPECT_NEAR (grid->getRow (10, 0)[0], 0.0f, 1.0e-3f);
    }
}

TEST (WavetableManager, UnreadableOrShortFilesGiveASineGrid)
{
    const auto shortFile = cantrel::test::testHome().getChildFile ("short.wav");
    // 1000 samples are less than one cycle of 2048, so no row can be filled.
    writeWave (shortFile, 1000);
    const auto garbage = cantrel::test::testHome().getChildFile ("garbage.wav");
    garbage.replaceWithText ("not audio");

    for (const auto& file : {shortFile, garbage, cantrel::test::testHome().getChildFile ("missing.wav")})
    {
        auto grid = std::make_shared<WavetableGrid>();
        WavetableManager::buildFileGrid (grid, file);
        EXPECT_EQ (grid->numRows, 1);
        EXPECT_NEAR (grid->getRow (5, 0)[512], 1.0f, 1.0e-6f);
    }
}
