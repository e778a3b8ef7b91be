#include "effects/dsp/filters/UnifiedSVF.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double stateLeak = 0.999999;
constexpr double maximumLoopGain = 0.9;

inline double guardState (double s)
{
    if (!std::isfinite (s))
        return 0.0;
    if (std::abs (s) > 1e8)
        return 1e8 * (double) FilterMath::saturate ((float) (s / 1e8));
    return s;
}

inline int stagesFor (float order) { return juce::jlimit (1, 8, (int) std::ceil (order)); }
} // namespace

void UnifiedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void UnifiedSVF::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
}

void UnifiedSVF::setFilterParams (float newCutoff, float newResonance, float drive, float newOrder)
{
    cutoff = newCutoff;

    if (FilterTypes::isShelf (filterType))
    {
        // Boost in dB; the shape (0..100 %) runs the stage resonance from Butterworth-like to a pronounced edge.
        gain = FilterMath::clampTo (std::pow (10.0f, newResonance / 20.0f), 0.05f, 20.0f);
        resonance = 0.707f + FilterMath::clampTo (drive, 0.0f, 100.0f) * 0.01293f;
    }
    else
    {
        resonance = newResonance;
        gain = FilterMath::clampTo (drive / 100.0f * 3.5f + 0.5f, 0.1f, 20.0f);
    }

    order = FilterMath::clampTo (newOrder / 12.0f, 1.0f, 8.0f);
    computeCoefficients();
}

void UnifiedSVF::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const auto rate = (float) sampleRate;
    const auto fc = FilterMath::guardedCutoff (cutoff, rate);
    g = std::min ((double) FilterMath::warp (fc / rate), 0.97);

    const auto n = stagesFor (order);
    const auto k0 = resonance > 0.01f ? 1.0 / (2.0 * resonance) : 1.0;
    const auto k1 = std::max (k0, 0.05);
    const auto h = n >= 2 ? 1.0 / std::sqrt (std::pow (2.0, 1.0 / n) - 1.0) - 1.0 : 0.0;
    const auto ratio = resonance / 0.707;

    // The resonance is spread over the stages (an n-th root of the one-stage damping), so that eight stages
    // at full resonance peak about as much as one stage does instead of that peak to the eighth power.
    k = std::max (std::pow (k1, 1.0 / n) * (1.0 + h / (1.0 + ratio * ratio)), 0.05);

    // The loop runs through the n low-passes; keeping its gain below 1 at their peak keeps it stable.
    const auto stagePeak = k < std::sqrt (2.0) ? 1.0 / (k * std::sqrt (1.0 - k * k / 4.0)) : 1.0;
    const auto wanted = FilterTypes::isShelf (filterType) || n < 2 ? 0.0 : gain * gain / (gain * gain + 1.0);
    feedback = std::min ({wanted, 0.995, maximumLoopGain / std::pow (stagePeak, (double) n)});
}

float UnifiedSVF::processSample (float input)
{
    const auto x = (double) input;
    const auto n = stagesFor (order);
    const auto d = 1.0 + k * g + g * g;
    const auto v = g * g / d;
    // The trapezoidal stage's high-pass subtracts (k + g) s1: with k alone the poles would not be those of the
    // damping k, and a resonant chain would grow without bound.
    const auto ks = k + g;

    // Each stage's high-pass is v times the previous stage's plus a term of the states alone, so the last
    // low-pass is affine in the first high-pass and the loop solves in one division.
    double t[8];
    t[0] = -(s2[0] + ks * s1[0]) / d;
    for (int j = 1; j < n; ++j)
        t[j] = (g * s1[j - 1] + s2[j - 1] - s2[j] - ks * s1[j]) / d;

    auto tail = 0.0;
    auto vPower = 1.0;
    for (int j = n - 1; j >= 1; --j)
    {
        tail += vPower * t[j];
        vPower *= v;
    }

    const auto lastOffset = g * s1[n - 1] + s2[n - 1];
    double hp[8];
    hp[0] = (x - s2[0] - ks * s1[0] - feedback * (g * g * tail + lastOffset)) / (d + feedback * g * g * vPower);
    for (int j = 1; j < n; ++j)
        hp[j] = v * hp[j - 1] + t[j];

    const auto u = x - feedback * (g * g * (vPower * hp[0] + tail) + lastOffset);
    const auto boostMinusOne = (double) gain - 1.0;
    double out[9];
    out[0] = x;
    double firstBandPass = 0.0;

    for (int j = 0; j < n; ++j)
    {
        const auto bp = g * hp[j] + s1[j];
        const auto lp = g * bp + s2[j];
        s1[j] = guardState (2.0 * bp - s1[j]);
        s2[j] = guardState ((2.0 * lp - s2[j]) * stateLeak);

        if (j == 0)
            firstBandPass = bp;

        // Shelves and the peak take their gain once, against the whole chain, so the boost in dB is exact.
        switch (filterType)
        {
            case FilterTypes::highPass:
                out[j + 1] = hp[j];
                break;
            case FilterTypes::bandPass:
                out[j + 1] = bp;
                break;
            case FilterTypes::notch:
                out[j + 1] = hp[j] + lp;
                break;
            case FilterTypes::lowShelf:
                out[j + 1] = u + boostMinusOne * lp;
                break;
            case FilterTypes::highShelf:
                out[j + 1] = u + boostMinusOne * (u - lp);
                break;
            case FilterTypes::peak:
                out[j + 1] = u + boostMinusOne * k * firstBandPass;
                break;
            default:
                out[j + 1] = lp;
                break;
        }
    }

    for (int j = n; j < 8; ++j)
        s1[j] = s2[j] = 0.0;

    const auto m = std::min ((int) order, n);
    const auto f = (double) order - m;
    const auto y = (1.0 - f) * out[m] + f * out[std::min (m + 1, n)];
    return std::isfinite (y) ? (float) y : 0.0f;
}

float UnifiedSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    using Complex = std::complex<double>;
    const auto n = stagesFor (order);
    const auto f = FilterMath::clampTo ((double) frequency, 20.0, 0.499 * rate);
    const Complex s (0.0, std::tan (juce::MathConstants<double>::pi * f / rate) / g);
    const auto den = 1.0 + k * s + s * s;
    const auto lowPass = 1.0 / den, bandPass = s / den, highPass = s * s / den;

    const auto u = 1.0 / (1.0 + feedback * std::pow (lowPass, n));
    const auto boostMinusOne = (double) gain - 1.0;
    Complex out[9];
    out[0] = 1.0;
    auto chain = u; // input of stage j

    for (int j = 0; j < n; ++j)
    {
        const auto lp = chain * lowPass;
        switch (filterType)
        {
            case FilterTypes::highPass:
                out[j + 1] = chain * highPass;
                break;
            case FilterTypes::bandPass:
                out[j + 1] = chain * bandPass;
                break;
            case FilterTypes::notch:
                out[j + 1] = chain * (highPass + lowPass);
                break;
            case FilterTypes::lowShelf:
                out[j + 1] = u + boostMinusOne * lp;
                break;
            case FilterTypes::highShelf:
                out[j + 1] = u + boostMinusOne * (u - lp);
                break;
            case FilterTypes::peak:
                out[j + 1] = u + boostMinusOne * k * u * bandPass;
                break;
            default:
                out[j + 1] = lp;
                break;
        }
        chain = lp;
    }

    const auto m = std::min ((int) order, n);
    const auto frac = (double) order - m;
    return (float) std::abs ((1.0 - frac) * out[m] + frac * out[std::min (m + 1, n)]);
}

void UnifiedSVF::processBlock (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = UnifiedSVF::processSample (samples[i]);
}
