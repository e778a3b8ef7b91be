/*
 * Provides two read-outs driven by events from elsewhere: Tooltip by slider changes, HelpWindow by
 * changes of the keyboard focus. Each handler stores a string in text and asks for a repaint, and
 * paint draws just that string. Tooltip also restarts its fade on every change, so its steps run
 * in a fixed order: stop the old animation, restore opacity and bounds, show, animate.
 */
#include "ui/HelpPopups.h"

#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

Tooltip::Tooltip()
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
}

Tooltip::~Tooltip()
{
    // The animator belongs to the desktop and outlives this component. False drops the fade where
    // it is, without moving to its end state.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

juce::String Tooltip::textFor (const juce::Slider& slider)
{
    return slider.getName() + ": " + juce::String (slider.getValue(), 2);
}

void Tooltip::sliderValueChanged (juce::Slider* slider)
{
    if (!enabled || slider == nullptr)
        return;

    // A fade still running from the last change is stopped where it is; the read-out comes back whole.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    animator.cancelAnimation (this, false);
    setAlpha (1.0f);

    text = textFor (*slider);
    const auto anchor = slider->getScreenPosition();
    // Sits 4 pixels under the slider, left edges aligned: a slider at (100, 200) with height 30
    // puts it at (100, 234).
    const auto bounds = sizeFor (text).withPosition (anchor.x, anchor.y + slider->getHeight() + 4);

    // The position is on the screen: in a parent it is turned into the parent's coordinates.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalArea (nullptr, bounds));
    else
        setBounds (bounds);

    // Without a parent the component needs a window of its own, made once and kept for later
    // changes.
    if (getParentComponent() == nullptr && !isOnDesktop() && DisplayWindow::canShowWindows())
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses
                      | juce::ComponentPeer::windowIgnoresMouseClicks);

    setVisible (true);
    repaint();

    // Shrinks to half its size about its centre while it fades out; the next change brings it back.
    const auto b = getBounds();
    // Bounds of 170 by 50 at (100, 234) shrink to 85 by 25 at (142, 246).
    animator.animateComponent (
        this, {b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2}, 0.0f,
        fadeMs, false, 1.0, 1.0);
}

void Tooltip::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colours::darkblue);
    g.setColour (juce::Colours::gold);
    g.drawRect (2, 2, w - 4, h - 4, 2);
    g.setFont (StyleSheet::getFont (juce::FontOptions (30.0f), 0.0f).boldened());
    g.drawText (text, 10, 2, w - 20, h - 4, juce::Justification::centred, false);
}

//==============================================================================
HelpWindow::HelpWindow() { juce::Desktop::getInstance().addFocusChangeListener (this); }

// The desktop keeps a plain pointer to its listener, so it must be withdrawn before this object
// goes.
HelpWindow::~HelpWindow() { juce::Desktop::getInstance().removeFocusChangeListener (this); }

void HelpWindow::globalFocusChanged (juce::Component* focused)
{
    // Focus that went nowhere or to another application leaves the last text standing.
    if (focused != nullptr && juce::Process::isForegroundProcess())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (focused))
            if (const auto tip = client->getTooltip(); tip.isNotEmpty())
                text = tip;

    repaint();
}

void HelpWindow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleColourIds::background));
    g.setColour (findColour (StyleColourIds::text));
    // The 20 is the baseline of the first line, not its top edge.
    g.drawMultiLineText (text, 10, 20, getWidth() - 20, juce::Justification::left, 0.0f);
}
