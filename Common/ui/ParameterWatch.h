#pragma once

// Views that repaint by themselves ask, before each frame, whether the settings they draw have moved. A watch
// remembers every parameter of one plug-in, its value and its modulation, as it last saw them.

#include "processor/InternalPlugin.h"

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
