#pragma once

#include "panels/FilterGraph.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

class BrookwellProcessor;

/** The panel of the filter effect: a column of four large knobs (cutoff, resonance, drive, slope), the
    response graph as the main view and a slim mix strip at the right edge; a small panel shows the graph
    alone. After every change of the filter the four knobs take the topology's help texts as tooltips.
    Message thread. */
class BrookwellUI : public ColorShiftingComponent, public juce::ChangeListener, public juce::AsyncUpdater
{
public:
    explicit BrookwellUI (BrookwellProcessor* processor);
    ~BrookwellUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;

    /** The editor's small layout: the graph over the whole panel. */
    void resized_mini();

    BrookwellProcessor* processor;
    std::unique_ptr<FilterGraph> graph;
    /** The editor puts it beside its own toolbar; the panel itself never shows it. */
    juce::TextButton syncButton{"sync"};
    juce::OwnedArray<HM_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrookwellUI)
};
