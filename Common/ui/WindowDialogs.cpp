/*
 * Makes a dialog a child of the window that holds a view: hostOf finds that window, and showOver
 * parents the dialog there, then fits its size and its position.
 */
#include "ui/WindowDialogs.h"

#include "ui/SettingsWindow.h"

namespace WindowDialogs
{
juce::Component& hostOf (juce::Component& view)
{
    if (auto* frame = view.findParentComponentOfClass<SettingsWindow>())
        return *frame;
    return *view.getTopLevelComponent();
}

void showOver (juce::Component& view, juce::Component& dialog)
{
    auto& host = hostOf (view);
    if (dialog.getParentComponent() != &host)
        host.addAndMakeVisible (dialog);
    dialog.setVisible (true);
    dialog.setAlwaysOnTop (true);

    const auto room = host.getLocalBounds();
    dialog.setSize (juce::jmin (dialog.getWidth(), room.getWidth()), juce::jmin (dialog.getHeight(), room.getHeight()));
    dialog.setCentrePosition (host.getLocalArea (&view, view.getLocalBounds()).getCentre());
    // Centring over a view near the host's edge can push the dialog outside; this shifts it back.
    dialog.setBounds (dialog.getBounds().constrainedWithin (room));
    dialog.toFront (true);
}
} // namespace WindowDialogs
