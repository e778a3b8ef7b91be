/*
 * Chooses which of the free, beat and pitch records governs the value, and keeps the units, real
 * value and normalised value in step with that choice. setQProps fills a record without selecting
 * it; setBeatQuant and setPitchQuant select one, show its units and then clamp the value into its
 * range. quantizeValue only computes a snapped value and stores nothing.
 */
#include "parameters/ParameterValueObject.h"

void ParameterValueObject::setBeatQuant (BeatQuantizations::Beat b)
{
    // "All ints" is a rounding switch rather than a grid: it leaves the chosen kind as it is.
    if (b == BeatQuantizations::allInts || b == BeatQuantizations::allIntsAlias)
    {
        integerRounding = true;
        return;
    }

    beatKind = b;

    if (b != BeatQuantizations::none)
    {
        activeKind = beatQuantize;
        beat.enabled = true;
        pitchScale = MusicalScales::none;
        beat.units = "meas";
        setUnitsText ("meas");
    }
    else
    {
        activeKind = noQuantize;
        setUnitsText (unquantised.units);
    }

    // Must follow the change of activeKind, since the clamp reads the ranges of whichever record
    // is active.
    clampIntoCurrentRange();
}

void ParameterValueObject::setPitchQuant (MusicalScales::Scale m)
{
    pitchScale = m;

    if (m == MusicalScales::none)
    {
        activeKind = noQuantize;
        setUnitsText (unquantised.units);
    }
    else
    {
        pitch.enabled = true;
        activeKind = pitchQuantize;
        pitch.units = "semis";
        setUnitsText ("semis");
        // Selecting a scale widens the current range back to the full pitch range, whereas
        // setBeatQuant keeps the beat record's current range. Only the ends are copied, so the
        // current range keeps its own skew.
        pitch.currentRange.start = pitch.maxRange.start;
        pitch.currentRange.end = pitch.maxRange.end;
        // quantizeValue tests the beat kind first, so a beat kind left set here would override the
        // scale.
        beatKind = BeatQuantizations::none;
    }

    clampIntoCurrentRange();
}

void ParameterValueObject::clampIntoCurrentRange()
{
    const auto& r = getCurrentRange();
    // The upper limit is raised to at least the start, because jlimit needs ordered limits: a
    // range of 5 to 2 yields 5.
    const auto clamped = juce::jlimit (r.start, juce::jmax (r.start, r.end), value.load());

    if (clamped != value)
        setValue (clamped, true);

    // Another kind brings another range: the normalised value the host sees (and every save stores) must
    // follow the real value the audio uses, or a save-and-restore would move the parameter.
    const auto& full = getMaxRange();
    // An empty range has no proportion to compute, so the normalised value then stays as it was.
    // Otherwise, with a linear range of 0 to 24, a value of 30 has been clamped to 24 and is
    // stored as 1.
    if (full.end > full.start)
    {
        normalisedValue =
            juce::jlimit (0.0f, 1.0f, full.convertTo0to1 (juce::jlimit (full.start, full.end, value.load())));
        noteValueWrite();
    }
}

// The stored value is not snapped again; the key counts from the next quantizeValue call.
void ParameterValueObject::setQKey (int key) { pitch.key = key; }

// Gives the record the same maximum, current and own range, so any earlier narrowing is lost. The
// key arguments matter only for pitchQuantize, and the value is not clamped here even if the
// record is the active one.
void ParameterValueObject::setQProps (QuantizeType t, juce::NormalisableRange<float> range, int key, bool keySelectable)
{
    switch (t)
    {
        case noQuantize:
            unquantised.maxRange = range;
            unquantised.currentRange = range;
            unquantised.ownRange = {range.start, range.end};
            break;

        case beatQuantize:
            beat.enabled = true;
            beat.units = "meas";
            beat.maxRange = range;
            beat.currentRange = range;
            beat.ownRange = {range.start, range.end};
            break;

        case pitchQuantize:
            pitch.enabled = true;
            pitch.units = "semis";
            pitch.maxRange = range;
            pitch.currentRange = range;
            pitch.ownRange = {range.start, range.end};
            pitch.key = key;
            pitch.keySelectable = keySelectable;
            break;
    }
}

ParameterValueObject::QuantProperties ParameterValueObject::getQProps (QuantizeType t) const
{
    switch (t)
    {
        case pitchQuantize:
            return pitch;
        case beatQuantize:
            return beat;
        case noQuantize:
            break;
    }

    return unquantised;
}

ParameterValueObject::QuantProperties& ParameterValueObject::getQPropsRef (QuantizeType t) { return recordOf (t); }

float ParameterValueObject::quantizeValue (float x) const
{
    if (beatKind != BeatQuantizations::none)
        return (float) Q_Functions::Quantize ((double) x, (BeatQuantizations::Beat) beatKind);

    return MusicalScales::snapToScale (x, pitchScale, pitch.key);
}

void ParameterValueObject::setCurrentUnits (juce::String units)
{
    // Unchanged text leaves the serial still, so the audio thread keeps what it worked out from
    // it.
    if (units == currentUnits)
        return;

    setUnitsText (units);
    unquantised.units = units;
}

void ParameterValueObject::setUnitsText (const juce::String& units)
{
    currentUnits = units;
    unitsSerial.fetch_add (1, std::memory_order_release);
    noteValueWrite();
}
