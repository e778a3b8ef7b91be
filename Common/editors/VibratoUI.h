#pragma once

#include "editors/ParameterKnobPanel.h"

class VibratoProcessor;

/** The panel of the vibrato: a knob per parameter, in parameter order. Message thread. */
class VibratoUI : public ParameterKnobPanel
{
public:
    explicit VibratoUI (VibratoProcessor* p);

    VibratoProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
