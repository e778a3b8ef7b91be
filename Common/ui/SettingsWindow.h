#pragma once

// The frame of every secondary panel (preset save and browser, audio settings, account, parameter
// editor): one content component shown enlarged under a 24-pixel title bar, with a close button "X" and
// a "Desktop" button that turns the window into a desktop window of its own. A window also goes onto the
// desktop when the user drags its title bar or when the application loses the keyboard to another one. On the
// desktop it stays where the user saw it.
//
// Every window that is on the desktop is listed once, so that a closing plug-in can close them all
// (closeAllSettingsWindows, or closeSettingsWindowsOf for one processor's windows). Where there is no
// display (a headless host), a window never goes onto the desktop and shows nothing.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;

class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       public juce::Timer,
                       public juce::FocusChangeListener
{
public:
    /** Takes ownership of the content and shows it scaled by factor × the desktop's global scale. */
    SettingsWindow (juce::String title, juce::Component* content, float scaleFactor);
    ~SettingsWindow() override;

    /** Detaches the window from its parent and makes it a temporary desktop window. Nothing when it is
        already there, or when there is no display. */
    void placeOnDesktop();

    /** Closes (deletes) every listed window. Message thread. */
    static void closeAllSettingsWindows();

    /** Closes every listed window opened for the processor, and with includeUnowned also those opened for
        none (the master processor of a plug-in closes those). From another thread the closing is posted to
        the message thread. */
    static void closeSettingsWindowsOf (InternalPlugin* processor, bool includeUnowned);

    /** Closes this window soon, from the message loop (safe inside its own callbacks). */
    void closeSoon();

    /** The processor whose panel this window shows, for closing with it; null for none. Identity only. */
    void setOwner (InternalPlugin* processor) { owner = processor; }
    InternalPlugin* getOwner() const noexcept { return owner; }

    static int getNumListed();
    static bool isListed (const SettingsWindow*);

    juce::Component* getContent() const noexcept { return content.get(); }
    const juce::String& getTitle() const noexcept { return title; }
    float getScale() const noexcept { return scale; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::DrawableButton& getDesktopButton() noexcept { return desktopButton; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void componentVisibilityChanged (juce::Component&) override;
    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override {}

    static constexpr int titleHeight = 24;

private:
    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton{"X"};
    juce::DrawableButton desktopButton{"Desktop", juce::DrawableButton::ImageFitted};
    juce::ComponentDragger dragger;
    float scale = 1.0f;
    InternalPlugin* owner = nullptr;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
