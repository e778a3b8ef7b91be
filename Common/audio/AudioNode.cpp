#include "audio/AudioNode.h"

#include "shared/MySharedData.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int defaultEnvelopeSize = 8192;
constexpr int scopeQueueSize = 256;

// One full unit of gain per 20 ms, at any rate.
constexpr float slewTime = 0.02f;

// 0 dB, where almost every node sits, is exactly unity, and asking pow for it costs more than the rest of a block.
float dbToGain (float dB) { return dB == 0.0f ? 1.0f : dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f; }

int meterWindowFor (double rate) { return (int) (rate / 10.0); }

// What MidiParam::getParamValue returns, read in place: every node asks for two of them every block.
float realValueOf (const MidiParam& parameter) noexcept
{
    const auto* values = parameter.getParam();
    return values != nullptr ? values->getValue() : 0.0f;
}
} // namespace

AudioNode::AudioNode (juce::String nodeName)
    : name (nodeName)
    , volume ("Volume", juce::NormalisableRange<float> (0.0f, 1.0f))
    , pan ("Pan", juce::NormalisableRange<float> (0.0f, 1.0f))
    , mute ("Mute", juce::NormalisableRange<float> (0.0f, 1.0f))
    , solo ("Solo", juce::NormalisableRange<float> (0.0f, 1.0f))
    , gainEnvelope ((size_t) defaultEnvelopeSize, 0.0f)
{
    volume.setMaxRange (-80.0f, 6.0f);
    volume.setUnits ("dB");
    volume.setSkewFactorFromMidPoint (-12.0);
    volume.setParamValue (0.0f);
    volume.setDefaultValue (0.0f, false);
    volume.getParam()->acceptsAudioRateModulation = true;

    pan.setMaxRange (-100.0f, 100.0f);
    pan.setUnits ("%");
    pan.setParamValue (0.0f);
    pan.setDefaultValue (0.5f, true);

    // Solo is kept, saved and learned like the others but has no effect on the audio.
    solo.setMaxRange (0.0f, 1.0f);
    solo.getParam()->integerRounding = true;
    solo.midiMode = MidiParam::toggleMode;
    solo.setParamValue (0.0f);
    solo.setDefaultValue (0.0f, true);
    solo.setName ("S", false);

    mute.setMaxRange (0.0f, 1.0f);
    mute.getParam()->integerRounding = true;
    mute.midiMode = MidiParam::toggleMode;
    mute.setParamValue (0.0f);
    mute.setDefaultValue (0.0f, true);

    setIcons();
}

AudioNode::~AudioNode() = default;

void AudioNode::prepare (double sampleRate, int maximumBlockSize)
{
    gainEnvelope.assign ((size_t) juce::jmax (1, maximumBlockSize), 0.0f);

    // Room for the window of either rate, so that processAudio can follow the shared rate without allocating.
    const auto sharedWindow = meterWindowFor (sharedData->getInternalSampleRate());
    const auto ownWindow = meterWindowFor (sampleRate);

    for (auto& meter : meters)
    {
        meter.reserve (juce::jmax (sharedWindow, ownWindow));
        meter.setWinSize (sharedWindow);
    }

    // The rooms may have grown: the next block looks at the windows again.
    meterWindowRate = 0.0f;
}

float AudioNode::channelFactorFrom (bool muted, float pan, float scale, int channel) noexcept
{
    if (muted)
        return 0.0f;

    // Balance, not a pan law: the centre leaves both channels at unity.
    const auto p = juce::jlimit (0.0f, 1.0f, pan);
    const auto balance = channel == 0 ? (p <= 0.5f ? 1.0f : 2.0f * (1.0f - p)) : (p >= 0.5f ? 1.0f : 2.0f * p);

    return balance * scale;
}

float AudioNode::channelFactorFor (int channel) const
{
    return channelFactorFrom (mute.getParamValue() != 0.0f, pan.getValue(), volumeScale.load(), channel);
}

void AudioNode::buildGainEnvelope (int channel, int numSamples, float sampleRate)
{
    buildGainEnvelopeFrom (channel, numSamples, sampleRate, 0);
}

namespace
{
/** The bits of a pair of floats. */
std::uint64_t bitsOf (const std::array<float, 2>& pair) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, pair.data(), sizeof (bits));
    return bits;
}

/** True when an audio-rate modulator wrote per-sample Volume values in this block. */
bool volumeDrivenPerSample (const ParameterValueObject* values)
{
    return values != nullptr && values->acceptsAudioRateModulation && values->audioModWritten
           && values->getRescaledBuffer() != nullptr;
}
} // namespace

void AudioNode::buildGainEnvelopeFrom (int channel, int numSamples, float sampleRate, int offsetInBlock)
{
    channel = juce::jlimit (0, 1, channel);
    numSamples = juce::jlimit (0, getEnvelopeCapacity(), numSamples);

    const auto factor = channelFactorFor (channel);
    const auto target = factor * dbToGain (volume.getParamValue());
    channelTarget[(size_t) channel] = target;

    auto* envelope = gainEnvelope.data();
    std::fill (envelope, envelope + numSamples, target);

    // Once an audio-rate modulator drove Volume in this block, its per-sample values (in dB, base value
    // included) take the place of the block value; from an earlier block they would be stale.
    const auto* values = volume.getParam();
    const auto drivenPerSample = volumeDrivenPerSample (values);
    if (drivenPerSample)
    {
        const auto* perSample = values->getRescaledBuffer() + offsetInBlock;
        const auto available = juce::jlimit (0, numSamples, ParameterValueObject::modBufferSize - offsetInBlock);

        for (int i = 0; i < available; ++i)
            envelope[i] = factor * dbToGain (perSample[i]);
    }

    auto gain = lastGain[(size_t) channel];
    settledAtUnity = false;

    // Settled on a block value: the slew would only copy the target, which the envelope already holds.
    if (!drivenPerSample && gain == target)
        return;

    const auto step = 1.0f / (sampleRate * slewTime);

    for (int i = 0; i < numSamples; ++i)
    {
        gain = juce::jlimit (gain - step, gain + step, envelope[i]);
        envelope[i] = gain;
    }

    lastGain[(size_t) channel] = gain;
}

void AudioNode::processAudioFully (juce::AudioBuffer<float>& buffer)
{
    runFullPass (buffer);

    // Compared by their bits, as the idle test reads the values the full pass keeps.
    constexpr std::uint64_t twoUnities = 0x3f8000003f800000ull;
    settledAtUnity = bitsOf (lastGain) == twoUnities && bitsOf (channelTarget) == twoUnities;
}

void AudioNode::runFullPass (juce::AudioBuffer<float>& buffer)
{
    const auto rate = sharedData->getInternalSampleRate();
    if (rate <= 0.0f)
        return;

    // The meters follow the shared rate; a window beyond what prepare made room for waits for the next prepare
    // rather than allocating here. Once both windows match the rate, nothing changes until the rate does.
    if (rate != meterWindowRate)
    {
        const auto window = meterWindowFor (rate);
        auto settled = true;
        for (auto& meter : meters)
        {
            if (window > 0 && window != meter.getWinSize() && window <= meter.getMaxWinSizeWithoutAllocating())
                meter.setWinSize (window);
            settled = settled && (window <= 0 || window == meter.getWinSize());
        }
        if (settled)
            meterWindowRate = rate;
    }

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());
    const auto capacity = getEnvelopeCapacity();

    // The parameters are read once for the node's block, not once per channel.
    const auto perSample = volumeDrivenPerSample (volume.getParam());
    std::array<float, 2> targets{0.0f, 0.0f};
    if (!perSample && numChannels > 0)
    {
        const auto gain = dbToGain (realValueOf (volume));
        const auto muted = realValueOf (mute) != 0.0f;
        const auto balance = pan.getValue();
        const auto scale = volumeScale.load();
        for (int channel = 0; channel < numChannels; ++channel)
            targets[(size_t) channel] = channelFactorFrom (muted, balance, scale, channel) * gain;
    }

    // A node at unity that nobody watches (the rule for every inner road) leaves the block as it is: the
    // per-channel pass would multiply by nothing and feed nothing. A block marked silent still takes that pass,
    // which marks it written, as the effects behind the node have always seen it.
    if (!perSample && !buffer.hasBeenCleared() && !meteringOn.load (std::memory_order_relaxed)
        && liveScopeQueues[0].load (std::memory_order_relaxed) == nullptr
        && liveScopeQueues[1].load (std::memory_order_relaxed) == nullptr)
    {
        auto atUnity = true;
        for (int channel = 0; channel < numChannels; ++channel)
            atUnity = atUnity && targets[(size_t) channel] == 1.0f && lastGain[(size_t) channel] == 1.0f;

        if (atUnity)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                channelTarget[(size_t) channel] = 1.0f;
            return;
        }
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int start = 0; start < numSamples; start += capacity)
            processChannel (samples + start, channel, juce::jmin (capacity, numSamples - start), start, rate, perSample,
                            targets[(size_t) channel]);
    }
}

void AudioNode::processChannel (float* samples, int channel, int numSamples, int offsetInBlock, float rate,
                                bool perSample, float target)
{
    // A gain settled on the block value (the usual case) needs no envelope: the slew would only copy the target
    // into every sample. A unity gain leaves the samples exactly as they are; any other multiplies them by the
    // value the envelope would have held at every sample.
    const auto index = (size_t) juce::jlimit (0, 1, channel);

    if (!perSample && lastGain[index] == target && numSamples <= getEnvelopeCapacity())
    {
        channelTarget[index] = target;
        if (target != 1.0f)
            juce::FloatVectorOperations::multiply (samples, target, numSamples);
    }
    else
    {
        buildGainEnvelopeFrom (channel, numSamples, rate, offsetInBlock);
        juce::FloatVectorOperations::multiply (samples, gainEnvelope.data(), numSamples);
    }

    if (meteringOn.load (std::memory_order_relaxed))
        meters[(size_t) channel].addSamples (samples, numSamples);

    auto* queue = liveScopeQueues[(size_t) channel].load (std::memory_order_acquire);
    if (queue == nullptr)
        return;

    // One counter for both channels: it runs on from channel 0 into channel 1 and from block to block.
    const auto interval = juce::jmax (1, scopeInterval);
    for (int i = 0; i < numSamples; ++i)
    {
        if (++scopeCounter >= interval)
        {
            scopeCounter = 0;
            queue->writeSample (samples[i]);
        }
    }
}

void AudioNode::processMidi (juce::MidiBuffer& in, juce::MidiBuffer& out)
{
    // A block without MIDI matches nothing and arms no learn; most blocks have none.
    if (in.isEmpty())
        return;

    for (auto* parameter : {&volume, &pan, &mute, &solo})
        parameter->processMidi (in, out, juce::String(), -1.0f);
}

float AudioNode::getOutputLevel (int channel)
{
    meteringOn = true;
    watched = true;

    if (channel == -1)
        return (meters[0].getCurrentRMS() + meters[1].getCurrentRMS()) * 0.5f;

    return juce::isPositiveAndBelow (channel, 2) ? meters[(size_t) channel].getCurrentRMS() : 0.0f;
}

float AudioNode::getPeakLevel (int channel)
{
    meteringOn = true;
    watched = true;

    if (channel == -1)
        return (meters[0].getCurrentPeak() + meters[1].getCurrentPeak()) * 0.5f;

    return juce::isPositiveAndBelow (channel, 2) ? meters[(size_t) channel].getCurrentPeak() : 0.0f;
}

juce::ReferenceCountedObjectPtr<LockFreeQueue> AudioNode::getLockFreeQueue (int channel)
{
    if (!juce::isPositiveAndBelow (channel, 2))
        return {};

    auto& slot = scopeQueues[(size_t) channel];

    if (slot == nullptr)
    {
        // Built and sized completely before the audio thread can see it.
        LockFreeQueue::Ptr queue (new LockFreeQueue());
        queue->setTotalSize (scopeQueueSize);
        slot = queue;
        liveScopeQueues[(size_t) channel].store (queue.get(), std::memory_order_release);
    }

    // Raised after the queue is in place, so that the full pass it sends the audio thread to finds it.
    watched.store (true, std::memory_order_release);

    return slot;
}

void AudioNode::setFadeSpeed (float speed)
{
    fadeSpeed = speed;
    refreshIfNeeded();
}

void AudioNode::refreshIfNeeded()
{
    const auto blockSize = sharedData->getInternalBlockSize();
    const auto rate = (int) sharedData->getInternalSampleRate();
    const auto window = rate / 10;

    if (blockSize == lastBlockSize && meters[0].getWinSize() == window)
        return;

    lastBlockSize = blockSize;

    if (rate >= 10)
        for (auto& meter : meters)
            if (meter.getWinSize() != window)
                meter.setWinSize (window);
}

void AudioNode::saveScene (juce::ValueTree tree)
{
    for (auto* parameter : {&volume, &pan, &mute, &solo})
        parameter->saveScene (tree);
}

void AudioNode::loadScene (juce::ValueTree tree)
{
    for (auto* parameter : {&volume, &pan, &mute, &solo})
        parameter->loadScene (tree);
}

void AudioNode::loadSettings (juce::ValueTree tree)
{
    for (auto* parameter : {&volume, &pan, &mute, &solo})
        parameter->loadMap (tree);
}
