#pragma once

#include "parameters/MidiParam.h"

/** A new parameter on another parameter's value object, under that parameter's identifier ("invalid" when it
    has none), so that a composite effect lists a member's setting as its own. */
inline MidiParam* makeReferenceTo (MidiParam& target)
{
    const auto id = target.getId().toString();
    return new MidiParam (id.isNotEmpty() ? id : juce::String ("invalid"), target);
}

/** The same, shown under another name; the identifier stays the target's. */
inline MidiParam* makeReferenceTo (MidiParam& target, const juce::String& shownName)
{
    auto* reference = makeReferenceTo (target);
    reference->setName (shownName, true);
    return reference;
}

/** Makes a value in real units the parameter's reset value, through its range's own mapping (skew included):
    the framework's real-unit form maps linearly, which puts the reset of a skewed control elsewhere. */
inline void setDefaultInUnits (MidiParam& param, float value)
{
    param.setDefaultValue (param.getNormalisableRange().convertTo0to1 (value), true);
}
