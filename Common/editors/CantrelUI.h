#pragma once

// The product's processors are built on the oscillator processor; until that class is in, this file compiles to
// nothing.
#if __has_include("generators/WaveGenProcessor.h")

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

#endif
