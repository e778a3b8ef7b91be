#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/Goniometer.h"
#include "ui/HM_Slider.h"

class WidenorProcessor;

/** The stereo widener's own panel: a stereo scope of the output behind everything and a row of its knobs
    (Mix, Width, Min Freq, Max Freq) in the lower part. Message thread. */
class WidenorUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    /** The processor outlives the panel. */
    explicit WidenorUI (WidenorProcessor* processor);
    ~WidenorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Nothing of the panel follows the processor yet; it waits for a painted window like every panel. */
    void refreshUI();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    WidenorProcessor* processor;
    juce::OwnedArray<HM_Slider> knobs;
    Goniometer goniometer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidenorUI)
};
