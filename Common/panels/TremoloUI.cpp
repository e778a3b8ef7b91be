/*
 * Builds the tremolo's knobs and takes over the graph its LFO creates, then frames the graph with
 * the knobs in resized. Knobs are looked up by parameter index, so their order in the array must
 * match the processor's.
 */
#include "panels/TremoloUI.h"

#include "effects/TremoloProcessor.h"
#include "panels/PanelKnobs.h"

namespace
{
using P = TremoloProcessor;
} // namespace

TremoloUI::TremoloUI (TremoloProcessor* p)
    : processor (p)
{
    addParameterKnobs (*this, *processor, knobs, true);

    graph.reset (processor->lfo.getGraph());
    addAndMakeVisible (*graph);

    setWantsKeyboardFocus (false);
    // Calls resized at once, so the knobs and the graph have to exist by now.
    setSize (450, 200);
    setTooltip ("Tremolo\nA Tremolo creates a subtle audio doubling effect.  We use stereo spreading and feedback "
                "to heighten the effect.");
}

TremoloUI::~TremoloUI()
{
    deleteParameterKnobs (knobs);
    graph.reset();
}

void TremoloUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    knobs[P::skewIndex]->setBounds (20, 0, w / 2 - 25, 20);
    knobs[P::mixIndex]->setBounds (w / 2 + 25, 0, w / 2 - 25, 20);
    knobs[P::depthIndex]->setBounds (0, 25, 20, h - 45);

    // At 450 x 200 the graph gets x 20 to 445 and y 25 to 180, leaving the last 20 pixels to Freq.
    const auto x1 = knobs[P::depthIndex]->getRight();
    graph->setBounds (x1, 25, w - x1 - 5, h - 45);
    knobs[P::freqIndex]->setBounds (x1, graph->getBottom(), graph->getWidth(), 20);
}

//==============================================================================
juce::Component* TremoloProcessor::createNativeUI() { return new TremoloUI (this); }
