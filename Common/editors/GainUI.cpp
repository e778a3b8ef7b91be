/*
 * Ties a rotary slider to each gain parameter through an attachment and centres the first slider
 * in the panel.
 */
#include "editors/GainUI.h"

#include "core/GainProcessor.h"

GainUI::GainUI (GainProcessor* p) : processor (p)
{
    for (int i = 0; i < processor->getParameters().size(); ++i)
    {
        auto* param = processor->params[i];
        auto* slider = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
        attachments.add (new juce::SliderParameterAttachment (*param, *slider));
        addAndMakeVisible (slider);
    }

    setSize (150, 150);
}

GainUI::~GainUI()
{
    // An attachment unregisters from its slider when destroyed, so it must go while the slider
    // still exists.
    attachments.clear();
    sliders.clear();
}

void GainUI::resized()
{
    if (auto* first = sliders.getFirst())
    {
        first->setVisible (true);
        // At the initial 150 by 150 this gives x = y = 45.
        first->setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
    }
}
