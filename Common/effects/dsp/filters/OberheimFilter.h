#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 4: a cascade of up to eight nonlinear two-pole state-variable stages whose damping passes through
    tanh, solved per stage and sample by a bracketed Newton iteration. The stages take the pole angles of a
    Butterworth cascade of the chosen order; the resonance becomes one overall Q spread over the stages by an
    n-th root from the shared table. Every stage saturates its input and mixes its outputs by the filter type.
*/
class OberheimFilter : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float resonance, float drive, float order) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterType (FilterType type) override;

    float getStageDamping (int stage) const noexcept { return stageDamping[stage]; }
    float getRoot() const noexcept { return root; }

private:
    double sampleRate = 44100.0;
    double s1[8]{};
    double s2[8]{};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveFactor = 1.0f;
    float order = 1.0f;
    float boost = 0.0f;
    float g = 0.0f;
    float root = 1.0f;
    float stageDamping[8] = {0.707f};
    float stageWeight[8]{};
};
