#pragma once

// The one editor window of every effect: it wraps the effect's panel in the editor layout (toolbar, preset
// row, panel, modulation strip), restores the palette and the window width the product stored, keeps the
// window resizable at the layout's aspect ratio by scaling the layout as a whole, shows the panel alone
// ("miniview") when a panel that supports it is shrunk, switches the effect on while a mouse button is held
// in Live mode, and stores palette and size again when it closes.

#include "editor/AP_Layout.h"
#include "shared/MySharedData.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

/** The editor's size rule: the layout's aspect ratio and the resize limits, and never past the right or bottom
    edge of the display the editor is on, so that growing a window stops at the screen's edge (a smaller
    window than the minimum size is not made for that). */
class DisplayBoundConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit DisplayBoundConstrainer (juce::Component& editor)
        : editor (editor)
    {
    }

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    juce::Component& editor;
};

class AP_Editor : public juce::AudioProcessorEditor
{
public:
    /** Takes ownership of the panel (through the layout). */
    AP_Editor (juce::Component* panel, juce::AudioPluginInstance* processor);
    ~AP_Editor() override;

    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void setToolbarVisible (bool shouldBeVisible) { layout.setToolbarVisible (shouldBeVisible); }
    /** With -1, picks the native peer's second rendering engine where it has one. */
    void setRenderer (int engine);

    AP_Layout& getLayout() noexcept { return layout; }
    juce::TextButton& getD2DButton() noexcept { return d2dButton; }

    /** The tallest user area among the connected displays, 0 when there is no display. */
    static int getTallestDisplayHeight();

    /** Whether the panel can be shown alone in a small window. */
    bool panelSupportsMiniview() const;

private:
    void storeLookAndSize();

    InternalPlugin* processor;
    DisplayBoundConstrainer sizeRule{*this};
    AP_Layout layout;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::TextButton d2dButton{"D2D"};
    bool livePressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
