#pragma once

// The four other shapes of the parameter knob besides the rotary one: a horizontal bar, a vertical bar
// (the horizontal one turned to fill from the bottom), a linear fader and a two-state switch.

#include <juce_gui_basics/juce_gui_basics.h>

class HM_Slider;

struct SliderPainters
{
    static void paintHorizontalBar (juce::Graphics&, HM_Slider&);
    static void paintVerticalBar (juce::Graphics&, HM_Slider&);
    static void paintFader (juce::Graphics&, HM_Slider&);
    static void paintSwitch (juce::Graphics&, HM_Slider&);

    /** The fader thumb's height for a fader of that height: 10, or height / 20 from 220 pixels on. */
    static int faderThumbHeight (int height);

    /** The fader thumb's centre for a value, kept on the track below the caption. */
    static float faderThumbCentre (float value, int height, int captionHeight);

private:
    static void paintBar (juce::Graphics&, HM_Slider&, float length, float thickness);
};
