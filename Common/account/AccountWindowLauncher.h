#pragma once

// How a view inside an editor window opens that editor's account window. The editor frame installs the
// opener when it is loaded; the views that call it (the user strip) need not know the frame.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace AccountWindowLauncher
{
/** Opens the account window of the frame the view sits in; false when it sits in none. */
using Opener = std::function<bool (juce::Component& view)>;

void setOpener (Opener opener);

/** Asks the installed opener; false when there is none or the view is in no frame. Message thread. */
bool openFrom (juce::Component& view);
} // namespace AccountWindowLauncher
