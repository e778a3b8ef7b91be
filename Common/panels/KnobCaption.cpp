/*
 * Renames a knob and refreshes its caption; a null knob is ignored.
 */
#include "panels/KnobCaption.h"

#include "ui/HM_Slider.h"

void renameKnob (HM_Slider* knob, const juce::String& caption)
{
    if (knob == nullptr || knob->getName() == caption)
        return;
    knob->setName (caption);
    knob->refreshLabel();
}
