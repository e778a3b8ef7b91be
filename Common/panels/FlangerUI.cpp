/*
 * Lays out the flanger's controls as two graphs, each linked to a pair of parameters, with strip
 * knobs for the same pair along two edges and a row of four more knobs. The constructor makes the
 * knobs and links the graphs before it sets the size, because setSize runs resized. Knobs are
 * looked up by the processor's parameter index.
 */
#include "panels/FlangerUI.h"

#include "effects/FlangerProcessor.h"
#include "panels/PanelKnobs.h"

namespace
{
using P = FlangerProcessor;

void place (juce::Component* c, int x, int y, int w, int h)
{
    // An OwnedArray gives null for an index past its end, so a knob that was not made is skipped.
    if (c != nullptr)
        c->setBounds (x, y, w, h);
}
} // namespace

FlangerUI::FlangerUI (FlangerProcessor* p)
    : processor (p)
    , waveView (p->lfo.waveGenerator)
    , goniometer (p->inNode.getLockFreeQueue (0), p->inNode.getLockFreeQueue (1))
{
    addParameterKnobs (*this, *processor, knobs, true);

    addAndMakeVisible (waveView);
    waveView.linkXY (processor->params[P::freqIndex], processor->params[P::depthIndex]);

    addAndMakeVisible (goniometer);
    goniometer.linkXY (processor->params[P::feedbackIndex], processor->params[P::spreadIndex]);

    setWantsKeyboardFocus (false);
    setSize (500, 200);
    setTooltip ("Flanger\nA flanger creates a subtle audio doubling effect. We use stereo spreading and feedback to "
                "heighten the effect.");
}

FlangerUI::~FlangerUI() { deleteParameterKnobs (knobs); }

void FlangerUI::resized()
{
    const auto w = getWidth(), h = getHeight();

    waveView.setBounds (15, 0, w / 2 - 20, (int) (0.55f * (float) h));
    const auto view = waveView.getBounds();
    place (knobs[P::freqIndex], 15, view.getBottom(), view.getWidth(), 15);
    place (knobs[P::depthIndex], view.getX() - 15, 0, 15, view.getHeight());

    const auto rowY = knobs[P::freqIndex]->getBottom() + 4;
    // At 500 by 200 the strip ends at 125 and the row starts at 129, so k is the smaller of 71 and
    // 57: four cells from x = 15 to 243.
    const auto k = juce::jmin (h - rowY, view.getWidth() / 4);
    const int row[] = {P::mixIndex, P::warpIndex, P::tearIndex, P::toneIndex};
    for (int i = 0; i < 4; ++i)
        place (knobs[row[i]], 15 + i * k, rowY, k, k);

    const auto gx = view.getRight() + 25;
    goniometer.setBounds (gx, 0, w - gx, h - 15);
    place (knobs[P::spreadIndex], goniometer.getX() - 15, 0, 15, h - 15);
    place (knobs[P::feedbackIndex], gx, goniometer.getBottom(), goniometer.getWidth(), 15);
}

//==============================================================================
juce::Component* FlangerProcessor::createNativeUI() { return new FlangerUI (this); }
