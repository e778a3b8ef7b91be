/*
 * Shapes blocks in place by raising their sample rate, applying one polynomial to each raised
 * sample and filtering back down. Blocks pass through untouched until prepareToPlay has built the
 * oversampler. A change of order only leaves a request in an atomic flag, which processBlock takes
 * up, so the filter state is cleared between blocks and not in the middle of one.
 */
#include "effects/dsp/ChebyshevWaveShaper.h"

ChebyshevWaveShaper::ChebyshevWaveShaper (int channels)
    : numChannels (juce::jmax (1, channels))
{
}

ChebyshevWaveShaper::~ChebyshevWaveShaper() = default;

void ChebyshevWaveShaper::prepareToPlay (int, int blockSize)
{
    maxBlock = juce::jmax (1, blockSize);
    // Never flushed at a block's end: where a block ends is the host's choice, and a flush there would move the
    // quiet harmonics of a low-level signal by it. The processor's road flushes denormals instead.
    oversampler =
        std::make_unique<HalfBandOversampler> ((size_t) numChannels, 2, HalfBandOversampler::StateFlush::never);
    oversampler->initProcessing ((size_t) maxBlock);
    resetPending = false;
}

void ChebyshevWaveShaper::setOrder (int newOrder)
{
    order = newOrder;
    resetPending = true;
}

void ChebyshevWaveShaper::resetFilters()
{
    if (oversampler != nullptr)
        oversampler->reset();
}

float ChebyshevWaveShaper::getLatencyInSamples() const
{
    return oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0f;
}

void ChebyshevWaveShaper::processBlock (juce::AudioBuffer<float>& buffer)
{
    // Read once, so that all slices of this block use the same order even if setOrder runs
    // meanwhile.
    const auto currentOrder = order.load();
    if (oversampler == nullptr || currentOrder < 2 || currentOrder > 5)
        return;

    // Reading and lowering the flag is one step, so a request that arrives later stays for the
    // next block. While the order is outside 2..5 the request waits, as the return above comes
    // first.
    if (resetPending.exchange (false))
        oversampler->reset();

    const auto channels = juce::jmin (buffer.getNumChannels(), numChannels);
    const auto n = buffer.getNumSamples();
    if (channels <= 0 || n <= 0)
        return;

    // The block refers to the buffer's own memory, so slices write straight into it. With maxBlock
    // 512, 1000 samples go as 512 and 488.
    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
    for (int start = 0; start < n; start += maxBlock)
        shapeSlice (whole.getSubBlock ((size_t) start, (size_t) juce::jmin (maxBlock, n - start)), currentOrder);
}

void ChebyshevWaveShaper::shapeSlice (juce::dsp::AudioBlock<float> slice, int currentOrder)
{
    auto up = oversampler->processSamplesUp (slice);
    const auto length = up.getNumSamples();

    for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
    {
        auto* x = up.getChannelPointer (ch);
        // Choosing outside the loops gives shape() a constant order in each, so its own switch can
        // be resolved at compile time.
        switch (currentOrder)
        {
            case 2:
                for (size_t i = 0; i < length; ++i)
                    x[i] = shape (2, x[i]);
                break;
            case 3:
                for (size_t i = 0; i < length; ++i)
                    x[i] = shape (3, x[i]);
                break;
            case 4:
                for (size_t i = 0; i < length; ++i)
                    x[i] = shape (4, x[i]);
                break;
            // Only 5 gets here, since processBlock lets through 2..5 alone.
            default:
                for (size_t i = 0; i < length; ++i)
                    x[i] = shape (5, x[i]);
                break;
        }
    }

    oversampler->processSamplesDown (slice);
}
