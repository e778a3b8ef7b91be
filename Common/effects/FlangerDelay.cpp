/*
 * Delays a stereo pair by a swept, fractional number of samples on a circular line with feedback.
 * prepare sizes the buffers and must come first. Then, for each block, process fills wet from the
 * input, applySpread rescales its stereo width in place and mixInto blends it with the dry signal.
 * The write position and the last half depth carry over between blocks.
 */
#include "effects/FlangerDelay.h"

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

void FlangerDelay::process (const juce::AudioBuffer<float>& input, int numSamples, const float* lfo, float depthMs,
                            float feedbackPercent) noexcept
{
    jassert (numSamples <= wet.getNumSamples());
    numSamples = juce::jmin (numSamples, wet.getNumSamples());

    const auto sr = (float) sampleRate;
    const auto h = depthMs * sr / 1000.0f * 0.5f;
    const auto base = sr * baseDelayMs / 1000.0f;
    const auto feedback = feedbackPercent / 100.0f;
    const auto length = line.getNumSamples();
    const auto lengthF = (float) length;
    const auto channels = juce::jmin (2, input.getNumChannels());

    wet.clear (0, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // Ramps from the last block's half depth, so a depth change does not make the read point
        // jump.
        const auto halfDepth = previousHalfDepth + (h - previousHalfDepth) * (float) i / (float) numSamples;
        // With 5 ms depth at 48 kHz, halfDepth settles at 120 samples: an lfo of 1 gives base
        // alone, -1 gives base + 240.
        const auto delay = base + halfDepth - halfDepth * lfo[i];

        auto r = std::fmod (writePosition - delay, lengthF);
        if (r < 0.0f)
            r += lengthF;

        // Adding lengthF to a tiny negative r can round to lengthF itself; the modulo below brings
        // that index back to 0.
        const auto k = (int) std::floor (r);
        const auto f = r - (float) k;
        const auto w = ((k % length) + length) % length;
        const int taps[4] = { (w - 1 + length) % length, w, (w + 1) % length, (w + 2) % length };
        const auto writeIndex = (int) std::fmod (writePosition, lengthF);

        for (int c = 0; c < channels; ++c)
        {
            auto* data = line.getWritePointer (c);
            const auto p0 = data[taps[0]], p1 = data[taps[1]], p2 = data[taps[2]], p3 = data[taps[3]];
            // Four-point cubic: f = 0 yields p1, f = 1 yields p2.
            const auto y = p1 + f * 0.5f * (p2 - p0) + f * f * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
                           + f * f * f * (-0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3);

            wet.setSample (c, i, y);
            data[writeIndex] = y * feedback + input.getSample (c, i);
        }

        writePosition += 1.0f;
    }

    previousHalfDepth = h;
    // Wrapped per block, since a float that kept growing would lose whole-sample steps.
    writePosition = std::fmod (writePosition, lengthF);
}

void FlangerDelay::applySpread (float v, int numSamples) noexcept
{
    auto* l = wet.getWritePointer (0);
    auto* r = wet.getWritePointer (1);
    for (int i = 0; i < juce::jmin (numSamples, wet.getNumSamples()); ++i)
    {
        const auto mid = (l[i] + r[i]) * 0.5f;
        const auto side = (r[i] - l[i]) * 0.5f;
        // v = 0.5 changes nothing and v = 0 gives mono; at v = 1, 0.2 and 0.6 become 0 and 0.8.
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
