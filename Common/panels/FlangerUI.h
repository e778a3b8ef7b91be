#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/Goniometer.h"
#include "ui/HM_Slider.h"
#include "ui/WaveGenGraph.h"

class FlangerProcessor;

/** The flanger's own panel: the LFO's wave over Freq (across) and Depth (up) with the knob row of Mix and the
    LFO's shape under it, and a stereo scope of the input over Feedback (across) and Spread (up). Each graph's
    two axis parameters also have a thin strip knob beside and under it. Message thread. */
class FlangerUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::SettableTooltipClient
{
public:
    /** The processor outlives the panel. */
    explicit FlangerUI (FlangerProcessor* processor);
    ~FlangerUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override {}

    FlangerProcessor* processor;
    juce::OwnedArray<HM_Slider> knobs;
    WaveGeneratorGraph waveView;
    Goniometer goniometer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerUI)
};
