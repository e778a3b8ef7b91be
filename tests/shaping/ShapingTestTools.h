#pragma once

#include "eq/EqTestTools.h"
#include "support/AllocationCounter.h"

#include "processor/InternalPlugin.h"

namespace cantrel::test::shaping
{
using namespace cantrel::test::eq;
using cantrel::test::pumpFor;
using cantrel::test::ScopedAllocationCount;

constexpr double rate = 48000.0;

/** Amplitude of the component at hz over `length` samples from `from` (DC: the mean). */
inline double amplitudeAt (const juce::AudioBuffer<float>& audio, int channel, int from, int length, double hz)
{
    std::complex<double> sum{};
    const auto w = juce::MathConstants<double>::twoPi * hz / rate;
    for (int i = 0; i < length; ++i)
        sum += (double) audio.getSample (channel, from + i) * std::polar (1.0, -w * i);
    return std::abs (sum) / length * (hz == 0.0 ? 1.0 : 2.0);
}

/** Two channels of uniform noise of the given peak level. */
inline juce::AudioBuffer<float> noiseBuffer (int length, int seed, float level)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

/** Every sample of both buffers equal, bit for bit. */
inline ::testing::AssertionResult bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": "
                                                     << a.getSample (ch, i) << " vs " << b.getSample (ch, i);
    return ::testing::AssertionSuccess();
}

/** A stereo 48 kHz processor fed block by block in this process. */
struct InProcess
{
    explicit InProcess (InternalPlugin& p, int blockSize = 512)
        : processor (p)
        , block (blockSize)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        for (int i = 1; i < processor.getBusCount (true); ++i)
            layout.inputBuses.add (juce::AudioChannelSet::disabled());
        processor.setBusesLayout (layout);
        processor.prepareToPlay (rate, blockSize);
    }

    /** Processes the audio in place; returns the allocations made inside the processor's blocks. */
    int run (juce::AudioBuffer<float>& audio)
    {
        int allocations = 0;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            const auto n = juce::jmin (block, audio.getNumSamples() - start);
            juce::AudioBuffer<float> slice (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
            midi.clear();
            ScopedAllocationCount count;
            processor.processBlock (slice, midi);
            allocations += count.count();
        }
        return allocations;
    }

    InternalPlugin& processor;
    int block;
    juce::MidiBuffer midi;
};

/** The host parameter whose shown name is `name`. */
inline juce::AudioProcessorParameter* parameterNamed (InternalPlugin& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

/** A host state chunk saved from one processor and restored into another, as a host does. */
inline void copyState (InternalPlugin& from, InternalPlugin& to)
{
    juce::MemoryBlock chunk;
    from.getStateInformation (chunk);
    to.setStateInformation (chunk.getData(), (int) chunk.getSize());
}
} // namespace cantrel::test::shaping
