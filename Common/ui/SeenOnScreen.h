#pragma once

// Whether a view can be seen at all, asked by everything that repaints by itself (scopes, meters, graphs) before
// it spends a frame. A view is not seen when it or a parent is hidden, when its window is minimised, or when a
// desktop-wide overlay (the dimmed screen behind a settings window) lies over it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace cantrel
{
/** The component property a desktop-wide overlay sets on itself: views it lies over are taken as not seen. */
inline const juce::Identifier coversDesktopProperty{"coversDesktop"};

/** Whether the component is seen (see above). Cheap enough for every vertical blank: whether its window is
    minimised costs a round trip to the X server, so it is asked at most four times a second per window.
    Message thread. */
bool isSeenOnScreen (const juce::Component& c);

/** What `juce::Component::isShowing` says (it and its parents are visible, on a window that is not
    minimised), with the window's minimised state asked of the X server at most four times a second. */
bool isShowingCheaply (const juce::Component& c);
} // namespace cantrel
