// Cost of the spectral effects as the factory builds them, on one core: one iteration is one second of stereo
// audio at 48 kHz in host blocks of 512, through the effect's whole road (type 12, the analyser alone; type 31,
// the pitch shifter an octave up). The real-time factor is 1 s over the reported time.
// The frame history is timed over one measure of 4/4 at 120 bpm and 44.1 kHz: one iteration analyses all 128
// frames of the measure (N = 8192), which must take well under the measure's two seconds.

#include "effects/FFT_History.h"
#include "processor/InternalPlugin.h"
#include "processor/TransportFeed.h"
#include "shared/MySharedData.h"

#include <benchmark/benchmark.h>

namespace
{
void effectSecondAt48k (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto type = (INTERNAL_PLUGIN_TYPE) state.range (0);

    TransportFeed transport ({120.0, 4, 4, true, 0.0}, rate);
    transport.takeOverSharedTransport();
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance (type));
    effect->setPlayHead (&transport);
    effect->prepareToPlay (rate, block);
    if (type == VOCODER)
        if (auto* pitch = dynamic_cast<juce::RangedAudioParameter*> (effect->getParameters()[1]))
            pitch->setValueNotifyingHost (pitch->convertTo0to1 (12.0f));

    juce::AudioBuffer<float> source (2, block), buffer (2, block);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            source.setSample (ch, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    const int blocksPerSecond = (int) rate / block;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            buffer.makeCopyOf (source, true);
            transport.beforeBlock();
            effect->processBlock (buffer, midi);
            transport.afterBlock (block);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blocksPerSecond * block);
}

void historyMeasureAt44k (benchmark::State& state)
{
    constexpr double rate = 44100.0;
    constexpr int block = 441;

    TransportFeed transport ({120.0, 4, 4, true, 0.0}, rate);
    transport.takeOverSharedTransport();
    FFTProcessor analyser;
    analyser.captureSTFT = true;
    analyser.setPlayHead (&transport);
    analyser.prepareToPlay (rate, block);
    FFT_History history (&analyser);

    juce::AudioBuffer<float> buffer (2, block);
    juce::Random random (4);
    juce::MidiBuffer midi;
    for (int b = 0; b < 200; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        transport.beforeBlock();
        analyser.processBlock_internal (buffer, midi);
        transport.afterBlock (block);
    }

    for (auto _ : state)
        for (int k = 0; k < history.getNumFrames(); ++k)
            history.readFrame (k);

    state.SetItemsProcessed (state.iterations() * history.getNumFrames());
}
} // namespace

BENCHMARK (effectSecondAt48k)->Arg (FFT_PROCESSOR)->Arg (VOCODER)->Unit (benchmark::kMillisecond);
BENCHMARK (historyMeasureAt44k)->Unit (benchmark::kMillisecond);
