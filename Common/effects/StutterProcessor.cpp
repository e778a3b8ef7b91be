/*
 * Turns parameter changes into the atomics that the audio thread picks up at its next block. The
 * constructor builds the parameter list in index order; later, change calls derive the rate
 * target, gate target, grain start and rebuild flag from it, and none of them touches the grain's
 * samples. Grain lengths are worked out on request from the parameters and the current measure
 * length. Scenes carry the two switches, and loading one derives the rate again.
 */
#include "effects/StutterProcessor.h"

#include "effects/GrainParameters.h"

namespace
{
MidiParam* makeReference (const juce::String& name, MidiParam& target)
{
    return new MidiParam (name.isNotEmpty() ? name : juce::String ("invalid"), target);
}

MidiParam* makeOwn (const juce::String& name)
{
    return new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
}
} // namespace

// The order of the add calls must follow ParamIndex, because params is read by those indices
// everywhere else. The closing assertion compares only the count, so two swapped entries would
// pass it.
StutterProcessor::StutterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = STUTTER;
    needsChannelPair = true;

    auto* trigger = params.add (makeReference (enabledParam.getParameterID(), enabledParam));
    trigger->getParam()->integerRounding = true;
    trigger->midiMode = MidiParam::toggleMode;
    trigger->updateValue (1.0f, true, 0.0);

    params.add (makeReference (mixParam.getParameterID(), mixParam));

    auto* length = params.add (makeOwn ("Grain Length"));
    GrainParameters::setUpGrainLength (*length, "Size", BeatQuantizations::common);
    length->setDefaultValue (0.125f, false);

    auto* window = params.add (makeOwn ("Grain Window"));
    GrainParameters::setUpGrainLength (*window, "Window", BeatQuantizations::straight);
    window->setDefaultValue (0.125f, false);

    auto* freq = params.add (makeOwn ("Grain Freq"));
    GrainParameters::setUpGrainPitch (*freq, "Freq");
    freq->setDefaultValue (0.0f, false);

    auto* move = params.add (makeOwn ("Grain Move"));
    move->setName ("Move", false);
    move->setUnits ("%");
    move->setMaxRange (-4.0f, 4.0f);
    move->setRange (-4.0f, 4.0f);
    move->setQProps (beatQuantize, juce::NormalisableRange<float> (-4.0f, 4.0f, 0.0f, 0.25f, true), 0, true);
    move->setBeatQuant (BeatQuantizations::common);
    move->setParamValue (0.0f);
    move->setDefaultValue (0.0f, false);

    for (const auto& [name, shown] : {std::pair{"Grain Position", "Position"}, std::pair{"Fade Length", "Fade"}})
    {
        auto* p = params.add (makeOwn (name));
        p->setName (shown, false);
        p->setUnits ("%");
        p->setMaxRange (0.0f, 100.0f);
        p->setRange (0.0f, 100.0f);
        p->setParamValue (0.0f);
    }

    params.add (makeReference ("Thru", thruNode.volume));
    params.add (makeReference ("Stutters", stutterNode.volume));

    gateTarget = 1.0f;
    rateTarget = GrainParameters::rateFor (*freq);

    initParams();
    jassert (params.size() == numParams);
}

// Called while this class's members and overrides still exist; in the base destructor both would
// be gone.
StutterProcessor::~StutterProcessor() { saveSettingsAtTeardown(); }

float StutterProcessor::getRelGrainLength() const
{
    return GrainParameters::lengthInSamples (*params[grainLengthIndex], (float) measureLength.load(), getSampleRate());
}

float StutterProcessor::getWinLength() const
{
    return GrainParameters::lengthInSamples (*params[grainWindowIndex], (float) measureLength.load(), getSampleRate());
}

// The stretch of recording one grain uses: a relative length of 1000 samples at rate 2 gives 2000.
// neededGrainLength rounds the same product up and adds one, 2001.
float StutterProcessor::getAbsGrainLength() const { return getRelGrainLength() * rateTarget.load(); }

void StutterProcessor::setGateEnabled (bool shouldGate)
{
    gateEnabled = shouldGate;
    if (shouldGate)
        gateTarget = 1.0f;
}

bool StutterProcessor::isTriggered() const { return params[triggerIndex]->getParamValue() != 0.0f; }

void StutterProcessor::startGrain (int position)
{
    if (!GrainParameters::startGrainAt (position, writePosition.load(), measureLength.load(), shortestMeasure,
                                        getRelGrainLength(), rateTarget.load(), getWinLength(), grainStart,
                                        *params[grainPositionIndex]))
        return;

    // Raised only once the new start has been accepted. rebuildGrain clears the flag before it
    // reads the start, so a start placed during a rebuild still gets a rebuild of its own.
    rebuildPending = true;
    if (gateEnabled.load())
        gateTarget = 0.0f;
}

void StutterProcessor::parameterValueChanged (int index, float value)
{
    switch (index)
    {
        case triggerIndex:
            if (liveParam.getParamValue() == 1.0f)
            {
                if (value == 1.0f)
                    startGrain (-1);
                else
                    gateTarget = 1.0f;
                // At zero, rebuildGrain skips the fade-out of the old grain and reading begins at
                // the grain's first sample.
                readPosition = 0.0;
            }
            break;

        case grainFreqIndex:
            rateTarget = GrainParameters::rateFor (*params[grainFreqIndex]);
            break;

        case grainPositionIndex:
            // The remainder wraps the top of the range: with a ring of 96000, a value of 0.5 gives
            // 48000 and 1.0 gives 0. Before the first prepare the length is 0, and the check
            // avoids dividing by it.
            if (const auto ring = measureLength.load(); ring > 0)
                startGrain ((int) ((float) ring * params[grainPositionIndex]->getValue()) % ring);
            break;

        case fadeLengthIndex:
            // A new fade leaves the grain's length unchanged, so the length comparison in
            // processBlock_internal would not notice it.
            rebuildPending = true;
            break;

        // Grain Length needs no action: each block compares the needed length with the grain
        // buffer.
        default:
            break;
    }
}

void StutterProcessor::saveScene (juce::ValueTree tree)
{
    // The panel's Gate and Dynamics switches change what is heard: they come back with the state.
    tree.setProperty ("gateEnabled", gateEnabled.load(), nullptr);
    tree.setProperty ("dynamicsEnabled", dynamicsEnabled.load(), nullptr);
}

void StutterProcessor::loadScene (juce::ValueTree tree)
{
    setGateEnabled ((bool) tree.getProperty ("gateEnabled", false));
    dynamicsEnabled = (bool) tree.getProperty ("dynamicsEnabled", false);

    auto* move = params[grainMoveIndex];
    const auto& full = move->getMaxRange();
    move->setRange (full.start, full.end);

    // What the parameters' change calls derive, a restore (which makes none) derives here, before the next
    // block: the grains play at the restored rate.
    rateTarget = GrainParameters::rateFor (*params[grainFreqIndex]);
}
