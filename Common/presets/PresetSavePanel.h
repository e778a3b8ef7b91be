#pragma once

// The "Save Preset" panel, opened from the editor's toolbar in a settings window.

#include "ui/ClosablePanel.h"

class InternalPlugin;

class PresetSavePanel : public ClosablePanel
{
public:
    explicit PresetSavePanel (InternalPlugin* processor);

    InternalPlugin* getProcessor() const noexcept { return processor; }

private:
    InternalPlugin* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
