#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 9 ("Comb"): a feedback comb tuned by the cutoff (the cutoff is the pitch), with a one-pole
    brightness low-pass and a 20 Hz DC blocker in the loop and a saturated output. The delay line is sized in
    prepare for one second, so the lowest pitch (20 Hz) always fits.
*/
class CombResonator : public FilterTopology
{
public:
    CombResonator();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float resonance, float drive, float brightness) override;
    void computeCoefficients() override {}
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setTargetPitch (float hz) override;

    float getPitch() const noexcept { return pitch; }
    float getDelay() const noexcept { return delay; }
    float getFeedback() const noexcept { return feedback; }
    float getInputGain() const noexcept { return inputGain; }
    /** Samples the loop reads back: the delay less the brightness one-pole's lag, never under two. */
    float readDelay() const noexcept;

    static constexpr float minimumReadDelay = 2.0f;

private:
    double sampleRate = 44100.0;
    int maximumDelay = 44100;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line;
    juce::dsp::IIR::Filter<float> dcBlocker;
    float inputGain = 1.0f;
    float pitch = 440.0f;
    float delay = 100.0f;
    float feedback = 0.5f;
    float a = 1.0f;
    float delayCompensation = 0.0f;
    float brightnessState = 0.0f;
};

/**
    Topology 10 ("Metallic", "Robot"): a feedback comb tuned by its own "Tuning" over seven octaves, with a
    state-variable filter at the cutoff inside the loop (mixed by the filter type), a loop gain ("Tone") held
    below 0.99 divided by the loop filter's peak, and saturation in the feedback path.
*/
class AdvancedComb : public FilterTopology
{
public:
    AdvancedComb();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float tone, float shape, float tuning) override;
    void computeCoefficients() override {}
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setTargetPitch (float hz) override;
    void setFilterType (FilterType type) override;

    float getPitch() const noexcept { return pitch; }
    float getFeedback() const noexcept { return feedback; }
    float getMaximumFeedback() const noexcept { return maximumFeedback; }

private:
    double sampleRate = 44100.0;
    int maximumDelay = 44100;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line;
    juce::dsp::IIR::Filter<float> dcBlocker;
    float pitch = 440.0f;
    float delay = 100.0f;
    float maximumFeedback = 0.5f;
    float feedback = 0.5f;
    double s1 = 0.0, s2 = 0.0;
    float g = 0.0f;
    float k = 0.707f;
    float delayCompensation = 0.0f;
};
