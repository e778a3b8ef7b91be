// The registry of live processors and the focus on one processor and one modulator.

#include "shared/MySharedData.h"

#include "modulation/AutoMod.h"
#include "processor/InternalPlugin.h"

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

void MySharedData::setFocusedMod (AutoMod* mod)
{
    if (focusedMod.get() == mod)
        return;

    focusedMod = mod;
    sendChangeMessage();
}
