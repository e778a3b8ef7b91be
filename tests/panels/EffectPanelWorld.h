#pragma once

#include "PanelMouse.h"
#include "PanelTestWorld.h"
#include "editor/ModEditorsTestWorld.h"

namespace panels_test
{
/** An effect's own editor window with its panel found inside, and a 4/4, 120 bpm transport that plays. */
template <typename Processor, typename Panel>
using EffectEditorWorld = PanelWorld<Processor, Panel>;

/** The bounds of a component relative to another one above it. */
inline R boundsIn (juce::Component& c, juce::Component& ancestor)
{
    return ancestor.getLocalArea (c.getParentComponent(), c.getBounds());
}
} // namespace panels_test
