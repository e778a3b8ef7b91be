#pragma once

#include "core/InternalPlugin.h"
#include "effects/dsp/LockFreeQueue.h"
#include "modulation/ADSRMod.h"

#include <atomic>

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

    MidiParam& getParam (ParamIndex index) const { return *params.getUnchecked (index); }

    /** The envelope's value after the last block, per channel (the same in both). */
    std::atomic<float> envelopeValue[2]{};
    std::atomic<float> attackCoefficient{0.774f};
    std::atomic<float> releaseCoefficient{0.999f};
    /** Samples between two values of the sample follower's display; at least 1. */
    std::atomic<int> queueInterval{50};

    LockFreeQueue::Ptr levelQueue, envelopeQueue;
    ADSRMod gateEnvelope;
    float inputRMS[2]{};

private:
    bool transportIsPlaying() const;

    double preparedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
