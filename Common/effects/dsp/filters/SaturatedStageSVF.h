#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 2: the clean stage cascade in double precision with a biased soft saturator and a DC blocker
    after every stage. The drive is shared out over the active stages so the total drive stays comparable at
    any slope; the small bias makes the saturation asymmetric (even harmonics), and each stage is normalised to
    unity small-signal gain so the pass band stays where the display draws it.
*/
class SaturatedStageSVF : public FilterTopology
{
public:
    SaturatedStageSVF();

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

    double getDriveGain() const noexcept { return driveGain; }
    float getStageQ (int stage) const noexcept { return 0.5f / r[stage]; }

private:
    int updateCounter = 0;
    int updatePeriod = 64;
    float stageQ[8] = {0.707f};
    float inverseStageCount = 1.0f;
    int activeStages = 1;
    double sampleRate = 44100.0;
    double s1[8]{};
    double s2[8]{};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float stageCount = 1.0f;
    double driveShare = 1.0;
    double driveGain = 1.0;
    double inverseDriveGain = 1.0;
    double bias = 0.05;
    double biasOffset = 0.049963;
    double inverseStageSlope = 1.0;
    float boost = 0.0f;
    float peakQ = 0.707f;
    double dcState[8]{};
    float stageWeight[8]{};
    float g[8]{};
    float gain[8] = {1.0f};
    float r[8] = {0.707f};
};
