/*
 * Fills blocks of modulation values by reading a wave at a running angle and scaling the result by
 * the amplitude. The parameters are set up at construction, restored by loadScene and read afresh
 * by processAutomation, which also copies them to the generator. The state keeps the running angle
 * between blocks without the user's phase offset, so moving that offset never disturbs the stored
 * position.
 */
#include "modulation/WaveGenMod.h"

#include "modulation/ModKindSupport.h"

#include "generators/WaveGenerator.h"
#include "shared/MySharedData.h"

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.14159265f;
} // namespace

WaveGenMod::WaveGenMod()
    : generator (std::make_shared<WaveGenerator>())
{
    type = LFO;
    generator->bandLimited = false;

    freq.setUnits ("Hz");
    freq.setMaxRange (0.1f, 10.0f);
    freq.setSkewFactor (0.5);
    freq.setDefaultValue (0.5f, true);
    // Under beat quantisation the value is a cycle length from 1/64 to 2 measures, so a larger
    // value means a slower wave, the reverse of the Hz range above.
    freq.setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 64.0f, 2.0f, 0.0f, 0.49152407f), 0, false);
    freq.setParamValue (1.0f);

    amp.setUnits ("%");
    amp.setMaxRange (0.0f, 100.0f);
    amp.setDefaultValue (50.0f, false);
    amp.setParamValue (50.0f);

    offset.setMaxRange (0.0f, 1.0f);
    offset.setDefaultValue (0.0f, false);
    offset.setParamValue (0.0f);

    phase.setUnits (juce::CharPointer_UTF8 ("\xc2\xb0"));
    phase.setMaxRange (-180.0f, 180.0f);
    phase.setDefaultValue (0.0f, false);
    phase.setParamValue (0.0f);

    skew.setUnits ("%");
    skew.setMaxRange (-100.0f, 100.0f);
    skew.setDefaultValue (0.0f, false);
    skew.setParamValue (0.0f);

    privateState = cantrel::mod::makePrivateState();
    currentState = privateState;
}

WaveGenMod::~WaveGenMod() = default;

// Half a measure at 120 bpm with 4 beats per measure gives 120 / 240 / 0.5 = 1 Hz.
float WaveGenMod::getFrequency (const cantrel::mod::TransportInfo& transport) const
{
    if (freq.getUnits() == "meas")
        return cantrel::mod::measuresToHz (freq.getParamValue(), transport);

    return freq.getParamValue();
}

void WaveGenMod::calculateAngleDelta()
{
    const auto units = freq.getUnits();

    if (units != "Hz" && units != "meas")
        freq.setUnits ("Hz");

    if (!(sharedData->deviceSetup.sampleRate > 0.0))
        return;

    const auto sampleRate = cantrel::mod::internalSampleRate (*sharedData);

    if (sampleRate > 0.0f)
        generator->setCurrentFreq (getFrequency (cantrel::mod::readTransport (*sharedData)) / sampleRate * twoPi);
}

void WaveGenMod::processAutomation (ModStatePtr state)
{
    if (!enabled || type == NONE || state == nullptr)
        return;

    const auto transport = cantrel::mod::readTransport (*sharedData, *state);
    const auto sampleRate = cantrel::mod::internalSampleRate (*sharedData);
    const auto frequency = cantrel::mod::finiteOr (getFrequency (transport));
    const auto phaseOffset = phase.getParamValue() / 180.0f * pi;

    if (sampleRate > 0.0f)
        generator->setCurrentFreq (frequency / sampleRate * twoPi);

    // The generator's volume is limited to 0..1 here; the values written below take the amplitude
    // through scale instead.
    generator->volume = juce::jlimit (0.0f, 1.0f, amp.getParamValue() / 100.0f);
    generator->skew = skew.getParamValue() / 100.0f;
    generator->phaseAngleTarget = phaseOffset;

    // Queuing a wave builds its name, so it happens only when the shape changed, not on every block.
    if (generator->waveType != refreshedWaveType)
    {
        refreshedWaveType = generator->waveType;
        generator->triggerRefresh();
    }

    // Without a sample rate the state's values and phase stay as they were, though the generator
    // has already received the new settings.
    if (!(sampleRate > 0.0f))
        return;

    cantrel::mod::growValues (*state);

    const auto bipolar = rangeParam.getParamValueProp() != 0.0f;
    // A wave value of 1 at 50 % gives (1 + 0) * 0.25 = 0.25 in bipolar mode and (1 + 1) * 0.25 =
    // 0.5 in unipolar mode, where a value of -1 lands on 0.
    const auto scale = 0.5f * amp.getParamValue() / 100.0f;
    const auto bias = bipolar ? 0.0f : 1.0f;
    auto running = state->phase;

    // At a tempo of 0 no host phase exists, and the wave runs on from the stored one.
    if (syncParam.getValue() != 0.0f)
        if (const auto synced = cantrel::mod::hostSyncedPhase (transport, frequency))
            running = *synced;

    const auto grid = generator->getGridForCurrentWaveType();
    const auto increment = frequency / sampleRate * twoPi;
    auto* values = state->values.getRawDataPointer();

    for (int i = 0; i < state->numSamples; ++i)
    {
        // The extra turn lifts a negative offset into range: -90 degrees at running phase 0
        // becomes -1.57 + 6.28 = 4.71.
        const auto angle = std::fmod (phaseOffset + running + twoPi, twoPi);
        values[i] = (generator->getValueAt (grid.get(), angle, 1.0f) + bias) * scale;
        running = std::fmod (running + increment, twoPi);
    }

    state->phase = cantrel::mod::finiteOr (running);
    state->sampleCount += state->numSamples;
    cantrel::mod::finishBlock (*state);
    updateQueue (state);

    // All states share one generator, so its phase is written just for the state that feeds the
    // display.
    if (state->feedsDisplay)
        generator->phase = std::fmod (phaseOffset + state->phase + twoPi, twoPi);
}

void WaveGenMod::saveScene (juce::ValueTree tree)
{
    for (auto* p : {&freq, &amp, &skew, &phase, &offset, &rangeParam, &syncParam})
        p->saveScene (tree);

    generator->saveScene (tree);
}

void WaveGenMod::loadScene (juce::ValueTree tree)
{
    AutoMod::loadScene (tree);

    for (auto* p : {&freq, &amp, &offset, &phase, &skew, &rangeParam, &syncParam})
        p->loadScene (tree);

    // The audio effects store their generator in a child of this name; a modulator stores it in place.
    const auto child = tree.getChildWithName ("WaveGenProcessor");
    generator->loadScene (child.isValid() ? child : tree);

    // Must follow the parameter loading, because the increment depends on the restored rate and
    // its units.
    calculateAngleDelta();
}
