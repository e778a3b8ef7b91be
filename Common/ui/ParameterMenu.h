#pragma once

// The two pop-up menus that parameter-bound widgets show on a parameter: the list of a processor's
// parameters to link the widget to, and the quantisation menus. Both only build a juce::PopupMenu; the
// widget shows it and acts on the chosen id. The id ranges are the contract with the handlers:
// 30000 + index links to a parameter of the array, 40000 + mask picks a pitch scale, 50000 + kind a beat
// kind (the widgets' own menus add 60000 + key for the root key).

#include "parameters/ObjectWithParamArray.h"

#include <juce_gui_basics/juce_gui_basics.h>

struct ParameterMenuIds
{
    enum : int
    {
        linkToParam = 30000,
        pitchScale = 40000,
        beatKind = 50000,
        rootKey = 60000,
        rangeSize = 10000
    };
};

/** Mix-in of the parameter-bound slider and button: the parameter array the widget may be linked into. */
class ParamLinkableComponent
{
public:
    virtual ~ParamLinkableComponent() = default;

    /** Every parameter of linkableParams (grouped and coloured for a processor), the ones sharing current's
        value object ticked; empty without an array. Item ids are 30000 + parameter index. */
    juce::PopupMenu getParamMenu (MidiParam* current);

    ObjectWithParamArray* linkableParams = nullptr;
    juce::String linkName{"noname"};
};

namespace Q_Functions
{
/** The pitch-scale menu (pitch set; current is a scale mask, ids 40000 + mask) or the beat menu
    (current is a beat kind, ids 50000 + kind), the active entry ticked. */
juce::PopupMenu getMenu (int current, bool pitch);
} // namespace Q_Functions
