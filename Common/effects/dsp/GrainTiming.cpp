/*
 * Decides where a grain starts in a ring, and shapes and measures its samples in place. Placing
 * first refuses short or overlapping requests, then snaps what remains to the grid. The functions
 * share no state, so everything they need comes in as arguments.
 */
#include "effects/dsp/GrainTiming.h"

#include <cmath>

namespace GrainTiming
{
int snapToWindow (int position, float window, int ringLength) noexcept
{
    const auto grid = (int) window;
    if (grid < 1 || ringLength < 1)
        return position;

    const auto k = position % grid;
    // With window 100.5 and position 185, k is 85 and the start drops to 100; 85 / 100.5 exceeds
    // 0.8, so it moves on to 200, the fractional window being cut only after the addition.
    position -= k;
    if ((float) k / window > 0.8f)
        position = ((int) (window + (float) position)) % ringLength;
    return position;
}

int placeGrain (int position, int currentStart, float relativeLength, float rate, float window, int ringLength) noexcept
{
    // The division is in whole numbers: a ring of 1000 gives a limit of 3.
    if (ringLength < 1 || relativeLength <= (float) (ringLength / 256))
        return -1;

    const auto span = relativeLength * rate;
    if (position >= currentStart && position <= currentStart + (int) span)
        return -1;

    return snapToWindow (position, window, ringLength);
}

void applyEdgeFades (juce::AudioBuffer<float>& grain, int length, int fade) noexcept
{
    length = juce::jmin (length, grain.getNumSamples());
    // Length 5 with fade 4 gives fade 2, leaving the middle sample untouched.
    fade = juce::jmin (fade, length / 2);
    if (fade <= 0)
        return;

    // A ramp over n samples from a to b gives sample i the gain a + i (b − a) / n.
    for (int c = 0; c < juce::jmin (2, grain.getNumChannels()); ++c)
    {
        grain.applyGainRamp (c, 0, fade, 0.0f, 1.0f);
        grain.applyGainRamp (c, length - fade, fade, 1.0f, 0.0f);
    }
}

float pairLevel (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (numSamples <= 0 || buffer.getNumChannels() < 1 || buffer.hasBeenCleared())
        return 0.0f;

    auto rms = [&buffer, numSamples] (int channel)
    {
        if (channel >= buffer.getNumChannels())
            return 0.0;
        const auto* x = buffer.getReadPointer (channel);
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / numSamples);
    };

    if (numSamples == 1)
        return (float) rms (0);
    // A mono buffer with RMS 0.8 therefore reads 0.4.
    return (float) (0.5 * (rms (0) + rms (1)));
}

void applyGainLine (juce::AudioBuffer<float>& buffer, int numSamples, float startGain, float endGain) noexcept
{
    if (numSamples <= 0)
        return;

    // Four samples from 0 to 1 get 0, 0.25, 0.5 and 0.75; a following line starting at endGain
    // continues without repeating a gain.
    const auto step = (endGain - startGain) / (float) numSamples;
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        for (int k = 0; k < numSamples; ++k)
            x[k] *= startGain + (float) k * step;
    }
}
} // namespace GrainTiming
