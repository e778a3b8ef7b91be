#include "effects/dsp/GrainLoop.h"

#include <cmath>

void GrainLoop::prepare (double sampleRate, int maximumBlock, float highestRate)
{
    blockCapacity = juce::jmax (1, maximumBlock);
    resampler.prepareToPlay ((int) sampleRate);
    fader.setFadeLength ((int) (sampleRate / 20.0));

    // A block reads at most its length times the fastest rate, plus the fraction, the interpolation pair and
    // the samples of the last round that a block may start in.
    sourceCapacity = (int) std::ceil (highestRate * (float) blockCapacity) + 4 + tailLength;
    source.setSize (2, sourceCapacity);
    source.clear();
    rates.ensureStorageAllocated (blockCapacity);
    rates.clearQuick();
    lastRate = 1.0f;
    for (auto& channel : tail)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
}

double GrainLoop::render (juce::AudioBuffer<float>& grain, juce::AudioBuffer<float>& destination, int n,
                          double position, juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& rate,
                          Listener& listener)
{
    n = juce::jmin (n, blockCapacity, destination.getNumSamples());
    for (int c = 0; c < juce::jmin (2, destination.getNumChannels()); ++c)
        destination.clear (c, 0, n);

    if (n < 1 || grain.getNumSamples() < 1)
        return 0.0;

    // The copy starts at the whole sample at or before the read, which after a restart may still be one of the
    // last round's; the read goes on from the part of a sample beyond it.
    if (!(position >= (double) -tailLength))
        position = 0.0;
    const auto first = std::floor (position);
    const auto fraction = position - first;

    rates.clearQuick();
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto r = rate.getNextValue();
        rates.add (r);
        sum += r;
    }
    lastRate = rates.getLast();

    // The block needs the source up to the sample after the one its read ends on.
    const auto neededFor = [fraction] (double travelled) { return std::ceil (fraction + travelled) + 1.0; };
    const auto needed = juce::jmin (sourceCapacity, (int) neededFor (sum));
    source.setSize (2, needed, false, false, true);

    int filled = 0, lastRestart = -1;
    auto index = (int) first;
    for (; index < 0 && filled < needed; ++index, ++filled)
        for (int c = 0; c < 2; ++c)
            source.setSample (c, filled, tail[c][tailLength + index]);

    if (index >= grain.getNumSamples())
        index %= grain.getNumSamples();

    // The output sample whose block, ending there, would first need the copy past a round's end, found by the
    // same sums as the block's own need.
    int ending = 0;
    auto travelled = (double) rates.getUnchecked (0);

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
            while (ending < n - 1 && neededFor (travelled) < (double) filled)
                travelled += (double) rates.getUnchecked (++ending);

            listener.grainEnded (ending);
            index = 0;
            lastRestart = filled;
        }
    }

    resampler.resample_Using_Freq_Array (&source, destination, rates, fraction);

    // Where the block ended, counted in the grain playing now: a read still short of the restart lies below 0,
    // and the samples before the restart are kept for it.
    const auto end = fraction + sum;
    if (lastRestart < 0)
        return first + end;

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < tailLength; ++k)
        {
            const auto at = lastRestart - tailLength + k;
            tail[c][k] = at >= 0 ? source.getSample (c, at) : 0.0f;
        }

    const auto inGrain = end - (double) lastRestart;
    return inGrain < 0.0 ? inGrain : std::fmod (inGrain, (double) juce::jmax (1, grain.getNumSamples()));
}

void GrainLoop::fadeOut (juce::AudioBuffer<float>& grain, double position)
{
    fader.addFade (position, grain, 1.0f, lastRate);
}

void GrainLoop::processFades (juce::AudioBuffer<float>& destination) { fader.processFades (destination); }
