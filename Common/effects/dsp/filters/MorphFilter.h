#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 18 ("Morph"): a cascade of up to eight state-variable stages like the clean filter, whose output
    mix follows a morph position instead of a fixed table, so the morph types sweep low-pass to band-pass to
    high-pass (9), high-pass through a notch to low-pass (10), or low shelf through a peak to high shelf (11).
    The third parameter is the morph position in percent.
*/
class MorphFilter : public FilterTopology
{
public:
    MorphFilter()
        : MorphFilter (false)
    {
    }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float resonance, float drive, float order) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    void forceFullUpdate() override { updateCounter = 0; }
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterType (FilterType type) override;
    bool isMorphFilter() const override { return true; }

    float getMorphPosition() const noexcept { return morph; }
    double getMix (int index) const noexcept { return mix[(size_t) index]; }

protected:
    /** The metamorph variant: the morph follows the cutoff on the mel axis, and the input saturates. */
    explicit MorphFilter (bool cutoffDrivesMorph);

private:
    void computeMorphMix();

    const bool metamorph;
    int updateCounter = 0;
    int updatePeriod = 64;
    float stageQ[8] = {0.707f};
    float inverseStageCount = 1.0f;
    int activeStages = 1;
    double sampleRate = 44100.0;
    double s1[8]{}, s2[8]{};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float boost = 0.0f;
    float stageCount = 1.0f;
    float morph = 0.0f;
    float stageWeight[8]{};
    float g[8]{};
    float r[8] = {0.707f};
    float gain[8] = {1.0f};
    double driveAmount = 0.0;
    double driveFactor = 1.0;
    double driveCompensation = 1.0;
};

/** Topology 14 ("Metamorph"): the morph position follows the cutoff's place on the mel axis, so a cutoff
    sweep also sweeps the response shape; the input saturates with the drive. */
class MetamorphFilter : public MorphFilter
{
public:
    MetamorphFilter()
        : MorphFilter (true)
    {
    }
};
