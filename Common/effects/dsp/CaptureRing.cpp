/*
 * Copies audio blocks into a circular store of atomic floats and reads them back by wrapped index.
 * A write stores its samples first and publishes the new write position last with release order. A
 * reader that acquires that position therefore also sees the samples stored before it.
 */
#include "effects/dsp/CaptureRing.h"

#include "effects/dsp/CircularBuffer.h"

CaptureRing::CaptureRing (int ringLength)
    : length (juce::jmax (1, ringLength))
    , samples (new std::atomic<float>[(size_t) numChannels * (size_t) length])
{
    // The clear flag starts out true, so the samples must be zero from here on: a first clear()
    // skips its loop.
    for (size_t i = 0; i < (size_t) numChannels * (size_t) length; ++i)
        samples[i].store (0.0f, std::memory_order_relaxed);
}

void CaptureRing::write (const float* const* sources, int numSources, int numSamples, int position) noexcept
{
    if (numSamples <= 0)
        return;

    int skip = 0;
    if (numSamples > length)
    {
        // The start moves on by the skipped samples, so the end position is that of a full write:
        // with length 8, 11 samples at position 6 skip 3, start at 1 and end at 1, which is (6 +
        // 11) mod 8.
        skip = numSamples - length;
        numSamples = length;
    }

    const int start = wrapIntoRing ((juce::int64) position + skip, length);
    const int channels = juce::jmin (numChannels, numSources);

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* src = sources[ch] + skip;
        int w = start;

        for (int i = 0; i < numSamples; ++i)
        {
            at (ch, w).store (src[i], std::memory_order_relaxed);
            if (++w == length)
                w = 0;
        }
    }

    clearFlag.store (false, std::memory_order_release);
    writePosition.store (wrapIntoRing ((juce::int64) start + numSamples, length), std::memory_order_release);
}

float CaptureRing::getSample (int ch, int i) const noexcept
{
    return at (juce::jlimit (0, numChannels - 1, ch), wrapIntoRing (i, length)).load (std::memory_order_relaxed);
}

void CaptureRing::readMonoMix (int start, int count, float* dst) const noexcept
{
    int r = wrapIntoRing (start, length);

    for (int i = 0; i < count; ++i)
    {
        dst[i] = 0.5f * at (0, r).load (std::memory_order_relaxed) + 0.5f * at (1, r).load (std::memory_order_relaxed);
        if (++r == length)
            r = 0;
    }
}

void CaptureRing::clear() noexcept
{
    writePosition.store (0, std::memory_order_release);

    // A flag that was already set means no samples came since the last clear.
    if (clearFlag.exchange (true, std::memory_order_acq_rel))
        return;

    for (size_t i = 0; i < (size_t) numChannels * (size_t) length; ++i)
        samples[i].store (0.0f, std::memory_order_relaxed);
}

void CaptureRing::setWritePosition (int position) noexcept
{
    writePosition.store (wrapIntoRing (position, length), std::memory_order_release);
}
