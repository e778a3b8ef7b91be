#pragma once

// Views that repaint by themselves ask, before each frame, whether what they draw has moved. A watch remembers
// what it last saw: every parameter of one plug-in (its value and its modulation), or a modulator's reading.

#include "modulation/AutoMod.h"
#include "processor/InternalPlugin.h"

#include <array>
#include <vector>

class ParameterWatch
{
public:
    /** Whether any parameter of the plug-in moved since the last call (true on the first); remembers what it
        saw. A null plug-in has nothing that moves. Message thread. */
    bool moved (InternalPlugin* p)
    {
        if (p == nullptr)
            return false;

        const auto n = (size_t) p->params.size();
        bool changed = seen.size() != 2 * n;
        seen.resize (2 * n);
        for (size_t i = 0; i < n; ++i)
        {
            auto* param = p->params[(int) i];
            const float now[] = {param != nullptr ? param->getValue() : 0.0f,
                                 param != nullptr ? param->getVisualModValue() : 0.0f};
            for (size_t k = 0; k < 2; ++k)
            {
                changed = changed || seen[2 * i + k] != now[k];
                seen[2 * i + k] = now[k];
            }
        }
        return changed;
    }

private:
    std::vector<float> seen;
};

/** The same for what a modulator last published for its editors (its value, input, position and stage). */
class ReadingWatch
{
public:
    /** Whether the modulator's reading changed since the last call (true on the first); a null modulator has
        nothing that moves. Message thread. */
    bool moved (const AutoMod* mod)
    {
        if (mod == nullptr)
            return false;
        const auto r = mod->getReading();
        const std::array<float, 6> now{r.value, r.inputLevel, r.mapped, r.position, r.phaseTimeMs, (float) r.phase};
        const bool changed = !seenOnce || now != seen;
        seen = now;
        seenOnce = true;
        return changed;
    }

private:
    std::array<float, 6> seen{};
    bool seenOnce = false;
};

/** The same for a few numbers a periodic refresh draws from. */
template <size_t N>
class ValuesWatch
{
public:
    /** Whether any value differs from the last call's (true on the first). Message thread. */
    bool changed (const std::array<float, N>& now)
    {
        const bool differs = !seenOnce || now != seen;
        seen = now;
        seenOnce = true;
        return differs;
    }

private:
    std::array<float, N> seen{};
    bool seenOnce = false;
};
