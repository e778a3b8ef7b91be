/*
 * Looks up one number per block, the state's level, on a drawn curve and holds the result for the
 * whole block. The source type is only stored and named here; evaluation reads the level without
 * consulting it. A change to the curve is passed on to this modulator's own listeners.
 */
#include "modulation/MidiMod.h"

#include "modulation/ModKindSupport.h"

MidiMod::MidiMod()
    : MidiMod (velocity, nullptr)
{
}

MidiMod::MidiMod (MidiType source, ModList* owner)
    : midiType (source)
    , ownerList (owner)
{
    type = MIDI;
    curve.addChangeListener (this);
}

MidiMod::~MidiMod()
{
    // Cleared first, so that weak references read null before any member is torn down.
    masterReference.clear();
    curve.removeChangeListener (this);
}

juce::String MidiMod::getMidiTypeName (int t)
{
    // Indexed by MidiType, so the order has to match the enum: 2 gives "MPE X". A number outside
    // the enum gives an empty string.
    static const char* const names[] = {"Velocity", "Aftertouch", "MPE X", "MPE Y", "Note", "Release"};
    return juce::isPositiveAndBelow (t, numMidiTypes) ? juce::String (names[t]) : juce::String();
}

void MidiMod::processAutomation (ModStatePtr state)
{
    if (!enabled || type == NONE || state == nullptr)
        return;

    cantrel::mod::growValues (*state);
    const auto value = cantrel::mod::finiteOr (curve.getValueAt (state->level, state->feedsDisplay));
    // The whole array: a tail left by a longer earlier block must not keep an old value.
    std::fill (state->values.begin(), state->values.end(), value);
    updateQueue (state);
}

void MidiMod::changeListenerCallback (juce::ChangeBroadcaster*) { sendChangeMessage(); }

juce::Component* MidiMod::getEditor() { return nullptr; }

void MidiMod::saveScene (juce::ValueTree tree)
{
    tree.setProperty ("midiType", midiType.load(), nullptr);

    juce::ValueTree curveTree ("curve");
    curve.saveScene (curveTree);
    tree.appendChild (curveTree, nullptr);
}

void MidiMod::loadScene (juce::ValueTree tree)
{
    AutoMod::loadScene (tree);

    // The panel indexes its source buttons by this number: a stored value outside them selects velocity.
    const auto stored = static_cast<int> (tree.getProperty ("midiType", 0));
    midiType = juce::isPositiveAndBelow (stored, numMidiTypes) ? stored : 0;

    // A scene without a curve child leaves the present curve as it is.
    const auto curveTree = tree.getChildWithName ("curve");

    if (curveTree.isValid())
        curve.loadScene (curveTree);
}
