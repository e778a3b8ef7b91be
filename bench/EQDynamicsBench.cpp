// Cost of the EQ and dynamics effects through their whole road (see EffectBench.h).

#include "EffectBench.h"

namespace
{
using cantrel::bench::effectPerSecond;

void multiBandEQ (benchmark::State& state) { effectPerSecond (state, 5, nullptr); }
void tandryEQDefaultBands (benchmark::State& state) { effectPerSecond (state, 6, nullptr); }
void graphicEQ (benchmark::State& state) { effectPerSecond (state, 42, nullptr); }
void compressorWithoutDetectorEQ (benchmark::State& state) { effectPerSecond (state, 40, nullptr); }
} // namespace

BENCHMARK (multiBandEQ)->Unit (benchmark::kMillisecond);
BENCHMARK (tandryEQDefaultBands)->Unit (benchmark::kMillisecond);
BENCHMARK (graphicEQ)->Unit (benchmark::kMillisecond);
BENCHMARK (compressorWithoutDetectorEQ)->Unit (benchmark::kMillisecond);
