#pragma once

// A secondary panel with a title across its top and a "Close" button: the frame of the panels that open in
// a settings window. Close hides the panel, and a settings window closes when its panel hides.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ClosablePanel : public ColorShiftingComponent
{
public:
    ClosablePanel (const juce::String& title, int width, int height);
    ~ClosablePanel() override = default;

    const juce::String& getTitle() const noexcept { return title; }
    /** The panel's area under the title row. */
    juce::Rectangle<int> getContentArea() const { return getLocalBounds().withTrimmedTop (titleHeight).reduced (8); }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton closeButton{"Close"};
    static constexpr int titleHeight = 30;

private:
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClosablePanel)
};
