/*
 * Lays a row of knobs over a scope that is fed from the processor's left and right queues. The
 * constructor registers as a change listener and the destructor withdraws before the knobs go.
 */
#include "panels/WidenorUI.h"

#include "effects/WidenorProcessor.h"
#include "panels/PanelKnobs.h"
#include "ui/RefreshGuard.h"

namespace
{
constexpr int scopeHeight = 150;
} // namespace

WidenorUI::WidenorUI (WidenorProcessor* p)
    : processor (p)
    , goniometer (p->leftScopeQueue, p->rightScopeQueue)
{
    addAndMakeVisible (goniometer);
    addParameterKnobs (*this, *processor, knobs, false);

    processor->addChangeListener (this);
    setSize (400, 300);
}

WidenorUI::~WidenorUI()
{
    processor->removeChangeListener (this);
    deleteParameterKnobs (knobs);
}

void WidenorUI::paint (juce::Graphics& g) { g.fillAll (findColour (StyleColourIds::background)); }

void WidenorUI::resized()
{
    goniometer.setBounds (getLocalBounds().reduced (4));
    goniometer.toBack();

    auto area = getLocalBounds().reduced (10);
    // At 400 x 300 this leaves a strip 130 high from y = 160. In a panel too low for the scope the
    // strip is empty and the knobs get no height.
    area.removeFromTop (juce::jmin (scopeHeight, area.getHeight()));

    // Guards the division by the number of knobs below.
    if (knobs.isEmpty())
        return;

    const auto columnWidth = (getWidth() - 20) / knobs.size();
    for (auto* knob : knobs)
        knob->setBounds (area.removeFromLeft (columnWidth).reduced (4));
}

void WidenorUI::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;
}

void WidenorUI::changeListenerCallback (juce::ChangeBroadcaster*) { refreshUI(); }

//==============================================================================
juce::Component* WidenorProcessor::createNativeUI() { return new WidenorUI (this); }
