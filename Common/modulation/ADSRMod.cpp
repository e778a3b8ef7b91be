/*
 * Produces an ADSR envelope, either gated by a list state's input level or started and stopped by
 * direct calls. syncParams reduces the parameters to plain times and a sustain level, getShape
 * gathers these with the slopes, and AdsrLaw turns that shape into values. Stage, position, last
 * value and release level live in a state object, so the same code can run on the private state or
 * on one handed in by a list. getValueAfter steps the current state for a plain gain, while
 * processAutomation fills a whole block; the plain path relies on an earlier sync for its times.
 */
#include "modulation/ADSRMod.h"

#include "modulation/ModKindSupport.h"

#include "shared/MySharedData.h"

using cantrel::mod::AdsrLaw;

namespace
{
// The default is a position within the range, not a value in units: attack passes 0.05, which lies
// below its 0.1 ms minimum.
void setUp (MidiParam& p, const juce::String& units, float start, float end, double skew, float defaultNorm)
{
    p.setName (p.getName (100), false);
    p.setUnits (units);
    p.setMaxRange (start, end);

    // A skew of 1.0 means a linear range, so the percentage parameters skip the call.
    if (skew != 1.0)
        p.setSkewFactor (skew);

    p.setDefaultValue (defaultNorm, true);
}
} // namespace

ADSRMod::ADSRMod()
{
    type = ADSR;

    setUp (attack, "ms", 0.1f, 6000.0f, 0.3, 0.05f);
    attack.updateValue (0.3f, false, 0.0);
    setUp (decay, "ms", 0.1f, 5000.0f, 0.3, 0.1f);
    decay.updateValue (0.3f, false, 0.0);
    setUp (sustain, "%", 0.0f, 100.0f, 1.0, 0.5f);
    sustain.setParamValue (50.0f);
    setUp (release, "ms", 1.0f, 5000.0f, 0.3, 0.3f);
    release.setParamValue (500.0f);
    setUp (attackSlope, "%", -100.0f, 100.0f, 1.0, 0.3f);
    setUp (decaySlope, "%", -100.0f, 100.0f, 1.0, 0.7f);
    setUp (releaseSlope, "%", -100.0f, 100.0f, 1.0, 0.7f);

    for (auto* slope : {&attackSlope, &decaySlope, &releaseSlope})
        slope->updateValue (0.5f, false, 0.0);

    // One state fills both roles at first, so the plain gain calls work before any list supplies a
    // state.
    privateState = cantrel::mod::makePrivateState();
    currentState = privateState;

    // Registered from the message thread, and only while this envelope still exists.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<ADSRMod> (this)]
        {
            if (auto* mod = weak.get())
                mod->registerAsListener();
        });

    // The listeners are attached later by the message loop, so the first derivation happens here.
    // Without it the times would stay at their initial 10, 10 and 500 ms until something else
    // synced.
    syncParams();
}

ADSRMod::~ADSRMod()
{
    // Cleared before anything else is torn down, so that a registration still queued finds a null
    // reference and does nothing.
    masterReference.clear();

    for (auto* p : envelopeParams())
        p->removeChangeListener (this);
}

// Registration and removal both walk this list, which keeps them matched. A parameter left out of
// it triggers no sync when it changes.
juce::Array<MidiParam*> ADSRMod::envelopeParams()
{
    return {&attack, &decay, &sustain, &release, &attackSlope, &decaySlope, &releaseSlope};
}

void ADSRMod::registerAsListener()
{
    for (auto* p : envelopeParams())
        p->addChangeListener (this);
}

void ADSRMod::setSampleRate (int rate)
{
    // The rate is a divisor in getValueAfter, so zero or a negative rate leaves the previous one
    // in force.
    if (rate < 1)
        return;

    sampleRate = static_cast<float> (rate);
    syncParams();
}

// The cached word holds a known flag in bit 63, the units serial from bit 8 up and the kind in the
// low 8 bits. Serial 3 with "%" (kind 4) is stored as the flag plus 0x304. The flag tells an
// untouched word of 0 from a genuine serial 0 with other units.
ADSRMod::UnitsKind ADSRMod::unitsKindOf (const MidiParam& param, UnitsSeen& seen)
{
    const auto* values = param.getParam();
    if (values == nullptr)
        return otherUnits;

    // The serial is read before the text: a text that changes in between moves the serial again, and the
    // next sync reads it anew.
    constexpr std::uint64_t known = std::uint64_t (1) << 63;
    const auto serial = values->getUnitsSerial();
    // Relaxed order is enough because serial and kind travel in one word: a racing thread can only
    // replace one complete pair with another.
    const auto word = seen.word.load (std::memory_order_relaxed);
    if ((word & known) != 0 && (std::uint32_t) (word >> 8) == serial)
        return (UnitsKind) (word & 0xff);

    const auto& units = values->getCurrentUnits();
    const auto kind = units == "ms"     ? milliseconds
                      : units == "meas" ? measures
                      : units == "dB"   ? decibels
                      : units == "%"    ? percent
                                        : otherUnits;
    seen.word.store (known | ((std::uint64_t) serial << 8) | kind, std::memory_order_relaxed);
    return kind;
}

// Gives a stage time in ms. Units that are not a time keep the previous result, as does a
// non-finite ms value; an ms value of 0 becomes 0.1.
float ADSRMod::deriveTime (MidiParam& param, UnitsSeen& seen, float previous)
{
    switch (unitsKindOf (param, seen))
    {
        case milliseconds:
            return juce::jlimit (0.1f, 10000.0f, cantrel::mod::finiteOr (param.getParamValue(), previous));
        case measures:
            // The result depends on the transport as well as the parameter, so it has to be
            // derived again even when the parameter has not moved.
            return cantrel::mod::measuresToMs (param.getParamValue(), cantrel::mod::readTransport (*adsrSharedData));
        default:
            return previous;
    }
}

float ADSRMod::syncParams()
{
    attackTime = deriveTime (attack, attackUnits, attackTime.load());
    decayTime = deriveTime (decay, decayUnits, decayTime.load());
    releaseTime = deriveTime (release, releaseUnits, releaseTime.load());

    const auto v = sustain.getParamValue();
    float level = v;

    // Brings sustain to a 0 to 1 gain: -6 dB gives about 0.5, -100 dB or less gives 0, and 50 %
    // gives 0.5. With other units the value is taken as a gain already.
    switch (unitsKindOf (sustain, sustainUnits))
    {
        case decibels:
            level = v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f;
            break;
        case percent:
            level = v / 100.0f;
            break;
        default:
            break;
    }

    // Positive decibels end here at full level: +6 dB works out at about 2 and is held to 1.
    level = juce::jlimit (0.0f, 1.0f, cantrel::mod::finiteOr (level));

    if (level != sustainLevel.load())
        sustainLevel = juce::jmax (0.0f, level);

    return level;
}

// Times and sustain are those of the last sync, while the slopes are read from their parameters at
// this moment.
AdsrLaw::Shape ADSRMod::getShape() const
{
    AdsrLaw::Shape shape;
    shape.attackMs = attackTime.load();
    shape.decayMs = decayTime.load();
    shape.releaseMs = releaseTime.load();
    shape.sustain = sustainLevel.load();
    shape.attackSlope = attackSlope.getValue();
    shape.decaySlope = decaySlope.getValue();
    shape.releaseSlope = releaseSlope.getValue();
    shape.hasDecay = hasDecay.load();
    return shape;
}

float ADSRMod::getEnvelopeAtTime (EnvPhase stage, float ms)
{
    const auto releaseLevel = currentState != nullptr ? currentState->releaseLevel : 0.0f;
    return AdsrLaw::valueAt (stage, ms, getShape(), releaseLevel);
}

float ADSRMod::getEnvelopeAtTime (ModStatePtr state)
{
    if (state == nullptr || state->stage == AdsrLaw::idle)
        return 0.0f;

    return AdsrLaw::valueAt (state->stage, state->position, getShape(), state->releaseLevel);
}

// Works backwards from getEnvelopeAtTime: it finds the time at which the state's stage curve has
// the state's last value. Starting and stopping use it to carry on from the present level instead
// of jumping.
float ADSRMod::calculatePhaseTimeFromEnv (ModStatePtr state)
{
    if (state == nullptr)
        state = currentState;

    if (state == nullptr)
        return 0.0f;

    // The release curve is the one of the displayed state, as the editor draws it.
    const auto releaseLevel = currentState != nullptr ? currentState->releaseLevel : state->releaseLevel;
    return AdsrLaw::timeForValue (state->stage, cantrel::mod::lastValue (*state), getShape(), releaseLevel);
}

void ADSRMod::startPlaying (bool retrigger, ModStatePtr state)
{
    if (state == nullptr)
        state = currentState;

    if (state == nullptr)
        return;

    // The stage must be set before the position is worked out below, because the lookup searches
    // the curve of the state's current stage.
    state->stage = AdsrLaw::attack;
    state->playing = true;

    if (retrigger)
    {
        state->sampleCount = 0;
        state->position = 0.0f;
        cantrel::mod::setLastValue (*state, 0.0f);
    }
    else
    {
        // Without a retrigger the attack resumes from the level already reached: a last value of
        // 0.4 sets the position to where the attack curve gives 0.4.
        state->position = calculatePhaseTimeFromEnv (state);
    }
}

void ADSRMod::stopPlaying (bool withRelease)
{
    auto state = currentState;

    if (state == nullptr)
        return;

    // A stop without release drops to zero at once and leaves the state idle, so the next
    // getValueAfter returns 0.
    if (!withRelease)
    {
        cantrel::mod::setLastValue (*state, 0.0f);
        state->playing = false;
        state->position = 0.0f;
        state->stage = AdsrLaw::idle;
        return;
    }

    // A second stop during release is ignored; otherwise the partly fallen value would become a
    // new release level and the fade would start over.
    if (state->stage == AdsrLaw::release)
        return;

    // The level is captured first, since the position lookup below reads both the release level
    // and the stage.
    state->releaseLevel = cantrel::mod::lastValue (*state);
    state->stage = AdsrLaw::release;
    state->position = calculatePhaseTimeFromEnv (state);
}

float ADSRMod::getValueAfter (int numSamples)
{
    auto state = currentState;

    if (state == nullptr || state->stage == AdsrLaw::idle)
        return 0.0f;

    const auto shape = getShape();
    // Converts samples to ms: 64 samples at 48000 Hz advance the envelope by about 1.33 ms.
    const auto elapsed = static_cast<float> (numSamples) * 1000.0f / sampleRate.load();

    // The stage and position are advanced before the value is read, so the result belongs to the
    // end of the step, not its start.
    if (AdsrLaw::advance (state->stage, state->position, elapsed, shape, true) == AdsrLaw::Advance::releaseEnded)
    {
        cantrel::mod::setLastValue (*state, 0.0f);
        state->playing = false;
    }

    const auto value = cantrel::mod::finiteOr (getEnvelopeAtTime (state));
    cantrel::mod::setLastValue (*state, value);
    updateQueue (state);
    return value;
}

void ADSRMod::applyToBlock (juce::AudioBuffer<float>& buffer)
{
    if (!gainEnabled)
        return;

    syncParams();
    // JUCE skips clear() on a buffer flagged as already clear. Dropping the flag makes the clear
    // below really zero the samples, even if they were written through a pointer obtained earlier.
    buffer.setNotClear();

    auto state = currentState;

    if (state == nullptr || (state->stage == AdsrLaw::idle && cantrel::mod::lastValue (*state) == 0.0f))
    {
        buffer.clear();
        return;
    }

    const auto channels = juce::jmin (2, buffer.getNumChannels());

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The envelope moves once per sample and both channels share the gain; stepping it inside
        // the channel loop would run stereo at double speed.
        const auto gain = getValueAfter (1);

        for (int ch = 0; ch < channels; ++ch)
            buffer.getWritePointer (ch)[i] *= gain;
    }

    updateQueue (state);
}

void ADSRMod::trigger (bool retrigger)
{
    if (enabled && type != NONE)
        startPlaying (retrigger, currentState);
}

void ADSRMod::trigger (ModStatePtr state, bool retrigger)
{
    if (enabled && type != NONE)
    {
        // The state passed in becomes the current one, so later stops and reads act on it too. A
        // null keeps the present state.
        if (state != nullptr)
            currentState = state;

        startPlaying (retrigger, currentState);
    }
    else if (state != nullptr)
    {
        // While disabled, only the state passed in is silenced; the current state is left as it
        // was.
        state->playing = false;
        state->position = 0.0f;
    }
}

void ADSRMod::processAutomation (ModStatePtr state)
{
    if (!enabled || type == NONE || state == nullptr)
        return;

    // In a list the envelope runs at the rate the processors run at, so its stage times hold at every rate.
    const auto internalRate = cantrel::mod::internalSampleRate (*sharedData);

    // If no internal rate is known, the rate set earlier stays in use, which keeps the division
    // below valid.
    if (internalRate > 0.0f)
        sampleRate = internalRate;

    syncParams();

    const auto level = state->level;
    const auto threshold = triggerLevel.load();
    lastInputLevel = level;

    const auto releasing = state->stage == AdsrLaw::idle || state->stage == AdsrLaw::release;

    // The level is one value per block, so the gate can change only at a block's start. A level
    // equal to the threshold neither starts nor releases: at 0.5 against 0.5 the envelope goes on
    // as it was.
    if ((!state->playing || releasing) && level > threshold)
    {
        state->stage = AdsrLaw::attack;
        state->playing = true;
        cantrel::mod::setLastValue (*state, 0.0f);
        state->position = 0.0f;

        if (state->feedsDisplay && state != currentState)
        {
            // Only a try-lock, so the audio thread never waits here. If it fails, the display
            // keeps its old state and the switch is tried again at a later attack.
            const juce::ScopedTryLock lock (stateLock);

            if (lock.isLocked())
                currentState = state;
        }
    }
    else if (state->playing && !releasing && level < threshold)
    {
        state->stage = AdsrLaw::release;
        state->releaseLevel = cantrel::mod::lastValue (*state);
        // The release level was just taken from the last value, so the fade begins at time zero
        // without a lookup.
        state->position = 0.0f;
    }

    if (state->playing)
    {
        // Room is made before the raw pointer is taken, because growing the array may move its
        // storage.
        cantrel::mod::growValues (*state);
        const auto shape = getShape();
        const auto msPerSample = 1000.0f / sampleRate.load();
        auto* values = state->values.getRawDataPointer();

        for (int i = 0; i < state->numSamples; ++i)
        {
            if (AdsrLaw::advance (state->stage, state->position, msPerSample, shape, false)
                == AdsrLaw::Advance::releaseEnded)
                state->playing = false;

            // Once the release has ended within the block, the remaining samples are written as
            // zero, so no old values stay behind.
            values[i] = state->playing ? cantrel::mod::finiteOr (
                            AdsrLaw::valueAt (state->stage, state->position, shape, state->releaseLevel))
                                       : 0.0f;
        }

        cantrel::mod::finishBlock (*state);
    }
    else if (state->stage != AdsrLaw::idle)
    {
        // Reached when playing was cleared but the stage was left in place, as the disabled branch
        // of trigger does.
        state->stage = AdsrLaw::idle;
    }

    updateQueue (state);
}

void ADSRMod::reset()
{
    if (auto state = currentState)
    {
        state->stage = AdsrLaw::idle;
        state->playing = false;
        cantrel::mod::setLastValue (*state, 0.0f);
        state->position = 0.0f;
    }

    sendChangeMessage();
}

bool ADSRMod::isPlaying() const { return currentState != nullptr && currentState->playing; }

bool ADSRMod::isInRelease() const { return currentState != nullptr && currentState->stage == AdsrLaw::release; }

float ADSRMod::getCurrentEnvelopValue() const
{
    return currentState != nullptr ? juce::jlimit (0.0f, 1.0f, cantrel::mod::lastValue (*currentState)) : 0.0f;
}

// Like the decay and release setters, this holds only until the next syncParams, which derives the
// time from the parameter again.
void ADSRMod::setAttack (float ms) { attackTime = juce::jlimit (0.1f, 10000.0f, ms); }

void ADSRMod::setDecay (float ms) { decayTime = juce::jlimit (0.1f, 10000.0f, ms); }

void ADSRMod::setRelease (float ms) { releaseTime = juce::jlimit (0.1f, 10000.0f, ms); }

void ADSRMod::setSustain (float level)
{
    if (level != sustainLevel.load())
        sustainLevel = juce::jlimit (0.0f, 1.0f, level);
}

// The derived values are refreshed before the change is passed on, so this object's own listeners
// find them up to date.
void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    syncParams();
    sendChangeMessage();
}

void ADSRMod::saveScene (juce::ValueTree tree)
{
    for (auto* p :
         {&attack, &decay, &sustain, &release, &attackSlope, &decaySlope, &releaseSlope, &rangeParam, &syncParam})
        p->saveScene (tree);

    tree.setProperty ("triggerLevel", triggerLevel.load(), nullptr);
}

void ADSRMod::loadScene (juce::ValueTree tree)
{
    AutoMod::loadScene (tree);

    for (auto* p :
         {&attack, &decay, &release, &attackSlope, &decaySlope, &releaseSlope, &rangeParam, &syncParam, &sustain})
        p->loadScene (tree);

    // Sustain is always a percentage, whatever an older scene stored.
    sustain.setUnits ("%");
    // Set after loading so that a stored range cannot remain, and before the sync below, which
    // divides by 100 because the units are "%".
    sustain.setMaxRange (0.0f, 100.0f);
    sustain.setRange (0.0f, 100.0f);

    // A scene without this property, or with a non-finite number in it, keeps the present
    // threshold.
    triggerLevel = cantrel::mod::finiteOr (static_cast<float> (tree.getProperty ("triggerLevel", triggerLevel.load())),
                                           triggerLevel.load());
    syncParams();
}
