#pragma once

// The screen and the pointer as the window server holds them, for tests that press with the real pointer and
// read back what the server shows.

#include "EditorTestWorld.h"
#include "support/WindowServer.h"

#include <functional>

namespace editor_test
{
/** The screen and the pointer as the window server holds them. */
using Desk = cantrel::test::WindowServer;
using cantrel::test::far;

/** The first component on the desktop, in any window, that `matches`. */
inline juce::Component* findOnDesktop (const std::function<bool (juce::Component&)>& matches)
{
    std::function<juce::Component*(juce::Component&)> walk = [&] (juce::Component& c) -> juce::Component*
    {
        if (c.isShowing() && matches (c))
            return &c;
        for (auto* child : c.getChildren())
            if (auto* found = walk (*child))
                return found;
        return nullptr;
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = walk (*desktop.getComponent (i)))
            return found;
    return nullptr;
}

} // namespace editor_test
