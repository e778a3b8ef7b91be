// The product's processors are built on the oscillator processor; until that class is in, this file compiles to
// nothing.
#if __has_include("generators/WaveGenProcessor.h")

#include "editors/FlangerUI.h"

#include "effects/FlangerProcessor.h"

FlangerUI::FlangerUI (FlangerProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

#endif
