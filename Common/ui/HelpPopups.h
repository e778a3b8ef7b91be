#pragma once

// Two popups of the toasts' family, which no panel builds: Tooltip, a value read-out that follows the
// sliders it listens to and fades out, and HelpWindow, a panel that shows the tooltip of whatever component
// has the keyboard focus. Message thread only.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows "name: value" under a slider whose value changed, then fades out over two seconds. Attach it with
    slider.addListener (&tooltip); it does nothing until it is enabled. Without a parent of its own it puts
    itself on the desktop (clicks and keys pass through it), so that it can sit under any slider on screen. */
class Tooltip : public ColorShiftingComponent, public juce::Slider::Listener, private juce::DeletedAtShutdown
{
public:
    Tooltip();
    ~Tooltip() override;

    void paint (juce::Graphics&) override;
    void sliderValueChanged (juce::Slider*) override;

    /** The read-out for a slider: its name, a colon, a blank and its value with two decimals. */
    static juce::String textFor (const juce::Slider& slider);
    /** The read-out's size for a text: (characters × 15 + 20) by 50 pixels. */
    static juce::Rectangle<int> sizeFor (const juce::String& text) { return {0, 0, text.length() * 15 + 20, 50}; }

    const juce::String& getText() const noexcept { return text; }

    static constexpr int fadeMs = 2000;

    /** Value changes are ignored unless this is set. */
    bool enabled = false;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tooltip)
};

/** Shows the tooltip of the component that last took the keyboard focus while this process was in front;
    keeps what it shows when the newly focused component has no tooltip. */
class HelpWindow : public ColorShiftingComponent, public juce::FocusChangeListener
{
public:
    HelpWindow();
    ~HelpWindow() override;

    void paint (juce::Graphics&) override;
    void globalFocusChanged (juce::Component* focused) override;

    const juce::String& getText() const noexcept { return text; }

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpWindow)
};
