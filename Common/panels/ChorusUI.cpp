/*
 * Shows the chorus's LFO graph over a row of four knobs and draws a delay marker on top of the
 * graph. The marker's position is computed at each paint from two atomics in the processor.
 */
#include "panels/ChorusUI.h"

#include "effects/ChorusProcessor.h"
#include "panels/PanelKnobs.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr int markerHeight = 40;
constexpr int placedKnobs = 4;
} // namespace

ChorusUI::ChorusUI (ChorusProcessor* p)
    : processor (p)
{
    addParameterKnobs (*this, *processor, knobs, false);
    for (auto* knob : knobs)
        knob->style = juce::Slider::RotaryHorizontalVerticalDrag;
    for (int i = placedKnobs; i < knobs.size(); ++i)
        knobs[i]->setVisible (false);

    // The panel takes ownership of the graph. It must be in place before setSize(), whose
    // resized() call dereferences it.
    graph.reset (processor->lfo.getGraph());
    addAndMakeVisible (*graph);

    setSize (450, 200);
}

ChorusUI::~ChorusUI()
{
    stopTimer();
    deleteParameterKnobs (knobs);
    graph.reset();
}

void ChorusUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    graph->setBounds (0, 0, w, h / 2);

    const auto q = w / 4;
    for (int i = 0; i < placedKnobs && i < knobs.size(); ++i)
        knobs[i]->setBounds (i * q, h / 2 + 4, q, h / 2 - 8);
}

std::optional<int> ChorusUI::delayMarkerX (int width) const
{
    const auto length = processor->delayMarker.lineLength.load (std::memory_order_relaxed);
    if (length <= 0)
        return {};

    const auto delay = processor->delayMarker.delaySamples.load (std::memory_order_relaxed);
    // No delay sits at the centre and longer delays move left: at width 450 and length 1000, a
    // delay of 125 gives 112 and one of 250 gives 0.
    return (int) ((float) width * (0.5f - delay / ((float) length * 0.5f)));
}

// Drawn after the children, because the graph fills the upper half and would cover lines drawn in
// paint().
void ChorusUI::paintOverChildren (juce::Graphics& g)
{
    const auto centre = (float) (getWidth() / 2);
    g.setColour (juce::Colours::white);
    g.drawLine (centre, 0.0f, centre, (float) markerHeight);

    if (const auto x = delayMarkerX (getWidth()))
    {
        g.setColour (juce::Colours::yellowgreen);
        g.drawLine ((float) *x, 0.0f, (float) *x, (float) markerHeight);
    }
}

//==============================================================================
juce::Component* ChorusProcessor::createNativeUI() { return new ChorusUI (this); }
