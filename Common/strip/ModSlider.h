#pragma once

// The amount slider of one modulation link: -100..100 %, drawn with the modulator's live output rising or
// falling from its middle, repainted from the display's vertical blank.

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ParameterWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ModSlider : public juce::Slider, public SyncRepaintProxy
{
public:
    explicit ModSlider (juce::ReferenceCountedObjectPtr<AutoMod> mod);

    void paint (juce::Graphics&) override;

    /** The modulator's latest output (-1..1), 0 when it has none. */
    float getLatestOutput() const;

    juce::ReferenceCountedObjectPtr<AutoMod> mod;

private:
    /** The bars follow the modulator's output: a frame only when its reading moved. */
    ReadingWatch readingWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSlider)
};
