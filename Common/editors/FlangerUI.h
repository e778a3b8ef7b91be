#pragma once

#include "editors/ParameterKnobPanel.h"

class FlangerProcessor;

/** The panel of the flanger: a knob per parameter, in parameter order. Message thread. */
class FlangerUI : public ParameterKnobPanel
{
public:
    explicit FlangerUI (FlangerProcessor* p);

    FlangerProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerUI)
};
