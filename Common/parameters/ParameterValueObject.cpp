#include "parameters/ParameterValueObject.h"

#include <cmath>

namespace
{
// Values this close to zero are stored as zero, so that "off" positions compare equal after arithmetic.
constexpr float zeroSnap = 1.0e-8f;

juce::NormalisableRange<float> makeRange (float start, float end) { return {start, end, 0.0f, 1.0f}; }
} // namespace

ParameterValueObject::ParameterValueObject()
{
    automationCurve.ensureStorageAllocated (1000);
    realTimePoints.ensureStorageAllocated (10);

    pitch.maxRange = pitch.currentRange = makeRange (-24.0f, 24.0f);
    pitch.units = "semis";
    unquantised.maxRange = unquantised.currentRange = makeRange (0.0f, 1.0f);
    beat.maxRange = beat.currentRange = makeRange (0.015625f, 4.0f);
    beat.units = "meas";

    for (auto* record : {&pitch, &unquantised, &beat})
        record->ownRange = {record->maxRange.start, record->maxRange.end};
}

ParameterValueObject::~ParameterValueObject()
{
    cancelPendingUpdate();
    listeners.clear();
    masterReference.clear();
}

//==============================================================================
void ParameterValueObject::setValue (float v, bool notify)
{
    if (v == value)
        return;

    value = (std::isnan (v) || std::abs (v) <= zeroSnap) ? 0.0f : v;
    noteValueWrite();
    lastChangeMs = juce::Time::getMillisecondCounter();

    if (notify)
        callListeners();
}

float ParameterValueObject::getValueProp() const
{
    const auto& r = getCurrentRange();
    return (value - r.start) / (r.end - r.start);
}

void ParameterValueObject::setValueProp (float proportion)
{
    const auto& r = getCurrentRange();
    setValue (r.start + proportion * (r.end - r.start), true);
}

void ParameterValueObject::sendMessage (bool synchronous)
{
    if (synchronous)
        callListeners();
    else
        triggerAsyncUpdate();
}

void ParameterValueObject::handleAsyncUpdate() { callListeners(); }

void ParameterValueObject::callListeners()
{
    // ListenerList walks from the last added to the first, which is the order our listeners rely on.
    listeners.call (&Listener::PVO_Changed, *this);
}

void ParameterValueObject::add_PVO_Listener (Listener* l)
{
    listeners.add (l); // ListenerList ignores a listener that is already there
}

void ParameterValueObject::remove_PVO_Listener (Listener* l) { listeners.remove (l); }

//==============================================================================
ParameterValueObject::QuantProperties& ParameterValueObject::recordOf (int kind)
{
    switch (kind)
    {
        case pitchQuantize:
            return pitch;
        case beatQuantize:
            return beat;
        default:
            return unquantised;
    }
}

ParameterValueObject::QuantProperties& ParameterValueObject::activeRecord() { return recordOf (activeKind); }

const ParameterValueObject::QuantProperties& ParameterValueObject::activeRecord() const
{
    return const_cast<ParameterValueObject*> (this)->recordOf (activeKind);
}

void ParameterValueObject::setMaxRange (float min, float max)
{
    auto& record = activeRecord();
    record.maxRange.start = record.currentRange.start = min;
    record.maxRange.end = record.currentRange.end = max;
    record.ownRange = {juce::jmin (min, max), juce::jmax (min, max)};
}

void ParameterValueObject::setRange (float min, float max)
{
    auto& record = activeRecord();
    record.currentRange.start = min;
    record.currentRange.end = max;
}

void ParameterValueObject::resetToMaxRange()
{
    auto& record = activeRecord();
    record.currentRange = record.maxRange;
}

void ParameterValueObject::resetRanges()
{
    unquantised.maxRange = makeRange (0.0f, 1.0f);
    unquantised.currentRange = makeRange (0.0f, 1.0f);
    unquantised.ownRange = {0.0f, 1.0f};
    activeKind = noQuantize;
}

void ParameterValueObject::copyRanges (ParameterValueObject& other)
{
    if (&other == this)
        return;

    unquantised = other.unquantised;
    pitch = other.pitch;
    beat = other.beat;
}

void ParameterValueObject::setSkewFactor (double skew) { activeRecord().maxRange.skew = (float) skew; }

float ParameterValueObject::getDefaultValue() const
{
    const auto& record = beatKind != BeatQuantizations::none ? beat
                         : pitchScale == MusicalScales::none ? unquantised
                                                             : pitch;

    if (!record.defaultIsProportion)
        return record.defaultValue;

    // Hosts, resets and scenes without a value all want a normalised position: place the real value at
    // that proportion through the range's own mapping (skew or mapping functions).
    const auto& r = record.maxRange;
    const auto position = r.convertTo0to1 (r.start + record.defaultValue * (r.end - r.start));
    return std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, position) : 0.0f;
}

void ParameterValueObject::setDefaultValue (float v, bool isNormalised)
{
    if (!isNormalised)
    {
        const auto& r = getMaxRange();
        v = (v - r.start) / (r.end - r.start);
    }

    auto& record = beatKind != BeatQuantizations::none ? beat : pitchScale == MusicalScales::none ? unquantised : pitch;
    record.defaultValue = v;
    record.defaultIsProportion = !isNormalised;
}

//==============================================================================
void ParameterValueObject::gestureStarted()
{
    gestureFlag = true;
    gesturing = true;
}

void ParameterValueObject::clearGesture()
{
    gestureFlag = false;
    gesturing = false;
}

//==============================================================================
void ParameterValueObject::setIconPath (const juce::Path& p) { iconPath = p; }

void ParameterValueObject::setOnIconPath (const juce::Path& p) { onIconPath = p; }

namespace
{
juce::DrawablePath makeIcon (const juce::Path& path, const juce::FillType& fill, const juce::FillType& strokeFill)
{
    juce::DrawablePath icon;
    icon.setPath (path);
    icon.setFill (fill);
    icon.setStrokeType ({1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::butt});
    icon.setStrokeFill (strokeFill);
    return icon;
}
} // namespace

juce::DrawablePath ParameterValueObject::getIcon() const { return makeIcon (iconPath, iconFill, iconStrokeFill); }

juce::DrawablePath ParameterValueObject::getOnIcon() const
{
    return makeIcon (onIconPath, onIconFill, onIconStrokeFill);
}

void ParameterValueObject::setColor (juce::Colour c, bool fullStrength)
{
    colour = c;
    onIconStrokeFill = juce::FillType (c);
    iconStrokeFill = juce::FillType (fullStrength ? c : c.withMultipliedAlpha (0.33f));
}
