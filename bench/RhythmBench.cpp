// Cost of the rhythm and glitch effects through their whole road, as the factory builds them, on a playing
// 120 bpm transport: stereo noise at 48 kHz in blocks of 512. One iteration is one second of audio, so
// 1000 ms / the reported time is the real-time factor on one core.

#include "core/InternalPlugin.h"
#include "core/TransportFeed.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/JitterboxProcessor.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
void rhythmEffectPerSecond (benchmark::State& state, int type, const std::function<void (InternalPlugin&)>& setUp)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    TransportFeed transport ({120.0, 4, 4, true, 0.0}, sampleRate);
    transport.takeOverSharedTransport();

    std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance ((INTERNAL_PLUGIN_TYPE) type));
    effect->setPlayHead (&transport);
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
            transport.beforeBlock();
            effect->processBlock (block, midi);
            transport.afterBlock (blockSize);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blocksPerSecond * blockSize);
    effect->setPlayHead (nullptr);
}

void chanceGateHalfChances (benchmark::State& state)
{
    rhythmEffectPerSecond (state, 32,
                           [] (InternalPlugin& e) { dynamic_cast<GaterProcessor&> (e).sequencer.setAllSteps (0.5f); });
}

void jitterboxHalfChances (benchmark::State& state)
{
    rhythmEffectPerSecond (state, 11,
                           [] (InternalPlugin& e)
                           {
                               auto& box = dynamic_cast<JitterboxProcessor&> (e);
                               box.sequencer.setAllSteps (0.5f);
                               box.params[JitterboxProcessor::pitchChanceIndex]->setParamValue (50.0f);
                               box.params[JitterboxProcessor::reverseChanceIndex]->setParamValue (50.0f);
                           });
}

void stutterTriggered (benchmark::State& state) { rhythmEffectPerSecond (state, 52, nullptr); }

void bitCrusherSpread150 (benchmark::State& state)
{
    rhythmEffectPerSecond (state, 17,
                           [] (InternalPlugin& e)
                           {
                               e.params[BitCrusherProcessor::spreadIndex]->setParamValue (150.0f);
                               e.params[BitCrusherProcessor::noiseIndex]->setParamValue (-20.0f);
                           });
}
} // namespace

BENCHMARK (chanceGateHalfChances)->Unit (benchmark::kMillisecond);
BENCHMARK (jitterboxHalfChances)->Unit (benchmark::kMillisecond);
BENCHMARK (stutterTriggered)->Unit (benchmark::kMillisecond);
BENCHMARK (bitCrusherSpread150)->Unit (benchmark::kMillisecond);
