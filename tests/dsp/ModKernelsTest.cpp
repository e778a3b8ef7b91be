/*
 * Pins down the numeric behaviour of the modulation kernels: tempo conversions, an envelope
 * follower, an audio shaper, a ring of sequencer points and an ADSR curve. The follower and the
 * shaper take fixed Settings plus a Running state that the caller passes to each process call,
 * which is how smoothing and holds continue from block to block. SeqPoints keeps its own points
 * behind a lock shared by an editor and an audio thread, and is tested both while that lock is
 * held and under concurrent use. AdsrLaw works on a stage and position owned by the caller. Most
 * expected values are worked out by hand from small inputs.
 */
#include "modulation/dsp/AdsrLaw.h"
#include "modulation/dsp/AudioModShaper.h"
#include "modulation/dsp/EnvelopeFollower.h"
#include "modulation/dsp/ModMath.h"
#include "modulation/dsp/SeqPoints.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace cantrel::mod;

namespace
{
constexpr float pi = 3.14159265358979f;

// Tempo and song position may each be absent, which lets the tests cover a host that reports only
// part of its transport.
TransportInfo transport (std::optional<double> bpm, int beats, std::optional<double> ppq = std::nullopt)
{
    TransportInfo info;
    info.bpm = bpm;
    info.beatsPerMeasure = beats;
    info.ppqPosition = ppq;
    return info;
}
} // namespace

//==============================================================================
TEST (ModMathTest, BendIsStraightAtHalfAndQuadraticAtTheEnds)
{
    for (float x : {0.0f, 0.3f, 0.5f, 1.0f})
        EXPECT_FLOAT_EQ (bend (x, 0.5f), x);

    // With x = 0.5 the low end gives x * x = 0.25 and the high end gives 1 - (1 - x) * (1 - x) =
    // 0.75.
    EXPECT_FLOAT_EQ (bend (0.5f, 0.0f), 0.25f);
    EXPECT_FLOAT_EQ (bend (0.5f, 1.0f), 0.75f);
}

TEST (ModMathTest, MeasureLengthsBecomeHertz)
{
    struct Case
    {
        double measures;
        TransportInfo info;
        float expectedHz;
    };

    // At 120 bpm a beat lasts half a second, so a measure of four beats takes 2 s, or 0.5 Hz, and
    // one of six takes 3 s. A missing tempo, a tempo of 0 and a beat count of 0 all give the same
    // result as 120 bpm in 4.
    const Case cases[] = {
        {1.0, transport (120.0, 4), 0.5f},
        {1.0, transport (120.0, 6), 1.0f / 3.0f},
        {2.0, transport (90.0, 3), 90.0f / 180.0f / 2.0f},
        {1.0, transport (std::nullopt, 4), 0.5f},
        {1.0, transport (0.0, 4), 0.5f},
        {1.0, transport (120.0, 0), 0.5f},
        {1.0 / 512.0, transport (120.0, 4), 1.0f / 256.0f},
    };

    for (const auto& c : cases)
        EXPECT_NEAR (measuresToHz (c.measures, c.info), c.expectedHz, 1e-6f) << c.measures;
}

TEST (ModMathTest, MeasureLengthsBecomeMilliseconds)
{
    EXPECT_FLOAT_EQ (measuresToMs (1.0, transport (120.0, 4)), 2000.0f);
    // Without a tempo or a beat count, 120 bpm and 4 beats are assumed, so half a measure lasts
    // 1000 ms.
    EXPECT_FLOAT_EQ (measuresToMs (0.5, transport (std::nullopt, 0)), 1000.0f);
    // A thousand measures would last 2,000,000 ms; the result is capped at 10 seconds.
    EXPECT_FLOAT_EQ (measuresToMs (1000.0, transport (120.0, 4)), 10000.0f);
}

TEST (ModMathTest, HostSyncedPhaseFollowsTheSongPosition)
{
    // At 120 bpm a rate of 1 Hz makes a cycle two beats long, so beat 3 is 1.5 cycles in and the
    // half cycle left over is pi.
    EXPECT_NEAR (*hostSyncedPhase (transport (120.0, 4, 3.0), 1.0f), pi, 1e-5f);
    // A position before the song start keeps its sign: -1 beat is half a cycle back, giving -pi
    // and not pi.
    EXPECT_NEAR (*hostSyncedPhase (transport (120.0, 4, -1.0), 1.0f), -pi, 1e-5f);
    // A missing song position counts as beat 0.
    EXPECT_NEAR (*hostSyncedPhase (transport (120.0, 4), 1.0f), 0.0f, 1e-6f);
    // A rate of 0 makes one cycle one beat: 2.25 beats is a quarter cycle past a whole one.
    EXPECT_NEAR (*hostSyncedPhase (transport (120.0, 4, 2.25), 0.0f), pi / 2.0f, 1e-5f);
    // Without a usable tempo there is no phase at all, so callers have to test the optional before
    // dereferencing it.
    EXPECT_FALSE (hostSyncedPhase (transport (0.0, 4, 3.0), 1.0f).has_value());
}

TEST (ModMathTest, SanitiseReplacesNonFiniteValues)
{
    float values[] = {0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.25f};
    sanitise (values, 4);
    EXPECT_FLOAT_EQ (values[0], 0.5f);
    EXPECT_FLOAT_EQ (values[1], 0.0f);
    EXPECT_FLOAT_EQ (values[2], 0.0f);
    EXPECT_FLOAT_EQ (values[3], -0.25f);
}

//==============================================================================
TEST (EnvelopeFollowerTest, CoefficientsFromTimes)
{
    // 0.1 ms at 44.1 kHz is 4.41 samples, the time constant in the exponent.
    EXPECT_NEAR (EnvelopeFollower::coefficient (0.1f, 44100.0f), 1.0f - std::exp (-1.0f / 4.41f), 1e-6f);
    EXPECT_NEAR (EnvelopeFollower::coefficient (0.1f, 44100.0f), 0.2029f, 1e-4f);
    // 0.01 ms is 0.441 samples. A time shorter than one sample gives a coefficient of 1, so the
    // follower reaches its target at once.
    EXPECT_FLOAT_EQ (EnvelopeFollower::coefficient (0.01f, 44100.0f), 1.0f);
}

TEST (EnvelopeFollowerTest, LevelsMapIntoTheDecibelWindow)
{
    struct Case
    {
        float level, expected;
    };

    // Over a window of -60 to 0 dB, 0.001 is -60 dB and maps to 0, while 0.0316 is -30 dB and maps
    // to 0.5. A level of 2 is about +6 dB and is limited to 1.
    for (auto c : {Case{0.0f, 0.0f}, Case{0.001f, 0.0f}, Case{1.0f, 1.0f}, Case{2.0f, 1.0f}, Case{0.031622777f, 0.5f}})
        EXPECT_NEAR (EnvelopeFollower::windowPosition (EnvelopeFollower::levelToDb (c.level), -60.0f, 0.0f), c.expected,
                     1e-5f)
            << c.level;

    // Decibels stop at -100, which keeps silence from turning into minus infinity. 1.0e-9 would
    // otherwise be -180 dB.
    EXPECT_FLOAT_EQ (EnvelopeFollower::levelToDb (0.0f), -100.0f);
    EXPECT_FLOAT_EQ (EnvelopeFollower::levelToDb (1.0e-9f), -100.0f);
}

TEST (EnvelopeFollowerTest, AttackFromSilenceTowardsFullLevel)
{
    EnvelopeFollower::Settings settings;
    settings.attackMs = 0.1f;
    EnvelopeFollower::Running running;
    float out[3];

    // With no per-sample input the constant level 1.0 drives the whole block.
    ASSERT_TRUE (EnvelopeFollower::process (settings, running, nullptr, 0, 1.0f, out, 3, 44100.0f));

    const auto a = 1.0f - std::exp (-1.0f / 4.41f);
    EXPECT_NEAR (out[0], a, 1e-6f);
    // The second sample covers the fraction a of the gap left by the first.
    EXPECT_NEAR (out[1], a + (1.0f - a) * a, 1e-6f);
    // The last output is stored in running, so the next block carries on from there without a
    // jump.
    EXPECT_NEAR (running.env, out[2], 0.0f);
}

TEST (EnvelopeFollowerTest, PeakIsHeldForTheHoldTimeAcrossBlocks)
{
    EnvelopeFollower::Settings settings;
    settings.attackMs = 0.01f;  // instant
    settings.releaseMs = 0.01f; // instant
    settings.holdMs = 0.1f;     // (int) 4.41 = 4 samples at 44.1 kHz
    EnvelopeFollower::Running running;
    float out[8];

    EnvelopeFollower::process (settings, running, nullptr, 0, 1.0f, out, 2, 44100.0f);
    EXPECT_FLOAT_EQ (out[1], 1.0f);

    // The same running state is passed on, so the hold survives the block boundary. Samples 0 to 3
    // keep the peak and sample 4 falls straight to 0.
    EnvelopeFollower::process (settings, running, nullptr, 0, 0.0f, out, 8, 44100.0f);

    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (out[i], 1.0f) << i;

    for (int i = 4; i < 8; ++i)
        EXPECT_FLOAT_EQ (out[i], 0.0f) << i;
}

TEST (EnvelopeFollowerTest, PerSampleInputIsReadWhileItLasts)
{
    EnvelopeFollower::Settings settings;
    settings.attackMs = 0.01f;
    settings.releaseMs = 0.01f;
    // Without a hold the second sample can drop to 0 straight away.
    settings.holdMs = 0.0f;
    EnvelopeFollower::Running running;
    const float input[] = {1.0f, 0.0f};
    float out[4];

    EnvelopeFollower::process (settings, running, input, 2, 1.0f, out, 4, 48000.0f);

    EXPECT_FLOAT_EQ (out[0], 1.0f);
    EXPECT_FLOAT_EQ (out[1], 0.0f);
    // The two input values are used up by now, so the constant level 1.0 takes over.
    EXPECT_FLOAT_EQ (out[2], 1.0f);
}

TEST (EnvelopeFollowerTest, NoSampleRateWritesNothing)
{
    EnvelopeFollower::Settings settings;
    EnvelopeFollower::Running running;
    // The filler value 7 shows whether a refused call wrote to the buffer.
    float out[2] = {7.0f, 7.0f};

    EXPECT_FALSE (EnvelopeFollower::process (settings, running, nullptr, 0, 1.0f, out, 2, 0.0f));
    EXPECT_FLOAT_EQ (out[0], 7.0f);
}

TEST (EnvelopeFollowerTest, WindowsAreNeverNarrowerThanOneDecibel)
{
    struct Case
    {
        float min, max, expectedMin, expectedMax;
    };

    // The lower edge is kept and the upper one moved: 10 to 0 becomes 10 to 11, and two edges at
    // -20 become -20 and -19. A NaN lower edge is replaced by -60.
    for (auto c : {Case{10.0f, 0.0f, 10.0f, 11.0f}, Case{-20.0f, -20.0f, -20.0f, -19.0f},
                   Case{-60.0f, 0.0f, -60.0f, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f, -60.0f, 0.0f}})
    {
        // makeWindowValid changes its arguments in place, so it gets copies.
        auto min = c.min, max = c.max;
        EnvelopeFollower::makeWindowValid (min, max);
        EXPECT_FLOAT_EQ (min, c.expectedMin);
        EXPECT_FLOAT_EQ (max, c.expectedMax);
    }

    // An editor may still set both edges alike: the kernel answers a step, never NaN.
    EXPECT_FLOAT_EQ (EnvelopeFollower::windowPosition (-30.0f, -20.0f, -20.0f), 0.0f);
    EXPECT_FLOAT_EQ (EnvelopeFollower::windowPosition (-20.0f, -20.0f, -20.0f), 1.0f);
}

//==============================================================================
TEST (AudioModShaperTest, LogMappingSkewPowersAndStepLengths)
{
    // 0.1 is -20 dB and 1.0 is 0 dB. Results of 0.75 and 1 fit a scale that is linear in decibels
    // and reaches 0 at -80 dB, which is why 1.0e-5, at -100 dB, gives 0.
    EXPECT_NEAR (AudioModShaper::logMap (0.1f), 0.75f, 1e-5f);
    EXPECT_NEAR (AudioModShaper::logMap (-0.1f), -0.75f, 1e-5f);
    EXPECT_NEAR (AudioModShaper::logMap (1.0f), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ (AudioModShaper::logMap (1.0e-5f), 0.0f);

    // The power follows 1 - skew / 100: 50 gives 0.5 and -100 gives 2. At 100 it stops at 0.15,
    // because a power of 0 would turn every non-zero magnitude into 1.
    EXPECT_FLOAT_EQ (AudioModShaper::skewPower (50.0f), 0.5f);
    EXPECT_FLOAT_EQ (AudioModShaper::skewPower (-100.0f), 2.0f);
    EXPECT_FLOAT_EQ (AudioModShaper::skewPower (100.0f), 0.15f);

    AudioModShaper::Settings settings;
    settings.sampleRate = 48000.0;
    settings.bpm = 120.0;
    settings.stepMeasures = 0.25f;
    // A quarter measure of 4/4 at 120 bpm is one beat, half a second.
    EXPECT_DOUBLE_EQ (AudioModShaper::holdLength (settings), 24000.0);

    // A quarter of a six-beat measure is 1.5 beats, or 0.75 s, which makes 36000 samples.
    settings.beatsPerMeasure = 6;
    EXPECT_DOUBLE_EQ (AudioModShaper::holdLength (settings), 36000.0);

    settings.stepMeasures = 0.0f;
    EXPECT_DOUBLE_EQ (AudioModShaper::holdLength (settings), 0.0);
}

TEST (AudioModShaperTest, PlainSignalPassesAndRectifies)
{
    struct Case
    {
        float input;
        bool rectify;
        float expected;
    };

    for (auto c :
         {Case{0.5f, false, 0.5f}, Case{-0.5f, false, -0.5f}, Case{-0.5f, true, 0.5f}, Case{3.0f, false, 1.0f}})
    {
        AudioModShaper::Settings settings;
        settings.sampleRate = 48000.0;
        settings.rectify = c.rectify;
        AudioModShaper::Running running;
        // The output starts at 9, a value no case expects, so a sample that was never written
        // fails the check.
        std::vector<float> input (16, c.input), output (16, 9.0f);

        const auto range = AudioModShaper::process (settings, running, input.data(), true, output.data(), 16);

        for (auto v : output)
            EXPECT_FLOAT_EQ (v, c.expected);

        EXPECT_FLOAT_EQ (range.low, c.expected);
        EXPECT_FLOAT_EQ (range.high, c.expected);
        // The peak is taken after limiting: an input of 3 reports 1.
        EXPECT_FLOAT_EQ (range.inputPeak, std::abs (c.expected));
    }
}

TEST (AudioModShaperTest, SkewBendsTheMagnitudeKeepingTheSign)
{
    AudioModShaper::Settings settings;
    settings.sampleRate = 48000.0;
    settings.skewPercent = 50.0f;
    AudioModShaper::Running running;
    const float input[] = {0.25f, -0.25f};
    float output[2];

    AudioModShaper::process (settings, running, input, true, output, 2);

    // A skew of 50 is a power of 0.5, so 0.25 becomes its square root. The power is applied to the
    // magnitude and the sign put back afterwards, since a root of -0.25 would be NaN.
    EXPECT_FLOAT_EQ (output[0], 0.5f);
    EXPECT_FLOAT_EQ (output[1], -0.5f);
}

TEST (AudioModShaperTest, RiseAndFallTimesFollowTheShape)
{
    AudioModShaper::Settings settings;
    settings.sampleRate = 48000.0;
    settings.timeMs = 10.0f;
    settings.shape = 1.0f; // rise 20 ms, fall 0.001 ms
    AudioModShaper::Running running;
    std::vector<float> ones (48000, 1.0f), zeros (4, 0.0f), output (48000);

    // A rise of 20 ms is 960 samples at 48 kHz. Processing a single sample exposes the coefficient
    // itself.
    AudioModShaper::process (settings, running, ones.data(), true, output.data(), 1);
    EXPECT_NEAR (output[0], 1.0f - std::exp (-1.0f / 960.0f), 1e-6f);

    // 48000 samples are 50 time constants, ample to settle near 1.
    AudioModShaper::process (settings, running, ones.data(), true, output.data(), 48000);
    EXPECT_GT (output.back(), 0.999f);

    // The fall time is far below one sample, so the first zero already brings the output down.
    AudioModShaper::process (settings, running, zeros.data(), true, output.data(), 4);
    EXPECT_NEAR (output[0], 0.0f, 1e-6f);
}

TEST (AudioModShaperTest, StepsHoldTheValueAtEachStepStart)
{
    AudioModShaper::Settings settings;
    settings.sampleRate = 48000.0;
    settings.bpm = 120.0;
    settings.stepMeasures = 0.25f; // 24000 samples
    AudioModShaper::Running running;
    const int n = 50000;
    std::vector<float> ramp (n), output (n);

    for (int i = 0; i < n; ++i)
        ramp[(size_t) i] = static_cast<float> (i) / n;

    AudioModShaper::process (settings, running, ramp.data(), true, output.data(), n);

    // Steps begin at samples 0, 24000 and 48000. The output therefore stays at 0 up to sample
    // 23999, then holds 24000 / 50000 = 0.48, then 48000 / 50000 = 0.96.
    EXPECT_NEAR (output[20000], 0.0f, 1e-4f);
    EXPECT_NEAR (output[23999], 0.0f, 1e-4f);
    EXPECT_NEAR (output[47999], 0.48f, 1e-3f);
    EXPECT_NEAR (output[49999], 0.96f, 0.05f);
}

TEST (AudioModShaperTest, NonFiniteInputNeverReachesTheOutput)
{
    AudioModShaper::Settings settings;
    settings.sampleRate = 48000.0;
    settings.timeMs = 5.0f;
    AudioModShaper::Running running;
    // The bad values come before a good one and smoothing is on, so a NaN that got into the
    // running state would also spoil the third output.
    const float input[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f};
    float output[3];

    AudioModShaper::process (settings, running, input, false, output, 3);

    for (auto v : output)
        EXPECT_TRUE (std::isfinite (v));
}

//==============================================================================
namespace
{
// As the case table below names them, shapes 1 to 4 are linear, bezier, quad and exp, and
// destinations 1 to 5 are next, prev, max, min and zero. With 16 steps over 128 points, each step
// spans 8 points.
SeqPoints::Shaping shaping (int shape, int dest, float skewPercent = 0.0f, float amount = 100.0f, int steps = 16)
{
    SeqPoints::Shaping s;
    s.steps = steps;
    s.shape = shape;
    s.dest = dest;
    s.skewPercent = skewPercent;
    // The same skew on a scale of 0 to 1: -100 becomes 0, 0 becomes 0.5 and 100 becomes 1. Both
    // fields have to describe the same skew.
    s.skewNormalised = (skewPercent + 100.0f) / 200.0f;
    s.amountPercent = amount;
    return s;
}

// Replaces the whole ring: points that are not listed become 0. Indices must lie below
// defaultPoints, as they are not checked here. Points between the keys are shaped only once
// rebuild is called.
void setKeys (SeqPoints& points, std::initializer_list<std::pair<int, float>> keys)
{
    std::vector<float> values (SeqPoints::defaultPoints, 0.0f);

    for (auto [index, value] : keys)
        values[(size_t) index] = value;

    points.setPoints (values.data(), (int) values.size());
}
} // namespace

TEST (SeqPointsTest, KeyIndicesOfUnevenSteps)
{
    for (int k = 0; k < 12; ++k)
    {
        // Steps of 128 / 12 = 10.67 points have truncated starts: 0, 10, 21 and so on. Probing the
        // middle of a step keeps rounding at its edges out of this check.
        const auto inside = (static_cast<float> (k) + 0.5f) / 12.0f;
        EXPECT_EQ (SeqPoints::keyIndexFor (inside, 12, 128), static_cast<int> (128.0f * k / 12.0f)) << k;
    }

    // Just below a boundary: not snapped down to the step start.
    EXPECT_EQ (SeqPoints::keyIndexFor (1.0f / 16.0f - 0.000005f, 16, 128), 7);
    // Position 1.0 is the same place as 0, so it yields key 0 and not 128, which is past the last
    // point.
    EXPECT_EQ (SeqPoints::keyIndexFor (1.0f, 16, 128), 0);
}

TEST (SeqPointsTest, ReadsInterpolateAndWrapAtTheEnd)
{
    SeqPoints points;
    setKeys (points, {{0, 1.0f}, {127, 0.0f}});

    EXPECT_FLOAT_EQ (points.getAutoVal (0.0f), 1.0f);
    // Half a point past point 0 lies midway between 1 and 0.
    EXPECT_FLOAT_EQ (points.getAutoVal (0.5f / 128.0f), 0.5f);
    EXPECT_FLOAT_EQ (points.getAutoVal (1.0f), 1.0f);
    // The last point interpolates towards point 0, so the loop has no jump at its seam.
    EXPECT_FLOAT_EQ (points.getAutoVal (127.5f / 128.0f), 0.5f);
}

TEST (SeqPointsTest, ShapesBetweenKeyPoints)
{
    struct Case
    {
        const char* name;
        SeqPoints::Shaping s;
        // Linear cases follow 0.8 + (destination - 0.8) * 0.5. Towards the maximum 1 that gives
        // 0.9, and towards the minimum -1 it gives -0.1. Skew 100 triples the travel: 0.8 - 0.4 *
        // 3 = -0.4. An amount of 50 moves the destination halfway back to 0.8, to 0.4, which gives
        // 0.6.
        float expectedAtHalfStep;
    };

    // Key 0 holds 0.8 and key 8 (the next step) holds 0; point 4 is half-way through step 0.
    const Case cases[] = {
        {"linear to next", shaping (1, 1), 0.4f},
        {"linear flat at skew -50", shaping (1, 1, -50.0f), 0.8f},
        {"linear tripled at skew 100", shaping (1, 1, 100.0f), -0.4f},
        {"linear to zero", shaping (1, 5), 0.4f},
        {"linear to max", shaping (1, 3), 0.9f},
        {"linear to min", shaping (1, 4), -0.1f},
        {"linear to prev", shaping (1, 2), 0.8f + (0.3f - 0.8f) * 0.5f},
        {"amount 50 pulls the destination", shaping (1, 1, 0.0f, 50.0f), 0.6f},
        {"bezier straight at mid skew", shaping (2, 1), 0.4f},
        {"bezier fast start at skew 100", shaping (2, 1, 100.0f), 0.8f - 0.8f * 0.8f},
        {"quad straight at mid skew", shaping (3, 1), 0.4f},
        {"exp at mid skew", shaping (4, 1), 0.8f - 0.8f * std::pow (0.5f, 2.125f)},
    };

    for (const auto& c : cases)
    {
        SeqPoints points;
        // Key 120 starts the last step, which is the one before step 0 going round the ring, so it
        // supplies the 0.3 for the case that heads to the previous key.
        setKeys (points, {{0, 0.8f}, {8, 0.0f}, {120, 0.3f}});
        points.rebuild (c.s);

        EXPECT_NEAR (points.getPoint (4), c.expectedAtHalfStep, 1e-5f) << c.name;
        // Shaping may change only the points between keys; the keys must come through a rebuild
        // untouched.
        EXPECT_FLOAT_EQ (points.getPoint (0), 0.8f) << c.name;
        EXPECT_FLOAT_EQ (points.getPoint (8), 0.0f) << c.name;
    }
}

TEST (SeqPointsTest, LastStepRampsTowardsTheFirst)
{
    SeqPoints points;
    setKeys (points, {{0, 1.0f}, {120, 0.0f}});
    points.rebuild (shaping (1, 1));

    // The last step runs from point 120 and heads for key 0 across the end. Point 124 is 4/8 of
    // the way and point 127 is 7/8.
    EXPECT_NEAR (points.getPoint (124), 0.5f, 1e-6f);
    EXPECT_NEAR (points.getPoint (127), 7.0f / 8.0f, 1e-6f);
}

TEST (SeqPointsTest, DrawingFillsAcrossTheWrapTheShorterWay)
{
    SeqPoints points;
    setKeys (points, {});
    const auto s = shaping (1, 1);

    // Position 14.5 / 16 falls in step 14, whose key is point 112. The next call lands in step 1,
    // key 8. Going forward over the end is 24 points, going back is 104.
    points.setAutomationData (14.5f / 16.0f, 0.0f, s, true, true);
    ASSERT_EQ (points.getLastEditedIndex(), 112);
    points.setAutomationData (1.5f / 16.0f, 1.0f, s, true, true);

    EXPECT_FLOAT_EQ (points.getPoint (8), 1.0f);
    // 15 and 23 are the distances from point 112 to points 127 and 7, the last points of the two
    // steps in between, so each key carries the value the line has at the end of its step.
    EXPECT_NEAR (points.getPoint (120), 15.0f / 24.0f, 1e-6f);
    EXPECT_NEAR (points.getPoint (0), 23.0f / 24.0f, 1e-6f);
    // Point 64 lies on the longer way round and must stay untouched.
    EXPECT_FLOAT_EQ (points.getPoint (64), 0.0f);
    EXPECT_EQ (points.getLastEditedIndex(), 8);
}

TEST (SeqPointsTest, WritesWithoutAGestureFillNothing)
{
    SeqPoints points;
    setKeys (points, {});
    const auto s = shaping (1, 1);

    // The first flag is false here, unlike in the drawing test, so the two writes to keys 0 and 32
    // are not joined and key 16 between them stays at 0.
    points.setAutomationData (0.0f, 0.5f, s, false, true);
    points.setAutomationData (4.5f / 16.0f, 1.0f, s, false, true);

    EXPECT_FLOAT_EQ (points.getPoint (16), 0.0f);
    EXPECT_FLOAT_EQ (points.getPoint (32), 1.0f);
}

TEST (SeqPointsTest, AutoDataTextRoundTrip)
{
    SeqPoints points;
    const float three[] = {0.0f, 0.5f, -1.0f};
    points.setPoints (three, 3);
    EXPECT_EQ (points.toText(), "0.0000 0.5000 -1.0000");

    SeqPoints copy;
    // A word that is not a number reads as 0 but still takes its place, so the values after it
    // keep their index.
    copy.fromText ("0.25 nonsense -0.75 0.5");
    ASSERT_EQ (copy.size(), 4);
    EXPECT_FLOAT_EQ (copy.getPoint (0), 0.25f);
    EXPECT_FLOAT_EQ (copy.getPoint (1), 0.0f);
    EXPECT_FLOAT_EQ (copy.getPoint (2), -0.75f);
}

TEST (SeqPointsTest, StoredSizesAreKeptWithinTheRing)
{
    SeqPoints points;
    points.clear (0.5f);

    points.fromText ("");
    EXPECT_EQ (points.size(), 128);
    EXPECT_FLOAT_EQ (points.getPoint (5), 0.0f);

    // A null array with a count of 0 still leaves 128 points, so later reads have something to
    // work on.
    points.setPoints (nullptr, 0);
    EXPECT_EQ (points.size(), 128);

    juce::String huge;
    for (int i = 0; i < 5000; ++i)
        huge << (i == 0 ? "" : " ") << "0.1";

    // Text with more values than the ring can hold is cut off at maxPoints. The read near the end
    // then has to stay inside the ring.
    points.fromText (huge);
    EXPECT_EQ (points.size(), SeqPoints::maxPoints);
    EXPECT_TRUE (std::isfinite (points.getAutoVal (0.999f)));

    const float one[] = {0.7f};
    points.setPoints (one, 1);
    EXPECT_EQ (points.size(), 1);
    // With one point both interpolation neighbours are that same point, so any position reads 0.7.
    EXPECT_FLOAT_EQ (points.getAutoVal (0.3f), 0.7f);
}

TEST (SeqPointsTest, AudioThreadNeverWaitsForTheEditor)
{
    SeqPoints points;
    setKeys (points, {{0, 0.6f}});
    // This read is needed for the check on seen: a reader that cannot get the lock falls back to
    // the last value read.
    EXPECT_FLOAT_EQ (points.getAutoVal (0.0f), 0.6f);

    const juce::ScopedLock editing (points.getLock());
    float seen = -1.0f;
    bool written = true;

    // JUCE's critical section is re-entrant, so the thread holding it would simply get in again. A
    // second thread is needed to find the lock taken.
    std::thread audio (
        [&]
        {
            seen = points.getAutoVal (0.5f);
            written = points.setAutomationData (0.5f, 1.0f, shaping (1, 1), false, false);
        });
    // The lock is still held here, so if either call waited for it, this join would never return.
    audio.join();

    // The points around position 0.5 are 0, so 0.6 can only be the earlier value. The write
    // reports false and point 64 stays as it was.
    EXPECT_FLOAT_EQ (seen, 0.6f);
    EXPECT_FALSE (written);
    EXPECT_FLOAT_EQ (points.getPoint (64), 0.0f);
}

//==============================================================================
namespace
{
AdsrLaw::Shape adsrShape (float attackSlope = 0.5f, float decaySlope = 0.5f, float releaseSlope = 0.5f)
{
    AdsrLaw::Shape shape;
    shape.attackMs = 10.0f;
    shape.decayMs = 20.0f;
    shape.releaseMs = 100.0f;
    shape.sustain = 0.5f;
    shape.attackSlope = attackSlope;
    shape.decaySlope = decaySlope;
    shape.releaseSlope = releaseSlope;
    return shape;
}
} // namespace

TEST (AdsrLawTest, StageValuesHalfWayThrough)
{
    struct Case
    {
        const char* name;
        int stage;
        float ms;
        AdsrLaw::Shape shape;
        float expected;
    };

    // Halfway through, a slope of 1 gives an attack of 0.5 * 0.5 = 0.25. The decay falls from 1 to
    // the sustain level: a straight one is at 0.75, while a slope of 1 leaves a quarter of the
    // drop, 0.625.
    const Case cases[] = {
        {"straight attack", AdsrLaw::attack, 5.0f, adsrShape(), 0.5f},
        {"slow-start attack (slope +100 %)", AdsrLaw::attack, 5.0f, adsrShape (1.0f), 0.25f},
        {"fast-start attack (slope -100 %)", AdsrLaw::attack, 5.0f, adsrShape (0.0f), 0.75f},
        {"straight decay to 0.5", AdsrLaw::decay, 10.0f, adsrShape(), 0.75f},
        {"fast-start decay", AdsrLaw::decay, 10.0f, adsrShape (0.5f, 1.0f), 0.5f + 0.5f * 0.25f},
        {"sustain", AdsrLaw::sustain, 1000.0f, adsrShape(), 0.5f},
        {"straight release from 0.8", AdsrLaw::release, 50.0f, adsrShape(), 0.4f},
        {"end of release", AdsrLaw::release, 500.0f, adsrShape(), 0.0f},
        {"idle", AdsrLaw::idle, 5.0f, adsrShape(), 0.0f},
    };

    // 0.8 is the level the release starts from, so its midpoint is 0.4. The expected values of the
    // other stages do not depend on it.
    for (const auto& c : cases)
        EXPECT_NEAR (AdsrLaw::valueAt (c.stage, c.ms, c.shape, 0.8f), c.expected, 1e-6f) << c.name;
}

TEST (AdsrLawTest, AdvanceCarriesOverSeveralStagesOrStepsOne)
{
    const auto shape = adsrShape();

    int stage = AdsrLaw::attack;
    float position = 0.0f;
    // 35 ms use up 10 ms of attack and 20 ms of decay, which leaves 5 ms in sustain.
    EXPECT_EQ (AdsrLaw::advance (stage, position, 35.0f, shape, true), AdsrLaw::Advance::changedStage);
    EXPECT_EQ (stage, AdsrLaw::sustain);
    EXPECT_FLOAT_EQ (position, 5.0f);

    stage = AdsrLaw::attack;
    position = 0.0f;
    // With the last argument false, a call crosses one stage boundary at most. The 25 ms left over
    // exceed the 20 ms decay, so a position may lie beyond the end of its stage until the next
    // call.
    AdsrLaw::advance (stage, position, 35.0f, shape, false);
    EXPECT_EQ (stage, AdsrLaw::decay);
    EXPECT_FLOAT_EQ (position, 25.0f);

    auto noDecay = shape;
    // Without a decay the attack leads straight into sustain: 9 + 2 ms passes the 10 ms attack.
    noDecay.hasDecay = false;
    stage = AdsrLaw::attack;
    position = 9.0f;
    AdsrLaw::advance (stage, position, 2.0f, noDecay, true);
    EXPECT_EQ (stage, AdsrLaw::sustain);

    stage = AdsrLaw::release;
    position = 99.0f;
    // 99 + 2 ms passes the 100 ms release. The extra millisecond is discarded, as idle starts at
    // position 0.
    EXPECT_EQ (AdsrLaw::advance (stage, position, 2.0f, shape, true), AdsrLaw::Advance::releaseEnded);
    EXPECT_EQ (stage, AdsrLaw::idle);
    EXPECT_FLOAT_EQ (position, 0.0f);
}

TEST (AdsrLawTest, PhaseSearchLimitsAndInteriorValues)
{
    const auto shape = adsrShape();

    // Values close to either end of a stage snap to that end: 0.001 gives the start of the attack
    // and 0.999 its full 10 ms. The release does the same relative to its starting level of 0.8.
    EXPECT_FLOAT_EQ (AdsrLaw::timeForValue (AdsrLaw::attack, 0.001f, shape, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (AdsrLaw::timeForValue (AdsrLaw::attack, 0.999f, shape, 0.0f), 10.0f);
    EXPECT_FLOAT_EQ (AdsrLaw::timeForValue (AdsrLaw::release, 0.8f * 0.999f, shape, 0.8f), 0.0f);
    EXPECT_FLOAT_EQ (AdsrLaw::timeForValue (AdsrLaw::release, 0.001f, shape, 0.8f), 100.0f);
    // A decay value gives 0 even though the straight curve passes 0.7 at 12 ms, and sustain gives
    // 0 too.
    EXPECT_FLOAT_EQ (AdsrLaw::timeForValue (AdsrLaw::decay, 0.7f, shape, 0.8f), 0.0f);
    EXPECT_FLOAT_EQ (AdsrLaw::timeForValue (AdsrLaw::sustain, 0.5f, shape, 0.8f), 0.0f);

    EXPECT_NEAR (AdsrLaw::timeForValue (AdsrLaw::attack, 0.3f, shape, 0.0f), 3.0f, 1e-3f);
    // With a slope of 1 the attack is quadratic, so 0.25 is reached at half the time, 5 ms.
    EXPECT_NEAR (AdsrLaw::timeForValue (AdsrLaw::attack, 0.25f, adsrShape (1.0f), 0.0f), 5.0f, 1e-2f);
    EXPECT_NEAR (AdsrLaw::timeForValue (AdsrLaw::release, 0.4f, shape, 0.8f), 50.0f, 1e-2f);
}

TEST (SeqPointsTest, EditsAndPlaybackRunTogether)
{
    SeqPoints points;
    std::atomic<bool> done{false};

    std::thread editor (
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                // The index walks through all 16 step starts while the remainders cycle through
                // shapes 1 to 4 and destinations 1 to 5, so many combinations run against the
                // reader.
                points.setAutomationData (static_cast<float> (i % 16) / 16.0f, 0.5f, shaping (1 + i % 4, 1 + i % 5),
                                          true, true);

                // Now and then the whole ring is replaced by five points, fewer than the 16 steps
                // that shaping asks for, so the size can change between two reads.
                if (i % 100 == 0)
                    points.fromText ("0.1 0.2 0.3 0.4 0.5");
            }

            done = true;
        });

    float position = 0.0f;

    while (!done)
    {
        // The value depends on how the threads interleave, so only its being finite can be
        // checked.
        EXPECT_TRUE (std::isfinite (points.getAutoVal (position)));
        // fmod keeps the position below 1 while it loops over the ring.
        position = std::fmod (position + 0.013f, 1.0f);
    }

    editor.join();
}
