#pragma once

// How the contract moves an effect away from its defaults: every host parameter as a host does, every setting
// that the effect's own panel changes outside its parameters (through the same calls the panel makes), and
// modulators of every kind with their links.

#include "generators/Curve.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"
#include "processor/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace contract
{
/** Every host parameter to a position drawn from [low, high], as a host sets it. The effect's own Enabled
    stays on, so that what is heard is the effect. */
inline void moveParameters (juce::AudioProcessor& processor, int seed, float low = 0.15f, float high = 0.85f)
{
    juce::Random random (seed);
    for (auto* parameter : processor.getParameters())
    {
        const auto position = low + (high - low) * random.nextFloat();
        if (parameter->getName (1024) != "intPlugEnabled")
            parameter->setValueNotifyingHost (position);
    }
}

/** Bends a curve away from its shape: one node more, off the straight line. */
inline void bend (Curve& curve, float x, float y)
{
    {
        const juce::ScopedLock sl (curve.getLock());
        auto* node = new Curve::ControlNode();
        node->x = x;
        node->y = y;
        node->curve_y = 0.3f;
        curve.nodes.add (node);
    }
    curve.refreshCurve (0.0f, 1.0f);
}

/** The settings the effect's panel changes besides its parameters. */
void moveSettings (int type, InternalPlugin& effect);

/** Modulators of every kind, each linked to a parameter of the effect: one of each ordinary kind with a moved
    range, two meta knobs moved off centre, and the six MIDI modulators with one curve bent. */
inline void addModulators (InternalPlugin& effect)
{
    const auto numParams = effect.params.size();
    auto target = [&] (int k) { return effect.params[1 + k % juce::jmax (1, numParams - 1)]; };

    int k = 0;
    for (const auto kind : {AutoMod::LFO, AutoMod::ENV, AutoMod::ADSR, AutoMod::SEQ, AutoMod::CURVE, AutoMod::AUDIO})
        if (auto mod = effect.addMod (kind))
        {
            mod->rangeParam.setValue (0.3f + 0.05f * (float) k);
            if (auto* p = target (k++))
                mod->addLink (p, 0.25f);
        }

    for (const auto position : {40.0f, -65.0f})
        if (auto mod = effect.addMetaMod())
        {
            if (auto* meta = dynamic_cast<MetaMod*> (mod.get()))
                meta->knob.setParamValue (position);
            if (auto* p = target (k++))
                mod->addLink (p, 0.5f);
        }

    for (int source = 0; source < MidiMod::numMidiTypes; ++source)
        if (auto mod = effect.addMidiMod (source); mod != nullptr && source == MidiMod::mpeX)
        {
            if (auto* midi = dynamic_cast<MidiMod*> (mod.get()))
                bend (midi->curve, 0.4f, 0.8f);
            if (auto* p = target (k++))
                mod->addLink (p, 0.4f);
        }
}
} // namespace contract
