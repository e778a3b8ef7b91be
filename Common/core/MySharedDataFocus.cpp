// The registry of live processors and the focus on one processor and one modulator.
//
// Following the focus needs the processor and modulator classes themselves (their names, their focus hook,
// their weak references); those parts build as soon as the classes' headers are in the tree, and until
// then nothing can hand this object a processor or a modulator to focus.

#include "core/MySharedData.h"

#if __has_include("core/InternalPlugin.h")
#include "core/InternalPlugin.h"
#define CANTREL_HAS_INTERNAL_PLUGIN 1
#else
#define CANTREL_HAS_INTERNAL_PLUGIN 0
#endif

#if __has_include("modulation/AutoMod.h")
#include "modulation/AutoMod.h"
#define CANTREL_HAS_AUTOMOD 1
#else
#define CANTREL_HAS_AUTOMOD 0
#endif

void MySharedData::registerInstance (InternalPlugin* plugin)
{
    if (plugin == nullptr || isRunningInValidationTool())
        return;

    const juce::ScopedLock lock (instanceLock);
    instances.addIfNotAlreadyThere (plugin);
}

void MySharedData::deregisterInstance (InternalPlugin* plugin)
{
    const juce::ScopedLock lock (instanceLock);
    instances.removeAllInstancesOf (plugin);
}

InternalPlugin* MySharedData::getFocusedPlugin() const { return focusedPlugin.get(); }

AutoMod* MySharedData::getFocusedMod() const { return focusedMod.get(); }

#if CANTREL_HAS_INTERNAL_PLUGIN
void MySharedData::setFocused (InternalPlugin* plugin)
{
    focusedPlugin = plugin;

    // Message thread only, like every registry change that matters here, so the walk needs no lock.
    for (auto* instance : instances)
        instance->globalFocusChanged();
}

juce::String MySharedData::getCurrentProductName() const
{
    if (auto* plugin = focusedPlugin.get())
        return plugin->getName();

    return {};
}
#else
juce::String MySharedData::getCurrentProductName() const { return {}; }
#endif

#if CANTREL_HAS_AUTOMOD
void MySharedData::setFocusedMod (AutoMod* mod)
{
    if (focusedMod.get() == mod)
        return;

    focusedMod = mod;
    sendChangeMessage();
}
#endif
