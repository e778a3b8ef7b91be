#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Button.h"
#include "ui/HM_Slider.h"

#include <memory>

class ZestrelProcessor;

/** The distortion's panel: its graphic EQ's own panel over most of the width, and a narrow column on the right
    with the "Limit" and "Filter" switches, one under the other, and the "Q" and "Mix" knobs. The compressor's
    transfer curve is a child without bounds: the audio does not run through that compressor, so the panel
    does not show it. Message thread. */
class ZestrelProcessorUI : public ColorShiftingComponent, private juce::Value::Listener
{
public:
    /** The processor outlives the panel. */
    explicit ZestrelProcessorUI (ZestrelProcessor* processor);
    ~ZestrelProcessorUI() override;

    void resized() override;

    ZestrelProcessor* processor;
    juce::OwnedArray<HM_Slider> knobs;
    std::unique_ptr<juce::Component> transferCurve;
    std::unique_ptr<juce::Component> eqEditor;
    HM_Button limitSwitch, filterSwitch;

private:
    void valueChanged (juce::Value&) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZestrelProcessorUI)
};
