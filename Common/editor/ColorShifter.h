#pragma once

// A 150 x 150 pop-up with which the user re-seeds the whole palette live: hue, saturation and brightness
// sliders. Every change rebuilds the style sheet's colours and tells the top-level component, so every
// open panel re-reads its colours at once. It deletes itself once neither it nor a child has the keyboard
// focus (checked every 100 ms), so a click anywhere else closes it.
//
// Opened from a menu chosen with the mouse, it is given the focus before the window system has handed the
// editor's window its focus back from the menu's window; when that arrives, the toolkit gives the focus to the
// component that held it before the menu opened. So one opened by takeFocus takes the focus back from there
// (or from nowhere) until the first press after it opened, which is the user's own doing.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ColorShifter : public ColorShiftingComponent,
                     public juce::Button::Listener,
                     public juce::Slider::Listener,
                     public juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    /** The colour the sliders make (alpha 1). */
    juce::Colour getColour() const;
    /** Re-seeds the palette with the sliders' colour and tells every panel. */
    void applyColour();
    /** Gives the shifter the keyboard focus as it opens, and keeps it through the window's own focus return
        until the next press (see above). Call it once it is showing. */
    void takeFocus();

    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider hue, saturation, brightness;

private:
    /** The component the window gives the focus back to, while the shifter still takes it from there. */
    juce::WeakReference<juce::Component> focusReturnsTo;
    bool settling = false;
    std::unique_ptr<juce::MouseListener> pressWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
