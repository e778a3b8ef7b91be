/*
 * Creates the tremolo's panel; the base builds the knobs, and this class only adds the typed
 * processor pointer.
 */
#include "editors/TremoloUI.h"

#include "effects/TremoloProcessor.h"

TremoloUI::TremoloUI (TremoloProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

//==============================================================================
juce::Component* TremoloProcessor::createNativeUI() { return new TremoloUI (this); }
