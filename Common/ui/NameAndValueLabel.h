#pragma once

// The caption of every parameter knob: the parameter's name, or for a moment after the value changes
// (or the mouse enters the knob) the value with its units. It also carries the in-place text editor the
// knob opens on double-click. The caption is a member of its knob and never outlives it.

#include "parameters/MidiParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

class HM_Slider;

class NameAndValueLabel : public juce::Label, public juce::Timer, public juce::ChangeListener
{
public:
    NameAndValueLabel (HM_Slider* knob, juce::String name);
    ~NameAndValueLabel() override;

    /** Listens to the knob's parameter (nothing when it is already the linked one). */
    void refreshSliderLink (HM_Slider* knob);

    void setName (const juce::String& newName) override;

    /** Shows the value now and the name again after 500 ms. */
    void showValue();

    /** Shows the value for 1000 ms when the parameter's value changed since it was last shown. */
    void valueUpdated();

    /** The knob parameter's value as the system writes it; records it as the last shown value. */
    juce::String getCurrentValueString();

    void paint (juce::Graphics&) override;
    void paint_as_label (juce::Graphics&, juce::Colour);
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** What the caption shows when it is not showing a value. */
    juce::String nameText;

    static constexpr int hoverMs = 500, changeMs = 1000;

private:
    HM_Slider* owner;
    float lastShownValue = -1.0f;
    juce::WeakReference<MidiParam> linked;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
