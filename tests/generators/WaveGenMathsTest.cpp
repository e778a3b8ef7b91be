/*
 * Checks the arithmetic behind the wave generator's settings, then the ramps with which the
 * renderer applies them. The first tests turn units, tempo and knob values into hertz, angle
 * steps, sync ratios, correction levels, gains and start phases, and compare each with a number
 * worked out by hand. The last test runs a renderer through steady blocks, disturbs one setting or
 * one smoother, and follows a single block of the ramp that must come next.
 */
#include <gtest/gtest.h>

#include "generators/WaveGenRenderer.h"

#include <cmath>

// A rate in measures is tempo / 60 / (beats x value): 90 bpm with 3 beats gives 1.5 / 3 = 0.5 Hz.
// Tempo 0 with 0 beats gives the same as 120 bpm in 4. Semitones in a range of -24 to 24 count
// from note 60, so 12 is note 72 at 523.25 Hz; in a range up to 127 they are note numbers, and
// 69.7 is cut to 69, which is 440 Hz.
TEST (WaveGenMaths, RateFollowsMeasuresTempoAndSignature)
{
    struct Case
    {
        const char* units;
        double value, rangeStart, rangeEnd, tempo;
        int beats;
        double hertz;
    };

    const Case cases[] = {
        {"meas", 0.25, 1.0 / 64.0, 1.0, 120.0, 4, 2.0},
        {"meas", 1.0, 1.0 / 64.0, 1.0, 90.0, 3, 0.5},
        {"meas", 1.0, 1.0 / 64.0, 1.0, 0.0, 0, 0.5},
        {"meas", 0.001, 1.0 / 64.0, 1.0, 120.0, 4, 0.00390625},
        {"meas", 0.5, 1.0 / 64.0, 1.0, 60.0, 6, 1.0 / 3.0},
        {"Hz", 30000.0, 0.0, 1.0, 120.0, 4, 30000.0},
        {"Hz", 3.5, 0.0, 1.0, 120.0, 4, 3.5},
        {"semis", 12.0, -24.0, 24.0, 120.0, 4, 523.2511306},
        {"semis", 69.7, 0.0, 127.0, 120.0, 4, 440.0},
        {"sec", 4.0, 0.0, 10.0, 120.0, 4, 0.25},
        {"ms", 250.0, 0.0, 1000.0, 120.0, 4, 4.0},
    };

    for (const auto& c : cases)
    {
        // Starting from true shows that the call itself clears the flag for units it knows.
        bool unknown = true;
        const auto hz =
            WaveGenMaths::rateInHertz (c.units, c.value, c.rangeStart, c.rangeEnd, {c.tempo, c.beats}, unknown);
        // The expected rates run from about 0.004 to 30000 Hz, so the tolerance is one millionth
        // of the rate. The 30000 Hz pass unchanged here; the limit comes in angleDeltaFor.
        EXPECT_NEAR (hz, c.hertz, 1.0e-6 * c.hertz) << c.units << " " << c.value;
        EXPECT_FALSE (unknown);
    }
}

TEST (WaveGenMaths, UnknownUnitsMeanTwoCyclesPerMeasure)
{
    bool unknown = false;
    // A measure of 4 beats at 120 bpm lasts two seconds, so two cycles in it make 1 Hz. The value
    // 7 plays no part.
    EXPECT_NEAR (WaveGenMaths::rateInHertz ("bpm", 7.0, 0.0, 1.0, {120.0, 4}, unknown), 1.0, 1.0e-9);
    EXPECT_TRUE (unknown);
}

TEST (WaveGenMaths, AngleDeltaIsClampedAndAZeroRateCountsAsDefault)
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    struct Case
    {
        double hertz, rate;
        float expected;
    };

    // The rate is held between 0.001 and 20000 Hz before it becomes radians per sample, so 30000
    // Hz gives the step of 20000. A sample rate of 0 is replaced by 44100, which avoids a division
    // by zero.
    const Case cases[] = {
        {2.0, 48000.0, 2.0f / 48000.0f * twoPi},
        {30000.0, 48000.0, 20000.0f / 48000.0f * twoPi},
        {0.0001, 48000.0, 0.001f / 48000.0f * twoPi},
        {2.0, 0.0, 2.0f / 44100.0f * twoPi},
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (WaveGenMaths::angleDeltaFor (c.hertz, c.rate), c.expected) << c.hertz << " " << c.rate;
}

// The tear is in semitones, so the ratio is 2 to the power tear / 12: 24 gives 4. The correction
// level falls in a straight line from 6 at depth 0 to 0 at depth 100.
TEST (WaveGenMaths, TearAndToneDepthGiveRatioSyncAndCorrectionLevel)
{
    EXPECT_FLOAT_EQ (WaveGenMaths::tearRatio (0.0f), 1.0f);
    EXPECT_NEAR (WaveGenMaths::tearRatio (1.0f), 1.0594631f, 1.0e-6f);
    EXPECT_FLOAT_EQ (WaveGenMaths::tearRatio (24.0f), 4.0f);
    EXPECT_FALSE (WaveGenMaths::isHardSyncActive (WaveGenMaths::tearRatio (0.0f)));
    EXPECT_TRUE (WaveGenMaths::isHardSyncActive (WaveGenMaths::tearRatio (1.0f)));

    EXPECT_FLOAT_EQ (WaveGenMaths::correctionLevel (0.0f), 6.0f);
    EXPECT_FLOAT_EQ (WaveGenMaths::correctionLevel (100.0f), 0.0f);
    EXPECT_FLOAT_EQ (WaveGenMaths::correctionLevel (50.0f), 3.0f);
}

// In decibels the second argument counts: -6 gives 10 to the power -0.3, about 0.501, while -100
// gives exactly 0 and not a tiny rest. With other units the third argument, the normalised value,
// is the gain. Both ways stop at 1.
TEST (WaveGenMaths, GainComesFromDecibelsOrTheNormalisedValue)
{
    EXPECT_FLOAT_EQ (WaveGenMaths::targetGain ("dB", -100.0f, 0.3f), 0.0f);
    EXPECT_NEAR (WaveGenMaths::targetGain ("dB", -6.0f, 0.3f), 0.5011872f, 1.0e-6f);
    EXPECT_FLOAT_EQ (WaveGenMaths::targetGain ("dB", 6.0f, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ (WaveGenMaths::targetGain ("%", 50.0f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (WaveGenMaths::targetGain ("%", 50.0f, 1.5f), 1.0f);

    // The same rules with the unit test already made: a flag stands in place of the unit text.
    EXPECT_NEAR (WaveGenMaths::targetGainFor (true, -6.0f, 0.3f), 0.5011872f, 1.0e-6f);
    EXPECT_FLOAT_EQ (WaveGenMaths::targetGainFor (true, -100.0f, 0.3f), 0.0f);
    EXPECT_FLOAT_EQ (WaveGenMaths::targetGainFor (false, 50.0f, 0.5f), 0.5f);
}

TEST (WaveGenMaths, TransportStartPhaseFollowsTheCyclesSinceZero)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const auto delta = WaveGenMaths::angleDeltaFor (2.0, 48000.0); // 2 Hz
    EXPECT_NEAR (WaveGenMaths::transportStartPhase (0.0, delta, 48000.0), 0.0, 1.0e-6);
    // 0.125 s at 2 Hz are a quarter of a cycle. 10.375 s are 20.75 cycles, of which the 0.75
    // remain; the tolerance is wider there because rounding in the step grows with the number of
    // cycles.
    EXPECT_NEAR (WaveGenMaths::transportStartPhase (0.125, delta, 48000.0), 0.25 * twoPi, 1.0e-4);
    EXPECT_NEAR (WaveGenMaths::transportStartPhase (10.375, delta, 48000.0), 0.75 * twoPi, 1.0e-3);
}

TEST (WaveGenRenderer, SettingsRuleTheTargetsAfterSteadyBlocksWhateverMovedTheSmoothers)
{
    // Steady blocks first; then either a setting moves or a smoother is moved from outside with the settings
    // standing. Either way the next block ramps from where the smoother stood to the setting, over 50 ms.
    enum Smoother
    {
        // These values index the array of smoothers below, so both must keep the same order.
        rate,
        offset,
        leftGain,
        rightGain
    };

    struct Case
    {
        const char* name;
        Smoother smoother;
        // True moves the setting and leaves the smoother alone; false moves the smoother and
        // leaves the setting.
        bool moveSetting;
        float value;
    };

    const Case cases[] = {
        {"rate setting", rate, true, 0.02f},
        {"offset setting", offset, true, 1.0f},
        {"gain setting", leftGain, true, 0.25f},
        {"rate from outside", rate, false, 0.02f},
        {"offset from outside", offset, false, 1.0f},
        {"left gain from outside", leftGain, false, 0.25f},
        {"right gain from outside", rightGain, false, 0.25f},
    };

    constexpr double rateHz = 48000.0;
    constexpr int block = 64;
    const auto rampSamples = (int) (0.05 * rateHz);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WaveGenerator generator;
        WaveGenRenderer renderer;
        renderer.prepare (rateHz);

        WaveGenRenderer::BlockSettings settings;
        settings.angleDeltaTarget = 0.01f;
        settings.phaseShiftTarget = 0.5f;
        settings.gainTarget = 0.75f;
        settings.sampleRate = rateHz;
        // The smoothers start on their targets, so the blocks before the disturbance have nothing
        // to ramp.
        renderer.angleDelta.setCurrentAndTargetValue (settings.angleDeltaTarget);
        renderer.phaseShift.setCurrentAndTargetValue (settings.phaseShiftTarget);
        for (auto& gain : renderer.channelGain)
            gain.setCurrentAndTargetValue (settings.gainTarget);

        float left[block], right[block];
        for (int i = 0; i < 4; ++i)
            renderer.render (generator, nullptr, settings, left, right, block);

        juce::SmoothedValue<float>* const smoothers[] = {&renderer.angleDelta, &renderer.phaseShift,
                                                         &renderer.channelGain[0], &renderer.channelGain[1]};
        auto& moved = *smoothers[c.smoother];
        // When the smoother is moved from outside, the setting stands, so this old target is where
        // the ramp must lead back to.
        auto to = moved.getTargetValue();

        if (c.moveSetting)
        {
            to = c.value;
            if (c.smoother == rate)
                settings.angleDeltaTarget = c.value;
            else if (c.smoother == offset)
                settings.phaseShiftTarget = c.value;
            else
                settings.gainTarget = c.value;
        }
        else
        {
            moved.setCurrentAndTargetValue (c.value);
        }
        // Read after the outside move and before the render, because this is where the ramp has to
        // begin.
        const auto start = moved.getCurrentValue();

        renderer.render (generator, nullptr, settings, left, right, block);

        // A linear ramp of 2400 steps from where the smoother stood, 64 of them taken.
        EXPECT_FLOAT_EQ (moved.getTargetValue(), to);
        EXPECT_TRUE (moved.isSmoothing());
        // For the offset setting, from 0.5 to 1, one block ends at 0.5 + 0.5 x 64 / 2400, about
        // 0.5133.
        EXPECT_NEAR (moved.getCurrentValue(), start + (to - start) * (float) block / (float) rampSamples,
                     1.0e-4f * std::abs (to - start) + 1.0e-6f);

        // A gain setting moves both channels' gains; nothing else ramps.
        const auto bothGains = c.moveSetting && c.smoother == leftGain;
        for (auto* other : smoothers)
        {
            const auto alsoMoved = bothGains && other == &renderer.channelGain[1];
            if (other != &moved)
            {
                EXPECT_EQ (other->isSmoothing(), alsoMoved);
            }
        }
    }
}
