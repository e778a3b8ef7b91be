/*
 * Builds the glitch effect's parameter list, ties an LFO to its filter frequency, and saves and
 * restores its scene. The list mixes the effect's own parameters with ones built on those of the
 * dry and wet nodes, the filter and the envelope. The class finds them by ParamIndex, so the
 * constructor must add them in exactly that order. A scene load restores the filter and the
 * sequencer first and sets the effect's own ranges last.
 */
#include "effects/JitterboxProcessor.h"

#include "modulation/WaveGenMod.h"
#include "shared/MySharedData.h"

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

// The value is in percent, so the range has to be set before it. The audio code reads these
// parameters through getValue() as fractions.
MidiParam* makePercent (const juce::String& name, float value, float defaultValue)
{
    auto* p = makeOwn (name);
    p->setRange (0.0f, 100.0f);
    p->setUnits ("%");
    p->setParamValue (value);
    p->setDefaultValue (defaultValue, true);
    return p;
}
} // namespace

JitterboxProcessor::JitterboxProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = JITTERBOX;
    needsChannelPair = true;

    // Starting sizes only: prepareToPlay_internal resizes both buffers, and no block is processed
    // while recordCapacity is still 0.
    wetBuffer.setSize (2, 512);
    recordBuffer.setSize (2, 1024);

    filter.enabledParam.setParamValue (1.0f);
    filter.setFilterType (FilterTypes::bandPass);
    filter.loadDefaultPresetOnPrepare = false;
    filter.alwaysMix = true;

    mixParam.updateValue (1.0f, true, 0.0);

    params.add (makeReference (enabledParam.getParameterID(), enabledParam));
    params.add (makeReference ("Dry", dryNode.volume));
    params.add (makeReference ("Wet", wetNode.volume));

    // A fraction of a measure: 0.5 with a measure of 88200 samples gives a slice of 44100 at speed
    // 1.
    auto* length = params.add (makeOwn ("Length"));
    length->setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 64.0f, 1.0f), 0, true);
    length->setBeatQuant (BeatQuantizations::straight);
    length->setSkewFactorFromMidPoint (0.2);
    length->setRange (1.0f / 64.0f, 1.0f);
    length->setParamValue (0.5f);
    length->setDefaultValue (0.5f, true);

    auto* repeats = params.add (makeOwn ("Repeats"));
    repeats->setRange (1.0f, 16.0f);
    repeats->setParamValue (8.0f);
    repeats->setDefaultValue (0.5f, true);

    auto* decay = params.add (makeOwn ("Decay"));
    decay->setRange (0.0f, 3.0f);
    decay->setUnits ("dB");
    decay->setParamValue (0.2f);
    decay->setDefaultValue (0.5f, true);

    auto* pan = params.add (makeReference ("Pan", wetNode.pan));
    pan->setRange (pan->getMaxRange().start, pan->getMaxRange().end);

    params.add (makePercent ("Reverse Chance", 0.0f, 0.5f));
    params.add (makePercent ("Pitch Chance", 0.0f, 0.5f));

    // The speed is 2^(semis / 12), so 12 plays at double speed and -12 at half.
    auto* shift = params.add (makeOwn ("Pitch Shift"));
    shift->setRange (-12.0f, 12.0f);
    shift->setUnits ("semis");
    shift->setQProps (pitchQuantize, juce::NormalisableRange<float> (-12.0f, 12.0f), 0, false);
    shift->setPitchQuant (MusicalScales::semis);
    shift->setParamValue (0.0f);
    shift->setDefaultValue (0.5f, true);

    // Also scales the jump between passes: at 50 %, a speed of 2 heading for 1 starts the next
    // pass at 1.5.
    params.add (makePercent ("Pitch Ramp", 50.0f, 0.0f));

    // Keeps the filter's own order, so filterFirstIndex plus a filter index finds the matching
    // entry. A changed filter parameter count would shift the envelope's entries off their
    // indices.
    for (auto* p : filter.params)
        params.add (makeReference ("Filter " + p->getName (100), *p));

    // Needs the filter entries added above, since it looks them up by index.
    if (auto lfo = getOrCreateModFor (AutoMod::LFO, params[filterFreqIndex]))
    {
        lfo->isBuiltIn = true;
        if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
        {
            params[lfoFreqIndex]->linkToParam (&wave->freq, true, true);
            params[lfoAmpIndex]->linkToParam (&wave->amp, true, true);
            params[lfoSkewIndex]->linkToParam (&wave->skew, true, true);
            params[lfoPhaseIndex]->linkToParam (&wave->phase, true, true);
        }
    }

    struct Stage
    {
        MidiParam& target;
        const char* hostName;
        const char* shownAs;
        float defaultValue;
    };
    for (const auto& s :
         {Stage{envelope.attack, "ADSR Attack", "Attack", 0.0f}, Stage{envelope.decay, "ADSR Decay", "Decay", 0.5f},
          Stage{envelope.sustain, "ADSR Sustain", "Sustain", 1.0f},
          Stage{envelope.release, "ADSR Release", "Release", 1.0f}})
    {
        auto* p = params.add (makeReference (s.hostName, s.target));
        p->setName (s.shownAs, false);
        p->setDefaultValue (s.defaultValue, true);
    }

    readPosition = 0.0;
    initParams();
    // Catches a wrong count in debug builds, but not two entries swapped.
    jassert (params.size() == numParams);
}

// Saving happens in this body because the filter and sequencer still exist here and virtual calls
// still reach this class's overrides.
JitterboxProcessor::~JitterboxProcessor() { saveSettingsAtTeardown(); }

juce::ReferenceCountedObjectPtr<AutoMod> JitterboxProcessor::getFilterLfo()
{
    return getOrCreateModFor (AutoMod::LFO, params[filterFreqIndex]);
}

double JitterboxProcessor::getTailLengthSeconds() const
{
    const auto rate = sharedData->getInternalSampleRate();
    const auto length = recordBuffer.getNumSamples();
    if (getSampleRate() <= 0.0 || rate <= 0.0f || length <= 0)
        return 0.0;

    // The window may wrap round the ring: with length 1000, start 900 and end 100 it is 200
    // samples, and 8 repeats make 1600. The check above keeps the modulo from dividing by zero.
    const auto window = ((glitchEnd.load() - glitchStart.load()) % length + length) % length;
    return (double) window * params[repeatsIndex]->getParamValue() / rate;
}

void JitterboxProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
}

bool JitterboxProcessor::isLoading() { return InternalPlugin::isLoading() || filter.isLoading(); }

// Filter and sequencer write into the same tree, which loadScene hands to both again. A ValueTree
// copy shares its data, so the caller sees what they add.
void JitterboxProcessor::saveScene (juce::ValueTree tree)
{
    filter.saveToTree (tree);
    sequencer.saveScene (tree);
}

void JitterboxProcessor::loadScene (juce::ValueTree tree)
{
    filter.loadFromTree (tree);
    sequencer.loadScene (tree);
    // Last, so that these ranges stand whatever the loads above have set.
    applyStoredSettings();
}

void JitterboxProcessor::applyStoredSettings()
{
    auto* repeats = params[repeatsIndex];
    repeats->setMaxRange (1.0f, 16.0f);
    repeats->setRange (1.0f, 16.0f);
    // renderGlitch truncates the count to an int, so an unrounded 7.9 would play 7 passes.
    repeats->getParam()->integerRounding = true;

    auto* shift = params[pitchShiftIndex];
    shift->setRange (-12.0f, 12.0f);
    shift->setUnits ("semis");
    shift->setQProps (pitchQuantize, juce::NormalisableRange<float> (-12.0f, 12.0f), 0, false);
    shift->setPitchQuant (MusicalScales::semis);

    auto* length = params[lengthIndex];
    length->setBeatQuant (BeatQuantizations::straight);
    length->setSkewFactorFromMidPoint (0.2);
    length->setRange (1.0f / 64.0f, 1.0f);
    length->setUnits ("meas");
    length->setDefaultValue (0.5f, true);
}
