#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 1: a cascade of up to eight state-variable stages whose high-pass branch runs through tanh inside
    the zero-delay loop, solved per stage and sample by a damped Newton iteration. Each instance draws fixed
    cutoff tolerances (+-1.5 %) for its stages when it is built, so two channels never track exactly. The
    drive sets how hard the saturator is hit; at small levels the filter is the clean cascade.

    Slope, boost and resonance act at the slow updates (every 64th setFilterParams call, or after
    forceFullUpdate); cutoff and drive act on every call.
*/
class SaturatedSVF : public FilterTopology
{
public:
    SaturatedSVF();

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

    float getStageQ (int stage) const noexcept { return stageQ[stage]; }
    float getTolerance (int stage) const noexcept { return tolerance[stage]; }
    int getActiveStageCount() const noexcept { return activeStages; }

private:
    double sampleRate = 44100.0;
    double s1[8]{};
    double s2[8]{};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float stageCount = 1.0f;
    double driveGain = 1.0;
    double inverseDriveGain = 1.0;
    double boost = 0.0;
    float stageWeight[8]{};
    float tolerance[8]{};
    int updateCounter = 0;
    int updatePeriod = 64;
    float stageQ[8] = {0.707f};
    float inverseStageCount = 1.0f;
    int activeStages = 1;
    float peakQ = 0.707f;
    float pendingStageGain[8] = {1.0f};
    float pendingStageWeight[8]{};
};
