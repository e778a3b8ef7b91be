/*
 * Lays out the EQ panel and keeps it in step with the processor's focused band. Broadcasts from
 * the processor and the graph both arrive in changeListenerCallback(), which hands a changed band
 * to the graph and the box and then calls refreshUI(). The column button only sets a target width;
 * the timer moves columnWidth towards it and calls resized(), where the width takes effect.
 */
#include "panels/TandryEditor.h"

#include "editor/AP_Editor.h"
#include "effects/TandryEQAP.h"
#include "ui/RefreshGuard.h"

namespace
{
// Shut, the column is still wide enough for its fader's caption and its button's arrows at a readable size.
constexpr float collapsedColumn = 48.0f, expandedColumn = 70.0f;
constexpr int compactWidth = 790, compactHeight = 390;
} // namespace

TandryEditor::TandryEditor (TandryEQAP* p)
    : processor (p)
    , graph (p)
    , mixKnob (p->params[TandryEQAP::mixIndex])
    , bandSelector (p)
    , limiterStrip (&p->limiter)
    , bandBox (p)
    , outputMeter (&p->outNode, {})
{
    setName ("Para EQ UI");
    getProperties().set ("miniview", true);
    processor->addChangeListener (this);
    setRepaintsOnMouseActivity (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (mixKnob);
    addAndMakeVisible (bandBox);
    bandBox.setSize (220, 80);
    bandBox.setAlwaysOnTop (true);
    // An x of -1 marks the box as not placed yet; refreshUI() tests for it.
    bandBox.setTopLeftPosition (-1, -1);
    bandBox.setVisible (false);
    addAndMakeVisible (graph);

    columnButton.setClickingTogglesState (true);
    columnButton.onClick = [this]
    {
        const auto on = columnButton.getToggleState();
        columnTarget = on ? expandedColumn : collapsedColumn;
        columnButton.setButtonText (on ? ">>" : "<<");
        // A click during a glide just changes the target, and the column turns back from its
        // present width.
        startTimerHz (60);
    };
    addAndMakeVisible (columnButton);

    bandSelector.setTextWhenNothingSelected ("filter");
    addAndMakeVisible (bandSelector);
    addAndMakeVisible (outputMeter);
    outputMeter.addSliderParam (processor->params[TandryEQAP::postGainIndex], false);
    addAndMakeVisible (limiterStrip);

    graph.addChangeListener (this);
    // Calls resized() at once, so the children must be set up by now.
    setSize (800, 400);
    refreshUI();
}

TandryEditor::~TandryEditor()
{
    stopTimer();
    graph.removeChangeListener (this);
    processor->removeChangeListener (this);
}

void TandryEditor::timerCallback()
{
    // Each step covers a fifth of the remaining way (48, 52.4, 55.9 towards 70), which alone would
    // not arrive, so the last half pixel is jumped.
    if (std::abs (columnTarget - columnWidth) < 0.5f)
    {
        columnWidth = columnTarget;
        stopTimer();
    }
    else
        columnWidth += 0.2f * (columnTarget - columnWidth);
    resized();
}

void TandryEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto s = processor->focusedBand;
    if (s == lastBand)
        return;
    lastBand = s;
    graph.setFocusedFilter (s);
    bandBox.refreshUI();
    refreshUI();
}

void TandryEditor::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    // Places the box only the first time, so a position it was dragged to survives later
    // refreshes.
    if (juce::isPositiveAndBelow (processor->focusedBand, TandryEQAP::numBands) && bandBox.getX() == -1)
    {
        // Clear of the graph's gain labels (the 22 pixels at its left) and frequency labels (the 14 along its
        // bottom), which the box would otherwise hide.
        bandBox.setTopLeftPosition (24, getHeight() - bandBox.getHeight() - 16);
        bandBox.setVisible (true);
    }
    if (processor->focusedBand != lastBand)
    {
        bandBox.refreshUI();
        limiterStrip.refreshUI();
    }
    resized();
    repaint();
}

void TandryEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Below either limit the graph alone fills the panel and lies over the other controls.
    if (w < compactWidth || h < compactHeight)
    {
        graph.setBounds (0, 0, w, h);
        graph.toFront (false);
        return;
    }

    bandSelector.setBounds (0, h - 24, 20, 20);
    bandSelector.setVisible (false);
    // At 800 x 400 with a 48-pixel column the graph is 748 wide, and the controls start at 752 and
    // are 44 wide.
    graph.setBounds (0, 0, (int) ((float) w - columnWidth - 4.0f), h);
    const auto x0 = graph.getRight() + 4;
    const auto w0 = w - x0 - 4;
    const auto gh = graph.getHeight();
    mixKnob.setBounds (x0, graph.getY(), w0, gh / 5);
    outputMeter.setBounds (x0, mixKnob.getBottom() + 4, w0, 2 * gh / 5);
    // The 28 are two gaps of 4 and the button's 20: at height 400 the strip spans 248 to 380,
    // where the button begins.
    limiterStrip.setBounds (x0, outputMeter.getBottom() + 4, w0, 2 * gh / 5 - 28);
    columnButton.setBounds (graph.getRight() + 4, graph.getBottom() - 20, w0, 20);
}

//==============================================================================
juce::Component* TandryEQAP::createNativeUI() { return new TandryEditor (this); }

juce::AudioProcessorEditor* TandryEQAP::createEditor()
{
    // The colours are built before the panel is created, and only if the default look is a
    // StyleSheet.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::aquamarine.withBrightness (0.1f));
    auto* editor = new AP_Editor (createNativeUI(), this);
    editor->getLayout().showRecMods (true);
    return editor;
}
