#pragma once

// A parameter button split in two halves: the left half toggles the bound parameter as any HM_Button does;
// the right half only fires the button's click action. A play mark on the left shows two states that the
// owner supplies as queries: armed (outlined) and triggered (filled).

#include "ui/HM_Button.h"

#include <functional>

class TriggerButton : public HM_Button, public juce::Timer
{
public:
    explicit TriggerButton (MidiParam* param);
    ~TriggerButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** Recolours the button for the on or off state from the parameter's colour. Needs `isArmed` set. */
    void refreshColorsByState (bool on);

    /** An optional extra mark for the left part, scaled into its share of the width. */
    juce::Path triggerShape;
    float triggerShapeWidth = 0.4f;

    /** Polled about 15 times a second. `isTriggered` must stay set; an empty `isArmed` desaturates the colours. */
    std::function<bool()> isArmed = [] { return false; };
    std::function<bool()> isTriggered = [] { return false; };

private:
    bool toggling = false; // the current press began in the toggle half

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerButton)
};
