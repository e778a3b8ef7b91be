#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 3: up to eight identical trapezoidal state-variable stages chained through their low-pass outputs,
    with one global feedback path from the last low-pass back to the input. The loop is linear, so it is solved
    exactly in closed form every sample. The slope sets the stage count (12 dB a stage, a fractional count
    cross-fades two neighbouring stage outputs), the resonance is spread over the stages, and the drive sets the
    feedback, which is held to a loop gain below 1 so the filter never runs away.

    Every coefficient is recomputed in setFilterParams; the display computes the exact response of the loop.
*/
class UnifiedSVF : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float resonance, float drive, float order) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;

    double getFeedback() const noexcept { return feedback; }
    double getDamping() const noexcept { return k; }
    float getOrder() const noexcept { return order; }
    float getGain() const noexcept { return gain; }

private:
    double sampleRate = 44100.0;
    double s1[8]{};
    double s2[8]{};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float gain = 1.0f;
    float order = 1.0f;
    double g = 0.0;
    double k = 0.707;
    double feedback = 0.0;
};
