#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** A listed correction of a naive waveform: where it lies (fractional samples from the row start)
    and how large the jump is. */
struct PolyCorrection
{
    float position = 0.0f;
    float amplitude = 0.0f;
};

/** Polynomial band-limited step: smooths jumps in value over the two samples around them. */
class PolyBlep
{
public:
    void add (float position, float amplitude) { corrections.add ({position, amplitude}); }
    int size() const noexcept { return corrections.size(); }

    /** Adds every listed correction to the samples, newest first, and empties the list. */
    void processBlock (float* samples, int count)
    {
        for (int c = corrections.size(); --c >= 0;)
        {
            const auto& corr = corrections.getReference (c);
            const auto k = (int) std::floor (corr.position);
            const auto t = corr.position - (float) k;

            if (k >= 0 && k < count)
                samples[k] += 0.5f * t * t * corr.amplitude;

            if (k >= -1 && k + 1 < count)
                samples[k + 1] -= 0.5f * (t - 1.0f) * (t - 1.0f) * corr.amplitude;
        }

        corrections.clearQuick();
    }

private:
    juce::Array<PolyCorrection> corrections;
};

/** Polynomial band-limited ramp: smooths jumps in slope over the three samples around them. */
class PolyBlamp
{
public:
    void add (float position, float amplitude) { corrections.add ({position, amplitude}); }
    int size() const noexcept { return corrections.size(); }

    /** Adds every listed correction to the samples, newest first, and empties the list. */
    void processBlock (float* samples, int count)
    {
        for (int c = corrections.size(); --c >= 0;)
        {
            const auto& corr = corrections.getReference (c);
            const auto k = (int) std::floor (corr.position);
            const auto t = corr.position - (float) k;

            if (k >= 1 && k <= count)
                samples[k - 1] += (t - 1.0f) * (t - 1.0f) * (t - 1.0f) / 6.0f * corr.amplitude;

            if (k >= 0 && k < count)
                samples[k] += (-t * t * t / 3.0f + t * t / 2.0f + t / 2.0f + 1.0f / 6.0f) * corr.amplitude;

            if (k >= -1 && k + 1 < count)
            {
                const auto v = t + 1.0f;
                samples[k + 1] += (v * v * v / 6.0f - v * v + v + 1.0f / 3.0f) * corr.amplitude;
            }
        }

        corrections.clearQuick();
    }

private:
    juce::Array<PolyCorrection> corrections;
};
