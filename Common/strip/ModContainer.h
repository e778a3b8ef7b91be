#pragma once

// One slot of the modulation strip: a rounded panel for one modulator that hosts the editor the modulator
// builds for itself, draws the modulator's name and, while the editor is hidden, a trace of its recent
// output, and carries five small buttons: enable ("IO"), clear or remove ("clearButton"), link ("link"),
// show links ("showLinks") and pin ("pin"). The slot and its editor draw in a style sheet of their own,
// seeded from the modulator's colour.
//
// The slot listens to every mouse event of the application: that is how link mode, started by its "link"
// button, sees a press on a parameter knob anywhere and links the modulator to the knob's parameter.

#include "strip/ModRow.h"

class ModRow::ModContainer : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    explicit ModContainer (juce::ReferenceCountedObjectPtr<AutoMod> mod);
    ~ModContainer() override;

    /** Shows another modulator: a new editor from it, and the buttons' states. */
    void setMod (juce::ReferenceCountedObjectPtr<AutoMod> mod);
    AutoMod* getMod() const noexcept { return mod.get(); }

    void updateButtonVisibility();
    /** False when the editor meant to be shown is missing, hidden or has no size (the strip then rebuilds). */
    bool hasValidEditor() const;
    void rebuildColours (juce::Colour colour);

    bool isLive() const;
    bool isFocused() const;
    bool isPinned() const { return pin.getToggleState(); }
    /** Wide in the strip: focused or pinned. */
    bool isWide() const { return isFocused() || isPinned(); }
    /** Whether the hosted editor is the choice of kinds an empty modulator offers. */
    bool showsChooser() const;

    juce::Component* getEditor() const noexcept { return editor.get(); }
    StyleSheet* getOwnStyleSheet() const;

    void paint (juce::Graphics&) override;
    /** A frame when the modulator's trace has new values, or the slot's look (focus, pin, on/off) changed. */
    bool hasNewFrame() override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { updateButtonVisibility(); }
    void mouseExit (const juce::MouseEvent&) override { updateButtonVisibility(); }
    void mouseMove (const juce::MouseEvent&) override { updateButtonVisibility(); }
    void focusLost (FocusChangeType) override { resized(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::DrawableButton io{"IO", juce::DrawableButton::ImageFitted};
    juce::DrawableButton clearButton{"clearButton", juce::DrawableButton::ImageFitted};
    juce::DrawableButton link{"link", juce::DrawableButton::ImageFitted};
    juce::DrawableButton showLinks{"showLinks", juce::DrawableButton::ImageFitted};
    juce::DrawableButton pin{"pin", juce::DrawableButton::ImageFitted};

private:
    void setButtonImages (juce::Colour colour, bool constructing);
    void enableClicked();
    void clearClicked();
    void linkClicked();
    void showLinksClicked();
    void pinClicked();
    void endLinkMode();

    juce::ReferenceCountedObjectPtr<AutoMod> mod;
    // The slot's own palette. It is a DeletedAtShutdown too, so a slot still alive at shutdown finds it
    // already gone: it is held weakly and deleted here only while it exists.
    juce::WeakReference<juce::LookAndFeel> ownStyle;
    std::unique_ptr<juce::Component> editor;
    bool editorWanted = false;
    int lookSeen = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModContainer)
};
