#include "effects/dsp/ChorusDelay.h"

#include <cmath>

void ChorusDelay::prepare (double newSampleRate, int maxBlockSize, double lineSeconds)
{
    sampleRate = newSampleRate;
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
    writePosition = 0.0f;
    readPosition = 0.0f;
    previousDepth = 0.0f;
}

void ChorusDelay::process (const juce::AudioBuffer<float>& input, int numSamples, const float* lfo, float delayMs,
                           float depth) noexcept
{
    jassert (numSamples <= wet.getNumSamples());
    numSamples = juce::jmin (numSamples, wet.getNumSamples());

    const auto length = line.getNumSamples();
    const auto lengthF = (float) length;
    const auto channels = juce::jmin (2, input.getNumChannels());

    auto w0 = (int) writePosition;
    if (w0 >= length)
        w0 %= length;

    for (int c = 0; c < channels; ++c)
    {
        const auto firstPart = juce::jmin (numSamples, length - w0);
        line.copyFrom (c, w0, input, c, 0, firstPart);
        if (firstPart < numSamples)
            line.copyFrom (c, 0, input, c, firstPart, numSamples - firstPart);
    }

    auto start = std::fmod (readPosition, lengthF);
    if (start < 0.0f)
        start += lengthF;

    const auto depthSamples = depth * (float) (delayMs * sampleRate / 1000.0);
    auto previous = readPosition;
    auto last = readPosition;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = previousDepth + (depthSamples - previousDepth) * (float) i / (float) numSamples;
        const auto position = (float) i + writePosition - g + lfo[i] * g;

        // The write and read positions are each kept modulo the line length, so when the write position
        // has just wrapped and the stored read position has not, their difference is off by one line.
        // Folding it back keeps the step at its true size; a step of a whole line would look like a
        // backward jump to the resampler and click.
        auto step = position - previous;
        if (step < -0.5f * lengthF)
            step += lengthF;
        else if (step > 0.5f * lengthF)
            step -= lengthF;

        speeds[(size_t) i] = step;
        previous = position;
        last = position;
    }

    readPosition = std::fmod (last, lengthF);
    writePosition = std::fmod ((float) numSamples + writePosition, lengthF);

    // Both channels follow one trajectory, so one pass reads them together. It writes every sample of both
    // wet channels, so the wet buffer needs no clearing first.
    SimpleResampler::resamplePair (resamplers[0], resamplers[1], wet.getWritePointer (0), wet.getWritePointer (1),
                                   line.getReadPointer (0), line.getReadPointer (1), length, start,
                                   std::span<const float> (speeds.data(), (size_t) numSamples), true);

    previousDepth = depthSamples;
}

void ChorusDelay::mixInto (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept
{
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        buffer.applyGain (c, 0, numSamples, 0.7f);
        buffer.addFrom (c, 0, wet, c, 0, numSamples, 0.7f);
    }
}
