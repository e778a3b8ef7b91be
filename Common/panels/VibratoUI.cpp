/*
 * Shows the vibrato's LFO graph above a row of knobs, with the graph's two axes tied to the
 * frequency and depth parameters. setSize comes last in the constructor because it runs resized,
 * which uses both.
 */
#include "panels/VibratoUI.h"

#include "effects/VibratoProcessor.h"
#include "panels/PanelKnobs.h"

namespace
{
using P = VibratoProcessor;
} // namespace

VibratoUI::VibratoUI (VibratoProcessor* p)
    : processor (p)
{
    addParameterKnobs (*this, *processor, knobs, true);

    graph.reset (processor->lfo.getGraph());
    graph->linkXY (processor->params[P::freqIndex], processor->params[P::depthIndex]);
    addAndMakeVisible (*graph);

    setWantsKeyboardFocus (false);
    setSize (450, 200);
}

VibratoUI::~VibratoUI()
{
    deleteParameterKnobs (knobs);
    graph.reset();
}

void VibratoUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    graph->setBounds (0, 0, w, h / 2);

    // Whole-pixel cells: 450 gives 90 each, while 453 leaves 3 pixels free at the right.
    const auto x = w / 5;
    const int row[] = {P::mixIndex, P::freqIndex, P::delayIndex, P::depthIndex, P::skewIndex};
    for (int i = 0; i < 5; ++i)
        knobs[row[i]]->setBounds (i * x, h / 2 + 4, x, h / 2 - 8);
}

//==============================================================================
juce::Component* VibratoProcessor::createNativeUI() { return new VibratoUI (this); }
