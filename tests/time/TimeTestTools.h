#pragma once

#include "processor/InternalPlugin.h"
#include "processor/TransportFeed.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"
#include "support/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace cantrel::test
{
/** One effect on a known transport, rendered offline block by block from the test's thread, as a host
    exporting a mixdown would. */
template <typename Effect>
struct TimeWorld
{
    TimeWorld (double rate = 48000.0, int block = 512, TransportFeed::Settings settings = {120.0, 4, 4, true, 0.0})
        : transport (settings, rate)
        , blockSize (block)
    {
        transport.takeOverSharedTransport();
        effect.setNonRealtime (true);
        effect.setPlayHead (&transport);
        effect.prepareToPlay (rate, block);
    }

    ~TimeWorld() { effect.setPlayHead (nullptr); }

    /** Renders whole blocks covering numSamples of a stereo signal (left, right as functions of the sample
        index); returns both output channels. */
    std::vector<std::vector<float>> render (int numSamples, const std::function<float (juce::int64, int)>& signal)
    {
        std::vector<std::vector<float>> out (2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const int blocks = (numSamples + blockSize - 1) / blockSize;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, signal (played + i, ch));
            transport.beforeBlock();
            effect.processBlock (buffer, midi);
            transport.afterBlock (blockSize);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    out[(size_t) ch].push_back (buffer.getSample (ch, i));
            played += blockSize;
        }
        return out;
    }

    /** The response to a unit impulse at the first sample this world renders. */
    std::vector<std::vector<float>> impulse (int numSamples, float height = 1.0f)
    {
        const auto start = played;
        return render (numSamples, [=] (juce::int64 i, int) { return i == start ? height : 0.0f; });
    }

    TransportFeed transport;
    int blockSize;
    Effect effect;
    juce::int64 played = 0;
};

/** Sum of squares of x over [from, from + count). */
inline double energy (const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < std::min (x.size(), from + count); ++i)
        sum += (double) x[i] * (double) x[i];
    return sum;
}

/** The first index at or after `from` whose magnitude passes the threshold; -1 when none. */
inline long firstAbove (const std::vector<float>& x, float threshold, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return (long) i;
    return -1;
}

inline double toDb (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace cantrel::test
