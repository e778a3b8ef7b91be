#pragma once

#include "panels/FilterGraph.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

class DelayProcessor;

/** The delay's panel: two tap columns (mix, feedback, pan and time over the tap filter's response graph and its
    four knobs) and the dry and wet strips at the right edge. Each tap's filter knobs are captioned with the
    names of that tap's current topology. The offsets have no control here; the host, MIDI learn and modulation
    still reach them. Message thread. */
class DelayUI : public ColorShiftingComponent, public juce::ChangeListener, public juce::AsyncUpdater
{
public:
    /** The processor outlives the panel. */
    explicit DelayUI (DelayProcessor* processor);
    ~DelayUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Captions and tooltips of each tap's filter knobs from its filter's topology. */
    void handleAsyncUpdate() override;

    DelayProcessor* processor;
    /** Slider i edits the processor's parameter i. */
    juce::OwnedArray<HM_Slider> sliders;
    /** Graph 0 on tap 1's filter, graph 1 on tap 2's. */
    juce::OwnedArray<FilterGraph> graphs;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayUI)
};
