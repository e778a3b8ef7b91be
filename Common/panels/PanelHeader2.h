#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws a small section header of the compressor's panels: a radial wash from the component's outline colour
    at the top centre to its box colour at the top-left corner, the text in upper case, italic, and a thin line
    along the bottom. Defined with the compressor panel's layout. */
void paintHeader2 (juce::Graphics& g, juce::Component* component, juce::String text, juce::Rectangle<float> r);
