/*
 * Connects a host-visible parameter to a reference-counted value object that several parameters
 * can share. Changes from the host, MIDI triggers, keys and setters meet in updateValue, which
 * stores the unmodulated position, derives the modulated real value and passes it on. User changes
 * are bracketed by gestures, reported to the host either directly or through value notifications
 * and a timer. Value, ranges and gesture state live in the shared object, while trigger maps are
 * forwarded to a master parameter if there is one.
 */
#include "parameters/MidiParam.h"
#include "parameters/ParamStateLock.h"

#include "parameters/ParamNotices.h"

#include <cmath>

// Chooses how the host learns of gestures: when true, startGesture and endGesture call it
// directly; when false, valueChanged relays the bracket and the timer closes it.
std::atomic<bool> DawSupportsSyncAutomation{true};

namespace
{
// The host gesture of an asynchronous bracket ends on the first tick at least this long after the last change.
constexpr juce::uint32 gestureTailMs = 100;
constexpr int gestureTickMs = 10;

const juce::NormalisableRange<float>& fallbackRange()
{
    static const juce::NormalisableRange<float> range{0.0f, 1.0f};
    return range;
}

// Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3.
float roundHalfAway (float v) { return std::round (v); }
} // namespace

//==============================================================================
MidiParam::MidiParam (juce::String name, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID (name, 1), name)
{
    setId (name);
    valueObject = new ParameterValueObject();
    valueObject->setQProps (noQuantize, range, 0, true);
    addRegistrations();
}

MidiParam::MidiParam (juce::String name, MidiParam& other)
    : juce::RangedAudioParameter (juce::ParameterID (name, 1), name)
    , valueObject (other.valueObject)
{
    if (name.isNotEmpty())
        setId (name);
    else
        setId (other.getId().toString());

    saveClass = other.saveClass;
    // The value object is already the other's, so setParam skips its swap of registrations; the
    // call below therefore registers this parameter exactly once.
    linkToParam (&other, true, true);
    addRegistrations();
}

MidiParam::MidiParam (juce::String name, juce::ReferenceCountedObjectPtr<ParameterValueObject> value)
    : juce::RangedAudioParameter (juce::ParameterID (name, 1), name)
    , valueObject (std::move (value))
{
    jassert (valueObject != nullptr);

    if (name.isNotEmpty())
        setId (name);

    addRegistrations();
}

MidiParam::~MidiParam()
{
    // The timer stops first so that no tick can run while the listeners and the value object are
    // being let go.
    stopTimer();
    removeRegistrations();
    masterReference.clear();
}

void MidiParam::addRegistrations()
{
    if (valueObject == nullptr)
        return;

    // Three sources are watched: the value object itself, its gesture flag and its enabled flag.
    // removeRegistrations has to mirror this list, or a shared object would keep a pointer to a
    // destroyed parameter.
    valueObject->add_PVO_Listener (this);
    valueObject->gesturing.addListener (this);
    valueObject->enabled.addListener (this);
}

void MidiParam::removeRegistrations()
{
    if (valueObject == nullptr)
        return;

    valueObject->remove_PVO_Listener (this);
    valueObject->gesturing.removeListener (this);
    valueObject->enabled.removeListener (this);
}

//==============================================================================
void MidiParam::linkToParam (MidiParam* other, bool takeName, bool copyRanges)
{
    if (other != nullptr)
    {
        setParam (other->valueObject.get(), copyRanges);

        if (takeName)
            setName (other->getName(), false);

        setEnabled (other->valueObject != nullptr && other->isEnabled());
    }
    else
    {
        // Unlinking leaves a fresh value object rather than none, so the parameter stays usable
        // but disabled and unnamed.
        setParam (new ParameterValueObject(), true);
        setEnabled (false);
        setName ({}, false);
    }

    sendChangeMessage();
}

void MidiParam::setParam (ParameterValueObject* value, bool)
{
    // Ranges live in the value object, so sharing the object shares them: there is nothing left to copy.
    if (value != valueObject.get())
    {
        // Must come before the assignment: it works on whatever valueObject points to, and the
        // assignment may release the last reference to the old object.
        removeRegistrations();
        valueObject = value;
        ParameterValueObject::noteValueWrite();
        addRegistrations();
    }

    sendChangeMessage();
    resolveMasterParam();
}

//==============================================================================
const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    // as_const selects the read-only overload; setSkewFactorFromMidPoint uses the other one to
    // edit the range in place.
    return valueObject != nullptr ? std::as_const (*valueObject).getMaxRange() : fallbackRange();
}

const juce::NormalisableRange<float>& MidiParam::getCurrentRange() const
{
    return valueObject != nullptr ? std::as_const (*valueObject).getCurrentRange() : fallbackRange();
}

void MidiParam::setMaxRange (float min, float max) { valueObject->setMaxRange (min, max); }

void MidiParam::setRange (float min, float max)
{
    const auto& current = getCurrentRange();
    if (current.start == min && current.end == max)
        return;

    // Example: from 0..1, setRange (20, 200) makes 20..200 both the full and the current range. A
    // later 50..100 narrows only the current range, while 10..100 reaches below 20 and replaces
    // the full range, which then ends at 100.
    const auto& maxRange = getMaxRange();
    // A parameter built with the unit range takes its first range as its full range.
    if ((maxRange.start == 0.0f && maxRange.end == 1.0f) || min < maxRange.start || max > maxRange.end)
        valueObject->setMaxRange (min, max);

    valueObject->setRange (min, max);

    // The old value is pulled into the new range, so 300 becomes 200 in 20..200. jmax keeps the
    // upper limit from falling below the lower one.
    const auto clamped = juce::jlimit (min, juce::jmax (min, max), valueObject->getValue());
    updateValue (convertTo0to1 (clamped), true, 0.0);
    sendChangeMessage();
}

void MidiParam::setSkewFactor (double skew)
{
    if (getMaxRange().skew == (float) skew)
        return;

    // The position is kept and the real value moves: in 0..100, position 0.5 means 50 with skew 1
    // but 25 with skew 0.5.
    const auto position = getValue();
    valueObject->setSkewFactor (skew);
    reapplyPosition (position);
}

void MidiParam::setSkewFactorFromMidPoint (double midPoint)
{
    const auto position = getValue();
    auto& range = valueObject->getMaxRange();
    range.symmetricSkew = false;
    const auto proportion = (float) ((midPoint - range.start) / (range.end - range.start));
    // The constant is ln 0.5, so position 0.5 lands on midPoint. For 0..100 and midPoint 25 the
    // proportion is 0.25 and the skew 0.5. midPoint must lie strictly between start and end,
    // because the logarithm is infinite at 0 and zero at 1.
    range.skew = -0.6931472f / std::log (proportion);
    reapplyPosition (position);
}

void MidiParam::reapplyPosition (float position)
{
    // The position is unchanged, which the write path would take for "nothing to do"; the real value it
    // stands for has moved, so this write must go through.
    valueObject->valueInitialised = false;
    // Clearing the flag only gets past the first check in updateValue; if the real value turns out
    // the same, nothing is announced.
    updateValue (position, true, 0.0);
}

float MidiParam::getSkewedValue (float normalised) const
{
    const auto skew = getMaxRange().skew;

    if (skew == 1.0f)
        return normalised;
    if (normalised == 0.0f)
        return 0.0f;

    // Gives the linear proportion of the range that a position stands for: with skew 0.5, position
    // 0.5 gives 0.25. getUnskewedValue goes the other way.
    return juce::jlimit (0.0f, 1.0f, std::pow (normalised, 1.0f / skew));
}

float MidiParam::getUnskewedValue (float proportion) const
{
    const auto q = juce::jlimit (0.0f, 1.0f, proportion);
    const auto& range = getMaxRange();

    if (q == 0.0f)
        return 0.0f;

    // The real value at that linear proportion, placed by the range's own mapping: pow (q, skew) for a
    // skewed range, and the right position for a range with mapping functions of its own (the mel-scaled
    // frequency ranges), where the proportion itself would land far from the default.
    const auto p = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.start + q * (range.end - range.start)));
    // jlimit lets NaN through, since NaN compares false with both limits, so it has to be caught
    // separately.
    return std::isnan (p) ? 0.0f : p;
}

juce::String MidiParam::getUnits() const
{
    return valueObject != nullptr ? valueObject->getCurrentUnits() : juce::String();
}

void MidiParam::setUnits (juce::String units)
{
    if (valueObject == nullptr || units == getUnits())
        return;

    // Measures only mean something where the beat grid can be switched on.
    if (units == "meas" && !valueObject->getQProps (beatQuantize).enabled)
        return;

    valueObject->setCurrentUnits (units);
}

void MidiParam::setDefaultValue (float v, bool isNormalised) { valueObject->setDefaultValue (v, isNormalised); }

float MidiParam::getDefaultValue() const { return valueObject != nullptr ? valueObject->getDefaultValue() : 0.0f; }

void MidiParam::setQProps (QuantizeType t, juce::NormalisableRange<float> range, int key, bool keySelectable)
{
    valueObject->setQProps (t, range, key, keySelectable);
}

void MidiParam::setBeatQuant (BeatQuantizations::Beat b) { valueObject->setBeatQuant (b); }

void MidiParam::setPitchQuant (MusicalScales::Scale m) { valueObject->setPitchQuant (m); }

void MidiParam::setQKey (int key) { valueObject->setQKey (key); }

bool MidiParam::isQuantizing() const { return valueObject != nullptr && valueObject->isQuantizing(); }

float MidiParam::quantizeValue (float x) const { return valueObject != nullptr ? valueObject->quantizeValue (x) : x; }

//==============================================================================
void MidiParam::updateValue (float x, bool notify, double time)
{
    auto& vo = *valueObject;

    // An equal position is skipped only after a first write; until then even the same position has
    // to go through to set up the real value.
    if (getValue() == x && vo.valueInitialised)
        return;

    vo.valueInitialised = true;
    // timerCallback measures the host gesture's tail from here, so a write that ends up leaving
    // the real value alone still prolongs it.
    lastChangeMs = juce::Time::getMillisecondCounter();

    // Mirrors the position of an inverted parameter, as getValue does on the way out, so the host
    // reads back the side it wrote.
    x = hostSideOf (x, isInverted());

    // The position is stored after snapping: with a range of 0..10 and integer rounding, 0.33
    // gives 3.3, then 3, and is kept as 0.3.
    auto real = vo.getMaxRange().convertFrom0to1 (x);
    real = vo.quantizeValue (real);

    if (vo.integerRounding)
        real = roundHalfAway (real);

    const auto normalised = convertTo0to1 (real);
    // Has to be read before normalisedValue is overwritten, as the host notification below depends
    // on the difference.
    const auto previousHostValue = getValue();
    vo.normalisedValue = normalised;
    ParameterValueObject::noteValueWrite();

    // Modulation is added to the position, not to the real value, and is never stored in
    // normalisedValue. In a plain 0..10 range, position 0.3 with offset 0.2 yields 5 while
    // getValue stays at 0.3. Quantising may step outside the current range, so the full range has
    // the last say.
    auto r = convertFrom0to1 (normalised + vo.modulationOffset);
    r = vo.getCurrentRange().snapToLegalValue (r);
    r = vo.quantizeValue (r);
    r = vo.getMaxRange().snapToLegalValue (r);

    if (vo.integerRounding)
        r = roundHalfAway (r);

    // Recording, the state mirror, onChange and all notifications below happen only when the real
    // value has changed.
    if (r == vo.getValue())
        return;

    vo.setValue (r, notify);

    if (vo.recording)
        vo.addRealTimePoint (r, (float) time);

    // The mirror's handle may be replaced by a scene load on another thread: only the message thread
    // touches it, under its lock.
    if (AudioThreadSignal::isMessageThread())
        writeParamState();
    else
        stateRelay.raise();

    // Runs on whichever thread made the change and regardless of notify, so host automation
    // reaches it too.
    if (onChange)
        onChange();

    if (notify)
    {
        // setValueNotifyingHost calls back into setValue, which returns at once because the
        // position already matches. If only modulation moved the real value, the host hears
        // nothing and just the change message goes out.
        if (const auto hostValue = getValue(); hostValue != previousHostValue)
            setValueNotifyingHost (hostValue);

        sendChangeMessage();
    }
}

// One lock serves all parameters, so code replacing many paramState handles needs to take it only
// once.
juce::CriticalSection& getParamStateLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void MidiParam::writeParamState()
{
    // The position is read at the time of the write, so a call that comes late still stores the
    // latest one.
    const juce::ScopedLock paramStateGuard (getParamStateLock());

    if (paramState.isValid() && valueObject != nullptr)
        paramState.setProperty ("value", getValue(), nullptr);
}

void MidiParam::setValue (float newValue)
{
    // Host values are ignored during a gesture, so automation cannot pull the control away from
    // the user. The write below passes notify as false so the host is not told of its own change.
    if (valueObject == nullptr || valueObject->isGesturing() || newValue == getValue())
        return;

    updateValue (newValue, false, 0.0);
}

float MidiParam::getValue() const
{
    if (valueObject == nullptr)
        return 0.0f;

    return hostSideOf (valueObject->normalisedValue.load(), isInverted());
}

void MidiParam::setParamValue (float real) { updateValue (convertTo0to1 (real), true, 0.0); }

float MidiParam::getParamValueProp() const
{
    // Converts the modulated real value back to a position and does not mirror it, so it can
    // differ from getValue.
    return valueObject != nullptr ? convertTo0to1 (valueObject->getValue()) : 0.0f;
}

void MidiParam::setModValue (float offset)
{
    if (valueObject != nullptr)
    {
        // The offset is in normalised units: 0.1 is a tenth of the travel, whatever the real
        // range.
        valueObject->modulationOffset = offset;
        ParameterValueObject::noteModulationWrite();
    }
}

float MidiParam::getModValue() const { return valueObject != nullptr ? valueObject->modulationOffset.load() : 0.0f; }

float MidiParam::getVisualModValue() const
{
    return valueObject != nullptr ? valueObject->visualModValue.load() : 0.0f;
}

bool MidiParam::isAutomating() const
{
    return valueObject != nullptr && (valueObject->modulationOffset != 0.0f || valueObject->blockAccumulator != 0.0f);
}

// The cast truncates: 0.5 gives 63, and only a full 1.0 gives 127.
int MidiParam::getMidiValue() { return (int) (getValue() * 127.0f); }

//==============================================================================
void MidiParam::setEnabled (bool shouldBeEnabled)
{
    if (valueObject == nullptr)
        return;

    // The flag belongs to the value object, so this switches every parameter that shares it. The
    // change message goes out even if the flag was already right.
    if ((bool) valueObject->enabled.getValue() != shouldBeEnabled)
        valueObject->enabled = shouldBeEnabled;

    sendChangeMessage();
}

bool MidiParam::isEnabled() const
{
    // A running gesture counts as enabled, so a control does not go dead under the user's hand.
    return valueObject != nullptr && ((bool) valueObject->enabled.getValue() || valueObject->isGesturing());
}

bool MidiParam::isGesturing() const { return valueObject != nullptr && valueObject->isGesturing(); }

void MidiParam::startGesture()
{
    // Gestures do not nest: a second start is ignored, and the first end closes the bracket. An
    // index of -1 means the parameter belongs to no processor, so there is no host to tell.
    if (valueObject->isGesturing())
        return;

    if (DawSupportsSyncAutomation.load() && getParameterIndex() != -1)
        beginChangeGesture();

    valueObject->gestureStarted();
}

void MidiParam::endGesture()
{
    if (valueObject == nullptr || !valueObject->isGesturing())
        return;

    // The host is told while the flag is still set, so a value it sends back from inside this call
    // is still ignored by setValue.
    if (DawSupportsSyncAutomation.load() && getParameterIndex() != -1)
        endChangeGesture();

    valueObject->clearGesture();
}

void MidiParam::setWithGesture (float normalised)
{
    // If a gesture is already open, the start does nothing but the end below closes that outer
    // gesture.
    startGesture();
    updateValue (normalised, true, 0.0);
    endGesture();
}

//==============================================================================
void MidiParam::PVO_Changed (ParameterValueObject& o)
{
    if (&o == valueObject.get())
        sendChangeMessage();
}

void MidiParam::valueChanged (juce::Value& v)
{
    if (valueObject == nullptr)
        return;

    // juce::Value hands listeners a copy, so the source has to be compared rather than the
    // address.
    if (v.refersToSameSourceAs (valueObject->gesturing))
    {
        // With synchronous automation the host has already been told by startGesture and
        // endGesture; relaying here would open a second bracket.
        if (!DawSupportsSyncAutomation.load() && getParameterIndex() != -1)
            relayGestureToHost();
    }
    else if (v.refersToSameSourceAs (valueObject->enabled))
    {
        sendChangeMessage();
    }
}

void MidiParam::relayGestureToHost()
{
    // Value notifications are coalesced on the message thread, so a whole start-change-end burst may arrive
    // as one call. Whatever arrives, a host gesture is open from here until the tail after the last change.
    if (!hostGestureOpen)
    {
        hostGestureOpen = true;
        beginChangeGesture();
    }

    // While the gesture is still running, the countdown waits for the notification of its end.
    if (!valueObject->isGesturing())
        startTimer (gestureTickMs);
}

void MidiParam::timerCallback()
{
    if (valueObject != nullptr && valueObject->isGesturing())
        return; // a new bracket started: its own end restarts the countdown

    // With a last change at 5000 ms, ticks keep returning here until the counter reaches 5100, so
    // a quick run of small changes becomes one host gesture.
    if (juce::Time::getMillisecondCounter() - lastChangeMs.load() < gestureTailMs)
        return;

    stopTimer();

    if (hostGestureOpen)
    {
        hostGestureOpen = false;
        endChangeGesture();
    }
}

//==============================================================================
void MidiParam::applyTriggerTarget (float target, double time)
{
    // Does what setWithGesture does, but passes on the event's time, which updateValue stores with
    // a recorded point.
    startGesture();
    updateValue (target, true, time);
    endGesture();
}

void MidiParam::onMidiMatched (float value, double time)
{
    switch (midiMode)
    {
        case toggleMode:
            // Releases arrive as 0 and are ignored. The test uses the real value, not the
            // position: below 0.5 goes to full, anything else to zero.
            if (value > 0.0f)
                applyTriggerTarget ((valueObject == nullptr || valueObject->getValue() < 0.5f) ? 1.0f : 0.0f, time);
            break;

        case heldMode:
            if (value > 0.0f)
                applyTriggerTarget (1.0f, time);
            else if (!isCurrentlyHeld())
                applyTriggerTarget (0.0f, time);
            break;

        case directMode:
        default:
            applyTriggerTarget (value > 0.0f ? value : 0.0f, time);
            break;
    }
}

bool MidiParam::handleKeyPress (const juce::KeyPress& key, bool isKeyDown)
{
    // While learning, a key press is taken as the new mapping and consumed without changing the
    // value; a key release goes on to normal matching.
    if (isKeyLearnEnabled() && isKeyDown)
    {
        setMappedKey (key);
        ParamNotices::show ("Mapped Key: " + key.getTextDescription());
        return true;
    }

    const auto mapped = getMappedKey();

    // Key code 0 means that no key is mapped.
    if (mapped.getKeyCode() == 0)
        return false;

    // A key mapped without modifiers fires whatever modifiers are held, so A also answers to
    // shift+A; one mapped as ctrl+A needs an exact match.
    const auto matches = key == mapped
                         || (mapped.getModifiers().withoutMouseButtons() == juce::ModifierKeys()
                             && key.getKeyCode() == mapped.getKeyCode());
    if (!matches)
        return false;

    float target;

    // In toggle mode the press flips the value and the release is consumed without effect. In the
    // other modes the key is momentary: 1 on press, 0 on release.
    if (isKeyDown)
        target = (midiMode == toggleMode && valueObject != nullptr && valueObject->getValue() >= 0.5f) ? 0.0f : 1.0f;
    else if (midiMode == toggleMode)
        return true;
    else
        target = 0.0f;

    applyTriggerTarget (target, 0.0);
    return true;
}

//==============================================================================
bool MidiParam::isMappedToMidi()
{
    // The map methods from here to clearMap share this pattern: the master's map is used if there
    // is one, otherwise the parameter's own. Comparing with this prevents endless recursion when a
    // parameter is its own master.
    if (auto* master = masterParam.get(); master != nullptr && master != this)
        return master->isMappedToMidi();
    return MidiLearner::isMappedToMidi();
}

bool MidiParam::isKeyLearnEnabled()
{
    if (auto* master = masterParam.get(); master != nullptr && master != this)
        return master->isKeyLearnEnabled();
    return MidiLearner::isKeyLearnEnabled();
}

void MidiParam::enableKeyLearn (bool shouldLearn)
{
    if (auto* master = masterParam.get(); master != nullptr && master != this)
        return master->enableKeyLearn (shouldLearn);
    MidiLearner::enableKeyLearn (shouldLearn);
}

juce::KeyPress MidiParam::getMappedKey()
{
    if (auto* master = masterParam.get(); master != nullptr && master != this)
        return master->getMappedKey();
    return MidiLearner::getMappedKey();
}

void MidiParam::setMappedKey (const juce::KeyPress& key)
{
    if (auto* master = masterParam.get(); master != nullptr && master != this)
        return master->setMappedKey (key);
    MidiLearner::setMappedKey (key);
}

juce::OwnedArray<MidiMessageParsed>& MidiParam::getMappedMessages()
{
    if (auto* master = masterParam.get(); master != nullptr && master != this)
        return master->getMappedMessages();
    return MidiLearner::getMappedMessages();
}

const juce::CriticalSection& MidiParam::getMapLock()
{
    // Must choose its learner exactly as getMappedMessages does, or a caller would lock one map
    // while reading another.
    if (auto* master = masterParam.get(); master != nullptr && master != this)
        return master->getMapLock();
    return MidiLearner::getMapLock();
}

void MidiParam::mapMidiCommand (MidiMessageParsed& p)
{
    if (auto* master = masterParam.get(); master != nullptr && master != this)
        return master->mapMidiCommand (p);
    MidiLearner::mapMidiCommand (p);
}

void MidiParam::clearMap()
{
    // Clearing from a linked parameter empties the master's map, and with it the triggers of every
    // parameter that forwards there.
    if (auto* master = masterParam.get(); master != nullptr && master != this)
        return master->clearMap();
    MidiLearner::clearMap();
}

//==============================================================================
float MidiParam::realToHostValue (float real) const { return hostSideOf (convertTo0to1 (real), isInverted()); }

// The requested maximum length is ignored, so the host may get a longer name than it asked for.
juce::String MidiParam::getName (int) const { return getHostName(); }

juce::String MidiParam::getLabel() const { return getUnits(); }

juce::String MidiParam::getText (float normalisedValue, int) const
{
    // The host speaks in host-visible values, which are mirrored for an inverted parameter.
    return juce::String (convertFrom0to1 (hostSideOf (normalisedValue, isInverted())));
}

float MidiParam::getValueForText (const juce::String& text) const
{
    // Hosts take this as a normalised value: a typed real value must come back as its host-visible position.
    return realToHostValue (text.getFloatValue());
}

juce::String MidiParam::getCurrentValueAsText() const { return juce::String (getParamValue(), 2); }

int MidiParam::getNumSteps() const
{
    if (isBoolean())
        return 2;

    if (valueObject != nullptr && valueObject->integerRounding)
    {
        const auto& range = getMaxRange();
        // Both ends count: -12..12 gives 25 steps.
        return (int) (range.end - range.start) + 1;
    }

    // Quantised without integer rounding, the parameter reports this fixed count whatever the
    // spacing of its grid.
    if (isQuantizing())
        return 32767;

    return juce::RangedAudioParameter::getNumSteps();
}

bool MidiParam::isDiscrete() const
{
    // Checked before the LV2 exception, so switches stay discrete there as well.
    if (isBoolean())
        return true;

    // An LV2 description lists a discrete parameter as scale points at its normalised positions, which hosts
    // read as values of the real range it gives beside them. A numeric parameter that only rounds to whole
    // units (degrees, semitones, per cent) is a continuous range there.
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_LV2)
        return false;

    return (valueObject != nullptr && valueObject->integerRounding) || isQuantizing();
}

bool MidiParam::isBoolean() const
{
    // Both conditions are needed: a unit range without integer rounding is continuous. The full
    // range is tested, so a setRange call that replaces it can change the answer, and with it
    // getNumSteps and isDiscrete.
    const auto& range = getMaxRange();
    return range.start == 0.0f && range.end == 1.0f && valueObject != nullptr && valueObject->integerRounding;
}
