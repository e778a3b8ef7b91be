#pragma once

#include "panels/FilterGraph.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Button.h"
#include "ui/HM_Slider.h"
#include "ui/WaveGenGraph.h"

class ReverbProcessor;

/** The reverb's panel: the reverb knobs in two rows at the left, the filter stage's response graph with its on
    switch and its knobs below, and the waveform of the reverb's LFO, which is also a pad for the LFO's rate
    (across) and amount (up). Both graphs are disabled while the filter stage is off. The knob block scales with
    the height; the graphs take the remaining width. Message thread. */
class Reverb_Editor : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    /** The processor outlives the panel. */
    explicit Reverb_Editor (ReverbProcessor* processor);
    ~Reverb_Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Enables both graphs while the filter stage is on; only once the panel is on screen. */
    void refreshUI();

    ReverbProcessor* processor;
    /** Knob i edits the processor's parameter i (all but the last). */
    juce::OwnedArray<HM_Slider> knobs;
    FilterGraph filterGraph;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    HM_Button filterButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reverb_Editor)
};
