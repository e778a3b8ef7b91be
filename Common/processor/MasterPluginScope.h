#pragma once

#include <juce_core/juce_core.h>

class InternalPlugin;

/** While a scope is open on a thread, every processor constructed on that thread records `master` as the
    master processor it belongs to. Scopes nest: each restores exactly the value it found. */
class MasterPluginScope
{
public:
    explicit MasterPluginScope (InternalPlugin* master);
    ~MasterPluginScope();

    /** The calling thread's active master, or null when none is set or it no longer exists. */
    static InternalPlugin* getActiveMaster();

private:
    juce::WeakReference<InternalPlugin> previous;

    JUCE_DECLARE_NON_COPYABLE (MasterPluginScope)
};
