#include "panels/GaterMachineUI.h"

#include "effects/GaterProcessor.h"

GaterMachineUI::GaterMachineUI (GaterProcessor* p)
    : processor (p)
    , stepView (&p->sequencer)
{
    addAndMakeVisible (stepView);
    setTooltip ("Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    for (auto* param : processor->params)
        addAndMakeVisible (knobs.add (new HM_Slider (param)));
    setSize (450, 200);
}

GaterMachineUI::~GaterMachineUI() { knobs.clear(); }

void GaterMachineUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    stepView.setBounds (0, 0, w, h / 2);
    const auto bottom = stepView.getBottom();
    // The knob cells start 5 pixels below the step view and end at the panel's bottom edge; cells as tall as the
    // whole lower half would hang 5 pixels out of the panel and cut the knobs' captions.
    const auto c = juce::jmax (0, h - bottom - 5);
    for (int i = 0; i < juce::jmin (2, knobs.size()); ++i)
        knobs[i]->setBounds (i * c, bottom + 5, c, c);
}

//==============================================================================
juce::Component* GaterProcessor::createNativeUI() { return new GaterMachineUI (this); }
