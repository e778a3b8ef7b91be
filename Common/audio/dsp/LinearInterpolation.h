#pragma once

#include <juce_core/juce_core.h>

namespace cantrel
{
/** Linear interpolation between a and b at frac (0..1) as the players read their sources: across a sign
    change, or from or to zero, the weighted sum; between samples of one sign the difference form, kept from
    overshooting b by rounding. */
inline float interpolateLinear (float a, float b, float frac) noexcept
{
    if ((a < 0.0f) != (b < 0.0f) || a == 0.0f || b == 0.0f)
        return b * frac + a * (1.0f - frac);

    if (frac == 1.0f)
        return b;

    const auto value = a + (b - a) * frac;
    return b > a ? juce::jmin (value, b) : juce::jmax (value, b);
}
} // namespace cantrel
