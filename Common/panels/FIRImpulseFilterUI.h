#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

class ConvolutionProcessor;

/** The frame of the convolution stage's response view: an outline whose gradient brightens under the mouse and
    further with keyboard focus, repainted twice a second. A view of 7 pixels or less across stays blank. */
class IR_Histogram : public juce::Component, public juce::Timer
{
public:
    /** The processor outlives the view. */
    explicit IR_Histogram (ConvolutionProcessor* processor);
    ~IR_Histogram() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

    ConvolutionProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IR_Histogram)
};

/** The convolution stage's panel: a vertical slider per parameter (the stage has one, its Mix) at the top left
    and the response view along the bottom. Message thread. */
class FIRImpulseFilterUI : public ColorShiftingComponent
{
public:
    /** The processor outlives the panel. */
    explicit FIRImpulseFilterUI (ConvolutionProcessor* processor);
    ~FIRImpulseFilterUI() override;

    void resized() override;

    ConvolutionProcessor* processor;
    juce::OwnedArray<HM_Slider> sliders;
    IR_Histogram histogram;
    /** Laid out but not shown: impulse responses are loaded through the reverb's panel. */
    juce::DrawableButton loadButton{"load", juce::DrawableButton::ImageFitted};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
