#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class GainProcessor;

/** The gain effect's panel: one knob per host parameter, centred. */
class GainUI : public juce::Component
{
public:
    explicit GainUI (GainProcessor* processor);
    ~GainUI() override;

    void resized() override;

    GainProcessor* processor;
    juce::OwnedArray<juce::Slider> sliders;

private:
    juce::OwnedArray<juce::SliderParameterAttachment> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
