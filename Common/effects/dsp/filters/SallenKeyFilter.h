#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 7 ("Harsh", "Dark"): a zero-delay-feedback Sallen-Key low-pass core with an input waveshaper and a
    feedback that rises with the signal envelope, softened by a saturator and held below a stability limit.
    Always two poles: its fourth parameter is the waveshaper's saturation, not a slope.
*/
class SallenKeyFilter : public FilterTopology
{
public:
    SallenKeyFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float resonance, float drive, float saturation) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterType (FilterType type) override;

    double getFeedback() const noexcept { return feedback; }
    double getShelfGain() const noexcept { return shelfGain; }

private:
    double gainSlopeFactor() const noexcept;

    double sampleRate = 44100.0;
    double s1 = 0.0, s2 = 0.0;
    double feedback = 0.0;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveFactor = 1.0f;
    float saturationFactor = 1.0f;
    double envelope = 0.0;
    double shelfGain = 1.0;
    float g = 0.0f;
};

/**
    Topology 5: a two-pole low-pass with a saturated, drive-compensated input and resonant feedback. The filter
    type does not change it.
*/
class Korg35Filter : public FilterTopology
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
    double getDriveCompensation() const noexcept { return driveCompensation; }

private:
    double sampleRate = 44100.0;
    double s1 = 0.0, s2 = 0.0;
    double feedback = 0.0;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveFactor = 1.0f;
    double driveCompensation = 37.0 / 28.0;
    float g = 0.0f;
};
