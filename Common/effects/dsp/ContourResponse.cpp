/*
 * Turns a detected level into a gain change through two stored curves. The setters fill the tables
 * with negated output levels; getGainTargetFor converts the level to a table position,
 * interpolates both banks, blends them by the morph and subtracts the input level.
 */
#include "effects/dsp/ContourResponse.h"

#include <cmath>

ContourResponse::ContourResponse()
{
    // Zero means 0 dB out at every input level, not the identity, so the curves must be written
    // before the gains are meaningful.
    for (auto& table : tables)
        for (auto& entry : table)
            entry.store (0.0f, std::memory_order_relaxed);
}

void ContourResponse::setCurveValue (int bank, int index, float y) noexcept
{
    if (bank < 0 || bank >= numBanks || index < 0 || index >= tableSize)
        return;

    if (!std::isfinite (y))
        y = (float) index / (float) (tableSize - 1);

    // Equals 60 - 60y: y = 0.75 stores 15, an output of -15 dB.
    tables[(size_t) bank][(size_t) index].store (-(floorDb - y * floorDb), std::memory_order_relaxed);
}

void ContourResponse::setGainResponse (int bank, int index, float dB) noexcept
{
    if (bank < 0 || bank >= numBanks || index < 0 || index >= tableSize || !std::isfinite (dB))
        return;

    tables[(size_t) bank][(size_t) index].store (-dB, std::memory_order_relaxed);
}

float ContourResponse::getEntry (int bank, int index) const noexcept
{
    if (bank < 0 || bank >= numBanks || index < 0 || index >= tableSize)
        return 0.0f;
    return tables[(size_t) bank][(size_t) index].load (std::memory_order_relaxed);
}

float ContourResponse::lookup (int bank, float p) const noexcept
{
    constexpr auto n = (float) tableSize;
    const auto f = std::fmod ((n - 1.0f) * p + n, n);
    // Checked before the casts below, since converting a non-finite float to int is undefined.
    if (!std::isfinite (f))
        return 0.0f;

    const auto a = getEntry (bank, (int) std::floor (f));
    const auto b = getEntry (bank, (int) std::ceil (f));
    const auto t = f - std::trunc (f);
    return a + t * (b - a);
}

float ContourResponse::toDb (float v) noexcept
{
    return v > 0.0f ? std::fmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
}

float ContourResponse::getGainTargetFor (float level, float morph) const noexcept
{
    auto dB = toDb (level);
    if (!(dB >= floorDb)) // NaN lands here too
        dB = floorDb;
    if (dB > 0.0f)
        dB = 0.0f;

    const auto m = std::isfinite (morph) ? std::fmin (1.0f, std::fmax (0.0f, morph)) : 0.0f;
    // -20 dB gives p = 0.667; an identity curve holds about 20 there, so the gain comes out near 0
    // dB.
    const auto p = 1.0f - dB / floorDb;
    const auto a = lookup (0, p);
    const auto b = lookup (1, p);
    const auto g = (1.0f - m) * (-a) + m * (-b) - dB;
    return std::isfinite (g) ? g : 0.0f;
}
