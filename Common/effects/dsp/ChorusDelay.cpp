#include "effects/dsp/ChorusDelay.h"

#include "effects/dsp/WetMix.h"

#include <cmath>

void ChorusDelay::prepare (double newSampleRate, int maxBlockSize, double lineSeconds)
{
    sampleRate = newSampleRate;
    trailDepth.reset (newSampleRate, depthRampSeconds);
    maxBlockSize = juce::jmax (1, maxBlockSize);
    wet.setSize (2, maxBlockSize);
    line.setSize (2, juce::jmax (maxBlockSize, (int) (lineSeconds * sampleRate)));
    speeds.assign ((size_t) maxBlockSize, 0.0f);
    reset();
}

void ChorusDelay::setFilterEnabled (bool shouldFilter) noexcept
{
    for (auto& resampler : resamplers)
        resampler.filterEnabled = shouldFilter;
}

void ChorusDelay::reset()
{
    for (auto& resampler : resamplers)
        resampler.reset (0.0f);

    line.clear();
    wet.clear();
    writeIndex = 0;
    readPosition = 0.0;
    previousTarget = 0.0;
    trailDepth.setCurrentAndTargetValue (0.0);
}

void ChorusDelay::process (const juce::AudioBuffer<float>& input, int numSamples, const float* lfo, float delayMs,
                           float depth) noexcept
{
    jassert (numSamples <= wet.getNumSamples());
    numSamples = juce::jmin (numSamples, wet.getNumSamples());

    const auto length = line.getNumSamples();
    const auto channels = juce::jmin (2, input.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        const auto firstPart = juce::jmin (numSamples, length - writeIndex);
        line.copyFrom (c, writeIndex, input, c, 0, firstPart);
        if (firstPart < numSamples)
            line.copyFrom (c, 0, input, c, firstPart, numSamples - firstPart);
    }

    // The read follows the sample clock: sample i's target trails its whole write index by g x (1 - lfo),
    // worked out in double, and the resamplers carry their exact position from one block to the next. So
    // every increment, and with it every output sample, is the same however the blocks are cut.
    auto g = trailDepth;
    g.setTargetValue ((double) depth * delayMs * sampleRate / 1000.0);
    auto index = writeIndex;
    auto previous = previousTarget;
    const auto lengthD = (double) length;

    for (int i = 0; i < numSamples; ++i)
    {
        // A band-limited wave with skew or tear rings past +1 near its peaks. Taken as it comes, the trail would
        // turn negative and the read run ahead of the write, into samples the line holds only when the block is
        // long enough to have written them; held at +1, the read comes at most up to the sample just written.
        const auto sweep = juce::jmin (1.0, (double) lfo[i]);
        const auto trail = g.getNextValue() * (1.0 - sweep);
        const auto target = (double) index - trail;

        // Both positions are kept modulo the line length; a step across the wrap is folded back to its true
        // size, since a step of a whole line would look like a backward jump to the resampler and click.
        auto step = target - previous;
        if (step < -0.5 * lengthD)
            step += lengthD;
        else if (step > 0.5 * lengthD)
            step -= lengthD;

        // The resamplers add the speeds as floats: following where that puts the read (not the exact
        // target) lets each step correct the rounding of the last, so the read never drifts from its target.
        const auto speed = (float) step;
        speeds[(size_t) i] = speed;
        previous += (double) speed;
        if (previous >= lengthD)
            previous -= lengthD;
        else if (previous < -lengthD)
            previous += lengthD;

        if (++index == length)
            index = 0;
    }

    trailDepth = g;
    writeIndex = index;
    previousTarget = previous;

    // Both channels follow one trajectory, so one pass reads them together. It writes every sample of both
    // wet channels, so the wet buffer needs no clearing first.
    SimpleResampler::resamplePair (resamplers[0], resamplers[1], wet.getWritePointer (0), wet.getWritePointer (1),
                                   line.getReadPointer (0), line.getReadPointer (1), length, readPosition,
                                   std::span<const float> (speeds.data(), (size_t) numSamples), true);
    readPosition = resamplers[0].getEndPosition();
}

void ChorusDelay::mixInto (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept
{
    mixWetInto (buffer, wet, numSamples, 0.7f);
}
