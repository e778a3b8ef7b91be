#include "modulation/MetaMod.h"

#include "modulation/ModKindSupport.h"

MetaMod::MetaMod()
{
    type = META;

    knob.setUnits ("%");
    knob.setMaxRange (-100.0f, 100.0f);
    knob.setDefaultValue (0.0f, false);
    knob.setParamValue (0.0f);
    // Modulators linked to a meta knob treat it like a parameter of the master processor.
    knob.inMasterProcessor = true;
}

MetaMod::~MetaMod() = default;

void MetaMod::processAutomation (ModStatePtr state)
{
    if (state == nullptr)
        return;

    const auto value = cantrel::mod::finiteOr (knob.getParamValue() / 100.0f);

    cantrel::mod::growValues (*state);
    // The whole array: a tail left by a longer earlier block must not keep an old value.
    std::fill (state->values.begin(), state->values.end(), value);
    updateQueue (state);
}

void MetaMod::saveScene (juce::ValueTree tree) { knob.saveScene (tree); }

void MetaMod::loadScene (juce::ValueTree tree)
{
    AutoMod::loadScene (tree);

    // A knob is heard through its links, so its position is part of the sound; an older scene without it
    // leaves the knob where it is.
    if (tree.getChildWithName (knob.getId()).isValid())
        knob.loadScene (tree);
}

juce::Component* MetaMod::getEditor() { return nullptr; }

void MetaMod::changeListenerCallback (juce::ChangeBroadcaster*) {}
