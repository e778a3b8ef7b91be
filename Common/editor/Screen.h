#pragma once

// A desktop-wide dimmed overlay that hosts one floating window (usually a SettingsWindow) centred on the
// main display. It deletes itself when the user clicks beside the window, when the window hides, and when
// the window is deleted or taken out of it. Callers keep no pointer to it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Screen : public juce::Component, public juce::ComponentListener, public juce::DeletedAtShutdown
{
public:
    /** Takes ownership of the content and shows it. */
    explicit Screen (juce::Component* content);
    ~Screen() override;

    juce::Component* getContent() const noexcept { return content.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

private:
    void forgetContent();
    void deleteSoon();

    std::unique_ptr<juce::Component> content;
    bool deleting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
