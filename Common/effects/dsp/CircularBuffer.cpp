/*
 * Moves audio blocks into and out of a ring with a linear gain ramp, and supplies the index
 * arithmetic. A copy is split where the ring ends and goes on from index 0, and both pieces share
 * the gain reached at the split, so the ramp has no step there. No state is kept here; callers
 * hold the positions.
 */
#include "effects/dsp/CircularBuffer.h"

void CopyToCircularBuffer (juce::AudioBuffer<float>& destination, int position, const juce::AudioBuffer<float>& source,
                           float startGain, float endGain)
{
    const int length = destination.getNumSamples();
    const int channels = juce::jmin (destination.getNumChannels(), source.getNumChannels());
    int n = source.getNumSamples();

    if (length <= 0 || channels <= 0 || n <= 0)
        return;

    int readStart = 0;
    if (n > length)
    {
        // Only the newest samples survive a lap of the ring; they land where a plain copy would leave them.
        readStart = n - length;
        // Summed in 64 bits so a large position cannot overflow. With length 4, position 1 and 6
        // samples, samples 2 to 5 are kept, starting at index 3.
        position = wrapIntoRing ((juce::int64) position + readStart, length);
        n = length;
    }

    position = wrapIntoRing (position, length);
    const int first = juce::jmin (n, length - position);
    const int second = n - first;
    // The slope spans the whole source, dropped samples included, so a shortened copy starts
    // partway along the ramp.
    const float step = (endGain - startGain) / (float) source.getNumSamples();
    const float gainAtRead = startGain + step * (float) readStart;
    const float gainAtWrap = gainAtRead + step * (float) first;

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* src = source.getReadPointer (ch, readStart);
        destination.copyFromWithRamp (ch, position, src, first, gainAtRead, gainAtWrap);
        if (second > 0)
            destination.copyFromWithRamp (ch, 0, src + first, second, gainAtWrap, gainAtWrap + step * (float) second);
    }
}

bool isInsideCircularWindow (int position, int start, int count, int length) noexcept
{
    if (length <= 0 || count <= 0)
        return false;

    const int end = start + count;

    if (end <= length)
        return position >= start && position < end;

    // Length 8, start 6, count 4: end is 10, so 6, 7, 0 and 1 are inside.
    return position >= start || position < end % length;
}

int wrapIntoRing (juce::int64 position, int length) noexcept
{
    if (length <= 0)
        return 0;

    // The remainder takes the sign of position: -3 in a ring of 8 stays -3, then becomes 5.
    const auto wrapped = position % length;
    return (int) (wrapped < 0 ? wrapped + length : wrapped);
}

void CopyFromCircularBuffer (juce::AudioBuffer<float>* destination, juce::AudioBuffer<float>* ring, int p,
                             float startGain, float endGain)
{
    const auto length = ring->getNumSamples();
    const auto channels = juce::jmin (destination->getNumChannels(), ring->getNumChannels());
    if (p >= length || p < 0 || channels <= 0)
        return;

    const auto n = destination->getNumSamples();
    const auto first = juce::jmin (n, length - p);
    // With 2 of 8 samples before the wrap, a 0 to 1 ramp stands at 0.25 here. An empty destination
    // takes endGain, avoiding a division by zero.
    const auto midGain = first < n ? startGain + (endGain - startGain) * (float) first / (float) n : endGain;

    for (int ch = 0; ch < channels; ++ch)
    {
        destination->copyFromWithRamp (ch, 0, ring->getReadPointer (ch, p), first, startGain, midGain);
        if (first < n)
            destination->copyFromWithRamp (ch, first, ring->getReadPointer (ch), n - first, midGain, endGain);
    }
}
