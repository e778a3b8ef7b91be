#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 6: up to eight identical second-order sections sharing one set of coefficients from JUCE's filter
    design functions, with the shelf or peak gain and an extra output gain spread evenly over the sections.
    The coefficients are designed lazily, on the first sample after a parameter change, into fixed storage so
    the audio thread never allocates.
*/
class BiquadFilter : public FilterTopology
{
public:
    BiquadFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float second, float third, float order) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;

    float getSectionCount() const noexcept { return sections; }

private:
    using Design = std::array<double, 6>;

    /** One section's normalised coefficients for the current type, with the numerator scale applied. */
    bool design (double rate, Design& out) const;

    double sampleRate = 44100.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[8]{}, z2[8]{};
    float cutoff = 1000.0f;
    float q = 0.707f;
    float shelfDb = 0.0f; // shelf or peak gain of the whole cascade
    float extraDb = 0.0f; // output gain of the other types
    float sections = 1.0f;
    bool dirty = true;
};
