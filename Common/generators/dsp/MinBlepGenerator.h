#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Makes the minimum-phase band-limited step residual that every step-correction table comes from.

    The first generator of the process builds the shared residual (a windowed sinc made minimum-phase
    through the real cepstrum, then integrated); each generator resamples it for a limiting frequency.
    The residual starts at 1 and decays to a small value: it is added after a jump, scaled by the
    value before the jump minus the value after it.
*/
class MinBlepGenerator
{
public:
    /** A pending step: where it lies and its scale; the two further values are carried unchanged. */
    struct BlepOffset
    {
        float offset = 0.0f;
        float scale = 0.0f;
        float extra[2]{};
    };

    MinBlepGenerator();
    ~MinBlepGenerator();

    /** Builds the shared residual unless it exists. */
    void buildBlep();

    /** Clamps f to [0.001, 1] and resamples the residual for it. */
    void setLimitingFreq (float f);

    /** Resamples the shared residual into filteredBlep for the current limiting frequency. */
    void filterBlep();

    static juce::Array<float> getMinBlepArray();
    static juce::Array<float> getMinBlepDerivArray();

    const juce::AudioBuffer<float>& getFilteredBlep() const noexcept { return filteredBlep; }

    void addBlep (BlepOffset b);
    void addBlepArray (const juce::Array<BlepOffset>& offsets);
    juce::Array<BlepOffset> getNextBleps();
    void clear();
    bool isClear() const;

    /** Real cepstrum of n values by direct transforms. */
    static void RealCepstrum (int n, const float* signal, float* cepstrum);

    /** Minimum-phase signal of n values from a real cepstrum. */
    static void MinimumPhase (int n, const float* cepstrum, float* result);

    float overSampling = 8.0f;
    int zeroCrossings = 10;
    float limitingFreq = 0.5f;

private:
    juce::Array<BlepOffset, juce::CriticalSection> blepOffsets;
    juce::AudioBuffer<float> filteredBlep;

    JUCE_DECLARE_NON_COPYABLE (MinBlepGenerator)
};
