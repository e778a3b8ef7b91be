#include "generators/WaveReader.h"

#include "generators/WaveGenerator.h"

float WaveReader::formulaValue (int type, float skewAmount, float angle) noexcept
{
    constexpr auto pi = juce::MathConstants<float>::pi;
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;

    const auto psi = positiveFmod (skewAmount != 0.0f ? angle + skewAmount * std::cos (angle) : positiveFmod (angle));

    // The same phase as the rendered grids, so a read that falls back to the formula (no grid yet) and
    // the first read of the grid continue one wave: the ramps cross 0 rising or falling at phase 0 and
    // jump at pi, the triangle rises through 0 at phase 0.
    switch (type)
    {
        case WaveType::sawDown:
            return -(std::fmod (psi + pi, twoPi) / pi - 1.0f);
        case WaveType::sawUp:
            return std::fmod (psi + pi, twoPi) / pi - 1.0f;
        case WaveType::triangle:
        {
            const auto w = std::fmod (psi + 0.5f * pi, twoPi) / twoPi;
            const auto u = w < 0.5f ? 2.0f * w : 1.0f - 2.0f * (w - 0.5f);
            return 2.0f * (u - 0.5f);
        }
        case WaveType::square:
            return psi < pi ? 1.0f : -1.0f;
        default:
            return std::sin (psi);
    }
}
