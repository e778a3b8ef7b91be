// Cost of the processor frame's bare audio road: a pass-through effect as master, oversampling on, stereo at
// 44.1 kHz. One iteration is one second of audio, so the reported time is the cost per second of audio.

#include "processor/InternalPlugin.h"

#include <benchmark/benchmark.h>

namespace
{
class PassThroughEffect : public InternalPlugin
{
public:
    PassThroughEffect()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        loadDefaultPresetOnPrepare = false;
    }

    const juce::String getName() const override { return "PassThrough"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
};

void bareRoadPerSecondOfStereoAudio (benchmark::State& state)
{
    constexpr double sampleRate = 44100.0;
    const int blockSize = (int) state.range (0);

    PassThroughEffect effect;
    effect.setAsMasterProcessor (true);
    effect.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    juce::MidiBuffer midi;

    const int blocksPerSecond = (int) sampleRate / blockSize;
    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            midi.clear();
            effect.processBlock (block, midi);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blocksPerSecond * blockSize);
}
} // namespace

BENCHMARK (bareRoadPerSecondOfStereoAudio)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
