#include "effects/dsp/BitCrush.h"

#include <cmath>

namespace BitCrush
{
void quantiseAndHold (float* samples, int numSamples, float bits, int hold) noexcept
{
    const auto step = 1.0f / std::pow (2.0f, bits);

    for (int i = 0; i < numSamples; ++i)
    {
        // fmod keeps the sign of the sample, so the cut is always towards zero.
        if (step > 0.0f)
            samples[i] -= std::fmod (samples[i], step);

        if (hold >= 2 && i % hold != 0)
            samples[i] = samples[i - i % hold];
    }
}

void narrowStereo (float* left, float* right, int numSamples, float width) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (right[i] - left[i]) * 0.5f;
        left[i] = mid - width * side;
        right[i] = mid + width * side;
    }
}

GaussianNoise::GaussianNoise (juce::int64 seed)
    : random (seed)
{
}

GaussianNoise::GaussianNoise() = default;

void GaussianNoise::fill (float* destination, int numSamples, float gain) noexcept
{
    constexpr float smallestNormal = 1.1754944e-38f;

    for (int i = 0; i < numSamples; i += 2)
    {
        float u1 = 0.0f, u2 = 0.0f;
        do
        {
            u1 = random.nextFloat();
            u2 = random.nextFloat();
        } while (u1 <= smallestNormal);

        const auto r = std::sqrt (-2.0f * std::log (u1));
        const auto angle = juce::MathConstants<float>::twoPi * u2;
        destination[i] = gain * r * std::cos (angle);
        if (i + 1 < numSamples)
            destination[i + 1] = gain * r * std::sin (angle);
    }
}
} // namespace BitCrush
