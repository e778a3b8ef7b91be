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
/** One effect on a known transport, driven block by block from the test's thread as a host would. */
template <typename Effect>
struct RhythmWorld
{
    RhythmWorld (TransportFeed::Settings settings, double rate, int block)
        : transport (settings, rate)
        , blockSize (block)
    {
        transport.takeOverSharedTransport();
        effect.setPlayHead (&transport);
        effect.prepareToPlay (rate, block);
    }

    ~RhythmWorld() { effect.setPlayHead (nullptr); }

    /** Renders numBlocks blocks; `fill` writes each input block (given its first sample index), `inspect` sees
        each output block. */
    void play (int numBlocks, int channels, const std::function<void (juce::AudioBuffer<float>&, juce::int64)>& fill,
               const std::function<void (const juce::AudioBuffer<float>&, juce::int64)>& inspect = {})
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.clear();
            fill (buffer, played);
            transport.beforeBlock();
            effect.processBlock (buffer, midi);
            transport.afterBlock (blockSize);
            if (inspect)
                inspect (buffer, played);
            played += blockSize;
        }
    }

    /** Plays whole blocks covering numSamples of a signal (a function of the absolute sample index, the same on
        both channels); returns one channel of the output. */
    std::vector<float> playSignal (int numSamples, const std::function<float (juce::int64)>& signal, int channel = 0)
    {
        std::vector<float> out;
        play ((numSamples + blockSize - 1) / blockSize, 2,
              [&] (juce::AudioBuffer<float>& b, juce::int64 start)
              {
                  for (int i = 0; i < b.getNumSamples(); ++i)
                      for (int ch = 0; ch < 2; ++ch)
                          b.setSample (ch, i, signal (start + i));
              },
              [&] (const juce::AudioBuffer<float>& b, juce::int64)
              {
                  for (int i = 0; i < b.getNumSamples(); ++i)
                      out.push_back (b.getSample (channel, i));
              });
        return out;
    }

    /** Feeds the whole input through in blocks whose lengths `nextLength` gives (cut short at the end), as a host
        that slices its blocks that way would; returns the output. */
    juce::AudioBuffer<float> playSliced (const juce::AudioBuffer<float>& input, const std::function<int()>& nextLength)
    {
        const int channels = input.getNumChannels();
        const int length = input.getNumSamples();
        juce::AudioBuffer<float> output (channels, length);
        juce::MidiBuffer midi;
        for (int start = 0; start < length;)
        {
            const auto n = std::min (nextLength(), length - start);
            juce::AudioBuffer<float> block (channels, n);
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, input, c, start, n);
            transport.beforeBlock();
            effect.processBlock (block, midi);
            transport.afterBlock (n);
            for (int c = 0; c < channels; ++c)
                output.copyFrom (c, start, block, c, 0, n);
            start += n;
            played += n;
        }
        return output;
    }

    TransportFeed transport;
    int blockSize;
    Effect effect;
    juce::int64 played = 0;
};

/** The amplitude of the x's component at hz over count samples from `from` (a correlation with a sine and a
    cosine). */
inline double levelAt (const std::vector<float>& x, size_t from, size_t count, double hz, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < from + count; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * hz * (double) i / sampleRate;
        re += x[i] * std::cos (phase);
        im += x[i] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) count;
}
} // namespace cantrel::test
