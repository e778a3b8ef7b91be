#pragma once

// The names a processor stores its state and settings under, shared by the side that saves and the sides that
// load, so that they cannot drift apart. They are in stored chunks, presets and settings files: never rename.

#include <juce_core/juce_core.h>

namespace cantrel::keys
{
inline const juce::Identifier state{"state"};
inline const juce::Identifier asset{"asset"};
inline const juce::Identifier session{"session"};
inline const juce::Identifier loadedPreset{"loaded_preset"};
inline const juce::Identifier name{"name"};
inline const juce::Identifier numOfMods{"numOfMods"};
inline const juce::Identifier numOfMetaMods{"numOfMetaMods"};
inline const juce::Identifier numOfMidiMods{"numOfMidiMods"};
inline const juce::Identifier modType{"modType"};
inline const juce::Identifier modLinks{"modLinks"};
inline const juce::Identifier link{"link"};
inline const juce::Identifier paramIndex{"paramIndex"};
inline const juce::Identifier scalar{"scalar"};
inline const juce::Identifier modScalars{"mod_scalars"};
inline const juce::Identifier midiType{"midiType"};
inline const juce::Identifier loaded{"loaded"};
inline const juce::Identifier pluginName{"pluginName"};
inline const juce::Identifier armToRec{"armToRec"};
} // namespace cantrel::keys
