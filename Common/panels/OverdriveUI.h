#pragma once

#include "panels/MultiBandEQ_UI.h"
#include "panels/OscScope.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"
#include "ui/LevelMeter.h"

#include <memory>

class OverdriveProcessor;

/** The overdrive's panel: between an input meter (its fader is "Drive") and an output meter (its fader is
    "Post Gain") stand three titled sections, each a graph over a row of knobs: the distortion (a scope of the
    effect's output over "Fatten" and the four harmonics), the tone stage (its spectrum over the four band
    gains) and the compressor (its transfer curve over threshold, ratio, attack and release). "Mix" sits
    under the output meter. Message thread. */
class OverdriveUI : public ColorShiftingComponent, private juce::Value::Listener
{
public:
    /** The processor outlives the panel. */
    explicit OverdriveUI (OverdriveProcessor* processor);
    ~OverdriveUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    OverdriveProcessor* processor;
    juce::OwnedArray<HM_Slider> knobs;
    OscScope oscilloscope;
    std::unique_ptr<juce::Component> transferCurve;
    FFTScope spectrum;
    AudioLevelIndicator inputMeter, outputMeter;

private:
    void valueChanged (juce::Value&) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveUI)
};
