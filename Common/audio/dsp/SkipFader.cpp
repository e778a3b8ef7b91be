/*
 * Keeps a circular buffer of audio still to come: addFade writes into it from ringPos on, and
 * processFades reads it out, clears it and moves ringPos along. A fade starts at ringPos, so
 * addFade has to run before the processFades call whose block begins at the jump. The player's
 * fresh output goes through a separate gain that ramps in decibels, while each fade carries its
 * own linear gain. setFadeLength discards what is pending and ends a running ramp.
 */
#include "audio/dsp/SkipFader.h"

#include "audio/dsp/LinearInterpolation.h"

#include <cmath>

namespace
{
// -60 dB gives 10^(0.05 * -60) = 0.001; from -100 dB down the result is exactly 0.
float dbToGain (float dB) { return dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f; }
} // namespace

SkipFader::SkipFader()
    : ring (numRingChannels, ringFades * 2000)
{
    ring.clear();
    gain.reset (fadeLength);
    gain.setCurrentAndTargetValue (0.0f);
}

void SkipFader::setFadeLength (int n)
{
    fadeLength = n;

    // At least one sample even for n = 0, because addFade takes positions modulo the ring's
    // length.
    const auto length = juce::jmax (1, ringFades * n);
    if (ring.getNumChannels() != numRingChannels || ring.getNumSamples() != length)
    {
        ring.setSize (numRingChannels, length);
        ringPos = 0;
    }

    ring.clear();
    gain.reset (n);
    gain.setCurrentAndTargetValue (0.0f);
}

void SkipFader::setGaindB (float dB)
{
    // The jump comes first: it sets value and target alike, so it would cancel a ramp begun before
    // it.
    gain.setCurrentAndTargetValue (dB);
    gain.setTargetValue (0.0f);
}

void SkipFader::addFade (double start, juce::AudioBuffer<float>& source, float startGain, float speed)
{
    const auto sourceLength = source.getNumSamples();

    if (start < 0.0 || startGain < 0.0001f || start >= (double) sourceLength || std::abs (speed) < 0.001f)
        return;

    // A fade never outlasts the source samples left after its start, whatever the speed.
    auto length = fadeLength;
    // Rounds down to whole samples: a source of 1000 with start 900.5 leaves 99.5, so the fade
    // gets 99.
    if ((double) length + start >= (double) sourceLength)
        length = (int) ((double) sourceLength - start);

    const auto numChannels = juce::jmin (source.getNumChannels(), numRingChannels);

    if (length < shortestFade || numChannels == 0)
        return;

    const auto ringLength = ring.getNumSamples();
    const auto* const* src = source.getArrayOfReadPointers();
    auto x = (float) start;

    for (int j = 0; j < length; ++j)
    {
        // Once the read has reached the last source sample the rest of the fade stays empty.
        if (x < 0.0f || x + 1.0f > (float) (sourceLength - 1))
            break;

        // Falls from startGain at j = 0 to 0 at j = length - 1; the shortestFade test above keeps
        // the divisor from being zero.
        const auto fadeGain = (1.0f - (float) j / (float) (length - 1)) * startGain;
        const auto w = (ringPos + j) % ringLength;

        const auto lower = (int) std::floor (x);
        const auto upper = (int) std::ceil (x);
        const auto frac = x - (float) lower;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto value =
                lower == upper ? src[c][lower] : cantrel::interpolateLinear (src[c][lower], src[c][upper], frac);
            ring.addSample (c, w, value * fadeGain);
        }

        x += speed;
    }
}

void SkipFader::processFades (juce::dsp::AudioBlock<float> block)
{
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), numRingChannels);
    const auto numSamples = (int) block.getNumSamples();
    const auto ringLength = ring.getNumSamples();
    auto t = ringPos;

    if (t >= ringLength || numSamples == 0)
        return;

    auto* const* pending = ring.getArrayOfWritePointers();

    for (int k = 0; k < numSamples; ++k)
    {
        // Taken once per frame, not per channel, so that both channels get the same gain and the
        // ramp lasts its full length.
        const auto g = dbToGain (gain.getNextValue());

        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = block.getChannelPointer ((size_t) c);
            // Only the fresh output is scaled by g. The slot is zeroed once read, or its fade
            // would sound again when the ring comes round.
            out[k] = out[k] * g + pending[c][t];
            pending[c][t] = 0.0f;
        }

        if (++t >= ringLength)
            t = 0;
    }

    ringPos = t;
}

void SkipFader::processFades (juce::AudioBuffer<float>& buffer)
{
    processFades (juce::dsp::AudioBlock<float> (buffer));
}

// Reads without clearing; offset 0 is the sample the next processFades call adds first.
float SkipFader::getPendingSample (int channel, int offset) const noexcept
{
    if (!juce::isPositiveAndBelow (channel, ring.getNumChannels()) || ring.getNumSamples() == 0)
        return 0.0f;

    return ring.getSample (channel, (ringPos + offset) % ring.getNumSamples());
}
