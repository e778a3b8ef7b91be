#pragma once

#include "core/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

/** The stand-in panel of effects whose own panel does not exist yet: one knob per host parameter, in parameter
    order, five to a row, each with its caption under it. Message thread. */
class KnobRowsPanel : public ColorShiftingComponent
{
public:
    /** The processor outlives the panel. */
    explicit KnobRowsPanel (InternalPlugin& processor);
    ~KnobRowsPanel() override;

    void resized() override;

    juce::OwnedArray<HM_Slider> knobs;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobRowsPanel)
};
