#pragma once

// The preset browser: the search panel above a one-line strip that shows the selected result. The editor
// opens it in a settings window titled after the product; loading an item hides it, and the window then
// deletes itself and the browser (the window alone owns it, also at shutdown).

#include "browser/PropertiesBox.h"
#include "browser/SearchLayout.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    explicit PresetBrowserLayout (InternalPlugin* processor);

    InternalPlugin* getProcessor() const noexcept { return plugin; }

    /** Shows the item in the strip (an invalid tree hides the strip) and lays the browser out again. */
    void selectionChanged (juce::ValueTree item);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    SearchLayout searchLayout;
    PropertiesBox propertiesBox;

private:
    InternalPlugin* plugin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
