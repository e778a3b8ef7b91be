#pragma once

#include "editors/ParameterKnobPanel.h"

class WidenorProcessor;

/** The panel of the stereo widening effect: a knob per parameter, in parameter order. Message thread. */
class WidenorUI : public ParameterKnobPanel
{
public:
    explicit WidenorUI (WidenorProcessor* p);

    WidenorProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidenorUI)
};
