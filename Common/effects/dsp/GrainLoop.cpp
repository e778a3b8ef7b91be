#include "effects/dsp/GrainLoop.h"

#include <cmath>

void GrainLoop::prepare (double sampleRate, int maximumBlock, float highestRate)
{
    blockCapacity = juce::jmax (1, maximumBlock);
    resampler.prepareToPlay ((int) sampleRate);
    fader.setFadeLength ((int) (sampleRate / 20.0));

    // A block reads at most its length times the fastest rate, plus the fraction and the interpolation pair.
    sourceCapacity = (int) std::ceil (highestRate * (float) blockCapacity) + 4;
    source.setSize (2, sourceCapacity);
    source.clear();
    rates.ensureStorageAllocated (blockCapacity);
    rates.clearQuick();
    lastRate = 1.0f;
}

float GrainLoop::render (juce::AudioBuffer<float>& grain, juce::AudioBuffer<float>& destination, int n, float position,
                         juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& rate, Listener& listener)
{
    n = juce::jmin (n, blockCapacity, destination.getNumSamples());
    for (int c = 0; c < juce::jmin (2, destination.getNumChannels()); ++c)
        destination.clear (c, 0, n);

    if (n < 1 || grain.getNumSamples() < 1)
        return 0.0f;

    const auto fraction = position - std::trunc (position);

    rates.clearQuick();
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto r = rate.getNextValue();
        rates.add (r);
        sum += r;
    }
    lastRate = rates.getLast();

    const auto needed = juce::jmin (sourceCapacity, (int) (std::ceil (fraction + sum) + 1.0));
    source.setSize (2, needed, false, false, true);

    auto index = (int) std::fmod (position, (float) grain.getNumSamples());
    int filled = 0, lastRestart = -1;
    while (filled < needed)
    {
        const auto length = grain.getNumSamples();
        if (length < 1)
        {
            source.clear (filled, needed - filled);
            break;
        }

        const auto take = juce::jmin (needed - filled, length - index);
        for (int c = 0; c < 2; ++c)
        {
            if (c < grain.getNumChannels())
                source.copyFrom (c, filled, grain, c, index, take);
            else
                source.clear (c, filled, take);
        }
        filled += take;
        index += take;

        if (index >= length)
        {
            listener.grainEnded();
            index = 0;
            lastRestart = filled;
        }
    }

    resampler.resample_Using_Freq_Array (&source, destination, rates, fraction);

    // Where the block ended, counted in the grain playing now.
    const auto end = (double) fraction + sum;
    const auto inGrain = lastRestart >= 0 ? end - lastRestart : (double) position + sum;
    const auto length = juce::jmax (1, grain.getNumSamples());
    return (float) std::fmod (juce::jmax (0.0, inGrain), (double) length);
}

void GrainLoop::fadeOut (juce::AudioBuffer<float>& grain, float position)
{
    fader.addFade (position, grain, 1.0f, lastRate);
}

void GrainLoop::processFades (juce::AudioBuffer<float>& destination) { fader.processFades (destination); }
