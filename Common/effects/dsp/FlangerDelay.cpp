#include "effects/dsp/FlangerDelay.h"

#include <cmath>

void FlangerDelay::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    halfDepth.reset (newSampleRate, depthRampSeconds);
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
    writeIndex = 0;
    halfDepth.setCurrentAndTargetValue (0.0f);
}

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
}

template <int numChannels>
void FlangerDelay::processChannels (const float* const* inputs, int numSamples, const float* lfo,
                                    const Sweep& sweep) noexcept
{
    const auto length = line.getNumSamples();

    float* lines[2] = {};
    float* wets[2] = {};
    for (int c = 0; c < numChannels; ++c)
    {
        lines[c] = line.getWritePointer (c);
        wets[c] = wet.getWritePointer (c);
    }

    // Locals, since every store to the line could otherwise alias them. Everything below follows the
    // sample clock: the depth ramps per sample, and each read is placed by the whole write index and the
    // delay, so a sample sounds the same however the host cut the blocks around it.
    auto depth = halfDepth;
    depth.setTargetValue (sweep.halfDepth);
    auto index = writeIndex;

    // The sweep's delays are worked out a chunk ahead, in a loop the compiler can run several lanes wide
    // once the depth has stopped ramping.
    constexpr int chunk = 64;
    float delays[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto count = juce::jmin (chunk, numSamples - start);

        if (depth.isSmoothing())
        {
            for (int j = 0; j < count; ++j)
            {
                const auto hd = depth.getNextValue();
                delays[j] = sweep.base + hd - hd * lfo[start + j];
            }
        }
        else
        {
            const auto hd = depth.getTargetValue();
            for (int j = 0; j < count; ++j)
                delays[j] = sweep.base + hd - hd * lfo[start + j];
        }

        for (int j = 0; j < count; ++j)
        {
            const auto i = start + j;

            // The read lies `delay` samples behind the write: split into whole samples and a fraction, so
            // the fraction keeps its full precision whatever the index.
            const auto d = delays[j];
            const auto whole = (int) d; // the delay is never negative, so truncation is the floor
            const auto part = d - (float) whole;
            auto k = index - whole - (part > 0.0f ? 1 : 0);
            const auto f = part > 0.0f ? 1.0f - part : 0.0f;
            while (k < 0)
                k += length;

            const int taps[4] = {k == 0 ? length - 1 : k - 1, k, k + 1 < length ? k + 1 : k + 1 - length,
                                 k + 2 < length ? k + 2 : k + 2 - length};

            for (int c = 0; c < numChannels; ++c)
            {
                auto* data = lines[c];
                const auto p0 = data[taps[0]], p1 = data[taps[1]], p2 = data[taps[2]], p3 = data[taps[3]];
                const auto y = p1 + f * 0.5f * (p2 - p0) + f * f * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
                               + f * f * f * (-0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3);

                wets[c][i] = y;
                data[index] = y * sweep.feedback + inputs[c][i];
            }

            if (++index == length)
                index = 0;
        }
    }

    halfDepth = depth;
    writeIndex = index;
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
