#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A section's title bar: a rounded translucent bar with the title in upper case, small italic and centred,
    kept 10 pixels clear of either end (a bar narrower than 20 pixels shows no text). The colours are the
    component's own. Message thread. */
void paintHeader (juce::Graphics& g, juce::Component& component, const juce::String& title, juce::Rectangle<int> area);
