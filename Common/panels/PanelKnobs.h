#pragma once

#include "processor/InternalPlugin.h"
#include "ui/HM_Slider.h"

/** Builds the knobs of an effect's panel: one per parameter of the processor, in parameter order, each
    added to the panel, so knob i is always parameter i. Panels place, rename or hide the ones they show
    differently rather than building fewer. With refreshCaptions each caption is drawn again at once. */
inline void addParameterKnobs (juce::Component& panel, InternalPlugin& processor, juce::OwnedArray<HM_Slider>& knobs,
                               bool refreshCaptions)
{
    for (int i = 0; i < processor.params.size(); ++i)
    {
        auto* knob = knobs.add (new HM_Slider (processor.params[i]));
        panel.addAndMakeVisible (knob);
        if (refreshCaptions)
            knob->refreshLabel();
    }
}

/** Deletes the knobs from the last to the first, the reverse of their making. */
inline void deleteParameterKnobs (juce::OwnedArray<HM_Slider>& knobs)
{
    for (int i = knobs.size(); --i >= 0;)
        knobs.remove (i);
}
