#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 8 ("Harmonic", "Chord"): four resonators at the cutoff times 1, 1.25, 1.5 and 2 (the partials of a
    major chord) fed by a saturated input and summed.
*/
class MultiPeakFilter : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float resonance, float drive, float order) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;

    float getResonatorFrequency (int index) const noexcept { return frequencies[index]; }
    float getPeakGain() const noexcept { return peakGain; }

private:
    double sampleRate = 44100.0;
    double s1[4]{}, s2[4]{};
    float g[4]{};
    float k[4] = {0.707f};
    float frequencies[4]{1000.0f, 1250.0f, 1500.0f, 2000.0f};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveFactor = 1.0f;
    float peakGain = 1.0f;
};

/**
    Topology 15 ("Formant"): four band-pass resonators on the formants of five vowels, morphing between
    neighbouring vowels, shifted by the cutoff (1 kHz leaves them in place), summed with alternating signs.
*/
class FormantFilter : public FilterTopology
{
public:
    static const float vowelTables[5][4];
    static const float vowelAmp[5][4];

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float resonance, float drive, float order) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;

    float getFormantFrequency (int index) const noexcept { return formantFrequency[index]; }
    float getFormantAmplitude (int index) const noexcept { return formantAmplitude[index]; }
    float getDamping (int index) const noexcept { return k[index]; }

private:
    double sampleRate = 44100.0;
    double s1[4]{}, s2[4]{};
    float g[4]{};
    float k[4] = {0.707f};
    float formantFrequency[4]{700.0f, 1200.0f, 2600.0f, 3800.0f};
    float formantAmplitude[4]{1.0f, 0.8f, 0.6f, 0.4f};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float levelControl = 0.1f;
    float vowel = 0.0f;
    float outputLevel = 1.0f;
};
