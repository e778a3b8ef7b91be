#include "effects/dsp/BitCrush.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace BitCrush
{
namespace
{
/** Truncation towards zero to a multiple of a step, as x - fmod (x, step) gives it: for a step that is a power
    of two the same value comes from scaling, cutting the fraction through an integer and scaling back, all exact,
    at a fraction of the cost (a zero comes out positive, as the subtraction makes it). Magnitudes from 2^23 steps
    up are whole multiples of the step already; there, adding x - x (zero for a finite x) turns an infinity into
    the NaN the subtraction gives. */
class Quantiser
{
public:
    explicit Quantiser (float bits) noexcept
        : step (1.0f / std::pow (2.0f, bits))
    {
        int exponent = 0;
        exact = step > 0.0f && std::frexp (step, &exponent) == 0.5f;
        scale = exact ? 1.0f / step : 0.0f;
        whole = step * 8388608.0f;
    }

    float operator() (float x) const noexcept
    {
        if (exact)
        {
            if (std::abs (x) < whole)
                return (float) (std::int32_t) (x * scale) * step;
            return x + (x - x);
        }

        return step > 0.0f ? x - std::fmod (x, step) : x;
    }

    bool isExact() const noexcept { return exact; }

private:
    float step, scale = 0.0f, whole = 0.0f;
    bool exact = false;
};
} // namespace

void QuantiseAndHold::reset() noexcept
{
    position = 0;
    held = 0.0f;
}

void QuantiseAndHold::process (float* samples, int numSamples, float bits, int hold) noexcept
{
    const Quantiser quantise (bits);

    if (hold < 2)
    {
        position = 0;
        for (int i = 0; i < numSamples; ++i)
            samples[i] = quantise (samples[i]);
        return;
    }

    // A hold made shorter since the last call starts a new group at once.
    if (position >= hold)
        position = 0;

    // Only the first sample of a group is quantised: the hold overwrites the others. The held value is a local
    // while the loops run, as a member it would be stored and loaded again around every sample written.
    auto value = held;
    auto i = 0;
    if (position > 0)
    {
        const auto run = std::min (hold - position, numSamples);
        for (; i < run; ++i)
            samples[i] = value;
        position = (position + run) % hold;
    }

    for (; i + hold <= numSamples; i += hold)
    {
        value = quantise (samples[i]);
        for (int j = 0; j < hold; ++j)
            samples[i + j] = value;
    }

    if (i < numSamples)
    {
        value = quantise (samples[i]);
        position = numSamples - i;
        for (; i < numSamples; ++i)
            samples[i] = value;
    }

    held = value;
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
    int i = 0;

    if (hasSpare && numSamples > 0)
    {
        destination[i++] = gain * spareRadius * spareSine;
        hasSpare = false;
    }

    for (; i < numSamples; i += 2)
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
        {
            destination[i + 1] = gain * r * std::sin (angle);
        }
        else
        {
            spareRadius = r;
            spareSine = std::sin (angle);
            hasSpare = true;
        }
    }
}
} // namespace BitCrush
