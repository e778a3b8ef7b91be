#include "effects/dsp/filters/CleanSVF.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float stateLeak = 0.999999f; // keeps the low-pass integrator from holding DC for ever

} // namespace

CleanSVF::CleanSVF()
{
    mainParams[2] = {"Spread",
                     0.0f,
                     100.0f,
                     0.0f,
                     -1.0f,
                     "%",
                     "Spread\nStereo filter spread. Higher values create a wider stereo image by offsetting the "
                     "cutoff between left and right channels."};
    mainParams[3].helpText = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper "
                             "attenuation.";
    shelfParams[1].helpText = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2] = {
        "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread\nStereo filter spread for the shelving filter."};
}

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    CleanSVF::setFilterType (filterType);
    reset();
}

void CleanSVF::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0f);
    std::fill (std::begin (s2), std::end (s2), 0.0f);
}

void CleanSVF::setFilterParams (float newCutoff, float newResonance, float drive, float order)
{
    cutoff = newCutoff;
    resonance = newResonance;

    if (updateCounter == 0)
    {
        spread = drive * 0.01f;
        // The stage slots and the Q table end at eight stages.
        stageCount = FilterMath::stageCountForSlope (order * 0.0833333f, filterType, peakQ);
        boost = FilterTypes::isShelf (filterType) ? newResonance : 0.0f;
        updateSlowCoefficients();
    }

    computeCoefficients();
    updateCounter = updateCounter + 1 < updatePeriod ? updateCounter + 1 : 0;
}

void CleanSVF::updateSlowCoefficients()
{
    const auto layout = FilterMath::stageLayout (stageCount);
    inverseStageCount = layout.inverseCount;
    activeStages = layout.active;
    FilterMath::fadeSilentStages (s1, s2, activeStages);

    spreadFactor = std::exp2 ((2.0f * stereoSide - 1.0f) * spread * 0.5f);

    const auto stageGainValue = FilterMath::perStageGain (boost, layout.count);
    const auto lp = (float) (mix[lowPassMix] + mix[lowPassSlope] * (stageGainValue - 1.0));
    const auto bp = (float) (mix[bandPassMix] + mix[bandPassSlope] * (stageGainValue - 1.0));
    const auto hp = (float) (mix[highPassMix] + mix[highPassSlope] * (stageGainValue - 1.0));

    FilterMath::interpolateButterworthQ (layout.count, stageQ);
    FilterMath::stageWeights (layout.count, stageWeight);

    for (int j = 0; j < 8; ++j)
    {
        gain[j] = stageGainValue;
        lowPassCoefficient[j] = lp;
        bandPassCoefficient[j] = bp;
        highPassCoefficient[j] = hp;
    }
}

void CleanSVF::computeCoefficients()
{
    const auto gValue = FilterMath::cutoffCoefficient (cutoff * spreadFactor, sampleRate);

    if (filterType == FilterTypes::peak)
    {
        const auto rValue = std::max (0.5f / (peakQ * FilterMath::peakBoostFactor (boost)), 0.01f);
        std::fill (std::begin (r), std::end (r), rValue);
    }
    else
    {
        // The resonance reads as a gain of 2.7 res - 3 dB at the cutoff, plus the 3 dB the Butterworth Qs
        // lose there, spread evenly over the stages.
        const auto isPlainShelf = filterType == FilterTypes::lowShelf || filterType == FilterTypes::highShelf
                                  || filterType == FilterTypes::morphShelfPeakShelf;
        const auto scale =
            isPlainShelf
                ? 1.0f
                : std::exp2 (((resonance * 0.1f * 27.0f - 3.0f) / 20.0f + 0.150515f) * inverseStageCount * 3.321928f);

        for (int j = 0; j < 8; ++j)
            r[j] = std::max (0.5f / (scale * stageQ[j]), 0.01f);
    }

    for (int j = 0; j < 8; ++j)
    {
        g[j] = gValue;
        k[j] = gValue + 2.0f * r[j];
        d[j] = 1.0f / (1.0f + gValue * k[j]);
    }
}

float CleanSVF::processSample (float x)
{
    const auto in = (float) mix[inputMix];

    for (int j = 0; j < activeStages; ++j)
    {
        const auto hp = (x - s2[j] - k[j] * s1[j]) * d[j];
        const auto bp = g[j] * hp + s1[j];
        const auto lp = g[j] * bp + s2[j];
        s1[j] = 2.0f * bp - s1[j];
        s2[j] = (2.0f * lp - s2[j]) * stateLeak;

        const auto y = in * x + lowPassCoefficient[j] * lp + bandPassCoefficient[j] * 2.0f * r[j] * bp
                       + highPassCoefficient[j] * hp;
        x += stageWeight[j] * (y - x);
    }

    return x;
}

void CleanSVF::setFilterType (FilterType type)
{
    filterType = type;
    loadStateVariableMix (type);
}

float CleanSVF::displayCoefficient (int stage, float) const { return g[stage]; }

float CleanSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    const auto t = FilterMath::displayFrequency (frequency, rate);
    float shownG[8];
    for (int j = 0; j < 8; ++j)
        shownG[j] = displayCoefficient (j, rate);

    return (float) FilterMath::stateVariableCascadeMagnitude (filterType, t, shownG, r, gain, stageWeight);
}

void LinearSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    CleanSVF::setFilterType (filterType);
    updateSlowCoefficients();
    computeCoefficients();
    reset();
}

void LinearSVF::setFilterType (FilterType type)
{
    CleanSVF::setFilterType (type);
    updateSlowCoefficients();
}

float LinearSVF::displayCoefficient (int, float rate) const { return FilterMath::displayFrequency (cutoff, rate); }
