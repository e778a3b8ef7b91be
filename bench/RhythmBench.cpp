// Cost of the rhythm and glitch effects through their whole road, as the factory builds them, on a playing
// 120 bpm transport: stereo noise at 48 kHz in blocks of 512. One iteration is one second of audio, so
// 1000 ms / the reported time is the real-time factor on one core.

#include "EffectBench.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/JitterboxProcessor.h"
#include "processor/InternalPlugin.h"
#include "processor/TransportFeed.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
void rhythmEffectPerSecond (benchmark::State& state, int type, const std::function<void (InternalPlugin&)>& setUp)
{
    TransportFeed transport ({120.0, 4, 4, true, 0.0}, 48000.0);
    transport.takeOverSharedTransport();
    cantrel::bench::effectPerSecond (state, type, setUp, &transport);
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
