/*
 * Keeps one weak master pointer per thread, which scopes swap in and later put back.
 */
#include "processor/MasterPluginScope.h"

#include "processor/InternalPlugin.h"

namespace
{
juce::WeakReference<InternalPlugin>& activeMasterPlugin()
{
    thread_local juce::WeakReference<InternalPlugin> value;
    return value;
}
} // namespace

MasterPluginScope::MasterPluginScope (InternalPlugin* master)
    : previous (activeMasterPlugin())
{
    activeMasterPlugin() = master;
}

// Must run on the thread that opened the scope, innermost first, or a stale master returns.
MasterPluginScope::~MasterPluginScope() { activeMasterPlugin() = previous; }

InternalPlugin* MasterPluginScope::getActiveMaster() { return activeMasterPlugin().get(); }
