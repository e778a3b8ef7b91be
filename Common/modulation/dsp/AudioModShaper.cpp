/*
 * Shapes audio into a control signal, sample by sample. The order is fixed: replace non-finite
 * input, clamp, log mapping, peak measurement, rectification, skew, step hold and smoothing, so
 * the reported peak shows neither skew nor smoothing. Coefficients and step length are worked out
 * once per block, while the follower and the hold continue from the caller's Running values.
 */
#include "modulation/dsp/AudioModShaper.h"

#include "modulation/dsp/ModMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cantrel::mod
{
namespace
{
float signOf (float x) noexcept { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }
} // namespace

// An input of 0.1 is -20 dB and maps to 60 / 80 = 0.75, and -0.1 to -0.75. The tiny addend keeps
// log10 away from zero.
float AudioModShaper::logMap (float x) noexcept
{
    const auto db = std::max (20.0f * std::log10 (std::abs (x) + 1.0e-10f), -80.0f);
    return signOf (x) * (db + 80.0f) / 80.0f;
}

// A skew of 50 gives exponent 0.5 and lifts 0.25 to 0.5. The lower limit matters near 100, where
// an exponent of 0 would turn any magnitude into 1.
float AudioModShaper::skewPower (float skewPercent) noexcept
{
    return std::clamp (1.0f - skewPercent / 100.0f, 0.15f, 2.0f);
}

double AudioModShaper::holdLength (const Settings& settings) noexcept
{
    // The negated comparisons also turn away NaN, which a plain "<= 0" would let through.
    if (!(settings.sampleRate > 0.0) || !(settings.bpm > 0.0) || !(settings.stepMeasures > 0.0f))
        return 0.0;

    // The step is shown in measures ("1/4" is a quarter of a measure), so it is counted in measures.
    const auto beats = settings.beatsPerMeasure > 0 ? settings.beatsPerMeasure : 4;
    const auto stepBeats = static_cast<double> (settings.stepMeasures) * beats;
    // A quarter measure of 4 beats at 120 bpm and 48000 Hz is 1 * 48000 / 2 = 24000 samples.
    return std::max (stepBeats * settings.sampleRate / (settings.bpm / 60.0), 1.0);
}

AudioModShaper::BlockRange AudioModShaper::process (const Settings& settings, Running& running, const float* input,
                                                    bool clampInput, float* output, int numSamples) noexcept
{
    BlockRange range;
    const auto sampleRate = static_cast<float> (settings.sampleRate);
    const auto power = skewPower (settings.skewPercent);
    const auto skewed = settings.skewPercent != 0.0f;

    float rise = 1.0f, fall = 1.0f;

    if (settings.timeMs > 0.0f)
    {
        // A time of 100 ms with shape 0.5 rises over 150 ms and falls over 50 ms; the floor
        // applies when a shape of -1 or 1 brings one of them to 0.
        const auto riseMs = std::max (settings.timeMs * (1.0f + settings.shape), 0.001f);
        const auto fallMs = std::max (settings.timeMs * (1.0f - settings.shape), 0.001f);
        rise = onePoleCoefficient (riseMs, sampleRate);
        fall = onePoleCoefficient (fallMs, sampleRate);
    }

    const auto stepLength = holdLength (settings);
    const auto stepping = stepLength > 0.0;

    if (stepping)
    {
        // Steps still glide over half a millisecond, so a new step does not click.
        const auto antiClick = onePoleCoefficient (0.5f, sampleRate);
        rise = std::max (rise, antiClick);
        fall = std::max (fall, antiClick);
    }

    const auto smoothing = settings.timeMs > 0.0f || stepping;

    auto follower = finiteOr (running.follower);
    auto counter = finiteOr (running.holdCounter);
    auto held = finiteOr (running.heldValue);
    auto low = std::numeric_limits<float>::max();
    auto high = std::numeric_limits<float>::lowest();

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = finiteOr (input[i]);

        if (clampInput)
            x = std::clamp (x, -1.0f, 1.0f);

        if (settings.logMode)
            x = logMap (x);

        range.inputPeak = std::max (range.inputPeak, std::abs (x));

        auto v = settings.rectify ? std::abs (x) : x;

        // The sign is taken out first, since pow of a negative base with a fractional exponent is
        // NaN.
        if (skewed)
            v = signOf (v) * std::pow (std::abs (v), power);

        if (stepping)
        {
            if (counter <= 0.0f)
                held = v;

            // For a step of 3 samples the counter goes 2, 1, 0 and the fourth sample is captured
            // as the next held value.
            counter = (counter > 0.0f ? counter : static_cast<float> (stepLength)) - 1.0f;
            v = held;
        }

        float out = v;

        if (smoothing)
        {
            // Magnitudes are compared, so a swing from -0.2 to -0.8 counts as a rise.
            follower += (v - follower) * (std::abs (follower) <= std::abs (v) ? rise : fall);
            out = follower;
        }

        output[i] = out;
        low = std::min (low, out);
        high = std::max (high, out);
    }

    running.follower = finiteOr (follower);
    running.holdCounter = counter;
    running.heldValue = held;

    // An empty block keeps the range at zero instead of reporting the extreme starting values of
    // low and high.
    if (numSamples > 0)
    {
        range.low = low;
        range.high = high;
    }

    return range;
}
} // namespace cantrel::mod
