/*
 * Sends a sample through state-variable stages in series whose first integrator is driven through
 * tanh, so the band-pass value has to be found by iteration. setFilterParams runs
 * updateSlowCoefficients once per updatePeriod calls and computeCoefficients each time, in that
 * order: the slow step fills the stage Qs and the pending gains and weights, and the second copies
 * these to the live arrays and applies the instance's cutoff tolerances. processSample and
 * getMagnitudeForFrequency both read the live arrays.
 */
#include "effects/dsp/filters/SaturatedSVF.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double stateLeak = 0.999999;

/** Soft limit of an integrator state: linear for small states, bounded near 3 x 2.4 for huge ones. */
inline double limitState (double v)
{
    return 3.0 * (double) FilterMath::saturate ((float) (v * 0.333333f)) * stateLeak;
}
} // namespace

SaturatedSVF::SaturatedSVF()
{
    // A random seed per instance: the tolerances are meant to differ between channels and instances.
    juce::Random random;
    // The factors run from 0.985 up to 1.015 and later scale the cutoff coefficient of one stage
    // each.
    for (auto& t : tolerance)
        t = 1.0f + 0.015f * (2.0f * random.nextFloat() - 1.0f);

    mainParams[2] = {"Drive",
                     0.0f,
                     100.0f,
                     25.0f,
                     50.0f,
                     "%",
                     "Drive\nAdds analog-style saturation with randomized component tolerances for a rich, organic "
                     "character."};
    mainParams[3].helpText = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper "
                             "attenuation.";
    shelfParams[1].helpText = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2] = {
        "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter."};
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    SaturatedSVF::setFilterType (filterType);
    reset();
}

void SaturatedSVF::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
}

void SaturatedSVF::setFilterType (FilterType type)
{
    filterType = type;
    // The range test relies on the numeric order of the types; a type outside it takes the
    // low-pass row.
    if (type >= FilterTypes::highPass && type <= FilterTypes::peak)
        loadStateVariableMix (type);
    else
        loadStateVariableMix (FilterTypes::lowPass);
}

void SaturatedSVF::setFilterParams (float newCutoff, float newResonance, float drive, float order)
{
    cutoff = newCutoff;
    resonance = newResonance;
    // 0 % gives 1, the default 25 % gives 3.5 and 100 % gives 11.
    driveGain = FilterMath::clampTo (1.0 + 10.0 * drive / 100.0, 1.0, 20.0);
    inverseDriveGain = 1.0 / driveGain;

    // Order, boost and resonance reach the stages through this branch, one call in updatePeriod,
    // while cutoff and drive act at once.
    if (updateCounter == 0)
    {
        stageCount = FilterMath::stageCountForSlope (order / 12.0f, filterType, peakQ);
        boost = FilterTypes::isShelf (filterType) ? newResonance : 0.0;
        updateSlowCoefficients();
    }

    computeCoefficients();
    updateCounter = updateCounter + 1 < updatePeriod ? updateCounter + 1 : 0;
}

void SaturatedSVF::updateSlowCoefficients()
{
    const auto layout = FilterMath::stageLayout (stageCount);
    const auto a = layout.count;
    const auto c = (int) a;
    inverseStageCount = layout.inverseCount;
    activeStages = layout.active;
    FilterMath::fadeSilentStages (s1, s2, activeStages);

    const auto stageGainValue = FilterMath::perStageGain ((float) boost, a);

    // The resonance spreads over the stages as an n-th root, read from the shared table.
    auto multiplier = 1.0f;
    if (!FilterTypes::isShelf (filterType))
    {
        // 3 dB per unit of resonance, with 0 dB at 1: resonance 1 gives 1 and table index 12,
        // resonance 10 gives 22.4 and the last index, 255.
        const auto rr = std::pow (10.0f, (3.0f * resonance - 3.0f) / 20.0f);
        const auto index =
            juce::jlimit (0, 255, (int) (FilterMath::clampTo ((rr - 0.1f) * 0.05025f, 0.0f, 1.0f) * 255.0f + 0.5f));
        // The stage count was truncated, so 2.5 stages read the row for 2.
        const auto row = juce::jlimit (1, 8, c) - 1;
        multiplier = FilterMath::getNthRootTable()[row * 256 + index];
    }

    float butterworth[8];
    FilterMath::interpolateButterworthQ (a, butterworth);
    FilterMath::stageWeights (a, pendingStageWeight);

    for (int j = 0; j < 8; ++j)
    {
        stageQ[j] = butterworth[j] * multiplier;
        pendingStageGain[j] = stageGainValue;
    }
}

void SaturatedSVF::computeCoefficients()
{
    const auto g0 = FilterMath::cutoffCoefficient (cutoff, (float) sampleRate);

    for (int j = 0; j < 8; ++j)
    {
        stageG[(size_t) j] = tolerance[j] * g0;
        stageGain[(size_t) j] = pendingStageGain[j];
        stageWeight[j] = pendingStageWeight[j];

        // r stands for 1/(2Q), so the floor of 0.01 corresponds to a Q of 50. The peak type gives
        // its stages one common r instead of the Butterworth spread.
        if (filterType == FilterTypes::peak)
            stageR[(size_t) j] = std::max (1.0f / (2.0f * peakQ * FilterMath::peakBoostFactor ((float) boost)), 0.01f);
        else
            stageR[(size_t) j] = std::max (1.0f / (2.0f * stageQ[j]), 0.01f);
    }
}

float SaturatedSVF::processSample (float input)
{
    const auto x = (double) input;
    auto u = x;

    for (int j = 0; j < activeStages; ++j)
    {
        const double g = stageG[(size_t) j];
        const double r = stageR[(size_t) j];
        const double gainMinusOne = stageGain[(size_t) j] - 1.0;
        const double w = stageWeight[j];
        const auto k = g + 2.0 * r;
        const auto d = driveGain;
        // The high-pass value that a band-pass guess c implies, times the drive. The tanh result
        // is later divided by the same gain, so small signals see a linear stage and large ones an
        // integrator input bounded by 1/driveGain, 0.286 at a gain of 3.5.
        const auto drive = [&] (double c) { return ((u - s2[j]) - k * c) * d; };

        double bp;
        const auto v0 = drive (s1[j]);

        if (std::abs (v0) > 6.0)
        {
            // Deep in the flat part of tanh the solve has one answer: the saturator's rail.
            bp = s1[j] + g * (v0 > 0.0 ? 1.0 : -1.0) * inverseDriveGain;
        }
        else
        {
            auto c = s1[j];
            for (int step = 0; step < 4; ++step)
            {
                const auto f = std::tanh (drive (c));
                // Derivative of the residual g * tanh (drive (c)) / d + s1 - c; the drive gain
                // cancels against its inverse.
                auto slope = std::max (1.0 - f * f, 0.001) * (-k * g) - 1.0;
                if (std::abs (slope) < 1e-6)
                    slope = slope >= 0.0 ? 1e-6 : -1e-6;
                const auto e = (g * f * inverseDriveGain + s1[j] - c) / slope;
                // Four steps of at most 0.5 keep the solution within 2 of the old state.
                c -= FilterMath::clampTo (e, -0.5, 0.5);
            }
            bp = c;
        }

        // Falling back on the old state keeps a NaN from the solve out of both integrators.
        if (!std::isfinite (bp))
            bp = s1[j];

        const auto lp = g * bp + s2[j];
        const auto hp = (u - s2[j]) - k * bp;
        s1[j] = limitState (2.0 * bp - s1[j]);
        s2[j] = limitState (2.0 * lp - s2[j]);

        // Every type, the shelves and the peak included, mixes the stage input in by its table row.
        const auto y = mix[inputMix] * u + (mix[lowPassMix] + mix[lowPassSlope] * gainMinusOne) * lp
                       + (mix[bandPassMix] + mix[bandPassSlope] * gainMinusOne) * 2.0 * r * bp
                       + (mix[highPassMix] + mix[highPassSlope] * gainMinusOne) * hp;
        // Crossfades the stage in: a weight of 0.25 passes three quarters of its input and one
        // quarter of its output.
        u = (1.0 - w) * u + w * y;
    }

    return std::isfinite (u) ? (float) u : 0.0f;
}

float SaturatedSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    const auto t = FilterMath::displayFrequency (frequency, rate);
    // Passing the live stageG brings this instance's tolerances into the curve; the drive is not
    // handed over.
    return (float) FilterMath::stateVariableCascadeMagnitude (filterType, t, stageG.data(), stageR.data(),
                                                              stageGain.data(), stageWeight);
}

void SaturatedSVF::processBlock (float* samples, int numSamples)
{
    // The class-qualified call skips virtual dispatch for each sample.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = SaturatedSVF::processSample (samples[i]);
}
