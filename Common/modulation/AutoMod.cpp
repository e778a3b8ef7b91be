/*
 * Keeps what every modulator shares: its links to parameters, its evaluation states and the data
 * its display shows. After an evaluation, `updateQueue` publishes one consistent reading and
 * pushes the last value into `displayQueue`, which `getLatestData` later drains into a ring of
 * past values. `stateLock` guards the state list and `linkLock` guards the links. The audio side
 * only tries `stateLock`, so a busy lock costs one display update and no waiting. Adding or
 * dropping a link also adjusts a count on the linked parameter's value, so the link array should
 * change only through these methods.
 */
#include "modulation/AutoMod.h"

#include "effects/dsp/LockFreeQueue.h"
#include "parameters/ParameterValueObject.h"
#include "shared/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
constexpr int historyLength = 70;
constexpr int displayQueueSize = 100;

// Shared by every modulator of the process, so that each new modulator gets a hue of its own.
float modIndex = 0.0f;

// Each stroke is a flat list of x, y pairs that becomes its own open sub-path. The first pair is
// read unchecked, so a stroke needs at least two numbers; an odd number left at the end is
// ignored.
juce::Path polyline (std::initializer_list<std::initializer_list<float>> strokes)
{
    juce::Path p;
    for (auto& stroke : strokes)
    {
        auto it = stroke.begin();
        p.startNewSubPath (it[0], it[1]);
        for (size_t i = 2; i + 1 < stroke.size(); i += 2)
            p.lineTo (it[i], it[i + 1]);
    }
    return p;
}

juce::Path rangeOffIcon() { return polyline ({{0, 0, 0, 20, 16, 20}, {6, 8, 14, 8}, {10, 4, 10, 12}}); }

juce::Path rangeOnIcon()
{
    return polyline ({{0, 0, 0, 20}, {0, 10, 16, 10}, {7, 3, 13, 3}, {10, 0, 10, 6}, {6, 16, 14, 16}});
}

juce::Path syncIcon()
{
    juce::Path p;
    // The arc starts and stops 0.3 radians from twelve o'clock, which leaves a gap at the top; the
    // hand is drawn as a separate sub-path.
    p.addCentredArc (8.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.3f, juce::MathConstants<float>::twoPi - 0.3f, true);
    p.startNewSubPath (8.0f, 10.0f);
    p.lineTo (8.0f, 5.0f);
    return p;
}

// The modulation strip's icons per kind: a small drawing each, distinct enough to tell the kinds apart.
juce::Path kindIcon (int type)
{
    switch (type)
    {
        case AutoMod::NONE:
            return polyline ({{3, 10, 13, 10}, {8, 5, 8, 15}});
        case AutoMod::LFO:
        {
            juce::Path p;
            p.startNewSubPath (0.0f, 10.0f);
            p.cubicTo (3.0f, 0.0f, 5.0f, 0.0f, 8.0f, 10.0f);
            p.cubicTo (11.0f, 20.0f, 13.0f, 20.0f, 16.0f, 10.0f);
            return p;
        }
        case AutoMod::ENV:
        case AutoMod::CURVE:
            return polyline ({{0, 18, 3, 6, 6, 12, 9, 4, 12, 14, 16, 18}});
        case AutoMod::ADSR:
            return polyline ({{0, 18, 3, 2, 7, 9, 12, 9, 16, 18}});
        case AutoMod::SEQ:
            return polyline ({{0, 18, 0, 8, 4, 8, 4, 14, 8, 14, 8, 4, 12, 4, 12, 12, 16, 12, 16, 18}});
        case AutoMod::META:
        {
            juce::Path p;
            p.addEllipse (2.0f, 2.0f, 12.0f, 12.0f);
            p.startNewSubPath (8.0f, 8.0f);
            p.lineTo (12.0f, 4.0f);
            return p;
        }
        case AutoMod::MIDI:
        {
            juce::Path p;
            p.addRectangle (0.0f, 4.0f, 16.0f, 12.0f);
            for (float x : {4.0f, 8.0f, 12.0f})
            {
                p.startNewSubPath (x, 4.0f);
                p.lineTo (x, 11.0f);
            }
            return p;
        }
        case AutoMod::AUDIO:
            return polyline ({{0, 10, 2, 10, 4, 3, 6, 17, 8, 6, 10, 14, 12, 8, 14, 10, 16, 10}});
        default:
            return {};
    }
}

float finiteOrZero (float value) noexcept { return std::isfinite (value) ? value : 0.0f; }

void configureToggle (MidiParam& p)
{
    p.setMaxRange (0.0f, 1.0f);
    p.setRange (0.0f, 1.0f);
    if (auto* vo = p.getParam())
        vo->integerRounding = true;
}
} // namespace

AutoMod::AutoMod()
    : colour (juce::Colours::yellow)
    , displayQueue (new LockFreeQueue())
    , syncParam ("Sync", juce::NormalisableRange<float> (0.0f, 1.0f))
    , rangeParam ("Range", juce::NormalisableRange<float> (0.0f, 1.0f))
    , loopModeParam ("Loop Mode", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    displayQueue->setTotalSize (displayQueueSize);
    // Filling the ring with zeros up front lets `getLatestData` index all 70 slots before anything
    // has been queued.
    history.insertMultiple (0, 0.0f, historyLength);
    links.ensureStorageAllocated (8);

    // Each modulator turns the base hue by another tenth of the circle, so the first gets 0.1, the
    // second 0.2, and the eleventh lands on the first one's hue again.
    modIndex += 1.0f;
    const auto base = juce::LookAndFeel::getDefaultLookAndFeel().findColour (10020);
    colour = base.withSaturation (0.9f).withAlpha (1.0f).withBrightness (0.9f).withRotatedHue (
        (float) ((double) modIndex * 0.1));

    configureToggle (syncParam);
    if (auto* vo = syncParam.getParam())
    {
        vo->setIconPath (syncIcon());
        vo->setOnIconPath (syncIcon());
        vo->setColor (juce::Colours::gold, false);
    }

    configureToggle (rangeParam);
    if (auto* vo = rangeParam.getParam())
    {
        vo->setIconPath (rangeOffIcon());
        vo->setOnIconPath (rangeOnIcon());
        vo->setColor (juce::Colours::white, true);
    }
    // Range starts switched on, the setting that `CurveMod::mapped` stretches to an output of
    // -1..1.
    rangeParam.setDefaultValue (1.0f, true);
    rangeParam.setParamValue (1.0f);

    configureToggle (loopModeParam);
    loopModeParam.setDefaultValue (1.0f, true);
    loopModeParam.setParamValue (1.0f);
}

AutoMod::~AutoMod()
{
    // Weak references to this object turn null first, so nobody can reach it through one while the
    // links are being taken down.
    masterReference.clear();
    // A modulator that goes with its links still set leaves no count behind on the values it drove.
    clearLinks();
}

void AutoMod::trigger (bool) {}

void AutoMod::trigger (ModStatePtr state, bool gate)
{
    // The state is switched before the virtual `trigger (gate)` runs, so that a kind's override
    // finds the new state in `currentState`. A null state keeps the present one.
    if (state != nullptr && state != currentState)
        currentState = state;

    trigger (gate);
}

void AutoMod::processAutomation (ModStatePtr) {}

// Links are dropped first so that loading a scene twice does not pile them up. Overrides must call
// this before they read their own keys.
void AutoMod::loadScene (juce::ValueTree) { clearLinks(); }

void AutoMod::saveScene (juce::ValueTree) {}

// A kind's constructor assigns `type` directly, as `CurveMod` does, and so sends no message; only
// a real change made here notifies listeners.
void AutoMod::setType (MOD_TYPE newType)
{
    if (newType == type.load())
        return;

    type = newType;
    sendChangeMessage();
}

juce::String AutoMod::getTypeName (int t)
{
    // The order must match `MOD_TYPE`, whose value is the index. A number outside the table, such
    // as -1 or 9, gives "MOD".
    static const char* const names[] = {"MOD", "LFO", "ENV", "ADSR", "SEQ", "META", "CURVE", "MIDI", "AUDIO"};
    return juce::isPositiveAndBelow (t, (int) std::size (names)) ? names[t] : "MOD";
}

juce::String AutoMod::getName() const { return userName.isNotEmpty() ? userName : getTypeName (type.load()); }

juce::Path AutoMod::getIcon() const { return kindIcon (type.load()); }

//==============================================================================
void AutoMod::addState (ModStatePtr state)
{
    const juce::ScopedLock sl (stateLock);
    // A state is held once however often it is added, so a single `removeState` takes it out.
    states.addIfNotAlreadyThere (state);
}

void AutoMod::removeState (ModStatePtr state)
{
    const juce::ScopedLock sl (stateLock);
    states.removeFirstMatchingValue (state);
}

int AutoMod::getNumActiveStates() const
{
    const juce::ScopedLock sl (stateLock);
    return states.size();
}

AutoMod::ModStatePtr AutoMod::getActiveState (int index) const
{
    const juce::ScopedLock sl (stateLock);
    // An index out of range yields a null pointer instead of failing, so a caller can cope with
    // the list shrinking after it asked for the size.
    return states[index];
}

void AutoMod::updateQueue (ModStatePtr state)
{
    if (state == nullptr)
        return;

    // The audio thread must not wait for a list edit; if the lock is taken, this update is dropped
    // and the editor keeps the previous reading.
    const juce::ScopedTryLock tl (stateLock);
    if (!tl.isLocked())
        return;

    // A modulator used on its own (an effect's envelope) has no list states; its one state is still shown.
    if (states.isEmpty())
    {
        if (state == currentState)
            publishReading (*state);
        return;
    }

    // States that do not feed the display leave both the reading and the queue alone, so several
    // states can be evaluated without mixing their values in one trace.
    if (!state->feedsDisplay)
        return;

    // The displayed state follows whichever feeding state was evaluated last. The assignment drops
    // a reference to the old state, so another owner must still hold that one or it would be freed
    // on the audio thread.
    if (currentState != state)
        currentState = state;

    publishReading (*state);

    const float last = state->values.isEmpty() ? 0.0f : state->values.getLast();
    // One value goes in per evaluation, not per sample, so the 70 slots of history span 70
    // evaluations.
    displayQueue->writeSample (last);
}

void AutoMod::publishReading (const ModState& state)
{
    DisplayReading r;
    r.value = state.values.isEmpty() ? 0.0f : state.values.getLast();
    r.inputLevel = state.level;
    r.position = state.position;
    r.phaseTimeMs = state.position;
    r.phase = state.stage;
    // The kind's override runs after the general fields are set and before the write, so it can
    // replace any of them and readers still see one complete set.
    fillReading (state, r);
    reading.write (r);
}

juce::Array<float> AutoMod::getLatestData()
{
    // With fewer than three values waiting, the ring stays as it is and the caller gets the same
    // history again.
    if (displayQueue->fifo->getNumReady() >= 3)
    {
        const int read = displayQueue->readToArray (&history, historyIndex);
        // The index moves on by the number read and wraps: from 68, reading 5 values leads to 73 %
        // 70 = 3.
        historyIndex = (historyIndex + read) % historyLength;
    }

    juce::Array<float> result;
    result.ensureStorageAllocated (historyLength);
    // `historyIndex` marks the next slot to be overwritten, which holds the oldest value, so
    // walking on from there gives oldest to newest.
    for (int i = 0; i < historyLength; ++i)
        result.add (history[(historyIndex + i) % historyLength]);
    return result;
}

//==============================================================================
// A scalar may come from a state file: a non-finite one would carry NaN or infinity into the parameter, so it
// becomes 0, which keeps the link but makes it inactive.
//
// Every link entry counts once on its parameter's value, whatever its scalar, so the count follows the entries
// through every path that adds or drops them (menus, link mode, state loads, recording, removals).
void AutoMod::addLink (MidiParam* param, float scalar)
{
    {
        const juce::SpinLock::ScopedLockType lock (linkLock);
        links.add ({param, finiteOrZero (scalar)});
    }
    // The count is raised after the lock is released, which keeps the spin lock short for the
    // audio thread. An entry with a null parameter is stored but counted nowhere.
    if (param != nullptr)
        if (auto* vo = param->getParam())
            vo->retainModLink();
}

void AutoMod::setLinkScalar (int index, float scalar)
{
    const juce::SpinLock::ScopedLockType lock (linkLock);
    // An index outside the list is ignored. Only the scalar changes, so the parameter's link count
    // stays put.
    if (juce::isPositiveAndBelow (index, links.size()))
        links.getReference (index).scalar = finiteOrZero (scalar);
}

void AutoMod::removeLink (int index)
{
    juce::WeakReference<MidiParam> removed;
    {
        const juce::SpinLock::ScopedLockType lock (linkLock);
        if (!juce::isPositiveAndBelow (index, links.size()))
            return;
        // The weak reference is copied out before the entry is removed, because the reference into
        // the array is no longer valid afterwards. If the parameter has been deleted meanwhile, it
        // reads as null and no count is lowered.
        removed = links.getReference (index).param;
        links.remove (index);
    }
    releaseCount (removed.get());
}

void AutoMod::clearLinks()
{
    juce::Array<ModLink> removed;
    {
        const juce::SpinLock::ScopedLockType lock (linkLock);
        // Swapping moves the entries out in one short step; the counts are lowered and the old
        // storage is freed once the lock is released. The array left behind has no storage, hence
        // the new reservation. A second call finds nothing to release.
        removed.swapWith (links);
        links.ensureStorageAllocated (8);
    }
    for (const auto& link : removed)
        releaseCount (link.param.get());
}

// Mirrors the counting in `addLink`, including its null checks, so that entries which were never
// counted are not released either.
void AutoMod::releaseCount (MidiParam* param)
{
    if (param != nullptr)
        if (auto* vo = param->getParam())
            vo->releaseModLink();
}

// The caller gets its own array and can walk it freely while the links are edited.
juce::Array<ModLink> AutoMod::getLinks() const
{
    const juce::SpinLock::ScopedLockType lock (linkLock);
    return links;
}

int AutoMod::getNumLinks() const
{
    const juce::SpinLock::ScopedLockType lock (linkLock);
    return links.size();
}
