#pragma once

#include "audio/dsp/RunningRMS.h"
#include "effects/dsp/LockFreeQueue.h"
#include "parameters/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

class MySharedData;

/** The gain stage at both ends of every processor's road: Volume, balance (Pan) and Mute through a per-sample
    slew-limited gain envelope, two RMS and peak meters that run once a display asks for a level, and two
    decimated scope feeds made on a display's first request.

    The audio thread runs `processAudio` and `processMidi`; displays on the message thread read levels and
    take scope queues. Nothing here allocates or locks on the audio thread: the envelope and the meters are
    sized by `prepare`, a longer block than prepared is processed in slices, and a meter window that would
    outgrow its rings waits for the next `prepare`.
*/
class AudioNode
{
public:
    explicit AudioNode (juce::String name);
    ~AudioNode();

    /** Prepare (processing stopped): sizes the envelope for the largest block and the meters for the rate
        (the processing rate, Hz, after oversampling). */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Audio thread: applies the gain to channels 0 and 1 in place, then feeds meters and scope queues.
        Returns whether the block found the node idle, and so left the samples and the node as they were. */
    [[gnu::always_inline]] bool processAudio (juce::AudioBuffer<float>& buffer)
    {
        // The rule for every inner road: at unity, settled there, and nobody reading a level or a scope. The
        // full pass would leave the samples and every member as they are (the meters' windows wait until a
        // display asks, when the full pass runs again), so the block costs this test where the road calls it.
        if (idleAtUnity (buffer))
            return true;

        processAudioFully (buffer);
        return false;
    }

    /** Whether a node that found its last block idle finds the next one idle too, for a block not marked
        clear with no parameter written since (ParameterValueObject::valueWrites): the test of what may move
        without such a write, a display's watch, the volume's scale and an audio-rate volume. */
    [[gnu::always_inline]] bool staysIdle() const noexcept
    {
        const auto* volumeValues = volume.getParam();
        return !watched.load (std::memory_order_relaxed)
               && floatBits (volumeScale.load (std::memory_order_relaxed)) == floatBits (1.0f)
               && volumeValues != nullptr && !volumeValues->audioModWritten.load (std::memory_order_relaxed);
    }

    /** Audio thread: lets Volume, Pan, Mute and Solo learn or follow MIDI. */
    void processMidi (juce::MidiBuffer& in, juce::MidiBuffer& out);

    /** Message thread: RMS of the output of channel 0 or 1, or the mean of both for -1; 0 for any other
        channel. The first query switches metering on. */
    float getOutputLevel (int channel);

    /** Message thread: the largest output magnitude in the meter window, same channel rule. */
    float getPeakLevel (int channel);

    /** Message thread: the scope queue of channel 0 or 1, made on first request; null for another channel. */
    juce::ReferenceCountedObjectPtr<LockFreeQueue> getLockFreeQueue (int channel);

    /** Audio thread: fills the envelope with the slewed gain of one channel for numSamples samples (at most the
        prepared block size), sampleRate in Hz. */
    void buildGainEnvelope (int channel, int numSamples, float sampleRate);

    /** The envelope of the channel processed last; valid up to the length of the last slice. */
    const float* getGainEnvelope() const noexcept { return gainEnvelope.data(); }

    /** The largest number of samples one envelope pass covers; longer blocks are processed in slices. */
    int getEnvelopeCapacity() const noexcept { return (int) gainEnvelope.size(); }

    void setFadeSpeed (float speed);
    void refreshIfNeeded();
    bool isSoloEngaged() const noexcept { return false; }

    /** A factor multiplied into both channel targets. */
    void scaleVolumeTarget (float scale) { volumeScale.store (scale); }

    void saveScene (juce::ValueTree tree);
    void loadScene (juce::ValueTree tree);
    void loadSettings (juce::ValueTree tree);
    void saveSettings (juce::ValueTree) {}

    void setIcons();
    void loadTriggerIcons();

    /** A scope sample is taken every scopeInterval samples; the owner sets it while prepared. */
    int scopeInterval = 1024;

    const juce::String name;

    MidiParam volume, pan, mute, solo;

private:
    /** `target` is the channel's settled gain for the block; ignored when `perSample` (an audio-rate modulator
        drove Volume in this block). */
    void processChannel (float* samples, int channel, int numSamples, int offsetInBlock, float rate, bool perSample,
                         float target);
    void buildGainEnvelopeFrom (int channel, int numSamples, float sampleRate, int offsetInBlock);
    float channelFactorFor (int channel) const;
    /** True when a block would leave the node exactly as it is: see processAudio. Inline where the road calls
        it: as a call, its frame costs a third of the test. */
    [[gnu::always_inline]] bool idleAtUnity (const juce::AudioBuffer<float>& buffer) const noexcept
    {
        if (!settledAtUnity || buffer.hasBeenCleared() || watched.load (std::memory_order_relaxed))
            return false;

        const auto* volumeValues = volume.getParam();
        const auto* muteValues = mute.getParam();
        const auto* panValues = pan.getParam();
        if (volumeValues == nullptr || muteValues == nullptr || panValues == nullptr)
            return false;

        // Compared by their bits, all five in one test: a word that differs from what it holds at rest leaves
        // a bit set. A -0.0f, which the full pass would treat as 0, only sends the block the full way, which
        // leaves it as it is too. Centred balance leaves both channels at unity, as the full pass would work
        // out; the centre reads 0.5 whether or not the parameter is shown inverted.
        const auto differences =
            floatBits (volumeValues->getValue()) | floatBits (muteValues->getValue())
            | (floatBits (volumeScale.load (std::memory_order_relaxed)) ^ floatBits (1.0f))
            | (floatBits (panValues->normalisedValue.load (std::memory_order_relaxed)) ^ floatBits (0.5f))
            | (std::uint32_t) volumeValues->audioModWritten.load (std::memory_order_relaxed);
        return differences == 0;
    }

    static std::uint32_t floatBits (float value) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    /** The full pass: gain, meters and scope feeds, and whether the node is left settled at unity. */
    void processAudioFully (juce::AudioBuffer<float>& buffer);
    void runFullPass (juce::AudioBuffer<float>& buffer);
    static float channelFactorFrom (bool muted, float pan, float scale, int channel) noexcept;

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::array<RunningRMS, 2> meters{RunningRMS (1024), RunningRMS (1024)};
    std::array<juce::ReferenceCountedObjectPtr<LockFreeQueue>, 2> scopeQueues;
    std::array<std::atomic<LockFreeQueue*>, 2> liveScopeQueues{nullptr, nullptr};
    int scopeCounter = 0;
    std::atomic<float> volumeScale{1.0f};
    std::array<float, 2> channelTarget{0.0f, 0.0f};
    std::vector<float> gainEnvelope;
    std::array<float, 2> lastGain{1.0f, 1.0f};
    std::atomic<bool> meteringOn{false};
    /** Raised, and never lowered, once a display asks for a level or a scope: from then on every block takes
        the full pass, which reads meteringOn and the scope queues themselves. */
    std::atomic<bool> watched{false};
    /** Both channels' gains and targets are exactly unity: the full pass leaves it so, any envelope built
        since clears it. Audio thread. */
    bool settledAtUnity = false;
    float fadeSpeed = 20.0f;
    int lastBlockSize = 0;
    /** The shared rate the meter windows were last brought to; 0 until then (and after prepare). */
    float meterWindowRate = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNode)
};
