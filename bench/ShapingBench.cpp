// Cost of the shaping and multiband effects through their whole road (see EffectBench.h), each with its
// stages at work.

#include "EffectBench.h"

#include "processor/InternalPlugin.h"

namespace
{
using cantrel::bench::effectPerSecond;

// Sets every parameter whose full name matches, since the loop does not stop at the first. A name
// that matches nothing is passed over silently, so a renamed parameter would leave its stage unset
// and the benchmark would still run. The value is on the host's 0 to 1 scale, not in the
// parameter's own units.
void setByName (InternalPlugin& effect, const juce::String& name, float normalised)
{
    for (auto* p : effect.getParameters())
        if (p->getName (1024) == name)
            p->setValueNotifyingHost (normalised);
}

void overdriveAllStages (benchmark::State& state)
{
    effectPerSecond (state, 18,
                     [] (InternalPlugin& e)
                     {
                         setByName (e, "intPlugEnabled", 1.0f);
                         // 0.5 is the middle of each parameter's normalised range.
                         for (const auto* name : {"Fatten", "Dist B", "Dist C", "Dist D", "Dist E"})
                             setByName (e, name, 0.5f);
                     });
}

void zestrelLimitAndFilter (benchmark::State& state)
{
    effectPerSecond (state, 41, [] (InternalPlugin& e) { setByName (e, "Limit", 1.0f); });
}

// With nullptr there is no set-up step, so no parameter is changed from here.
void multibandCompressor (benchmark::State& state) { effectPerSecond (state, 3, nullptr); }

void sablewickShaper (benchmark::State& state) { effectPerSecond (state, 19, nullptr); }
} // namespace

BENCHMARK (overdriveAllStages)->Unit (benchmark::kMillisecond);
BENCHMARK (zestrelLimitAndFilter)->Unit (benchmark::kMillisecond);
BENCHMARK (multibandCompressor)->Unit (benchmark::kMillisecond);
BENCHMARK (sablewickShaper)->Unit (benchmark::kMillisecond);
