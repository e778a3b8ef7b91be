#pragma once

// The shopping-bag icon of the store's buy buttons: a 20 x 20 box with a half-round handle over it, drawn in
// gold (outline 2 thick, fill at half opacity) like the style sheet's other store icons (the padlock, the
// dollar). Palette-independent, so every user builds its own copy when it needs one.

#include <juce_gui_basics/juce_gui_basics.h>

/** Makes the icon the bag (path, outline and fill). */
void setBagIcon (juce::DrawablePath& icon);
