// The product's processors are built on the oscillator processor; until that class is in, this file compiles to
// nothing.
#if __has_include("generators/WaveGenProcessor.h")

#include "editors/CantrelUI.h"

#include "effects/CantrelProcessor.h"

CantrelUI::CantrelUI (CantrelProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

#endif
