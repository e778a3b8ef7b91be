#pragma once

#include "effects/ProbabilitySequencer.h"
#include "modulation/ADSRMod.h"
#include "processor/InternalPlugin.h"

/** The chance gate: on every sixteenth note of the shared transport it draws that step of its pattern; a
    fired step restarts the gate's attack, a step that does not fire lets it close with the release. The
    envelope has no decay stage (attack, then sustain). The gate is steered every `tickLength` samples,
    counted from prepare whatever the host's blocks: the sixteenth is looked at on the transport at the tick,
    and the envelope's value at the tick's end sets the gain of `gateNode`, whose own per-sample slew smooths
    it. The effect always runs fully wet.

    Parameters, by index: 0 "Attack" and 1 "Release", the envelope's own. The pattern travels in the scene as
    prob0 .. prob15. */
class GaterProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        attackIndex = 0,
        releaseIndex
    };

    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override { return "Chance Gate"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    AudioNode gateNode{""};
    ProbabilitySequencer sequencer;
    ADSRMod envelope;
    /** The transport position at the previous tick, in quarter notes. */
    double lastPosition = 0.0;

    /** Samples from one steering of the gate to the next (0.7 ms at 48 kHz). */
    static constexpr int tickLength = 32;

private:
    /** Looks at the sixteenth at transport position p (quarter notes) and moves the envelope over a tick. */
    void steer (double p);

    /** Samples left until the next tick. */
    int untilNextTick = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
