/*
 * Supplies the flanger's panel, whose knobs the base class builds from the dereferenced, hence
 * non-null, processor.
 */
#include "editors/FlangerUI.h"

#include "effects/FlangerProcessor.h"

FlangerUI::FlangerUI (FlangerProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

//==============================================================================
juce::Component* FlangerProcessor::createNativeUI() { return new FlangerUI (this); }
