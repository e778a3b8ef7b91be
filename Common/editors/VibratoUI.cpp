/*
 * Creates the vibrato's panel; the processor is dereferenced before its pointer is stored, so it
 * must not be null.
 */
#include "editors/VibratoUI.h"

#include "effects/VibratoProcessor.h"

VibratoUI::VibratoUI (VibratoProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

//==============================================================================
juce::Component* VibratoProcessor::createNativeUI() { return new VibratoUI (this); }
