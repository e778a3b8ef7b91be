#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** buffer = gain x (buffer + wet) on the first two channels of buffer, over numSamples: the dry signal scaled, then
    the scaled wet signal added, in one pass, with the rounding of scaling the buffer and then adding the scaled wet
    signal. A buffer or wet signal marked as cleared takes the framework's own calls, which skip or copy for it. */
inline void mixWetInto (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& wet, int numSamples,
                        float gain) noexcept
{
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        if (buffer.hasBeenCleared() || wet.hasBeenCleared())
        {
            buffer.applyGain (c, 0, numSamples, gain);
            buffer.addFrom (c, 0, wet, c, 0, numSamples, gain);
            continue;
        }

        auto* out = buffer.getWritePointer (c);
        const auto* in = wet.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
            out[i] = out[i] * gain + in[i] * gain;
    }
}
