#pragma once

// A desktop-wide dimmed overlay that hosts one floating window (usually a SettingsWindow) centred on the
// main display. It deletes itself when the user clicks beside the window, when the window hides, and when
// the window is deleted or taken out of it. Callers keep no pointer to it.
//
// A desktop that cannot show translucent windows (an X server without a compositing manager, or a toolkit
// build without translucent windows there) would draw the dimming opaque and black out everything behind the
// dialog: there the overlay is only as large as the window it hosts, and a press in another window of the
// application counts as a click beside it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Screen : public juce::Component, public juce::ComponentListener, public juce::DeletedAtShutdown
{
public:
    /** Takes ownership of the content and shows it; over the whole dimmed desktop when `dimDesktop`. */
    explicit Screen (juce::Component* content, bool dimDesktop = canDimDesktop());

    /** Whether the desktop shows a translucent window as translucent, so that dimming it leaves it visible. */
    static bool canDimDesktop();

    bool dimsDesktop() const noexcept { return dims; }
    ~Screen() override;

    juce::Component* getContent() const noexcept { return content.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

private:
    void forgetContent();
    void deleteSoon();

    void closeOnPressesElsewhere();

    std::unique_ptr<juce::Component> content;
    std::unique_ptr<juce::MouseListener> pressWatch;
    bool dims = true;
    bool deleting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
