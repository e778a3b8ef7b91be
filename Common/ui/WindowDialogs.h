#pragma once

// Dialogs that a panel opens while it sits in a secondary window. Those windows stay on top of every other window,
// and an override-redirect frame (the dimmed overlay a settings window sits on) is stacked above any window the
// window manager places: a dialog on the desktop of its own would open behind the panel that asked, and, being
// modal, leave that panel deaf until it is dismissed blind. A dialog goes into the panel's own window instead.

#include <juce_gui_basics/juce_gui_basics.h>

namespace WindowDialogs
{
/** Where a dialog opened from the view belongs: the settings window that holds the view, else the view's top-level
    component. */
juce::Component& hostOf (juce::Component& view);

/** Puts the dialog into the view's host, above its siblings, centred over the view and kept within the host (made
    smaller when the host is smaller), and brings it to the front. */
void showOver (juce::Component& view, juce::Component& dialog);
} // namespace WindowDialogs
