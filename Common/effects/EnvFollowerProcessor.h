#pragma once

#include "effects/dsp/LockFreeQueue.h"
#include "modulation/ADSRMod.h"
#include "processor/InternalPlugin.h"

#include <atomic>
#include <vector>

class EnvGraph;

/**
    "Envelope Follower": measures the RMS of each block, and while it lies above "Threshold" holds an ADSR
    envelope's gate open (attack, decay, sustain), releasing it when the level falls below. The audio passes
    untouched; the envelope's value is published through the envelope's own display history, in
    `envelopeValue`, and, once per block while the transport plays, with the block level in dB (-100..0)
    through `levelQueue` and `envelopeQueue` for the panel.

    Parameters, by index: 0 "Mode" (kept, not read), 1 "Threshold" (dB), 2-7 the envelope's Attack, Decay,
    Sustain, Release, Attack Slope and Release Slope.

    Threads: the audio thread runs the gate and the queues' writing side; `parameterValueChanged` stores
    single atomics.
*/
class EnvFollowerProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        modeIndex = 0,
        thresholdIndex,
        attackIndex,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        releaseSlopeIndex
    };

    EnvFollowerProcessor();
    ~EnvFollowerProcessor() override;

    const juce::String getName() const override { return "Envelope Follower"; }
    void releaseResources() override {}
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    juce::Component* createNativeUI() override;
    /** A new scrolling graph of this follower's level and envelope, bound to no parameter; the caller owns it.
        Defined with the panel. Message thread. */
    EnvGraph* getGraph();

    MidiParam& getParam (ParamIndex index) const { return *params.getUnchecked (index); }

    /** The sample follower, for a block of one or two channels: measures the block's RMS per channel into
        `inputRMS`, then follows sqrt|x| of each sample with `attackCoefficient` while it rises and
        `releaseCoefficient` while it falls, keeping each channel's state in `envelopeValue` and the block's
        curve in `envelopeArrays`. While the transport plays, channel 0 feeds one value of each to the display
        queues every `queueInterval` samples. The block itself is left as it is. The block processing does not
        call it. The curves' storage is made at prepare for one and a half blocks; only a longer block grows it. */
    void calculateEnvelope (juce::AudioBuffer<float>& buffer);

    /** After `calculateEnvelope` on the same block: multiplies each channel by its envelope curve, then brings
        the block's mean RMS back to the input's with a gain ramped from the last block's (`restoreGain`).
        A sample past the end of its curve counts an envelope of 0. */
    void restoreDynamics (juce::AudioBuffer<float>& buffer);

    /** The envelope's value after the last block, per channel (the same in both). */
    std::atomic<float> envelopeValue[2]{};
    std::atomic<float> attackCoefficient{0.774f};
    std::atomic<float> releaseCoefficient{0.999f};
    /** Samples between two values of the sample follower's display; at least 1. */
    std::atomic<int> queueInterval{50};

    LockFreeQueue::Ptr levelQueue, envelopeQueue;
    ADSRMod gateEnvelope;
    float inputRMS[2]{};

    /** The sample follower's curve of the last block, per channel. */
    std::vector<float> envelopeArrays[2];
    /** The gain `restoreDynamics` reached at the end of its last block. */
    float restoreGain = 0.0f;
    /** Channel-0 samples the sample follower counted while the transport played. */
    juce::int64 queueCounter = 0;

private:
    bool transportIsPlaying() const;

    double preparedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
