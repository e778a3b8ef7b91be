#include "effects/dsp/ImpulseResponseSynth.h"

#include <cmath>

namespace ImpulseResponseSynth
{
const std::array<Shape, 3>& factoryShapes()
{
    static const std::array<Shape, 3> shapes{{
        {"Room", 0.8, 0.5, 12, 0.030, 0.55, 0x52303031},
        {"Plate", 2.0, 1.6, 24, 0.004, 0.85, 0x50303032},
        {"Hall", 3.0, 2.6, 18, 0.080, 0.45, 0x48303033},
    }};
    return shapes;
}

juce::AudioBuffer<float> render (const Shape& shape, double sampleRate)
{
    const auto length = juce::jmax (1, (int) std::lround (shape.seconds * sampleRate));
    juce::AudioBuffer<float> out (1, length);
    out.clear();
    auto* y = out.getWritePointer (0);
    juce::Random random ((juce::int64) shape.seed);

    // -60 dB over the decay time.
    const double perSample = std::exp (std::log (0.001) / (shape.decaySeconds * sampleRate));
    y[0] = 1.0f;

    const auto early = juce::jmax (1, (int) (shape.reflectionSeconds * sampleRate));
    for (int k = 0; k < shape.reflections; ++k)
    {
        const auto at = juce::jlimit (1, length - 1, 1 + random.nextInt (early));
        const auto sign = random.nextBool() ? 1.0 : -1.0;
        y[at] += (float) (sign * (0.25 + 0.45 * random.nextDouble()) * std::pow (perSample, at));
    }

    // The tail swells in over the early part and darkens as it decays: a one-pole low-pass whose cutoff falls.
    double state = 0.0, level = 0.1;
    for (int i = 1; i < length; ++i)
    {
        const double swell = i < early ? (double) i / early : 1.0;
        const double openness = 0.05 + 0.9 * shape.brightness * std::pow (perSample, 0.5 * i);
        state += openness * ((random.nextDouble() * 2.0 - 1.0) - state);
        // The low-pass keeps openness / (2 - openness) of the noise's power: made up, so only the decay
        // sets how the tail's level falls.
        y[i] += (float) (level * swell * state * std::sqrt ((2.0 - openness) / openness));
        level *= perSample;
    }

    const auto peak = out.getMagnitude (0, 0, length);
    if (peak > 0.0f)
        out.applyGain (0.9f / peak);
    return out;
}
} // namespace ImpulseResponseSynth
