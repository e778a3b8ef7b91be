#pragma once

// Runs an effect of the factory through its whole road, as the factory builds it: stereo noise at 48 kHz in
// blocks of 512. One iteration is one second of audio, so 1000 ms / the reported time is the real-time factor
// on one core. Effects that follow the host's tempo get a playing transport that moves on with every block.

#include "processor/InternalPlugin.h"
#include "processor/TransportFeed.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace cantrel::bench
{
inline void effectPerSecond (benchmark::State& state, int type, const std::function<void (InternalPlugin&)>& setUp,
                             TransportFeed* transport = nullptr)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance ((INTERNAL_PLUGIN_TYPE) type));
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    for (int i = 1; i < effect->getBusCount (true); ++i)
        layout.inputBuses.add (juce::AudioChannelSet::disabled());
    effect->setBusesLayout (layout);
    if (transport != nullptr)
        effect->setPlayHead (transport);
    effect->prepareToPlay (sampleRate, blockSize);
    if (setUp != nullptr)
        setUp (*effect);

    juce::AudioBuffer<float> source (2, blockSize), block (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    juce::MidiBuffer midi;
    const int blocksPerSecond = (int) sampleRate / blockSize;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            block.makeCopyOf (source, true);
            midi.clear();
            if (transport != nullptr)
                transport->beforeBlock();
            effect->processBlock (block, midi);
            if (transport != nullptr)
                transport->afterBlock (blockSize);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blocksPerSecond * blockSize);
    effect->setPlayHead (nullptr);
}
} // namespace cantrel::bench
