#pragma once

#include "effects/dsp/filters/FilterTopology.h"

/**
    Topology 11 ("Vintage Ladder"): a zero-delay-feedback transistor ladder. Four trapezoidal one-pole low-pass
    stages in series, a global feedback from the fourth stage through a rational saturator solved per sample by
    a bracketed Newton iteration, a saturating input stage with drive, and a trace of signal-dependent noise.
    The slope picks 1 to 4 poles with linear cross-fades; the filter type mixes the pole outputs.
*/
class LadderFilter : public FilterTopology
{
public:
    LadderFilter()
        : LadderFilter (false)
    {
    }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void setFilterParams (float cutoff, float resonance, float drive, float order) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterType (FilterType type) override;

    float getOrder() const noexcept { return order; }
    double getOrderWeight (int poles) const noexcept { return weights[poles]; }

protected:
    /** The modern twin: more drive, a gentler feedback law, a state guard, an adaptive solve, gain makeup. */
    explicit LadderFilter (bool modernModel);

private:
    double feedbackGain() const noexcept;

    const bool modern;
    double weights[5]{};
    double sampleRate = 44100.0;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveFactor = 1.0f;
    float order = 1.0f;
    float shelfGain = 1.0f;
    double s[4]{};
    float g = 0.0f;
    float k = 0.707f;
    juce::uint32 noiseSeed = 987654321u;
};

/** Topology 12 ("Fat Ladder", "Modern Ladder"). */
class ModernLadderFilter : public LadderFilter
{
public:
    ModernLadderFilter()
        : LadderFilter (true)
    {
    }
};
