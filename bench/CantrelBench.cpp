// Cost of the product as the host runs it: the master with its road (oversampling below 96 kHz, input and
// output stages, limiter), stereo at 48 kHz in blocks of 512 and of 32 (where the fixed cost of each block
// shows). One iteration is one second of audio, so the reported time is the cost per second of audio; the
// real-time factor is one second over it.

#include "effects/CantrelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void masterPerSecondOfStereoAudio (benchmark::State& state, bool stagesOn)
{
    constexpr double sampleRate = 48000.0;
    const auto blockSize = (int) state.range (0);

    CantrelProcessor master;
    master.setAsMasterProcessor (true);
    master.loadDefaultPresetOnPrepare = false;
    for (auto* stage :
         {(InternalPlugin*) &master.flanger, (InternalPlugin*) &master.chorus, (InternalPlugin*) &master.widenor})
        stage->enabledParam.setParamValue (stagesOn ? 1.0f : 0.0f);
    master.prepareToPlay (sampleRate, blockSize);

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
            master.processBlock (block, midi);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const auto secondsOfAudio = (double) blocksPerSecond * blockSize / sampleRate;
    state.counters["realtime_x"] =
        benchmark::Counter (secondsOfAudio * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * blocksPerSecond * blockSize);
}

void masterAllStagesOff (benchmark::State& state) { masterPerSecondOfStereoAudio (state, false); }
void masterFlangerChorusAndStereoOn (benchmark::State& state) { masterPerSecondOfStereoAudio (state, true); }
} // namespace

BENCHMARK (masterAllStagesOff)->Arg (512)->Arg (32)->Unit (benchmark::kMillisecond);
BENCHMARK (masterFlangerChorusAndStereoOn)->Arg (512)->Arg (32)->Unit (benchmark::kMillisecond);
