/*
 * Writes each incoming sample into a ring and reads the output from `delay` slots behind it,
 * wrapping both indexes by hand.
 */
#include "effects/dsp/StereoBlockDelay.h"

void StereoBlockDelay::prepare (int maxDelaySamples)
{
    // The extra slot is for the current sample, written before the read: 4 slots allow a delay of
    // 3.
    ring.setSize (2, juce::jmax (0, maxDelaySamples) + 1);
    reset();
}

void StereoBlockDelay::reset()
{
    ring.clear();
    writePosition = 0;
}

void StereoBlockDelay::process (juce::AudioBuffer<float>& buffer, int delaySamples)
{
    const auto length = ring.getNumSamples();
    if (length == 0)
        return;

    const auto delay = juce::jlimit (0, length - 1, delaySamples);
    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    auto position = writePosition;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        auto* line = ring.getWritePointer (ch);
        // Both channels start at the same stored position, so they stay aligned across blocks.
        position = writePosition;
        for (int i = 0; i < n; ++i)
        {
            line[position] = x[i];
            auto read = position - delay;
            if (read < 0)
                read += length;
            x[i] = line[read];
            if (++position == length)
                position = 0;
        }
    }

    writePosition = channels > 0 ? position : (writePosition + n) % length;
}
