#pragma once

#include "ui/StyleSheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gallery
{
/** Draws a section title and returns the area below it. */
juce::Rectangle<int> section (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title, StyleSheet&);

/** Renders a component (and its children) into the graphics context at the given place. */
void renderComponent (juce::Graphics&, juce::Component&, juce::Rectangle<int> where);

void drawPalettes (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawIcons (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawWidgets (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawDirectDrawings (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawKnobs (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawPanels (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawCaptions (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawParameterWidgets (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawGraphs (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawGenerators (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawModulation (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);
void drawKeyboardAndAbout (juce::Graphics&, juce::Rectangle<int> area, StyleSheet&);

/** Our own logo: a ring cut by a carrier wave, drawn at any size. */
juce::Image drawLogo (int size);
} // namespace gallery
