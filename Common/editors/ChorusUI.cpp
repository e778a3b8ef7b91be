// The product's processors are built on the oscillator processor; until that class is in, this file compiles to
// nothing.
#if __has_include("generators/WaveGenProcessor.h")

#include "editors/ChorusUI.h"

#include "effects/ChorusProcessor.h"

ChorusUI::ChorusUI (ChorusProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

#endif
