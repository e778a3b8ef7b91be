/*
 * Opens and closes an envelope gate from the block level and, as a separate path, follows single
 * samples and restores their loudness. processBlock_internal compares the mean RMS of two channels
 * with the threshold and leaves the audio as it is. calculateEnvelope and restoreDynamics work in
 * that order on one block: the first fills envelopeArrays and inputRMS, the second multiplies the
 * audio by those curves and scales it back to the measured level. Both paths write inputRMS,
 * envelopeValue and the two display queues. The coefficients follow the parameters only once
 * prepareToPlay_internal has stored a sample rate.
 */
#include "effects/EnvFollowerProcessor.h"

#include "core/PluginTypes.h"
#include "effects/ReferenceParam.h"
#include "parameters/ParameterValueObject.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
// Needs n of at least 1, since the sum is divided by it; measureBlock checks this before calling.
// The squares are summed in double so that long blocks lose little precision.
float blockRMS (const float* data, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) data[i] * data[i];
    return (float) std::sqrt (sum / n);
}

/** The RMS of each of the first two channels, 0 for an empty or cleared block and for a missing channel. */
void measureBlock (const juce::AudioBuffer<float>& buffer, float (&rms)[2])
{
    const auto n = buffer.getNumSamples();
    const auto silent = buffer.hasBeenCleared();
    for (int c = 0; c < 2; ++c)
        rms[c] = (n >= 1 && !silent && c < buffer.getNumChannels()) ? blockRMS (buffer.getReadPointer (c), n) : 0.0f;
}

// One-pole smoothing factor for a time constant in ms: 10 ms at 48000 Hz is 480 samples, so
// exp(-1/480), about 0.998. A larger factor moves more slowly. A time of 0 ends at the lower
// limit, 0.01.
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

    // Parameters are found by position, so the order of the add calls here and below must match
    // ParamIndex.
    auto* mode = params.add (new MidiParam ("Mode", juce::NormalisableRange<float> (0.0f, 1.0f)));
    mode->setMaxRange (0.0f, 1.0f);
    mode->setRange (0.0f, 1.0f);
    mode->getParam()->integerRounding = true;
    mode->midiMode = MidiParam::toggleMode;
    mode->setParamValue (0.0f);

    // The 0..1 range given here is replaced by -100..-6 dB before the midpoint and the default are
    // set, as -40 lies only in the new range.
    auto* threshold = params.add (new MidiParam ("Threshold", juce::NormalisableRange<float> (0.0f, 1.0f)));
    threshold->setMaxRange (-100.0f, -6.0f);
    threshold->setRange (-100.0f, -6.0f);
    threshold->setUnits ("dB");
    threshold->setSkewFactorFromMidPoint (-40.0);
    threshold->setParamValue (-40.0f);

    // These are references to the envelope's own parameters, listed in the order of attackIndex to
    // releaseSlopeIndex.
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
    saveSettingsAtTeardown();
    for (auto* p : params)
        p->removeListener (this);
}

void EnvFollowerProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    // Must be stored before the two parameterValueChanged calls below, which compute no
    // coefficient while the rate is 0.
    preparedRate = sampleRate;
    gateEnvelope.setSampleRate ((int) sampleRate);
    const auto curveLength = (size_t) juce::jmax (1, blockSize + blockSize / 2);
    for (auto& curve : envelopeArrays)
        if (curve.capacity() < curveLength)
            curve.reserve (curveLength);
    // The 0 passed here does not enter the coefficients: the handler reads the current attack and
    // release from the parameters.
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

    // A mono block leaves channel 1's level where the last stereo block put it.
    const auto previousRight = inputRMS[1];
    measureBlock (buffer, inputRMS);
    if (buffer.getNumChannels() < 2)
        inputRMS[1] = previousRight;

    const auto meanLevel = 0.5f * inputRMS[0] + 0.5f * inputRMS[1];
    // A mean of 0.5 gives about -6 dB. Zero is handled apart because its logarithm is minus
    // infinity.
    const auto level = meanLevel > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (meanLevel)) : -100.0f;
    const auto threshold = getParam (thresholdIndex).getParamValue();

    // A level equal to the threshold takes neither branch and leaves the gate as it was.
    if (level > threshold)
    {
        // Starts only from idle or release, so a level that stays loud does not retrigger the
        // envelope on every block.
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

void EnvFollowerProcessor::calculateEnvelope (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    measureBlock (buffer, inputRMS);

    // The same one and a half blocks as in prepare. clear() keeps the capacity, so push_back below
    // does not allocate.
    const auto wanted = (size_t) juce::jmax (0, n + n / 2);
    for (auto& curve : envelopeArrays)
    {
        curve.clear();
        if (curve.capacity() < wanted)
            curve.reserve (wanted);
    }

    // Read once, so the whole block uses one pair of coefficients even if a parameter changes
    // meanwhile.
    const auto attack = attackCoefficient.load(), release = releaseCoefficient.load();
    const auto interval = (juce::int64) juce::jmax (1, queueInterval.load());
    const auto playing = transportIsPlaying();

    for (int c = 0; c < channels; ++c)
    {
        const auto* x = buffer.getReadPointer (c);
        auto envelope = envelopeValue[c].load();
        auto& curve = envelopeArrays[c];

        for (int i = 0; i < n; ++i)
        {
            const auto s = std::sqrt (std::abs (x[i]));
            // Moves towards s, keeping the coefficient's share of the distance: from 0 towards 0.5
            // with 0.774 gives 0.113.
            envelope = (envelope - s) * (s > envelope ? attack : release) + s;
            if (envelope < 1.0e-5f)
                envelope = 0.0f;

            // Counting on channel 0 alone advances the counter once per sample position, not once
            // per channel. The values written here are linear, while processBlock_internal writes
            // its level in dB.
            if (c == 0 && playing)
            {
                // The counter runs on across blocks, so with an interval of 50 the spacing holds
                // whatever the block size.
                if (queueCounter % interval == 0)
                {
                    if (levelQueue != nullptr)
                        levelQueue->writeSample (s);
                    if (envelopeQueue != nullptr)
                        envelopeQueue->writeSample (envelope);
                }
                ++queueCounter;
            }

            // A NaN sample would stay in the state for good.
            if (std::isnan (envelope))
                envelope = 0.0f;
            curve.push_back (envelope);
        }

        envelopeValue[c] = envelope;
    }
}

void EnvFollowerProcessor::restoreDynamics (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    // An empty block keeps restoreGain and avoids the division by n below.
    if (n < 1)
        return;

    for (int c = 0; c < channels; ++c)
    {
        auto* x = buffer.getWritePointer (c);
        const auto& curve = envelopeArrays[c];
        const auto covered = juce::jmin (n, (int) curve.size());
        for (int i = 0; i < covered; ++i)
            x[i] *= curve[(size_t) i];
        for (int i = covered; i < n; ++i)
            x[i] = 0.0f;
    }

    float outputRMS[2]{};
    measureBlock (buffer, outputRMS);
    // With a mono block the missing channel counts as 0 in both means, so their ratio is still
    // right.
    const auto output = 0.5f * outputRMS[0] + 0.5f * outputRMS[1];
    const auto input = 0.5f * inputRMS[0] + 0.5f * inputRMS[1];
    // Input 0.2 and output 0.05 give a gain of 4. The floor under the output prevents division by
    // zero, and the limit of 1000 bounds the boost of a nearly silent result.
    const auto target = juce::jlimit (0.0f, 1000.0f, input / juce::jmax (output, 1.0e-8f));

    // From 2 to 4 over 4 samples the gains are 2, 2.5, 3 and 3.5; the next block starts at 4, so
    // there is no jump between blocks.
    const auto step = (target - restoreGain) / (float) n;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            x[i] *= restoreGain + step * (float) i;
    }
    // Stored after the loop because each channel's ramp starts from the old gain.
    restoreGain = target;
}
