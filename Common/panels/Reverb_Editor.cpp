/*
 * Builds and lays out the reverb's panel: knobs on the left, the filter's graph and its LFO's
 * graph on the right. The constructor makes knobs in parameter order, and the layout relies on
 * that, finding each by the processor's index constants. Change messages from the processor and
 * clicks on the filter button both end in refreshUI, which enables or disables the two graphs
 * together.
 */
#include "panels/Reverb_Editor.h"

#include "effects/ReverbProcessor.h"
#include "modulation/WaveGenMod.h"
#include "panels/KnobCaption.h"
#include "ui/RefreshGuard.h"
#include "ui/StyleSheet.h"

Reverb_Editor::Reverb_Editor (ReverbProcessor* p)
    : processor (p)
    , filterGraph (&p->filterStage)
    , filterButton (&p->filterStage.enabledParam)
{
    const auto count = processor->params.size();
    // Stops one short of the end: the last parameter gets no knob.
    for (int i = 0; i < count - 1; ++i)
    {
        auto* knob = knobs.add (new HM_Slider (processor->params[i]));
        addAndMakeVisible (knob);
        // The knob shows the parameter's short caption ("Freq" under the "Filter" strip), not its host name
        // ("Filter Freq"), which runs into the next knob's in a row of quarter-height knobs.
        auto name = processor->params[i]->getDisplayName();
        if (name.isEmpty())
            name = processor->params[i]->getName (10);
        if (name.isNotEmpty())
            renameKnob (knob, name);
    }

    std::shared_ptr<WaveGenerator> generator;
    // With no LFO of this type the generator stays null, and the graph is built with that.
    if (auto* lfo = dynamic_cast<WaveGenMod*> (processor->getFilterLfo().get()))
        generator = lfo->generator;
    lfoGraph = std::make_unique<WaveGeneratorGraph> (generator);
    if (count > ReverbProcessor::lfoAmpIndex)
        lfoGraph->linkXY (processor->params[ReverbProcessor::lfoFreqIndex],
                          processor->params[ReverbProcessor::lfoAmpIndex]);
    else if (count > ReverbProcessor::lfoFreqIndex)
        lfoGraph->linkXY (processor->params[ReverbProcessor::lfoFreqIndex], nullptr);

    addAndMakeVisible (*lfoGraph);
    addAndMakeVisible (filterGraph);
    addAndMakeVisible (filterButton);
    filterButton.onClick = [this] { refreshUI(); };

    processor->addChangeListener (this);
    // Triggers resized at once, which uses lfoGraph, so it must follow the graph's creation.
    setSize (800, 400);
}

Reverb_Editor::~Reverb_Editor()
{
    // Unregistering comes first, since refreshUI dereferences lfoGraph, which the next line
    // deletes.
    processor->removeChangeListener (this);
    lfoGraph.reset();
    knobs.clear();
}

void Reverb_Editor::changeListenerCallback (juce::ChangeBroadcaster*) { refreshUI(); }

void Reverb_Editor::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;
    const auto on = processor->filterStage.enabledParam.getValue() != 0.0f;
    filterGraph.setEnabled (on);
    lfoGraph->setEnabled (on);
}

void Reverb_Editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto t = h / 3, q = h / 4, s = t;
    auto place = [this] (int index, double x, double y, int width, int height)
    {
        // OwnedArray returns null for an index out of range, so a missing knob is skipped.
        if (auto* knob = knobs[index])
            knob->setBounds ((int) x, (int) y, width, height);
    };

    // Two knobs sit staggered over three, whose row starts at 0.9 t and so overlaps the upper one
    // slightly. At a height of 200, t is 66: the upper pair starts at x = 33 and 99, the lower row
    // at y = 59.
    place (ReverbProcessor::mixIndex, 0.5 * t, 0, s, s);
    place (ReverbProcessor::sizeIndex, 1.5 * t, 0, s, s);
    place (ReverbProcessor::widthIndex, 0, 0.9 * t, s, s);
    place (ReverbProcessor::dampingIndex, s, 0.9 * t, s, s);
    place (ReverbProcessor::preDelayIndex, 2 * t, 0.9 * t, s, s);
    place (ReverbProcessor::filterFreqIndex, 0, h - q, q, q);
    place (ReverbProcessor::filterResIndex, q, h - q, q, q);
    place (ReverbProcessor::lfoFreqIndex, 2 * q, h - q, q, q);
    place (ReverbProcessor::lfoAmpIndex, 3 * q, h - q, q, q);
    filterButton.setBounds (0, 3 * h / 4 - 15, 15, 15);

    // The graphs begin 4 pixels right of the pre-delay knob, or where it would end if absent: 198
    // + 4 = 202 at a height of 200.
    const auto x0 =
        (knobs[ReverbProcessor::preDelayIndex] != nullptr ? knobs[ReverbProcessor::preDelayIndex]->getRight()
                                                          : 2 * t + s)
        + 4;
    filterGraph.setBounds (x0, 0, w - x0, 3 * h / 4);
    lfoGraph->setBounds (x0, filterGraph.getBottom(), w - x0, h / 4);
}

void Reverb_Editor::paint (juce::Graphics& g)
{
    const auto button = filterButton.getBounds();
    // Runs from the button to 2 pixels before the filter graph; jmax keeps the width from going
    // negative.
    const auto strip = juce::Rectangle<int> (
        button.getX(), button.getY(), juce::jmax (0, filterGraph.getX() - 2 - button.getX()), button.getHeight());
    g.setColour (findColour (StyleColourIds::tone2).withAlpha (0.25f));
    g.fillRect (strip);
    g.setColour (findColour (StyleColourIds::text).withAlpha (0.66f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Filter", strip, juce::Justification::centred, true);
}

//==============================================================================
juce::Component* ReverbProcessor::createNativeUI()
{
    // Returned as a raw pointer, so deleting the panel falls to the caller.
    auto* panel = new Reverb_Editor (this);
    panel->setSize (400, 200);
    return panel;
}
