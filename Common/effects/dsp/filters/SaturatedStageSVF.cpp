/*
 * Runs a sample through up to eight state-variable stages in series, each followed by a biased
 * saturator and a DC blocker. Control data enters through setFilterParams, which refreshes the
 * slow values now and then, derives the drive and bias terms, and has computeCoefficients fill g
 * and r. processSample reads those arrays and advances the integrator states, which prepare and
 * reset clear. A new sample rate reaches g only through computeCoefficients, so parameters must be
 * set again after prepare.
 */
#include "effects/dsp/filters/SaturatedStageSVF.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Each stage's saturator works just off its centre: enough asymmetry for colour, far from the peak of the
// waveshaper where the small-signal gain would collapse and invert.
constexpr double biasPerDrive = 0.05;
// Per-sample step of the DC tracker. At 44.1 kHz it puts the blocker's corner near 3.5 Hz; it is
// not scaled by the sample rate, so the corner doubles at 88.2 kHz.
constexpr double dcCoefficient = 0.0005;
} // namespace

SaturatedStageSVF::SaturatedStageSVF()
{
    mainParams[2] = {"Drive",
                     0.0f,
                     100.0f,
                     25.0f,
                     -1.0f,
                     "%",
                     "Drive\nAdds analog-style saturation to each filter stage. Higher values deliver progressively "
                     "warmer, grittier tone."};
    mainParams[3].helpText = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper "
                             "attenuation.";
    shelfParams[1].helpText = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2] = {
        "Drive", 0.0f, 100.0f, 20.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter."};
}

void SaturatedStageSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    SaturatedStageSVF::setFilterType (filterType);
    reset();
}

void SaturatedStageSVF::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
    std::fill (std::begin (dcState), std::end (dcState), 0.0);
}

// The new mix applies from the next sample and the integrator states are kept. Stage count and
// boost follow at the next slow update.
void SaturatedStageSVF::setFilterType (FilterType type)
{
    filterType = type;
    loadStateVariableMix (type);
}

void SaturatedStageSVF::setFilterParams (float newCutoff, float newResonance, float drive, float order)
{
    cutoff = newCutoff;
    resonance = newResonance;

    // This has to run first: driveShare below, and stageQ and inverseStageCount in
    // computeCoefficients, are its results.
    if (updateCounter == 0)
    {
        stageCount = FilterMath::stageCountForSlope (order / 12.0f, filterType, peakQ);
        boost = FilterTypes::isShelf (filterType) ? newResonance : 0.0f;
        updateSlowCoefficients();
    }

    // With drive 100 and four active stages, driveShare is 0.25 and the gain is 1 + 10 * 1 * 0.25
    // = 3.5.
    driveGain = FilterMath::clampTo (1.0 + 10.0 * (drive / 100.0) * driveShare, 1.0, 20.0);
    inverseDriveGain = 1.0 / driveGain;
    bias = biasPerDrive * driveGain;
    // The saturator's output at rest. processSample subtracts it, so a zero input gives zero; bias
    // is narrowed to float in both places to make the two match.
    biasOffset = FilterMath::saturate ((float) bias);
    // Unity small-signal gain per stage, however many stages run and however hard they are driven.
    inverseStageSlope = 1.0 / (driveGain * FilterMath::saturateSlope (bias));

    computeCoefficients();
    updateCounter = updateCounter + 1 < updatePeriod ? updateCounter + 1 : 0;
}

void SaturatedStageSVF::updateSlowCoefficients()
{
    const auto layout = FilterMath::stageLayout (stageCount);
    inverseStageCount = layout.inverseCount;
    activeStages = layout.active;
    driveShare = 1.0 / std::max (activeStages, 1);
    FilterMath::fadeSilentStages (s1, s2, activeStages);

    FilterMath::interpolateButterworthQ (layout.count, stageQ);
    FilterMath::stageWeights (layout.count, stageWeight);
    std::fill (std::begin (gain), std::end (gain), FilterMath::perStageGain ((float) boost, layout.count));
}

void SaturatedStageSVF::computeCoefficients()
{
    const auto gValue = FilterMath::cutoffCoefficient (cutoff, (float) sampleRate);

    const auto isPlainShelf = filterType == FilterTypes::lowShelf || filterType == FilterTypes::highShelf
                              || filterType == FilterTypes::morphShelfPeakShelf;
    // The exponent is divided among the stages so that their scales multiply back to the one-stage
    // value: at resonance 0 that is about 1.414, or about 1.09 for each stage when
    // inverseStageCount is 0.25.
    const auto scale =
        isPlainShelf ? 1.0f : std::pow (10.0f, (resonance * 0.1f * 24.0f / 20.0f + 0.150515f) * inverseStageCount);

    // The floor of 0.01 keeps the damping positive and limits a stage's Q to 50.
    for (int j = 0; j < 8; ++j)
    {
        g[j] = gValue;
        if (filterType == FilterTypes::peak)
            r[j] = std::max (1.0f / (2.0f * peakQ * FilterMath::peakBoostFactor (boost)), 0.01f);
        else
            r[j] = std::max (1.0f / (2.0f * scale * stageQ[j]), 0.01f);
    }
}

float SaturatedStageSVF::processSample (float input)
{
    auto u = (double) input;

    for (int j = 0; j < activeStages; ++j)
    {
        const double gj = g[j];
        const double rj = r[j];
        const double gainMinusOne = gain[j] - 1.0;
        const auto k = 2.0 * rj + gj;

        // Solves the stage's implicit loop in one step; the denominator expands to 1 + 2 * r * g +
        // g * g.
        const auto hp = (u - s2[j] - k * s1[j]) / (gj * k + 1.0);
        const auto bp = gj * hp + s1[j];
        s1[j] = 2.0 * bp - s1[j];
        const auto lp = gj * bp + s2[j];
        s2[j] = 2.0 * lp - s2[j];

        // With a gain of 1 the slope terms vanish and only the plain mix is left.
        const auto y = mix[inputMix] * u + (mix[lowPassMix] + mix[lowPassSlope] * gainMinusOne) * lp
                       + (mix[bandPassMix] + mix[bandPassSlope] * gainMinusOne) * 2.0 * rj * bp
                       + (mix[highPassMix] + mix[highPassSlope] * gainMinusOne) * hp;

        const auto v =
            ((double) FilterMath::saturate ((float) (y * driveGain + bias)) - biasOffset) * inverseStageSlope;
        dcState[j] = dcState[j] * (1.0 - dcCoefficient) + v * dcCoefficient;
        const auto y2 = v - dcState[j];
        // A weight of 0 passes the stage's input on unchanged, a weight of 1 replaces it, and
        // values between let a stage fade in.
        u = (1.0 - stageWeight[j]) * u + stageWeight[j] * y2;
    }

    // A NaN or infinity would stay in the integrators for good, so the states are cleared and one
    // sample is muted.
    if (!std::isfinite (u))
    {
        reset();
        return 0.0f;
    }

    return (float) u;
}

float SaturatedStageSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    // Only the linear coefficients are passed on, so the curve leaves out saturation and the DC
    // blocker.
    const auto t = FilterMath::displayFrequency (frequency, rate);
    return (float) FilterMath::stateVariableCascadeMagnitude (filterType, t, g, r, gain, stageWeight);
}

void SaturatedStageSVF::processBlock (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = SaturatedStageSVF::processSample (samples[i]);
}
