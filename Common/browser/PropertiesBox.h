#pragma once

// The one-line strip under the search panel: the selected result's name, pack and author, and "Load" for an
// item that can be loaded (a preset or a clip). Loading a preset asks the processor for it by name; a clip
// whose file is not here yet is downloaded first, and "Load" is pressed again once it has arrived.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class InternalPlugin;

class PropertiesBox : public ColorShiftingComponent, public juce::Button::Listener
{
public:
    explicit PropertiesBox (InternalPlugin* plugin);

    /** Shows a result (an invalid tree: nothing). */
    void setItem (juce::ValueTree item);

    /** The line the strip shows: name, then "     Pack: " and "     By: " parts when known. */
    juce::String getDescription() const;

    /** Called after a successful load; the browser frame closes itself there. */
    std::function<void()> onLoaded;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    juce::ValueTree item;
    juce::TextButton loadButton{"Load"};
    InternalPlugin* plugin = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};
