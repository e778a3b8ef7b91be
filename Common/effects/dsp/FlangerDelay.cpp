#include "effects/dsp/FlangerDelay.h"

#include <cmath>

void FlangerDelay::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    wet.setSize (2, juce::jmax (1, maxBlockSize));
    // Two seconds is far beyond the longest sweep (1.5 ms + 20 ms); the line never needs to grow while
    // audio runs.
    line.setSize (2, juce::jmax (4, (int) (2.0 * sampleRate)));
    reset();
}

void FlangerDelay::reset() noexcept
{
    line.clear();
    wet.clear();
    writePosition = 0.0f;
    previousHalfDepth = 0.0f;
}

namespace
{
// The read position reduced into [0, length] as fmod followed by a wrap of negative values does it. The read
// trails the write by a few milliseconds, so it lies within one line length of [0, length), where the
// reduction is one exact addition or subtraction; the library call is left for anything further out.
float wrapReadPosition (float position, float length) noexcept
{
    if (position >= 0.0f)
    {
        if (position < length)
            return position;

        if (position < 2.0f * length)
            return position - length;
    }
    else if (position > -length)
    {
        return position + length;
    }

    auto r = std::fmod (position, length);
    if (r < 0.0f)
        r += length;
    return r;
}
} // namespace

void FlangerDelay::process (const juce::AudioBuffer<float>& input, int numSamples, const float* lfo, float depthMs,
                            float feedbackPercent) noexcept
{
    jassert (numSamples <= wet.getNumSamples());
    numSamples = juce::jmin (numSamples, wet.getNumSamples());

    const auto sr = (float) sampleRate;
    const Sweep sweep{depthMs * sr / 1000.0f * 0.5f, sr * baseDelayMs / 1000.0f, feedbackPercent / 100.0f};
    const auto channels = juce::jmin (2, input.getNumChannels());

    // A channel the input lacks reads as silence; the others are written in full below.
    for (int c = channels; c < 2; ++c)
        wet.clear (c, 0, numSamples);

    const float* inputs[2] = {};
    for (int c = 0; c < channels; ++c)
        inputs[c] = input.getReadPointer (c);

    if (channels == 2)
        processChannels<2> (inputs, numSamples, lfo, sweep);
    else if (channels == 1)
        processChannels<1> (inputs, numSamples, lfo, sweep);
    else
        processChannels<0> (inputs, numSamples, lfo, sweep);

    previousHalfDepth = sweep.halfDepth;
    writePosition = std::fmod (writePosition, (float) line.getNumSamples());
}

template <int numChannels>
void FlangerDelay::processChannels (const float* const* inputs, int numSamples, const float* lfo,
                                    const Sweep& sweep) noexcept
{
    const auto length = line.getNumSamples();
    const auto lengthF = (float) length;

    float* lines[2] = {};
    float* wets[2] = {};
    for (int c = 0; c < numChannels; ++c)
    {
        lines[c] = line.getWritePointer (c);
        wets[c] = wet.getWritePointer (c);
    }

    // Locals, since every store to the line could otherwise alias them. The write position holds whole
    // numbers below the line length between blocks, so its index is counted alongside instead of being
    // reduced again for every sample.
    const auto h = sweep.halfDepth;
    const auto previous = previousHalfDepth;
    auto position = writePosition;
    auto writeIndex = (int) position;

    // The sweep's delays are worked out a chunk ahead, in a loop the compiler can run several lanes wide.
    constexpr int chunk = 64;
    float delays[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto count = juce::jmin (chunk, numSamples - start);

        for (int j = 0; j < count; ++j)
        {
            const auto i = start + j;
            const auto halfDepth = previous + (h - previous) * (float) i / (float) numSamples;
            delays[j] = sweep.base + halfDepth - halfDepth * lfo[i];
        }

        for (int j = 0; j < count; ++j)
        {
            const auto i = start + j;
            const auto r = wrapReadPosition (position - delays[j], lengthF);

            const auto k = (int) r; // r is never negative, so truncation is the floor
            const auto f = r - (float) k;
            const auto w = k >= 0 && k < length ? k : ((k % length) + length) % length;
            const int taps[4] = {w == 0 ? length - 1 : w - 1, w, w + 1 < length ? w + 1 : w + 1 - length,
                                 w + 2 < length ? w + 2 : w + 2 - length};

            for (int c = 0; c < numChannels; ++c)
            {
                auto* data = lines[c];
                const auto p0 = data[taps[0]], p1 = data[taps[1]], p2 = data[taps[2]], p3 = data[taps[3]];
                const auto y = p1 + f * 0.5f * (p2 - p0) + f * f * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
                               + f * f * f * (-0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3);

                wets[c][i] = y;
                data[writeIndex] = y * sweep.feedback + inputs[c][i];
            }

            position += 1.0f;
            if (++writeIndex == length)
                writeIndex = 0;
        }
    }

    writePosition = position;
}

void FlangerDelay::applySpread (float v, int numSamples) noexcept
{
    auto* l = wet.getWritePointer (0);
    auto* r = wet.getWritePointer (1);
    for (int i = 0; i < juce::jmin (numSamples, wet.getNumSamples()); ++i)
    {
        const auto mid = (l[i] + r[i]) * 0.5f;
        const auto side = (r[i] - l[i]) * 0.5f;
        l[i] = mid - 2.0f * v * side;
        r[i] = mid + 2.0f * v * side;
    }
}

void FlangerDelay::mixInto (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept
{
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        buffer.applyGain (c, 0, numSamples, 0.5f);
        buffer.addFrom (c, 0, wet, c, 0, numSamples, 0.5f);
    }
}
