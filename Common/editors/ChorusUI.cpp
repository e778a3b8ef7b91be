#include "editors/ChorusUI.h"

#include "effects/ChorusProcessor.h"

ChorusUI::ChorusUI (ChorusProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

