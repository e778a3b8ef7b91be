#pragma once

#include <juce_core/juce_core.h>

class HM_Slider;

/** The name a knob caption shows: sets it as the knob's component name and refreshes the caption, only when it
    differs from what the knob shows now. Message thread. */
void renameKnob (HM_Slider* knob, const juce::String& caption);
