#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The small title bar over a group of controls: a rounded bar in the component's translucent accent wash with
    the title in upper case, italic, in its pale highlight. Message thread. */
void paintHeader (juce::Graphics& g, juce::Component* component, const juce::String& title,
                  juce::Rectangle<float> area);

/** The name a knob caption shows: sets it as the knob's component name and refreshes the caption, only when it
    differs from what the knob shows now. */
class HM_Slider;
void renameKnob (HM_Slider* knob, const juce::String& caption);
