/*
 * Runs a sample through eight nonlinear two-pole stages in series and fades them by weight, so
 * stages beyond the chosen order leave the signal alone. setFilterParams and setFilterType both
 * end in computeCoefficients, which derives the cutoff coefficient and the damping, gain and
 * weight of the stages. processSample reads these together with the mix and keeps its history in
 * s1 and s2. getMagnitudeForFrequency draws its curve from the same dampings, leaving out drive
 * and saturation.
 */
#include "effects/dsp/filters/OberheimFilter.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double stateLeak = 0.999999;

// The resonance the shelving types run at: their second parameter is a boost, not a resonance.
constexpr float shelfResonance = 0.707f;
} // namespace

void OberheimFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void OberheimFilter::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
}

void OberheimFilter::setFilterType (FilterType type)
{
    filterType = type;
    if (type == FilterTypes::peak)
        mix = {0, 1, -2, 1, 0, 0, 0};
    else
        loadStateVariableMix (type);
    // The resonance is picked by type in setFilterParams, so after a change between a shelf and
    // another type it follows at the next such call.
    computeCoefficients();
}

void OberheimFilter::setFilterParams (float newCutoff, float newResonance, float drive, float newOrder)
{
    cutoff = newCutoff;
    // A shelf's boost must not also push the resonance to its top: the shelves keep a fixed resonance.
    resonance = FilterTypes::isShelf (filterType) ? shelfResonance : newResonance;
    boost = newResonance;
    driveFactor = FilterMath::clampTo (1.0f + 9.0f * drive / 100.0f, 1.0f, 20.0f);
    order = FilterMath::clampTo (newOrder / 12.0f, 1.0f, 8.0f);
    computeCoefficients();
}

void OberheimFilter::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const auto fs = (float) sampleRate;
    const auto fc = FilterMath::guardedCutoff (cutoff, fs);
    g = std::min (FilterMath::warp (fc / fs), 0.97f);

    // 3.321928 is log2(10), so this is 10^(0.12 * resonance): 0 gives 1 and 10 gives 15.85, a rise
    // of 24 dB.
    const auto q = std::exp2 (FilterMath::clampTo (resonance, 0.0f, 10.0f) / 10.0f * 24.0f * 0.05f * 3.321928f);
    // Splits the boost in decibels over the order so that the stage gains multiply back to it: 12
    // dB at order 2 gives about 1.995 per stage, together 3.98.
    const auto a = std::exp2 (boost / (20.0f * order) * 3.321928f);
    std::fill (stageGain.begin(), stageGain.end(), a);

    const auto index = juce::jlimit (
        0, 255, (int) (FilterMath::clampTo ((q / 0.70710677f - 0.1f) / 19.9f, 0.0f, 1.0f) * 255.0f + 0.5f));
    const auto row = juce::jlimit (1, 8, (int) order) - 1;
    root = FilterMath::getNthRootTable()[row * 256 + index];

    // Rounding up gives a partly weighted last stage its own pole angle. At order 2.5, m is 3 and
    // the weights are 1, 1 and 0.5.
    const auto m = std::min ((int) std::ceil (order), 8);
    for (int j = 0; j < 8; ++j)
    {
        const auto theta = (2.0f * (float) j + 1.0f) * 3.14159265f / (4.0f * (float) m);
        const auto t2 = theta * theta;
        const auto c = 1.0f - t2 * 0.5f + t2 * t2 * 0.041666668f - t2 * t2 * t2 * 0.001388889f;
        // With m = 2 and a root of 1, the first two dampings are 1.848 and 0.765. From stage m on
        // the cosine series is negative and the floor takes over, but the weight there is 0.
        stageDamping[j] = std::max (2.0f * c / root, 0.04f);
        stageWeight[j] = FilterMath::clampTo (order - (float) j, 0.0f, 1.0f);
    }
}

float OberheimFilter::processSample (float input)
{
    const auto gd = (double) g;
    const auto makeup = 1.0 + 0.15 * (driveFactor - 1.0);
    auto y = (double) input;

    for (int j = 0; j < 8; ++j)
    {
        const double k = stageDamping[j];
        const auto in = 0.75 * (double) FilterMath::saturate ((float) (y * driveFactor));
        const auto p = s2[j] + gd * s1[j];
        // A starting guess; the part of the damping term that comes from s1 is left to the
        // iteration.
        const auto hp0 = (in - p) / (1.0 + gd * k + gd * gd);

        // hp + tanh (k bp) + lp = in: the damping term saturates.
        auto hp = hp0, lo = hp0 - 2.0, hi = hp0 + 2.0;
        // f grows with hp, so its sign tells on which side the root lies and narrows the bracket.
        // Steps are held to 0.25, and one that leaves the bracket is replaced by the midpoint.
        for (int step = 0; step < 4; ++step)
        {
            const auto t = std::tanh (k * (gd * hp + s1[j]));
            const auto f = hp * (1.0 + gd * gd) - in + p + t;
            (f > 0.0 ? hi : lo) = hp;
            auto slope = 1.0 + gd * gd + gd * k * (1.0 - t * t);
            if (std::abs (slope) < 1e-6)
                slope = slope < 0.0 ? -1e-6 : 1e-6;
            hp -= FilterMath::clampTo (f / slope, -0.25, 0.25);
            if (hp > hi || hp < lo)
                hp = 0.5 * (lo + hi);
        }

        if (!std::isfinite (hp))
            hp = hp0;

        const auto bp = gd * hp + s1[j];
        const auto lp = gd * bp + s2[j];
        s1[j] = (2.0 * bp - s1[j]) * stateLeak;
        s2[j] = (2.0 * lp - s2[j]) * stateLeak;

        const auto a = (double) stageGain[(size_t) j] - 1.0;
        const auto out =
            makeup
            * (mix[inputMix] * y + (mix[lowPassMix] + mix[lowPassSlope] * a) * lp
               + (mix[bandPassMix] + mix[bandPassSlope] * a) * bp + (mix[highPassMix] + mix[highPassSlope] * a) * hp);
        const double w = stageWeight[j];
        y = y * (1.0 - w) + out * w;
    }

    return std::isfinite (y) ? (float) y : 0.0f;
}

float OberheimFilter::getMagnitudeForFrequency (float frequency, float fs) const
{
    if (fs <= 0.0f)
        return 1.0f;

    const auto fc = FilterMath::guardedCutoff (cutoff, fs);
    const auto gamma = std::tan (juce::MathConstants<double>::pi * fc / fs);
    if (gamma < 0.001)
        return 1.0f;

    const auto n = std::min ((int) std::ceil (order), 8);
    if (n <= 0)
        return 1.0f;

    using Complex = std::complex<double>;
    // Ratio of two prewarped frequencies, in line with the trapezoidal integrators; it is 1 at the
    // cutoff.
    const auto omega = std::tan (juce::MathConstants<double>::pi * frequency / fs) / gamma;
    auto product = 1.0;

    for (int j = 0; j < n; ++j)
    {
        const double k = stageDamping[j];
        const auto den = (k * omega) * (k * omega) + (1.0 - omega * omega) * (1.0 - omega * omega);
        if (den < 1e-10)
            continue;

        const auto l = 1.0 / Complex (1.0 - omega * omega, k * omega);
        const auto h = -omega * omega * l;
        const auto b = Complex (0.0, omega) * l;

        switch (filterType)
        {
            case FilterTypes::highPass:
                product *= std::abs (h);
                break;
            case FilterTypes::bandPass:
                product *= std::abs (b);
                break;
            case FilterTypes::notch:
                product *= std::abs (h + l);
                break;
            case FilterTypes::peak:
                // At omega = 1, h and l cancel and 2b remains, so the size is 2/k; far from the
                // cutoff on either side it tends to 1.
                product *= std::abs (h - 2.0 * b + l);
                break;
            default:
                product *= std::abs (l);
                break;
        }
    }

    return std::isfinite (product) ? (float) product : 0.0f;
}

void OberheimFilter::processBlock (float* samples, int numSamples)
{
    // Naming the class avoids a virtual call per sample.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = OberheimFilter::processSample (samples[i]);
}
