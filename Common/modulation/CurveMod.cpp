/*
 * Plays a drawn curve as a modulator, either looping or as a one-shot started by the input level
 * or by `trigger`. For each block `readTiming` fixes tempo, length and sample rate once; a
 * position from 0 to 1 is then worked out and `mapped` turns it into an output value. A one-shot
 * moves its state from armed to running to finished, and back to armed once the level has dropped.
 * The position, stage and sample count live in the state passed in, while the curve and parameters
 * are shared by all states.
 */
#include "modulation/CurveMod.h"

#include "modulation/ModKindSupport.h"

#include "shared/MySharedData.h"

namespace
{
juce::Path loopModeIcon()
{
    juce::Path icon;
    icon.addEllipse (0.0f, 4.0f, 8.0f, 8.0f);
    icon.startNewSubPath (11.0f, 8.0f);
    icon.lineTo (18.0f, 8.0f);
    icon.startNewSubPath (14.0f, 4.0f);
    icon.lineTo (19.0f, 8.0f);
    icon.startNewSubPath (14.0f, 12.0f);
    icon.lineTo (19.0f, 8.0f);
    return icon;
}

juce::Path circularArrowIcon()
{
    juce::Path icon;
    icon.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.6f, 5.8f, true);
    icon.startNewSubPath (14.0f, 1.0f);
    icon.lineTo (13.0f, 5.0f);
    icon.lineTo (17.0f, 6.0f);
    return icon;
}
} // namespace

CurveMod::CurveMod()
{
    type = CURVE;

    cantrel::mod::setUpMeasureLength (length);

    if (auto* loop = loopModeParam.getParam())
    {
        loop->setIconPath (loopModeIcon());
        loop->setOnIconPath (circularArrowIcon());
        loop->setColor (juce::Colours::yellowgreen, true);
    }

    // The private state gives the modulator something to trigger and display before any list state
    // exists. Holding it in a second pointer keeps it alive when `currentState` moves on to
    // another state.
    privateState = cantrel::mod::makePrivateState();
    currentState = privateState;

    for (auto* p : {&length, &loopModeParam, &syncParam, &rangeParam})
        p->addChangeListener (this);

    curve.addChangeListener (this);
}

CurveMod::~CurveMod()
{
    // Weak references are cut first. The listeners must then go because the loop, sync and range
    // parameters belong to the base class and outlive this destructor.
    masterReference.clear();
    curve.removeChangeListener (this);

    for (auto* p : {&length, &loopModeParam, &syncParam, &rangeParam})
        p->removeChangeListener (this);
}

CurveMod::Timing CurveMod::readTiming (const ModState* state) const
{
    Timing timing;
    timing.transport = state != nullptr ? cantrel::mod::readTransport (*sharedData, *state)
                                        : cantrel::mod::readTransport (*sharedData);
    // The floor of 1/64 measure keeps the length above zero, since `percentageAt` divides by it.
    timing.measures = juce::jmax (1.0 / 64.0, static_cast<double> (length.getParamValue()));
    timing.sampleRate = cantrel::mod::internalSampleRate (*sharedData);

    const auto tempo = timing.transport.bpm.value_or (120.0);
    // A missing tempo counts as 120 BPM, and one of zero or less gives 500 ms per beat, which is
    // the same speed.
    const auto msPerBeat = tempo > 0.0 ? 60000.0 / tempo : 500.0;
    const auto beats = timing.transport.beatsPerMeasure > 0 ? timing.transport.beatsPerMeasure : 4;
    // For example, one measure of 4 beats at 120 BPM gives 1 * 4 * 500 = 2000 ms.
    timing.oneShotMs = static_cast<float> (timing.measures * beats * msPerBeat);
    timing.msPerSample = 1000.0f / (timing.sampleRate > 0.0f ? timing.sampleRate : 44100.0f);
    return timing;
}

float CurveMod::getOneShotLengthMs() const { return readTiming().oneShotMs; }

float CurveMod::percentageAt (const ModState& state, const Timing& timing) const
{
    if (syncParam.getValue() != 0.0f)
    {
        // A quarter of the PPQ position counts in units of four quarter notes, whatever the time
        // signature. With a length of 1, position 6 gives 1.5, and its remainder puts the curve at
        // 0.5.
        const auto quarterNotes = timing.transport.ppqPosition.value_or (0.0) * 0.25;
        return cantrel::mod::finiteOr (
            static_cast<float> (std::fmod (quarterNotes, timing.measures) / timing.measures));
    }

    if (isLooping())
    {
        if (!(timing.sampleRate > 0.0f))
            return 0.0f;

        const auto beatRate = timing.transport.bpm.has_value() ? *timing.transport.bpm / 60.0 : 2.0;
        // At 120 BPM the beat rate is 2 per second, so one measure of 4 beats at 48000 Hz lasts
        // 96000 samples, and a sample count of 24000 lies at 0.25.
        const auto loopSamples = timing.measures * timing.transport.beatsPerMeasure * timing.sampleRate / beatRate;

        // A tempo of zero makes the length infinite and zero beats make it zero; both cases rest
        // at the start of the curve instead of passing NaN on.
        if (!(loopSamples > 0.0) || !std::isfinite (loopSamples))
            return 0.0f;

        return static_cast<float> (std::fmod (static_cast<double> (state.sampleCount), loopSamples) / loopSamples);
    }

    if (!(timing.oneShotMs > 0.0f))
        return 0.0f;

    // Here `position` is in milliseconds: 500 of 2000 gives 0.25.
    return juce::jlimit (0.0f, 1.0f, state.position / timing.oneShotMs);
}

float CurveMod::getCurrentPercentage (ModStatePtr state)
{
    return state != nullptr ? percentageAt (*state, readTiming()) : 0.0f;
}

float CurveMod::getCurrentPercentage() { return getCurrentPercentage (currentState); }

void CurveMod::fillReading (const ModState& state, DisplayReading& r)
{
    // Replaces the raw position with a 0..1 fraction, while `phaseTimeMs` keeps the value
    // `publishReading` copied from the state, which is milliseconds for a one-shot.
    r.position = percentageAt (state, readTiming());
}

float CurveMod::mapped (float position)
{
    const auto c = curve.getValueAt (position, false);
    // With range on, the curve value is stretched around its middle, so 0.75 becomes 0.5 and 0.25
    // becomes -0.5.
    return rangeParam.getValue() > 0.5f ? 2.0f * c - 1.0f : c;
}

void CurveMod::processAutomation (ModStatePtr state)
{
    if (!enabled || type == NONE || state == nullptr)
        return;

    const auto timing = readTiming (state.get());

    if (isLooping())
    {
        cantrel::mod::growValues (*state);
        // Only a free-running loop advances its sample count. In sync the position comes from the
        // timing read once above, so the whole block holds one value.
        const auto freeRunning = syncParam.getValue() != 1.0f;
        auto* values = state->values.getRawDataPointer();

        for (int i = 0; i < state->numSamples; ++i)
        {
            values[i] = mapped (percentageAt (*state, timing));

            if (freeRunning)
                ++state->sampleCount;
        }

        // While looping, `position` stores the 0..1 fraction; the one-shot path below keeps
        // milliseconds in the same field.
        state->position = percentageAt (*state, timing);
        cantrel::mod::finishBlock (*state);
        updateQueue (state);
        return;
    }

    const auto level = state->level;
    const auto threshold = triggerLevel.load();
    const auto len = timing.oneShotMs;

    if (state->stage == armed)
    {
        // Written as a negation so that a NaN level also stays armed. While waiting, `values` is
        // left untouched and the display repeats its last entry.
        if (!(level > threshold))
        {
            updateQueue (state);
            return;
        }

        state->position = 0.0f;
        state->stage = running;
        state->playing = true;

        if (state->feedsDisplay && state != currentState)
        {
            // Moves the display to the state that has just started, but only if the lock is free,
            // since this runs on the audio thread.
            const juce::ScopedTryLock lock (stateLock);

            if (lock.isLocked())
                currentState = state;
        }
    }

    cantrel::mod::growValues (*state);
    auto* values = state->values.getRawDataPointer();

    if (state->stage == running)
    {
        for (int i = 0; i < state->numSamples; ++i)
        {
            // A length of zero counts as already at the end, so the one-shot finishes on its first
            // sample.
            auto x = len > 0.0f ? state->position / len : 1.0f;

            if (x >= 1.0f)
            {
                // Once `playing` is off the position stops advancing, so the remaining samples of
                // this block also take this branch and hold the curve's end value.
                state->playing = false;
                state->stage = finished;
                x = 1.0f;
            }

            values[i] = mapped (x);

            if (state->playing)
                state->position += timing.msPerSample;
        }

        // The last step can overshoot the end by part of a sample's time, so the stored position
        // is cut back to the length.
        state->position = juce::jmin (state->position, len);
    }
    else if (state->stage == finished)
    {
        // The level has to fall to the threshold or below before the curve can start again;
        // otherwise one long loud sound would restart it over and over. This block still outputs
        // the end value, so a restart comes in the next block at the earliest.
        if (threshold >= level)
        {
            state->stage = armed;
            state->playing = false;
        }

        std::fill (values, values + state->numSamples, mapped (1.0f));
        state->position = len;
    }

    cantrel::mod::finishBlock (*state);
    updateQueue (state);
}

void CurveMod::trigger (bool retrigger)
{
    if (currentState != nullptr)
        trigger (currentState, retrigger);
}

// Does not call the base version, which calls `trigger (gate)`; that overload comes back here, so
// the two would recurse without end. The gate value is ignored, so false restarts a one-shot just
// as true does. A loop keeps its place and only becomes the displayed state.
void CurveMod::trigger (ModStatePtr state, bool)
{
    if (state == nullptr)
        return;

    currentState = state;

    if (!isLooping())
    {
        state->position = 0.0f;
        state->stage = running;
        state->playing = true;
    }
}

// Passes a change of the curve or of a parameter on as this modulator's own, so an editor needs to
// listen to one object only.
void CurveMod::changeListenerCallback (juce::ChangeBroadcaster*) { sendChangeMessage(); }

void CurveMod::saveScene (juce::ValueTree tree)
{
    for (auto* p : {&length, &loopModeParam, &syncParam, &rangeParam})
        p->saveScene (tree);

    tree.setProperty ("triggerLevel", triggerLevel.load(), nullptr);

    // The curve gets a child tree of its own, under the name that `loadScene` looks up.
    juce::ValueTree curveTree ("curve");
    curve.saveScene (curveTree);
    tree.appendChild (curveTree, nullptr);
}

void CurveMod::loadScene (juce::ValueTree tree)
{
    AutoMod::loadScene (tree);

    for (auto* p : {&length, &loopModeParam, &syncParam, &rangeParam})
        p->loadScene (tree);

    // The current level is the fallback both for a missing property and for a stored number that
    // is not finite.
    triggerLevel = cantrel::mod::finiteOr (static_cast<float> (tree.getProperty ("triggerLevel", triggerLevel.load())),
                                           triggerLevel.load());

    const auto curveTree = tree.getChildWithName ("curve");

    // A scene without a curve child leaves the present curve unchanged.
    if (curveTree.isValid())
        curve.loadScene (curveTree);
}
