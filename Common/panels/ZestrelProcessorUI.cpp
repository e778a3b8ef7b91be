/*
 * Builds the panel's children and places them by hand. The constructor makes one knob for each
 * processor parameter, but resized() gives bounds to just two of them, in the column beside the EQ
 * editor; the rest keep empty bounds and do not show.
 */
#include "panels/ZestrelProcessorUI.h"

#include "effects/ZestrelProcessor.h"
#include "panels/TransferCurve.h"

ZestrelProcessorUI::ZestrelProcessorUI (ZestrelProcessor* p)
    : processor (p)
    , limitSwitch (p->params[ZestrelProcessor::limitIndex])
    , filterSwitch (p->params[ZestrelProcessor::filterIndex])
{
    for (int i = 0; i < processor->getParameters().size(); ++i)
    {
        // Each knob sits at its parameter's own index, so the processor's index constants also
        // pick knobs in resized(); skipping a parameter here would shift them.
        auto* knob = knobs.add (new HM_Slider (processor->params[i]));
        knob->style = juce::Slider::RotaryHorizontalVerticalDrag;
        knob->drawAsKnob = true;
        addAndMakeVisible (knob);
    }

    transferCurve = std::make_unique<TransferCurve> (&processor->compressor);
    addAndMakeVisible (*transferCurve);
    eqEditor.reset (processor->graphicEQ.createNativeUI());
    addAndMakeVisible (*eqEditor);
    addAndMakeVisible (limitSwitch);
    addAndMakeVisible (filterSwitch);
    // Comes last because it calls resized(), which dereferences eqEditor.
    setSize (670, 280);
}

ZestrelProcessorUI::~ZestrelProcessorUI()
{
    eqEditor.reset();
    transferCurve.reset();
    for (int i = knobs.size(); --i >= 0;)
        knobs.remove (i);
}

void ZestrelProcessorUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    eqEditor->setBounds (0, 4, w - 50 - 8, h - 4);
    const auto r = eqEditor->getRight() + 4;
    limitSwitch.setBounds (r, 4, 50, 22);
    filterSwitch.setBounds (r, limitSwitch.getBottom(), 50, 22);

    // At 670 by 280 the editor is 612 wide and r is 616, which leaves 50 for the column; top is 52
    // and k is min (110, 80) = 80, so Mix starts at 136.
    const auto top = filterSwitch.getBottom() + 4;
    // Each knob at most a little taller than wide: a knob more than twice as tall as wide has its value written
    // upright along it, and the column is too narrow for that.
    const auto k = juce::jmin ((int) ((h - top - 8) * 0.5), w - r - 4 + 30);
    if (auto* q = knobs[ZestrelProcessor::qIndex])
        q->setBounds (r, top, w - r - 4, k);
    if (auto* mix = knobs[ZestrelProcessor::mixIndex])
        mix->setBounds (r, top + k + 4, w - r - 4, k);
}

//==============================================================================
juce::Component* ZestrelProcessor::createNativeUI() { return new ZestrelProcessorUI (this); }
