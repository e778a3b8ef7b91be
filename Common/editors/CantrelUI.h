#pragma once

#include "editors/ParameterKnobPanel.h"

class CantrelProcessor;

/** The panel of the product: a knob per parameter, in parameter order. Message thread. */
class CantrelUI : public ParameterKnobPanel
{
public:
    explicit CantrelUI (CantrelProcessor* p);

    CantrelProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CantrelUI)
};
