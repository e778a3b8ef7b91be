#pragma once

// Views over or under a live scope would otherwise be drawn again with every frame of the scope. A kept
// component draws itself (with its children and its effect) into an image at the window's pixel scale when it
// or a child repaints, and a repaint of what lies under or over it only shows that image again.

#include <juce_gui_basics/juce_gui_basics.h>

namespace cantrel
{
/** Keeps the component's drawing as an image (see above). Unlike the framework's buffering, the image is shown
    pixel for pixel: a window scaled by a fraction does not resample it on every frame. Message thread. */
void keepAsImage (juce::Component& c);
} // namespace cantrel
