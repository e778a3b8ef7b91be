#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The area of the monitor the component is on, in logical screen coordinates; none when the system knows no
    display (a headless run), where light that follows the screen falls back to a fixed light. */
std::optional<juce::Rectangle<int>> monitorAreaOf (const juce::Component& c);

/** The soft highlight that graphs, strips and editors lay over themselves as their last drawing step: a
    faint radial light on the side of the component that faces the horizontal centre of its monitor, above
    its centre, in the component's second tone lifted towards white; lit from straight above when no display is
    known. Message thread. */
void paintShine (juce::Graphics& g, juce::Component* c);
