#pragma once

// The "Scan for Audio" window: the list of folders the library scans, edited with the framework's folder-list
// editor, and a "Scan" button that rescans exactly those folders. While the scan runs the panel is dimmed and
// says so. A panel of the UI: it includes the library, never the reverse.

#include "library/LibraryManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ScanForAudioUI : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    static constexpr int panelWidth = 350;
    static constexpr int panelHeight = 420;

    explicit ScanForAudioUI (LibraryManager* library);
    ~ScanForAudioUI() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    juce::FileSearchPathListComponent& getPathList() { return pathList; }
    juce::TextButton& getScanButton() { return scanButton; }

private:
    bool isScanning() const;

    juce::WeakReference<LibraryManager> library;
    juce::FileSearchPathListComponent pathList;
    juce::TextButton scanButton{"Scan"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};

class ScanForAudioWindow : public juce::DocumentWindow, private juce::DeletedAtShutdown
{
public:
    /** Puts itself on the desktop, visible, always on top and centred; deletes itself when closed. */
    explicit ScanForAudioWindow (LibraryManager* library);
    ~ScanForAudioWindow() override;

    void closeButtonPressed() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};
