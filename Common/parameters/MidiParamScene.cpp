// A parameter's scene (ranges, quantisation choice, units and value, stored in processor state and presets)
// and its settings (inverted flag, learned map, and for settings-class parameters a copy of the scene).

#include "parameters/MidiParam.h"
#include "parameters/ParamStateLock.h"

#include <cmath>

namespace
{
const juce::Identifier unqCurrentMin ("UnQ_Prop_CurrentRange_min");
const juce::Identifier unqCurrentMax ("UnQ_Prop_CurrentRange_max");
const juce::Identifier unqMaxMin ("UnQ_Prop_MaxRange_min");
const juce::Identifier unqMaxMax ("UnQ_Prop_MaxRange_max");
const juce::Identifier beatCurrentMin ("Beat_Prop_CurrentRange_min");
const juce::Identifier beatCurrentMax ("Beat_Prop_CurrentRange_max");
const juce::Identifier pitchCurrentMin ("Pitch_Prop_CurrentRange_min");
const juce::Identifier pitchCurrentMax ("Pitch_Prop_CurrentRange_max");
const juce::Identifier unitsId ("units");
const juce::Identifier qIndexId ("QIndex");
const juce::Identifier pitchQIndexId ("pitch_QIndex");
const juce::Identifier valueId ("value");
const juce::Identifier automatorId ("Automator");
const juce::Identifier invertedId ("inverted");

/** A stored number, or the fallback when it is missing or not a finite number. */
float readFinite (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    if (!tree.hasProperty (key))
        return fallback;

    // A double beyond float's range is infinite once narrowed, so the test is made on the float.
    const auto v = (float) (double) tree[key];
    return std::isfinite (v) ? v : fallback;
}

/** Writes a narrowed end of a range, or removes the key when the end is the full range's: an older
    narrowing must not come back once the range was widened again. */
void writeNarrowedEnd (juce::ValueTree& child, const juce::Identifier& key, float current, float full)
{
    if (current != full)
        child.setProperty (key, (double) current, nullptr);
    else
        child.removeProperty (key, nullptr);
}

/** The whole current range becomes the max range, then takes the stored ends, kept within the max range. */
void restoreCurrentRange (ParameterValueObject::QuantProperties& record, const juce::ValueTree& child,
                          const juce::Identifier& minKey, const juce::Identifier& maxKey)
{
    const auto& full = record.maxRange;
    record.currentRange = full;
    record.currentRange.start = juce::jlimit (full.start, full.end, readFinite (child, minKey, full.start));
    record.currentRange.end = juce::jlimit (full.start, full.end, readFinite (child, maxKey, full.end));
}

bool isStoredBeatKind (int q) { return q >= BeatQuantizations::none && q <= BeatQuantizations::fivesPlusOne; }

bool isStoredScale (int s) { return s >= 1 && s <= 4095; }
} // namespace

void MidiParam::saveScene (juce::ValueTree tree)
{
    if (!tree.isValid())
        return;

    auto child = tree.getOrCreateChildWithName (getId(), nullptr);

    if (valueObject != nullptr)
    {
        auto& vo = *valueObject;
        const auto& unq = vo.getQPropsRef (noQuantize);
        child.setProperty (unqCurrentMin, (double) unq.currentRange.start, nullptr);
        child.setProperty (unqCurrentMax, (double) unq.currentRange.end, nullptr);
        child.setProperty (unqMaxMin, (double) unq.maxRange.start, nullptr);
        child.setProperty (unqMaxMax, (double) unq.maxRange.end, nullptr);

        const auto& beat = vo.getQPropsRef (beatQuantize);
        writeNarrowedEnd (child, beatCurrentMin, beat.currentRange.start, beat.maxRange.start);
        writeNarrowedEnd (child, beatCurrentMax, beat.currentRange.end, beat.maxRange.end);

        const auto& pitch = vo.getQPropsRef (pitchQuantize);
        writeNarrowedEnd (child, pitchCurrentMin, pitch.currentRange.start, pitch.maxRange.start);
        writeNarrowedEnd (child, pitchCurrentMax, pitch.currentRange.end, pitch.maxRange.end);
    }

    child.setProperty (unitsId, getUnits(), nullptr);
    child.setProperty (qIndexId, valueObject != nullptr ? valueObject->getBeatQuant() : 0, nullptr);
    child.setProperty (pitchQIndexId, valueObject != nullptr ? valueObject->getPitchQuant() : 1, nullptr);
    child.setProperty (valueId, (double) convertFrom0to1 (getValue()), nullptr);

    child.getOrCreateChildWithName (automatorId, nullptr);
}

void MidiParam::loadScene (juce::ValueTree tree)
{
    if (!tree.isValid() || juce::Thread::currentThreadShouldExit() || valueObject == nullptr)
        return;

    auto child = tree.getOrCreateChildWithName (getId(), nullptr);
    {
        auto copy = child.createCopy();
        const juce::ScopedLock paramStateGuard (getParamStateLock());
        paramState = copy;
    }

    auto& vo = *valueObject;
    vo.clearModBuffer (0);
    vo.modulationOffset = 0.0f;
    ParameterValueObject::noteModulationWrite();
    // A restore runs beside the audio thread, which owns the modulation buffers: it only asks for them to go.
    vo.requestAudioModClear();

    if (!child.hasProperty (valueId))
    {
        // Back to the default, which is a normalised position whichever way it was given.
        updateValue (getDefaultValue(), true, 0.0);
        return;
    }

    setEnabled (true);

    if (juce::Thread::currentThreadShouldExit())
        return;

    if (saveClass != 2)
    {
        // A stored full range may narrow the parameter's own but never widen it: a value beyond what the
        // code allows (a feedback of 120 %, a width of 1e30) would make the processors unstable.
        auto& unq = vo.getQPropsRef (noQuantize);
        const auto own = unq.ownRange;
        const auto maxStart = own.clipValue (readFinite (child, unqMaxMin, unq.maxRange.start));
        const auto maxEnd = own.clipValue (readFinite (child, unqMaxMax, unq.maxRange.end));

        // An empty or reversed full range cannot be normalised against; the range the code built stays.
        if (maxStart < maxEnd)
        {
            unq.maxRange.start = maxStart;
            unq.maxRange.end = maxEnd;
        }

        restoreCurrentRange (unq, child, unqCurrentMin, unqCurrentMax);

        auto q = (int) child.getProperty (qIndexId, 0);
        const auto s = (int) child.getProperty (pitchQIndexId, 1);

        if (getUnits() == "%" && getName (0).containsIgnoreCase ("Mix"))
        {
            vo.setMaxRange (0.0f, 100.0f);
            setRange (0.0f, 100.0f);
            q = 0;
        }

        if (getName (0).equalsIgnoreCase ("Pan"))
        {
            vo.setMaxRange (-100.0f, 100.0f);
            setRange (-100.0f, 100.0f);
            q = 0;
        }

        if (vo.getQProps (beatQuantize).enabled && isStoredBeatKind (q) && q != vo.getBeatQuant())
            vo.setBeatQuant ((BeatQuantizations::Beat) q);

        if (vo.getQProps (pitchQuantize).enabled && isStoredScale (s) && s != vo.getPitchQuant())
            vo.setPitchQuant ((MusicalScales::Scale) s);

        // Switching the scale on widens the pitch range to its full extent, so the stored narrowing of both
        // grids is restored after the switch, or a saved pitch range would never come back.
        restoreCurrentRange (vo.getQPropsRef (beatQuantize), child, beatCurrentMin, beatCurrentMax);
        restoreCurrentRange (vo.getQPropsRef (pitchQuantize), child, pitchCurrentMin, pitchCurrentMax);

        if (const auto u = child.getProperty (unitsId, getUnits()).toString(); u != getUnits())
            setUnits (u);

        if (unq.currentRange.start >= unq.currentRange.end)
            vo.resetToMaxRange();
    }

    const auto stored = readFinite (child, valueId, vo.getValue());
    updateValue (convertTo0to1 (stored), false, 0.0);
    sendChangeMessage();
}

void MidiParam::saveSettings (juce::ValueTree tree)
{
    if (!tree.isValid())
        return;

    auto child = tree.getOrCreateChildWithName (getId(), nullptr);
    child.setProperty (invertedId, isInverted(), nullptr);

    if (saveClass == 1 || saveClass == 2)
        saveScene (child);
}

void MidiParam::loadSettings (juce::ValueTree tree)
{
    if (!tree.isValid())
        return;

    auto child = tree.getOrCreateChildWithName (getId(), nullptr);
    loadMap (child);
    setInverted ((bool) child.getProperty (invertedId, false));

    // Settings that never stored this parameter leave it as it is: resetting it to its default here would
    // undo whatever was set since construction (a switch the user or the session already turned).
    if ((saveClass == 1 || saveClass == 2) && child.getChildWithName (getId()).hasProperty (valueId))
        loadScene (child);
}
