#include "generators/WaveReader.h"

#include "generators/WaveGenerator.h"

float WaveReader::formulaValue (int type, float skewAmount, float angle) noexcept
{
    constexpr auto pi = juce::MathConstants<float>::pi;
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;

    const auto psi = positiveFmod (skewAmount != 0.0f ? angle + skewAmount * std::cos (angle) : positiveFmod (angle));

    switch (type)
    {
        case WaveType::sawDown:
            return 1.0f - psi / pi;
        case WaveType::sawUp:
            return psi / pi - 1.0f;
        case WaveType::triangle:
        {
            const auto w = psi / twoPi;
            const auto u = w < 0.5f ? 2.0f * w : 1.0f - 2.0f * (w - 0.5f);
            return 2.0f * (u - 0.5f);
        }
        case WaveType::square:
            return psi < pi ? 1.0f : -1.0f;
        default:
            return std::sin (psi);
    }
}
