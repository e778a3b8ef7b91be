#pragma once

#include "editors/ParameterKnobPanel.h"

class TremoloProcessor;

/** The panel of the tremolo: a knob per parameter, in parameter order. Message thread. */
class TremoloUI : public ParameterKnobPanel
{
public:
    explicit TremoloUI (TremoloProcessor* p);

    TremoloProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
