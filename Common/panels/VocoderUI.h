#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

class Vocoder;

/** The pitch shifter's panel: one knob per parameter, the first three (mix and the two pitch shifts) in a
    row at fixed places whatever the panel's size. Message thread. */
class VocoderUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit VocoderUI (Vocoder* processor);
    ~VocoderUI() override;

    /** Lays the knobs out again once the panel is on screen. */
    void refreshUI();

    void paint (juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }

    Vocoder* processor;
    juce::OwnedArray<HM_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderUI)
};
