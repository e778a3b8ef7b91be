#pragma once

#include "effects/dsp/filters/FilterTopology.h"

#include <cstdint>
#include <memory>

namespace StateVariableStages
{
/** What the block loops read of one stage, in the value type V: a float, or a vector of the two channels. */
template <typename V>
struct Coefficients
{
    V g, k, d, weight, input, lowPass, bandPass, highPass, leak;
};
} // namespace StateVariableStages

/**
    Topology 0: a linear cascade of up to eight trapezoidal state-variable stages tuned to one cutoff. The
    slope sets the stage count (12 dB a stage, a fractional count cross-fades the last stage), the stages take
    the Qs of a Butterworth cascade scaled by the resonance, and each stage mixes its outputs by the filter
    type. The third parameter spreads the left and right cutoffs apart.

    Coefficients are split: cutoff and resonance act on every setFilterParams call, the slope, spread and
    boost only on a slow update (every 64th call, or the call after forceFullUpdate).
*/
class CleanSVF : public FilterTopology
{
public:
    CleanSVF();
    ~CleanSVF() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    void processStereoBlock (FilterTopology& rightChannel, float* left, float* right, int numSamples) override;
    CleanSVF* asCascade() noexcept override { return this; }
    void setFilterParams (float cutoff, float resonance, float drive, float order) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    void forceFullUpdate() override { updateCounter = 0; }
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterType (FilterType type) override;

    enum ChainResult
    {
        notRun,   // an instance is no cascade, or the chain is empty or too long: nothing was touched
        finite,   // done
        notFinite // an output was not finite: the states are back as they were, the block is undefined
    };

    /**
        A chain of stereo filters, each a left and a right instance of these cascades, run over a block one after
        another: exactly as each pair's processStereoBlock in turn would, but two stages at a time in one pass.
        What the pass reads of the filters' coefficients is gathered when they change and kept otherwise. Sized
        for a number of filters when built (not on the audio thread); process never allocates.
    */
    class Chain
    {
    public:
        explicit Chain (int maxFilters);
        ~Chain();

        /** The finiteness check is asked for by callers that must then run the filters one by one. */
        ChainResult process (FilterTopology* const* lefts, FilterTopology* const* rights, int count, float* left,
                             float* right, int numSamples, bool checkFinite) noexcept;

        int getMaxFilters() const noexcept { return maxFilters; }

    private:
        struct Plan;
        bool isCurrent (FilterTopology* const* lefts, FilterTopology* const* rights, int count) const noexcept;
        bool gather (FilterTopology* const* lefts, FilterTopology* const* rights, int count) noexcept;

        int maxFilters;
        std::unique_ptr<Plan> plan;

        JUCE_DECLARE_NON_COPYABLE (Chain)
    };

    int getActiveStageCount() const noexcept { return activeStages; }
    float getStageQ (int stage) const noexcept { return stageQ[stage]; }
    float getStageWeight (int stage) const noexcept { return stageWeight[stage]; }
    float getStageR (int stage) const noexcept { return r[stage]; }
    float getStageCoefficient (int stage) const noexcept { return g[stage]; }

protected:
    /** The frequency ratio the display divides by for a stage. */
    virtual float displayCoefficient (int stage, float sampleRate) const;

    int updateCounter = 0;
    int updatePeriod = 64;
    float spreadFactor = 1.0f;
    float stageQ[8] = {0.707f};
    float inverseStageCount = 1.0f;
    int activeStages = 1;
    float sampleRate = 44100.0f;
    float s1[8]{};
    float s2[8]{};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float stageCount = 1.0f;
    float spread = 0.0f;
    float boost = 0.0f;
    float peakQ = 0.707f;
    float stageWeight[8]{};
    float g[8]{};
    float gain[8] = {1.0f};
    float r[8] = {0.707f};
    float k[8]{};
    float d[8] = {1.0f};
    float lowPassCoefficient[8]{};
    float bandPassCoefficient[8]{};
    float highPassCoefficient[8]{};

private:
    /** Gathers what the block loops read of each active stage, after the coefficients last changed. */
    void refreshBlockCoefficients() noexcept;
    /** Gathers what the stereo block loop reads of this instance and its partner, as they stand. */
    void planStereo (FilterTopology& rightChannel) noexcept;
    /** The stereo block of a pair whose plan moved or takes more than one pass. */
    void processStereoPasses (FilterTopology& rightChannel, float* left, float* right, int numSamples);
    void markCoefficientsChanged() noexcept;

    StateVariableStages::Coefficients<float> blockCoefficients[8]{};
    int blockTerms[8]{};
    bool blockCoefficientsStale = true;

    struct StereoPlan;
    /** What the stereo block loop reads of this instance and its right-channel partner, kept while neither
        changes. */
    std::unique_ptr<StereoPlan> stereoPlan;
};

/**
    Topology 13, the clean filter's twin: its coefficients follow prepare and a type change at once, and its
    display shows the unspread cutoff.
*/
class LinearSVF : public CleanSVF
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void setFilterType (FilterType type) override;

protected:
    float displayCoefficient (int stage, float sampleRate) const override;
};
