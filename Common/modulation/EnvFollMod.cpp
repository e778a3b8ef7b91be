/*
 * Follows the loudness of a block's input and writes the result as one modulation value per
 * sample. Each block takes a snapshot of the parameters, lifts the running envelope out of the
 * evaluation state, lets the follower fill the state's values, and puts the envelope back so the
 * next block carries on from there. The decibel window reaches evaluation through two atomics, and
 * both the editor and scene loading write them through the same corrected setter.
 */
#include "modulation/EnvFollMod.h"

#include "modulation/ModKindSupport.h"
#include "modulation/dsp/EnvelopeFollower.h"

#include "shared/MySharedData.h"

using cantrel::mod::EnvelopeFollower;

namespace
{
void setUpTime (MidiParam& p, const juce::String& displayName, float start, float end, float defaultNorm,
                float initialNorm)
{
    p.setName (displayName, false);
    p.setUnits ("ms");
    p.setMaxRange (start, end);
    p.setSkewFactor (0.3);
    p.setDefaultValue (defaultNorm, true);
    p.updateValue (initialNorm, false, 0.0);
}

void setUpSlope (MidiParam& p, float defaultNorm)
{
    p.setName ("slope", false);
    p.setUnits ("%");
    p.setMaxRange (-100.0f, 100.0f);
    p.setDefaultValue (defaultNorm, true);
    p.updateValue (0.5f, false, 0.0);
}
} // namespace

EnvFollMod::EnvFollMod()
{
    type = ENV;

    setUpTime (attack, "A", 0.1f, 6000.0f, 0.05f, 0.3f);
    setUpTime (release, "R", 1.0f, 5000.0f, 0.3f, 0.3f);
    // Replaces the starting value that setUpTime has just given with 500 ms, so it has to stay
    // after that call.
    release.setParamValue (500.0f);
    setUpSlope (attackSlope, 0.3f);
    setUpSlope (releaseSlope, 0.7f);
    setUpTime (hold, "hold", 0.1f, 100.0f, 0.05f, 0.3f);

    privateState = cantrel::mod::makePrivateState();
    currentState = privateState;
}

EnvFollMod::~EnvFollMod() = default;

void EnvFollMod::setEnvRange (float minDb, float maxDb)
{
    // The edges are corrected as a pair in the local copies before either is stored, so a window
    // given with zero width is not stored as such.
    EnvelopeFollower::makeWindowValid (minDb, maxDb);
    envRangeMin = minDb;
    envRangeMax = maxDb;
}

void EnvFollMod::processAutomation (ModStatePtr state)
{
    if (!enabled || type == NONE || state == nullptr)
        return;

    const auto sampleRate = cantrel::mod::internalSampleRate (*sharedData);

    // Written as a negation so that a NaN rate is refused along with 0, the rate before anything
    // is set up. Values and envelope then stay as the last block left them.
    if (!(sampleRate > 0.0f))
        return;

    EnvelopeFollower::Settings settings;
    settings.attackMs = attack.getParamValue();
    settings.releaseMs = release.getParamValue();
    settings.holdMs = hold.getParamValue();
    settings.windowMinDb = envRangeMin.load();
    settings.windowMaxDb = envRangeMax.load();

    // The state's phase field carries the envelope here. The hold count travels as a float, which
    // is exact for whole numbers up to 16777216; 100 ms at 48 kHz is only 4800 samples.
    EnvelopeFollower::Running running{state->phase, state->heldLevel, static_cast<int> (state->holdRemaining)};

    // Has to come before the raw pointer is taken, because a resize can move the array.
    cantrel::mod::growValues (*state);
    EnvelopeFollower::process (settings, running, state->input.getRawDataPointer(), state->input.size(), state->level,
                               state->values.getRawDataPointer(), state->numSamples, sampleRate);

    state->phase = running.env;
    state->heldLevel = running.held;
    state->holdRemaining = static_cast<float> (running.holdRemaining);

    cantrel::mod::finishBlock (*state);
    updateQueue (state);
}

void EnvFollMod::fillReading (const ModState& state, DisplayReading& r)
{
    // Places the level kept in the state, not the envelope in phase, within the window.
    r.mapped = EnvelopeFollower::windowPosition (EnvelopeFollower::levelToDb (state.level), envRangeMin.load(),
                                                 envRangeMax.load());
}

void EnvFollMod::saveScene (juce::ValueTree tree)
{
    for (auto* p : {&attack, &release, &attackSlope, &releaseSlope, &hold, &rangeParam, &syncParam})
        p->saveScene (tree);

    tree.setProperty ("envRange_min", static_cast<double> (envRangeMin.load()), nullptr);
    tree.setProperty ("envRange_max", static_cast<double> (envRangeMax.load()), nullptr);
}

void EnvFollMod::loadScene (juce::ValueTree tree)
{
    // A scene without the window properties gets -60 and 0 dB, the same edges a new modulator
    // starts with.
    AutoMod::loadScene (tree);

    for (auto* p : {&attack, &release, &attackSlope, &releaseSlope, &hold, &rangeParam, &syncParam})
        p->loadScene (tree);

    // A stored window of zero width would divide by zero on every sample: it is widened to one decibel.
    setEnvRange (static_cast<float> (static_cast<double> (tree.getProperty ("envRange_min", -60.0))),
                 static_cast<float> (static_cast<double> (tree.getProperty ("envRange_max", 0.0))));
}
