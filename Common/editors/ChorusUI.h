#pragma once

#include "editors/ParameterKnobPanel.h"

class ChorusProcessor;

/** The panel of the chorus: a knob per parameter, in parameter order. Message thread. */
class ChorusUI : public ParameterKnobPanel
{
public:
    explicit ChorusUI (ChorusProcessor* p);

    ChorusProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
