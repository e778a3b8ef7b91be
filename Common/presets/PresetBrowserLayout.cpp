/*
 * Titles the panel after the processor, or just " Presets" when it is null.
 */
#include "presets/PresetBrowserLayout.h"

#include "core/InternalPlugin.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p)
    : ClosablePanel ((p != nullptr ? p->getName() : juce::String()) + " Presets", 600, 450)
    , processor (p)
{
}
