#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The soft highlight that graphs, strips and editors lay over themselves as their last drawing step: a
    faint radial light on the side of the component that faces the horizontal centre of its monitor, above
    its centre, in the component's second tone lifted towards white. Message thread. */
void paintShine (juce::Graphics& g, juce::Component* c);
