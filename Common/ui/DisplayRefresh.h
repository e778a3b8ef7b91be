#pragma once

#include "core/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cantrel
{
/** Whether a periodic view refresh may run for the component now: it is on a native window with a top-level
    component and a size, the process is past its first half second, and an interface has been painted from
    the display's vertical blank. Until then refreshes keep what they showed. Message thread. */
inline bool canRefreshFromDisplay (const juce::Component& c, const MySharedData& shared)
{
    auto* peer = c.getPeer();
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500
           && c.getTopLevelComponent() != nullptr && shared.uiPainted.load() && c.getWidth() > 0 && c.getHeight() > 0;
}
} // namespace cantrel
