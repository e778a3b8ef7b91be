#pragma once

// Small laws shared by the modulator kinds: curve bending, one-pole coefficients, musical time.
// Plain functions without JUCE processor types, so each law can be checked on its own.

#include <algorithm>
#include <cmath>
#include <optional>

namespace cantrel::mod
{
/** The bend curve: (x - x^2) * 2c + x^2 for x and c in 0..1; c = 0.5 is a straight line, less starts
    slowly, more starts fast. */
inline float bend (float x, float c) noexcept { return (x - x * x) * 2.0f * c + x * x; }

/** Per-sample coefficient of a one-pole smoother reaching ~63 % of a step after `ms` milliseconds. */
inline float onePoleCoefficient (float ms, float sampleRate) noexcept
{
    return 1.0f - std::exp (-1.0f / (ms * sampleRate * 0.001f));
}

/** The value itself when it is a finite number, else the fallback: no NaN or infinity leaves a modulator. */
inline float finiteOr (float value, float fallback = 0.0f) noexcept { return std::isfinite (value) ? value : fallback; }

/** Writes 0 over every value that is not a finite number. */
inline void sanitise (float* values, int numValues) noexcept
{
    for (int i = 0; i < numValues; ++i)
        if (!std::isfinite (values[i]))
            values[i] = 0.0f;
}

/** The transport facts the timed modulators read: tempo and time-signature numerator when the host gives
    them, the song position in quarter notes when it has one. */
struct TransportInfo
{
    std::optional<double> bpm;
    int beatsPerMeasure = 4;
    std::optional<double> ppqPosition;

    /** Tempo with the fall-backs of the timed kinds: 120 without a tempo and for a tempo of 0. */
    double tempoOr120() const noexcept { return bpm.has_value() && *bpm != 0.0 ? *bpm : 120.0; }
};

/** Frequency in Hz of a cycle `measures` long: bpm / (beats per measure * 60) / measures, with 240 as the
    divisor for a zero numerator; below 1/256 measure the rate is 1/256 Hz. */
inline float measuresToHz (double measures, const TransportInfo& transport) noexcept
{
    if (measures < 1.0 / 256.0)
        return 1.0f / 256.0f;

    const auto divisor = transport.beatsPerMeasure == 0 ? 240.0 : transport.beatsPerMeasure * 60.0;
    return static_cast<float> (transport.tempoOr120() / divisor / measures);
}

/** Milliseconds of `measures` measures, clamped to the envelope's 0.1..10000 ms. */
inline float measuresToMs (double measures, const TransportInfo& transport) noexcept
{
    const auto perMeasure = transport.beatsPerMeasure == 0 ? 240.0 : 60.0 * transport.beatsPerMeasure;
    return std::clamp (static_cast<float> (measures * perMeasure / transport.tempoOr120() * 1000.0), 0.1f, 10000.0f);
}

/** LFO phase (radians) at the host's song position for a rate in Hz: 2 pi times the fractional part of the
    cycles elapsed, sign kept; a rate of 0 or below makes a cycle one beat long. Empty for a tempo of 0,
    where the song position says nothing about the phase. */
inline std::optional<float> hostSyncedPhase (const TransportInfo& transport, float frequency) noexcept
{
    const auto beatsPerSecond = transport.bpm.has_value() ? *transport.bpm / 60.0 : 2.0;

    if (beatsPerSecond == 0.0)
        return std::nullopt;

    const auto beatsPerCycle = frequency > 0.0f ? beatsPerSecond / frequency : 1.0;
    const auto cycles = transport.ppqPosition.value_or (0.0) / beatsPerCycle;
    double whole = 0.0;
    const auto fraction = std::modf (cycles, &whole);
    return static_cast<float> (2.0 * 3.14159265358979323846 * fraction);
}
} // namespace cantrel::mod
