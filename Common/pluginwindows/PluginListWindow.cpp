/*
 * Shows the process's known plug-ins in a floating window that owns itself. The constructor wraps
 * a list component around the shared format manager and plug-in list, and the close button deletes
 * the window.
 */
#include "pluginwindows/PluginListWindow.h"

#include "core/SharedConstants.h"
#include "hosting/HostingWindows.h"
#include "shared/MySharedData.h"
#include "ui/StyleSheet.h"

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow (
        "Available Plugins",
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    auto* list = new juce::PluginListComponent (sharedData->getFormatManager(), sharedData->knownPluginList,
                                                getCrashListFile(), nullptr, true);
    // Wide enough for the columns' own widths, so no heading or entry is squeezed to an ellipsis, as far as
    // the screen allows.
    auto width = 900;
    // With an 800 pixel wide user area this gives 740, and a list already wider than that keeps
    // its own width. With no display the 900 stands.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        width = juce::jmax (list->getWidth(), juce::jmin (width, display->userArea.getWidth() - 60));
    list->setSize (width, list->getHeight());
    setContentOwned (list, true);

    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);

    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);

    setColour (juce::ResizableWindow::backgroundColourId, findColour (StyleColourIds::background));
    setColour (juce::DocumentWindow::textColourId, findColour (StyleColourIds::accent));
}

// The list refers to the shared data, so it is deleted here, before the sharedData member lets go
// of its reference.
PluginListWindow::~PluginListWindow() { clearContentComponent(); }

void PluginListWindow::closeButtonPressed() { delete this; }

juce::File PluginListWindow::getCrashListFile() { return settingsDir().getChildFile ("RecentlyCrashedPluginsList"); }

void openPluginListWindow() { new PluginListWindow(); }
