#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** A plain panel with one rotary knob per host parameter of a processor, in parameter order, each captioned
    with the parameter's display name. The effects' own panels start from it. Message thread. */
class ParameterKnobPanel : public juce::Component
{
public:
    explicit ParameterKnobPanel (InternalPlugin& processor);
    ~ParameterKnobPanel() override;

    void resized() override;

    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::Label> captions;

private:
    juce::OwnedArray<juce::SliderParameterAttachment> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterKnobPanel)
};
