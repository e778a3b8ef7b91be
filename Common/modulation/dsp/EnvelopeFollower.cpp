/*
 * Follows the loudness of a signal as a value in 0..1. Samples are converted to decibels, placed
 * in the window, held at their peak and then smoothed with the attack or release coefficient. The
 * caller's Running values are read at the start of a block and written back at its end, so
 * consecutive blocks join up.
 */
#include "modulation/dsp/EnvelopeFollower.h"

#include "modulation/dsp/ModMath.h"

#include <algorithm>
#include <cmath>

namespace cantrel::mod
{
float EnvelopeFollower::coefficient (float ms, float sampleRate) noexcept
{
    return ms <= 0.01f ? 1.0f : onePoleCoefficient (ms, sampleRate);
}

// NaN and infinity read as silence, so a broken sample cannot reach the envelope.
float EnvelopeFollower::levelToDb (float level) noexcept
{
    if (level == 0.0f || !std::isfinite (level))
        return -100.0f;

    return std::max (20.0f * std::log10 (std::abs (level)), -100.0f);
}

float EnvelopeFollower::windowPosition (float db, float windowMinDb, float windowMaxDb) noexcept
{
    const auto width = windowMaxDb - windowMinDb;

    if (!(width > 1.0e-6f))
        return db >= windowMinDb ? 1.0f : 0.0f;

    return std::clamp ((db - windowMinDb) / width, 0.0f, 1.0f);
}

void EnvelopeFollower::makeWindowValid (float& windowMinDb, float& windowMaxDb) noexcept
{
    windowMinDb = finiteOr (windowMinDb, -60.0f);
    windowMaxDb = finiteOr (windowMaxDb, 0.0f);

    // The lower edge stays and the upper one moves: -20 and -40 become -20 and -19.
    if (windowMaxDb < windowMinDb + minimumWindowWidth)
        windowMaxDb = windowMinDb + minimumWindowWidth;
}

bool EnvelopeFollower::process (const Settings& settings, Running& running, const float* input, int numInput,
                                float level, float* out, int numSamples, float sampleRate) noexcept
{
    if (!(sampleRate > 0.0f))
        return false;

    const auto attack = coefficient (settings.attackMs, sampleRate);
    const auto release = coefficient (settings.releaseMs, sampleRate);
    const auto holdSamples = static_cast<int> (sampleRate * settings.holdMs * 0.001f);

    auto env = finiteOr (running.env);
    auto held = finiteOr (running.held);
    auto hold = running.holdRemaining;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = i < numInput ? input[i] : level;
        const auto t = windowPosition (levelToDb (x), settings.windowMinDb, settings.windowMaxDb);
        float target = t;

        // With a hold of 2 samples, positions 0.8, 0.3, 0.3, 0.3 give targets 0.8, 0.8, 0.8, 0.3.
        // A position equal to the held one restarts the hold as well.
        if (t >= held)
        {
            hold = holdSamples;
        }
        else if (hold > 0)
        {
            --hold;
            target = held;
        }

        // Once the hold has run out this drops to the current position, so later peaks are
        // compared with that and not with the old maximum.
        held = target;
        env += (target - env) * (env < target ? attack : release);
        env = std::clamp (finiteOr (env), 0.0f, 1.0f);
        out[i] = env;
    }

    running.env = env;
    running.held = held;
    running.holdRemaining = hold;
    return true;
}
} // namespace cantrel::mod
