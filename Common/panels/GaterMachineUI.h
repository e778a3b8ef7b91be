#pragma once

#include "panels/ChanceSequenceUI.h"
#include "ui/HM_Slider.h"

class GaterProcessor;

/** The chance gate's panel: the step view of its pattern over the top half and a square knob per gate
    parameter (Attack, Release) below it, side by side at the left. Message thread. */
class GaterMachineUI : public ColorShiftingComponent, public juce::SettableTooltipClient
{
public:
    /** The processor outlives the panel. */
    explicit GaterMachineUI (GaterProcessor* processor);
    ~GaterMachineUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    GaterProcessor* processor;
    ChanceSequenceUI stepView;
    juce::OwnedArray<HM_Slider> knobs;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterMachineUI)
};
