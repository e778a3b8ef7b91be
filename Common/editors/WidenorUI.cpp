/*
 * Creates the widening effect's panel, leaving knobs and layout to the base, which needs a
 * non-null processor.
 */
#include "editors/WidenorUI.h"

#include "effects/WidenorProcessor.h"

WidenorUI::WidenorUI (WidenorProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

//==============================================================================
juce::Component* WidenorProcessor::createNativeUI() { return new WidenorUI (this); }
