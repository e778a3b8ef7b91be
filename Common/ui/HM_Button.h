#pragma once

// HM_Button: the on/off button of the effect panels, bound to one MidiParam by weak reference. A press
// toggles the parameter (or holds it while pressed, in momentary mode) inside a host gesture; a
// right-click opens the parameter's learn menu. It shows the parameter's icon or name, glows while MIDI
// learn is armed or the parameter is modulated, and takes its colours from the parameter's colour.
// HM_TabButton is a tab-shaped text button with its own drawing.

#include "parameters/MidiParam.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ParameterMenu.h"

#include <functional>
#include <memory>

class HM_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    explicit HM_Button (MidiParam* param);
    ~HM_Button() override;

    /** Re-derives the glow and the colours from the parameter (only once the interface can be painted). */
    void refreshUI();

    /** The glow and button colours for the parameter's current state, without the refresh guard. */
    void applyParamLook();

    /** The bound parameter; a button without one gets a private 0..1 parameter named "button". */
    MidiParam* getMidiParam();
    void setMidiParam (MidiParam* p);

    /** Momentary (held while pressed) or toggle; both make the parameter a 0..1 integer switch. */
    void setAsButton (bool momentary);
    void setConnectedEdges (int edges);
    int getConnectedEdges() const noexcept { return connectedEdges; }

    /** Records a shortcut and listens to the top-level component's keys (once, until destruction). */
    void addShortcut (const juce::KeyPress& key);
    const juce::Array<juce::KeyPress>& getShortcuts() const noexcept { return shortcuts; }
    void clearShortcuts() {}
    bool isShortcutPressed() const { return false; }

    /** Shows the prompt "Please Press a Key". Any thread. */
    void waitForKeyPress();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    juce::Component* getKeyListenerTarget() const { return keyTarget.getComponent(); }

    std::function<void()> onClick;
    juce::GlowEffect glow;

    static constexpr int momentaryMode = MidiParam::heldMode;
    static constexpr int toggleMode = MidiParam::toggleMode;

private:
    bool isLive() const { return param != nullptr && param->getParam() != nullptr; }
    void makeSwitch (MidiParam& p, int mode);

    juce::Array<juce::KeyPress> shortcuts;
    int connectedEdges = 12;
    juce::WeakReference<MidiParam> param;
    std::unique_ptr<MidiParam> ownParam;
    juce::Component::SafePointer<juce::Component> keyTarget;
    bool glowInstalled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HM_Button)
};

class HM_TabButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~HM_TabButton() override = default;

    void paint (juce::Graphics&) override;

    juce::Colour tabColour{juce::Colours::transparentBlack};
    std::unique_ptr<juce::DrawablePath> icon;
};
