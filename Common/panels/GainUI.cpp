/*
 * Makes a rotary knob for each parameter the host knows and centres the first one in the panel.
 * The knobs are made before setSize, because setSize runs resized, which places the first.
 */
#include "panels/GainUI.h"

#include "processor/GainProcessor.h"

GainUI::GainUI (GainProcessor* p)
    : processor (p)
{
    // Only parameters the host knows get a knob; the array may hold more.
    for (int i = 0; i < processor->getParameters().size(); ++i)
    {
        auto* slider = sliders.add (new HM_Slider (processor->params[i]));
        slider->style = juce::Slider::RotaryHorizontalVerticalDrag;
        addAndMakeVisible (slider);
    }

    setSize (150, 150);
}

GainUI::~GainUI() { sliders.clear(); }

void GainUI::resized()
{
    if (auto* first = sliders.getFirst())
    {
        first->setVisible (true);
        // In a 150 by 150 panel this is a 60 pixel square at 45, 45.
        first->setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
    }
}

//==============================================================================
juce::Component* GainProcessor::createNativeUI() { return new GainUI (this); }
