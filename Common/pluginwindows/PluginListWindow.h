#pragma once

// "Available Plugins": the floating window in which the user sees, scans and edits the process's list of
// known external plug-ins. Scans go through the list's scanner (its worker process); a plug-in found in the
// crash list when the window opens or a scan starts is marked as failed.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

class PluginListWindow : public juce::DocumentWindow
{
public:
    /** Builds and shows the window; it owns itself and goes when its close button is pressed. */
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;

    /** The file in the per-user settings folder where the list notes the plug-in being scanned. */
    static juce::File getCrashListFile();

private:
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
