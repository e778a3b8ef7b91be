#pragma once

#include "generators/WavetableManager.h"
#include "processor/InternalPlugin.h"
#include "support/TestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace cantrel::test
{
/** Waits until the sine grid the oscillators read is rendered. Until then they read a fallback sine, so two
    renders compared with each other must both start after it exists. */
inline bool waitForSineGrid()
{
    auto manager = WavetableManager::getInstance();
    manager->loadAlgorithmicWave (0);
    return pumpUntil ([&] { return manager->hasGrid (WavetableManager::getAlgorithmicGridName (0)); }, 20000);
}

/** Independent noise per channel, uniform in [-level, level). */
inline juce::AudioBuffer<float> makeNoise (int channels, int numSamples, juce::int64 seed, float level = 0.5f)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

/** The same sine on every channel. */
inline juce::AudioBuffer<float> makeSine (int channels, int numSamples, double sampleRate, double hertz, float level)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i,
                              level * (float) std::sin (juce::MathConstants<double>::twoPi * hertz * i / sampleRate));
    return buffer;
}

/** The same constant on every channel. */
inline juce::AudioBuffer<float> makeConstant (int channels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);
    return buffer;
}

/** Runs the whole buffer through the processor's road in blocks of the given sizes, repeated in turn. */
inline void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                             const std::vector<int>& sizes)
{
    juce::MidiBuffer midi;
    int start = 0;
    for (size_t k = 0; start < buffer.getNumSamples(); ++k)
    {
        const auto n = juce::jmin (sizes[k % sizes.size()], buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        midi.clear();
        processor.processBlock (block, midi);
        start += n;
    }
}

inline float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    float worst = 0.0f;
    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = from; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

/** The first sample (over all channels) where a and b differ by more than tolerance, or -1: where a fault
    starts tells more than its size. */
inline int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance)
{
    const auto length = juce::jmin (a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
            if (!(std::abs (a.getSample (ch, i) - b.getSample (ch, i)) <= tolerance))
                return i;
    return -1;
}

/** The parameter of the processor's array at the index, by its array (not host) position. */
inline MidiParam& param (InternalPlugin& processor, int index) { return *processor.params[index]; }
} // namespace cantrel::test
