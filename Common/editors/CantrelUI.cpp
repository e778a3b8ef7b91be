#include "editors/CantrelUI.h"

#include "effects/CantrelProcessor.h"

CantrelUI::CantrelUI (CantrelProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

