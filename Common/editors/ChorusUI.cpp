/*
 * Builds the chorus panel on the shared knob grid; the processor pointer must not be null.
 */
#include "editors/ChorusUI.h"

#include "effects/ChorusProcessor.h"

ChorusUI::ChorusUI (ChorusProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

//==============================================================================
juce::Component* ChorusProcessor::createNativeUI() { return new ChorusUI (this); }
