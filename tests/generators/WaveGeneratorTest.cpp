#include <gtest/gtest.h>

#include "MarkedGrid.h"
#include "SpectrumHelpers.h"
#include "generators/WaveGenRenderer.h"
#include "generators/WaveGenerator.h"
#include "support/SteadyRenderer.h"
#include "support/TestHelpers.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

using generators_test::markedGrid;

std::shared_ptr<WavetableGrid> waitForGrid (WaveGenerator& generator, int type)
{
    auto grid = cantrel::test::waitForRenderedGrid (generator, type);
    EXPECT_TRUE (generator.manager->hasGrid (WavetableManager::getAlgorithmicGridName (type)));
    return grid;
}
} // namespace

TEST (WaveGenerator, GeneratorHoldingTheFallbackPicksUpItsGridOnceRendered)
{
    WaveGenerator generator;
    generator.waveType = WaveType::square;

    const auto early = generator.getGridForCurrentWaveType();
    ASSERT_TRUE (generator.manager->isFallback (early));

    generator.triggerRefresh();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return generator.manager->hasGrid ("ALG_4"); }, 20000));

    const auto later = generator.getGridForCurrentWaveType();
    EXPECT_FALSE (generator.manager->isFallback (later));
    EXPECT_EQ (later, generator.manager->getGrid ("ALG_4"));
    EXPECT_EQ (later->numRows, 65);
}

TEST (WaveGenerator, SkewChoosesTheRowAndDepthTheLevel)
{
    struct Case
    {
        float skew, depth;
        float expected; // 100 x level + row
    };

    const Case cases[] = {
        {-1.0f, 50.0f, 500.0f},  {1.0f, 50.0f, 564.0f},   {0.0f, 50.0f, 532.0f}, {0.0f, 0.0f, 32.0f},
        {0.0f, 100.0f, 1032.0f}, {0.0f, 150.0f, 1032.0f}, {0.0f, -20.0f, 32.0f}, {0.0f, 37.0f, 332.0f},
    };

    const auto grid = markedGrid (65);
    for (const auto& c : cases)
    {
        WaveGenerator generator;
        generator.skew = c.skew;
        generator.blepOvertoneDepth = c.depth;
        EXPECT_NEAR (generator.getValueAt (grid.get(), 1.0f, 1.0f), c.expected, 1.0e-3f) << c.skew << " " << c.depth;
    }
}

TEST (WaveGenerator, AnglesOutsideOneTurnReadTheSameTurn)
{
    WaveGenerator generator;
    const auto grid = waitForGrid (generator, WaveType::sawUp);
    generator.blepOvertoneDepth = 0.0f;

    EXPECT_NEAR (generator.getValueAt (grid.get(), -0.1f, 1.0f), generator.getValueAt (grid.get(), twoPi - 0.1f, 1.0f),
                 1.0e-4f);
    EXPECT_NEAR (generator.getValueAt (grid.get(), 7.0f, 1.0f), generator.getValueAt (grid.get(), 7.0f - twoPi, 1.0f),
                 1.0e-4f);
}

TEST (WaveGenerator, RowsOfAnyLengthReadTheCycleTheyHold)
{
    struct Case
    {
        int length;
        float tolerance;
    };

    constexpr auto step = 0.001f;
    const float angles[] = {0.0f, step, 1.0f, 3.0f, twoPi - step, twoPi, -step, twoPi + 1.0f};

    for (const auto& c : {Case{2048, 1.0e-5f}, Case{1000, 1.0e-5f}, Case{64, 1.0e-4f}})
    {
        auto grid = std::make_shared<WavetableGrid>();
        grid->allocate (1, c.length);
        for (int level = 0; level < WavetableGrid::numLevels; ++level)
            for (int k = 0; k < c.length; ++k)
                grid->getRow (level, 0)[k] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * k / c.length);
        grid->ready = true;

        WaveGenerator generator;
        const auto reader = generator.makeReader (grid.get());
        for (const auto angle : angles)
        {
            EXPECT_NEAR (reader.valueAt (angle), std::sin (angle), c.tolerance) << c.length << " " << angle;
            if (angle >= 0.0f && angle <= twoPi)
            {
                EXPECT_NEAR (reader.tableValueAt (angle), std::sin (angle), c.tolerance) << c.length << " " << angle;
            }
        }

        std::vector<float> run, values;
        for (const auto angle : angles)
            if (angle >= 0.0f && angle <= twoPi)
                run.push_back (angle);
        values.resize (run.size());
        reader.tableValuesAt (run.data(), values.data(), (int) run.size());
        for (size_t k = 0; k < run.size(); ++k)
            EXPECT_NEAR (values[k], std::sin (run[k]), c.tolerance) << c.length << " " << run[k];
    }
}

TEST (WaveGenerator, WithoutAGridTheShapeComesFromItsFormula)
{
    struct Case
    {
        int type;
        float angle, expected;
    };

    // The phase of the rendered grids: ramps pass 0 at phase 0 and jump at pi, the triangle rises through 0
    // at phase 0 to 1 at pi / 2.
    constexpr auto pi = juce::MathConstants<float>::pi;
    const Case cases[] = {{0, 1.0f, std::sin (1.0f)},
                          {1, 1.0f, -1.0f / pi},
                          {1, 4.0f, 2.0f - 4.0f / pi},
                          {2, 1.0f, 1.0f / pi},
                          {2, 4.0f, 4.0f / pi - 2.0f},
                          {3, 0.0f, 0.0f},
                          {3, pi / 2.0f, 1.0f},
                          {3, pi, 0.0f},
                          {3, 1.5f * pi, -1.0f},
                          {4, 3.0f, 1.0f},
                          {4, 3.2f, -1.0f}};

    for (const auto& c : cases)
    {
        WaveGenerator generator;
        generator.waveType = c.type;
        EXPECT_NEAR (generator.getValueAt (nullptr, c.angle, 1.0f), c.expected, 1.0e-5f) << c.type << " " << c.angle;
    }
}

TEST (WaveGenerator, SceneRoundTripsAndAlwaysLoadsHardSync)
{
    WaveGenerator generator;
    generator.hardSync = false;

    juce::ValueTree scene ("WaveGenProcessor");
    scene.setProperty ("waveType", 3, nullptr);
    scene.setProperty ("skew", 0.25, nullptr);
    scene.setProperty ("toneOffset", 12.0, nullptr);
    scene.setProperty ("hardSync", false, nullptr);
    generator.loadScene (scene);

    EXPECT_EQ ((int) generator.waveType, 3);
    EXPECT_FLOAT_EQ (generator.skew, 0.25f);
    EXPECT_FLOAT_EQ (generator.toneMultiplier, 2.0f);
    EXPECT_FLOAT_EQ (generator.blepOvertoneDepth, 50.0f);
    EXPECT_TRUE (generator.hardSync);

    juce::ValueTree saved ("WaveGenProcessor");
    generator.saveScene (saved);
    EXPECT_EQ ((int) saved["waveType"], 3);
    EXPECT_NEAR ((double) saved["toneOffset"], 12.0, 1.0e-5);
    EXPECT_TRUE ((bool) saved["hardSync"]);
    EXPECT_NEAR ((double) saved["skew"], 0.25, 1.0e-6);
    EXPECT_EQ (saved.getPropertyName (0).toString(), "waveType");
    EXPECT_EQ (saved.getPropertyName (8).toString(), "toneOffset");
}

TEST (WaveGenerator, StoredSettingsAreBroughtIntoTheRangesTheGeneratorCanBuild)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr float pi = juce::MathConstants<float>::pi;
    const auto manager = WavetableManager::getInstance();
    const auto waveType = [] (const WaveGenerator& g) { return (float) g.waveType.load(); };
    const auto skew = [] (const WaveGenerator& g) { return g.skew.load(); };
    const auto depth = [] (const WaveGenerator& g) { return g.blepOvertoneDepth.load(); };
    const auto volume = [] (const WaveGenerator& g) { return g.volume.load(); };
    const auto pan = [] (const WaveGenerator& g) { return g.pan.load(); };
    const auto phase = [] (const WaveGenerator& g) { return g.phaseAngleTarget.load(); };
    const auto multiplier = [] (const WaveGenerator& g) { return g.toneMultiplier.load(); };

    struct Case
    {
        const char* key;
        juce::var stored;
        std::function<float (const WaveGenerator&)> read;
        float expected;
    };

    const Case cases[] = {
        {"waveType", std::numeric_limits<int>::max(), waveType, 0.0f},
        {"waveType", std::numeric_limits<int>::min(), waveType, 0.0f},
        {"waveType", std::numeric_limits<juce::int64>::max(), waveType, 0.0f},
        {"waveType", 1.0e300, waveType, 0.0f},
        {"waveType", -1.0e300, waveType, 0.0f},
        {"waveType", nan, waveType, 0.0f},
        {"waveType", 6, waveType, 0.0f},
        {"waveType", -1, waveType, 0.0f},
        {"waveType", "2147483647", waveType, 0.0f},
        {"waveType", "4", waveType, 4.0f},
        {"waveType", 5, waveType, 5.0f},
        {"waveType", 3.0, waveType, 3.0f},
        {"skew", 1.0e30, skew, 1.0f},
        {"skew", -inf, skew, 0.0f},
        {"skew", nan, skew, 0.0f},
        {"skew", "abc", skew, 0.0f},
        {"blepOvertoneDepth", 1.0e9, depth, 100.0f},
        {"blepOvertoneDepth", -1.0e9, depth, 0.0f},
        {"blepOvertoneDepth", nan, depth, 50.0f},
        {"volume", 1.0e300, volume, 1.0f},
        {"volume", -5, volume, 0.0f},
        {"pan", 7, pan, 1.0f},
        {"pan", -inf, pan, 0.5f},
        {"phaseAngleTarget", 1.0e30, phase, pi},
        {"phaseAngleTarget", -1.0e30, phase, -pi},
        {"toneOffset", 1.0e6, multiplier, 16.0f},
        {"toneOffset", -1.0e6, multiplier, 0.25f},
        {"toneOffset", nan, multiplier, 1.0f},
        {"toneOffset", juce::Array<juce::var>{1, 2}, multiplier, 1.0f},
    };

    for (const auto& c : cases)
    {
        WaveGenerator generator;
        juce::ValueTree scene ("WaveGenProcessor");
        scene.setProperty (c.key, c.stored, nullptr);
        generator.loadScene (scene);

        EXPECT_FLOAT_EQ (c.read (generator), c.expected) << c.key << " " << c.stored.toString();
        EXPECT_TRUE (std::isfinite (generator.getValueAt (1.0f, 1.0f))) << c.key << " " << c.stored.toString();
    }

    for (const int unknown : {6, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
        EXPECT_FALSE (manager->hasGrid (WavetableManager::getAlgorithmicGridName (unknown))) << unknown;
}

TEST (WaveGenerator, SnapshotWithoutToneOffsetIsTheRawRowOverOneAndAHalfPeriods)
{
    WaveGenerator generator;
    const auto grid = waitForGrid (generator, WaveType::square);
    generator.blepOvertoneDepth = 100.0f; // level 0 in snapshots

    juce::AudioBuffer<float> buffer;
    generator.renderSnapshot (buffer, 0, -1);
    EXPECT_EQ (buffer.getNumChannels(), 1);
    EXPECT_EQ (buffer.getNumSamples(), 0);

    generator.renderSnapshot (buffer, 300, -1);
    ASSERT_EQ (buffer.getNumSamples(), 300);
    for (int i = 0; i < 300; ++i)
    {
        const auto base = 1.5 * i / 300.0 - 0.25;
        const auto index = (int) ((base - std::floor (base)) * 2048.0) % 2048;
        ASSERT_FLOAT_EQ (buffer.getSample (0, i), grid->getRow (0, 32)[index]) << i;
    }
}

TEST (WaveGenerator, SnapshotOfAnUnrenderedTypeDrawsTheFallbackSine)
{
    WaveGenerator generator;
    juce::AudioBuffer<float> buffer;
    generator.renderSnapshot (buffer, 64, 11);

    // The fallback grid has one row; a quarter period before phase 0 reads sin (-pi / 2).
    EXPECT_NEAR (buffer.getSample (0, 0), -1.0f, 1.0e-5f);
}

TEST (WaveGenerator, ReadLevelFollowsBrightnessAndStaysBelowHalfTheRate)
{
    struct Case
    {
        float hertz, depth;
        bool bandLimited;
        int level;
    };

    // At 48 kHz the highest harmonic of the level read must stay under 24 kHz: at 5 kHz only level 10
    // (4 harmonics) does, at 1 kHz level 6 (23 harmonics); at 100 Hz level 3 (191); a 10 Hz LFO reads what the
    // brightness asks.
    const Case cases[] = {
        {10.0f, 0.0f, true, 0},    {100.0f, 50.0f, true, 5},  {100.0f, 0.0f, true, 3},    {1000.0f, 0.0f, true, 6},
        {1000.0f, 80.0f, true, 8}, {5000.0f, 0.0f, true, 10}, {5000.0f, 50.0f, true, 10}, {5000.0f, 0.0f, false, 0},
    };

    for (const auto& c : cases)
    {
        WaveGenerator generator;
        generator.bandLimited = c.bandLimited;
        generator.blepOvertoneDepth = c.depth;
        generator.setCurrentFreq (twoPi * c.hertz / 48000.0f);
        EXPECT_EQ (generator.getReadLevel (1.0f), c.level) << c.hertz << " Hz, depth " << c.depth;
    }
}

TEST (WaveGenerator, BandLimitedSquareAndSawAtFiveKilohertzHaveNoPartialAboveTheLevelLimit)
{
    // 4800 samples at 48 kHz hold exactly 500 periods of 5 kHz, and every alias of a 5 kHz harmonic
    // would land on a multiple of 1 kHz: each partial sits on one bin of a 10 Hz grid, so a direct
    // DFT separates harmonics (every 500th bin) from aliases (any other bin) without leakage.
    constexpr float hertz = 5000.0f;
    constexpr int length = 4800;

    struct Case
    {
        int type;
        float depth;
        bool bandLimited;
        bool aliasFree;
    };

    const Case cases[] = {
        {WaveType::square, 0.0f, true, true},  {WaveType::sawUp, 0.0f, true, true},
        {WaveType::square, 60.0f, true, true}, {WaveType::sawDown, 100.0f, true, true},
        {WaveType::sawUp, 0.0f, false, false},
    };

    for (const auto& c : cases)
    {
        WaveGenerator generator;
        const auto grid = waitForGrid (generator, c.type);
        generator.bandLimited = c.bandLimited;
        generator.blepOvertoneDepth = c.depth;

        WaveGenRenderer renderer;
        const auto settings = cantrel::test::prepareSteady (renderer, generator, {hertz, 48000.0});

        std::vector<float> left ((size_t) length), right ((size_t) length);
        renderer.render (generator, grid.get(), settings, left.data(), right.data(), length);

        const auto spectrum = generators_test::magnitudeSpectrum (left);
        const auto level = generator.getReadLevel (1.0f);
        const int highestHarmonic[] = {1023, 575, 319, 191, 95, 47, 23, 11, 7, 5, 4};
        const auto limitHertz = hertz * (float) highestHarmonic[level];

        EXPECT_GT (spectrum[500], 0.5) << c.type;
        double strongestAlias = 0.0;
        for (size_t k = 1; k < spectrum.size(); ++k)
        {
            const auto binHertz = (double) k * 10.0;
            const auto isHarmonic = k % 500 == 0 && binHertz <= limitHertz;
            if (!isHarmonic)
                strongestAlias = std::max (strongestAlias, spectrum[k]);
        }

        if (c.aliasFree)
        {
            EXPECT_EQ (level, 10) << c.type;
            EXPECT_LT (strongestAlias, 1.0e-4) << "type " << c.type << " depth " << c.depth;
        }
        else
        {
            EXPECT_GT (strongestAlias, 1.0e-2) << "type " << c.type << " depth " << c.depth;
        }
    }
}

namespace
{
std::vector<float> firstSyncedBlock (float correctionLevel)
{
    WaveGenerator generator;
    const auto grid = waitForGrid (generator, WaveType::sine);
    generator.blepOvertoneDepth = 100.0f;

    WaveGenRenderer renderer;
    const auto settings = cantrel::test::prepareSteady (renderer, generator, {220.0, 48000.0, 3.0f, correctionLevel});

    std::vector<float> left (256), right (256);
    renderer.render (generator, grid.get(), settings, left.data(), right.data(), 256);
    for (size_t i = 0; i < left.size(); ++i)
        EXPECT_FLOAT_EQ (left[i], right[i]);
    return left;
}
} // namespace

TEST (WaveGenRenderer, HardSyncRestartContinuesFromTheValueBeforeTheJump)
{
    // A 220 Hz sine synced at a ratio of 2^(3/12) restarts once per master cycle (218 samples at
    // 48 kHz), jumping from about sin (2 pi 0.19) to 0. Level 10 frees every correction, so it shows
    // the raw jump; at level 5.5 the correction starts at the restart sample with the jump's height.
    const auto raw = firstSyncedBlock (10.0f);
    const auto corrected = firstSyncedBlock (5.5f);

    size_t restart = 0;
    for (size_t i = 1; i < raw.size() && restart == 0; ++i)
        if (raw[i - 1] - raw[i] > 0.5f)
            restart = i;

    ASSERT_GT (restart, 200u);
    EXPECT_NEAR (raw[restart], std::sin (juce::MathConstants<float>::twoPi * 0.0f) + 0.03f, 0.03f);
    EXPECT_LT (std::abs (corrected[restart] - corrected[restart - 1]), 0.05f);
    for (size_t i = 1; i < restart; ++i)
        ASSERT_FLOAT_EQ (corrected[i], raw[i]) << i;
}

TEST (WaveGenRenderer, RampedAndSteadyBlocksReadTheSineTheirPhaseAndGainDescribe)
{
    // Level 10 of the sine grid is a pure sine of amplitude 1: sample i of the loop reads it at the phase
    // advanced by i + 1 steps plus the offset, times the gain. The offset and gain ramp over the first
    // 2400 samples (50 ms at 48 kHz) and then hold, so blocks of both kinds are checked.
    WaveGenerator generator;
    const auto grid = waitForGrid (generator, WaveType::sine);
    generator.blepOvertoneDepth = 100.0f;

    constexpr double rate = 48000.0;
    const auto delta = WaveGenMaths::angleDeltaFor (440.0, rate);
    WaveGenRenderer renderer;
    renderer.prepare (rate);
    renderer.angleDelta.setCurrentAndTargetValue (delta);
    generator.setCurrentFreq (delta);

    WaveGenRenderer::BlockSettings settings;
    settings.angleDeltaTarget = delta;
    settings.phaseShiftTarget = juce::MathConstants<float>::halfPi;
    settings.gainTarget = 0.5f;
    settings.sampleRate = rate;

    juce::SmoothedValue<float> expectedShift, expectedGain;
    expectedShift.reset (rate, 0.05);
    expectedGain.reset (rate, 0.05);
    expectedShift.setTargetValue (settings.phaseShiftTarget);
    expectedGain.setTargetValue (settings.gainTarget);

    constexpr int blockSize = 500;
    std::vector<float> left (blockSize), right (blockSize);
    double phase = 0.0;

    for (int block = 0; block < 8; ++block)
    {
        renderer.render (generator, grid.get(), settings, left.data(), right.data(), blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            phase += (double) delta;
            const auto shift = expectedShift.getNextValue();
            const auto gain = expectedGain.getNextValue();
            const auto expected = (float) std::sin (phase + (double) shift) * gain;
            ASSERT_NEAR (left[(size_t) i], expected, 2.0e-4f) << block << " " << i;
            ASSERT_NEAR (right[(size_t) i], expected, 2.0e-4f) << block << " " << i;
        }
    }
}

TEST (WaveGenerator, FormulaAndRenderedGridPlayTheSameWave)
{
    // Away from the jumps (where the band-limited grid rings) the formula must read what the grid holds, so a
    // wave that starts on the formula and moves to its grid keeps its phase.
    constexpr auto pi = juce::MathConstants<float>::pi;
    for (const auto type : {WaveType::sine, WaveType::sawDown, WaveType::sawUp, WaveType::triangle, WaveType::square})
    {
        WaveGenerator generator;
        const auto grid = waitForGrid (generator, type);
        generator.blepOvertoneDepth = 0.0f;
        generator.bandLimited = false;

        for (int i = 0; i < 256; ++i)
        {
            const auto angle = twoPi * ((float) i + 0.5f) / 256.0f;
            if (std::abs (angle - pi) < 0.1f || angle < 0.1f || angle > twoPi - 0.1f)
                continue;

            EXPECT_NEAR (generator.getValueAt (nullptr, angle, 1.0f), generator.getValueAt (grid.get(), angle, 1.0f),
                         0.03f)
                << "type " << type << " angle " << angle;
        }
    }
}

namespace
{
/** Energy between the harmonics over energy on them, for a wave hard-synced at a tear of 5 semitones to a
    470 Hz master at 48 kHz: 4800 samples hold exactly 47 master periods, so the harmonics sit on every 47th
    bin of a 10 Hz grid and every alias of one lands on another bin of that grid. */
double syncedAliasRatio (int type, float correctionLevel)
{
    WaveGenerator generator;
    const auto grid = waitForGrid (generator, type);
    generator.blepOvertoneDepth = 100.0f;

    WaveGenRenderer renderer;
    const auto settings = cantrel::test::prepareSteady (renderer, generator, {470.0, 48000.0, 5.0f, correctionLevel});
    generator.toneMultiplier = settings.tearRatio;

    // Blocks of 480 hold several restarts each; the first 4800 samples let the corrections settle.
    std::vector<float> left (9600), right (9600);
    for (size_t start = 0; start < left.size(); start += 480)
        renderer.render (generator, grid.get(), settings, left.data() + start, right.data() + start, 480);

    const auto spectrum = generators_test::magnitudeSpectrum (std::vector<float> (left.begin() + 4800, left.end()));
    double harmonic = 0.0, alias = 0.0;
    for (size_t k = 1; k < spectrum.size(); ++k)
        (k % 47 == 0 ? harmonic : alias) += spectrum[k] * spectrum[k];
    return alias / harmonic;
}
} // namespace

TEST (WaveGenRenderer, HardSyncCorrectionsLowerTheAliasingOfEveryRestart)
{
    // Level 10 frees every correction, so it is the raw synced wave. A band-limited step at each restart
    // must take its alias energy down by far more than 20 dB, at every restart of a block, not two of them.
    struct Case
    {
        int type;
        float level;
    };

    for (const auto& c : {Case{WaveType::sawUp, 0.0f}, Case{WaveType::sawUp, 2.0f}, Case{WaveType::sine, 1.0f}})
    {
        const auto raw = syncedAliasRatio (c.type, 10.0f);
        const auto corrected = syncedAliasRatio (c.type, c.level);
        EXPECT_LT (10.0 * std::log10 (corrected / raw), -20.0) << "type " << c.type << " level " << c.level;
    }
}

TEST (WaveGenRenderer, WithoutHardSyncTheSyncedPhaseStillRunsAtTheTearRatio)
{
    // A tear ratio of 1.0005 is below the hard-sync threshold, so the output follows the master phase; the
    // synced phase must still have travelled the ratio times the master's steps (including a rate ramp),
    // so that hard sync switched on later starts from where it would have been.
    WaveGenerator generator;
    const auto grid = waitForGrid (generator, WaveType::sine);

    constexpr double rate = 48000.0;
    constexpr double ratio = 1.0005;
    const auto slow = WaveGenMaths::angleDeltaFor (440.0, rate);
    const auto fast = WaveGenMaths::angleDeltaFor (880.0, rate);

    WaveGenRenderer renderer;
    renderer.prepare (rate);
    renderer.angleDelta.setCurrentAndTargetValue (slow);
    for (auto& gain : renderer.channelGain)
        gain.setCurrentAndTargetValue (1.0f);

    WaveGenRenderer::BlockSettings settings;
    settings.angleDeltaTarget = fast;
    settings.tearRatio = (float) ratio;
    settings.sampleRate = rate;
    ASSERT_FALSE (WaveGenMaths::isHardSyncActive (settings.tearRatio));

    juce::SmoothedValue<float> expectedDelta;
    expectedDelta.reset (rate, 0.05);
    expectedDelta.setCurrentAndTargetValue (slow);
    expectedDelta.setTargetValue (fast);

    std::vector<float> left (480), right (480);
    double travelled = 0.0;
    for (int block = 0; block < 20; ++block)
    {
        renderer.render (generator, grid.get(), settings, left.data(), right.data(), 480);
        for (int i = 0; i < 480; ++i)
            travelled += (double) expectedDelta.getNextValue();
    }

    // The phases turn over at 2 pi as a float holds it.
    const auto turn = (double) twoPi;
    EXPECT_NEAR (renderer.syncPhase, std::fmod ((double) settings.tearRatio * travelled, turn), 1.0e-6);
    EXPECT_NEAR (renderer.masterPhase, std::fmod (travelled, turn), 1.0e-2);
}
