#pragma once

#include <juce_core/juce_core.h>

class MidiParam;

/** One link from a modulator to the parameter it drives. Links always point at a parameter's master
    parameter; a scalar of 0 keeps the link but makes it inactive. Copied by value. */
struct ModLink
{
    juce::WeakReference<MidiParam> param;
    float scalar = 0.0f;
};
