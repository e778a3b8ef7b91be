#pragma once

// The layout inside the editor window: the effect's own panel above the modulation strip (`ModRow`). Knobs find their
// processor through it (the nearest AP_Layout among their parents), to open link viewers and parameter
// windows.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class ModRow;

class AP_Layout : public ColorShiftingComponent
{
public:
    /** Takes ownership of the panel (may be null). */
    AP_Layout (juce::Component* panel, InternalPlugin* processor);
    ~AP_Layout() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }
    juce::Component* getPanel() const noexcept { return panel.get(); }
    ModRow* getModRow() const noexcept { return modRow.get(); }

    /** The height the modulation strip takes under the panel. */
    static constexpr int stripHeight = 150;

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    InternalPlugin* processor;
    std::unique_ptr<juce::Component> panel;
    std::unique_ptr<ModRow> modRow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
