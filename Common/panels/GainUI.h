#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

class GainProcessor;

/** The gain effect's panel: one parameter knob per host-registered parameter, the first one centred. */
class GainUI : public ColorShiftingComponent
{
public:
    /** The processor outlives the panel. */
    explicit GainUI (GainProcessor* processor);
    ~GainUI() override;

    void resized() override;

    GainProcessor* processor;
    juce::OwnedArray<HM_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
