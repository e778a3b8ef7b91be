#pragma once

// A 150 x 150 pop-up with which the user re-seeds the whole palette live: hue, saturation and brightness
// sliders. Every change rebuilds the style sheet's colours and tells the top-level component, so every
// open panel re-reads its colours at once. It deletes itself once neither it nor a child has the keyboard
// focus (checked every 100 ms), so a click anywhere else closes it.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider hue, saturation, brightness;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
