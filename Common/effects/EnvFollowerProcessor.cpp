#include "effects/EnvFollowerProcessor.h"

#include "core/MySharedData.h"
#include "core/PluginTypes.h"
#include "effects/ReferenceParam.h"
#include "parameters/ParameterValueObject.h"

#include <cmath>

namespace
{
float blockRMS (const float* data, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) data[i] * data[i];
    return (float) std::sqrt (sum / n);
}

float followerCoefficient (float ms, double rate)
{
    return juce::jlimit (0.01f, 1.0f, (float) std::exp (-1.0 / ((double) ms * rate * 0.001)));
}
} // namespace

EnvFollowerProcessor::EnvFollowerProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = ENVELOPE_FOLLOWER;
    enabledParam.setParamValue (0.0f);

    auto* mode = params.add (new MidiParam ("Mode", juce::NormalisableRange<float> (0.0f, 1.0f)));
    mode->setMaxRange (0.0f, 1.0f);
    mode->setRange (0.0f, 1.0f);
    mode->getParam()->integerRounding = true;
    mode->midiMode = MidiParam::toggleMode;
    mode->setParamValue (0.0f);

    auto* threshold = params.add (new MidiParam ("Threshold", juce::NormalisableRange<float> (0.0f, 1.0f)));
    threshold->setMaxRange (-100.0f, -6.0f);
    threshold->setRange (-100.0f, -6.0f);
    threshold->setUnits ("dB");
    threshold->setSkewFactorFromMidPoint (-40.0);
    threshold->setParamValue (-40.0f);

    const std::pair<MidiParam*, const char*> envelopeParams[]{
        {&gateEnvelope.attack, "A"},
        {&gateEnvelope.decay, "D"},
        {&gateEnvelope.sustain, "S"},
        {&gateEnvelope.release, "R"},
        {&gateEnvelope.attackSlope, "A Slope"},
        {&gateEnvelope.releaseSlope, "R Slope"},
    };
    for (const auto& [target, shortName] : envelopeParams)
        params.add (makeReferenceTo (*target))->setName (shortName, false);

    gateEnvelope.hasDecay = true;
    gateEnvelope.sendChangeMessage();

    levelQueue = new LockFreeQueue();
    envelopeQueue = new LockFreeQueue();

    initParams();
}

EnvFollowerProcessor::~EnvFollowerProcessor()
{
    for (auto* p : params)
        p->removeListener (this);
}

void EnvFollowerProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    preparedRate = sampleRate;
    gateEnvelope.setSampleRate ((int) sampleRate);
    parameterValueChanged (attackIndex, 0.0f);
    parameterValueChanged (releaseIndex, 0.0f);
}

void EnvFollowerProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);
    if (!(preparedRate > 0.0))
        return;

    if (parameterIndex == attackIndex)
    {
        const auto attack = getParam (attackIndex).getParamValue();
        attackCoefficient = followerCoefficient (attack, preparedRate);
        // Below 0.01 ms the interval would round to 0 samples, and the display counter divides by it.
        queueInterval = juce::jmax (1, (int) (attack * 100.0f));
    }
    else if (parameterIndex == releaseIndex)
    {
        releaseCoefficient = followerCoefficient (getParam (releaseIndex).getParamValue(), preparedRate);
    }

    sendChangeMessage();
}

bool EnvFollowerProcessor::transportIsPlaying() const
{
    const auto position = sharedData->playHead.getPosition();
    return position.hasValue() && position->getIsPlaying();
}

void EnvFollowerProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    const auto silent = buffer.hasBeenCleared();

    inputRMS[0] = (n >= 1 && !silent && channels >= 1) ? blockRMS (buffer.getReadPointer (0), n) : 0.0f;
    if (channels >= 2)
        inputRMS[1] = (n >= 1 && !silent) ? blockRMS (buffer.getReadPointer (1), n) : 0.0f;

    const auto meanLevel = 0.5f * inputRMS[0] + 0.5f * inputRMS[1];
    const auto level = meanLevel > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (meanLevel)) : -100.0f;
    const auto threshold = getParam (thresholdIndex).getParamValue();

    if (level > threshold)
    {
        if (!gateEnvelope.isPlaying() || gateEnvelope.isInRelease())
            gateEnvelope.startPlaying (true);
    }
    else if (threshold > level)
    {
        if (gateEnvelope.isPlaying() && !gateEnvelope.isInRelease())
            gateEnvelope.stopPlaying (true);
    }

    const auto value = gateEnvelope.getValueAfter (n);
    envelopeValue[0] = value;
    envelopeValue[1] = value;

    if (transportIsPlaying())
    {
        levelQueue->writeSample (juce::jlimit (-100.0f, 0.0f, level));
        envelopeQueue->writeSample (juce::jlimit (0.0f, 1.0f, value));
    }
}
