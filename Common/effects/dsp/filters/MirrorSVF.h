#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 16: in every stage two state-variable filters run side by side, one at the cutoff and one at its
    reflection about a centre point on the mel axis, with complementary responses (for the low-pass type a
    low-pass at the cutoff plus a high-pass at the mirror frequency), so a cutoff sweep moves the two edges in
    opposite directions. Up to eight stages cascade with the Butterworth Q distribution.

    Every coefficient is recomputed in setFilterParams.
*/
class MirrorSVF : public FilterTopology
{
public:
    MirrorSVF()
        : MirrorSVF (false)
    {
    }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float resonance, float centre, float order) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterType (FilterType type) override;

    float getMirrorFrequency() const noexcept { return mirrorFrequency; }
    float getLimitedCutoff() const noexcept { return limitedCutoff; }
    double getWetScale() const noexcept { return wetScale; }
    float getStageWeight (int stage) const noexcept { return stageWeight[stage]; }
    float getCutoffWeight() const noexcept { return cutoffWeight; }
    float getMirrorWeight() const noexcept { return mirrorWeight; }

protected:
    explicit MirrorSVF (bool skewedBalance);

private:
    double stageResponseMagnitude (int stage, double t) const;

    const bool skewed;
    double sampleRate = 44100.0;
    double cutoffS1[8]{}, cutoffS2[8]{};
    double mirrorS1[8]{}, mirrorS2[8]{};
    float cutoffG[8]{};
    float mirrorG[8]{};
    double pairMix[14]{};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float boost = 0.0f;
    float centre = 0.5f;
    float stageCount = 1.0f;
    float stageWeight[8]{};
    double wetScale = 1.0;
    float peakQ = 0.707f;
    double dry = 0.0;
    float cutoffWeight = 1.0f;
    float mirrorWeight = 0.0f;
    float mirrorFrequency = 1000.0f;
    float limitedCutoff = 1000.0f;
};

/**
    Topology 17: the mirror filter balanced by where the cutoff sits in the spectrum: the cutoff filter weighs
    fully at 20 Hz and not at all at the top of the range, the mirror filter the other way round.
*/
class SkewedMirror : public MirrorSVF
{
public:
    SkewedMirror()
        : MirrorSVF (true)
    {
    }
};
