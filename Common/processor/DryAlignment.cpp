#include "processor/DryAlignment.h"

void DryAlignment::prepare (int maxLag, int maxBlock)
{
    line.prepare (juce::jmax (0, maxLag));
    delayed.setSize (2, juce::jmax (1, maxBlock));
    delayed.clear();
}

void DryAlignment::reset() noexcept { line.reset(); }

void DryAlignment::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& dryCopy, int lag) noexcept
{
    const auto n = input.getNumSamples();
    const auto channels = juce::jmin (2, input.getNumChannels());
    const auto room = delayed.getNumSamples();
    if (n <= 0 || channels <= 0 || room <= 0)
        return;

    // Every block goes through the line, read or not, so that the first blend after a quiet stretch reads the
    // input that truly came before it.
    const bool copyIsRead = dryCopy.getNumSamples() >= n && dryCopy.getNumChannels() > 0;
    for (int start = 0; start < n; start += room)
    {
        const auto length = juce::jmin (room, n - start);
        juce::AudioBuffer<float> slice (delayed.getArrayOfWritePointers(), channels, length);
        for (int ch = 0; ch < channels; ++ch)
            slice.copyFrom (ch, 0, input, ch, start, length);

        line.process (slice, lag);

        if (copyIsRead)
            for (int ch = 0; ch < dryCopy.getNumChannels(); ++ch)
                dryCopy.copyFrom (ch, start, slice, juce::jmin (ch, channels - 1), 0, length);
    }
}
