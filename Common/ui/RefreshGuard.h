#pragma once

#include "shared/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether a periodic refresh of a widget may run: the widget is on a window with a native handle, the
    process has been up for more than 500 ms, the widget has a top-level component, the display's vertical
    blank has been seen (the interface has painted) and the widget has a size. Before that a refresh would
    only paint into nothing, or slow down a host that is still loading. */
inline bool isReadyForRefresh (const juce::Component& c, const MySharedData& shared)
{
    const auto* peer = c.getPeer();
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500
           && c.getTopLevelComponent() != nullptr && shared.uiPainted.load() && c.getWidth() > 0 && c.getHeight() > 0;
}
