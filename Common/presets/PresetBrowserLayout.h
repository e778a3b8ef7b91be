#pragma once

// The preset browser, opened from the editor's toolbar in a settings window titled after the product.

#include "ui/ClosablePanel.h"

class InternalPlugin;

class PresetBrowserLayout : public ClosablePanel
{
public:
    explicit PresetBrowserLayout (InternalPlugin* processor);

    InternalPlugin* getProcessor() const noexcept { return processor; }

private:
    InternalPlugin* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
