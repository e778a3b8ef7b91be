#pragma once

#include "effects/ProbabilitySequencer.h"
#include "modulation/ADSRMod.h"
#include "processor/InternalPlugin.h"

/** The chance gate: on every sixteenth note of the shared transport it draws that step of its pattern; a
    fired step restarts the gate's attack, a step that does not fire lets it close with the release. The
    envelope has no decay stage (attack, then sustain). One envelope value per block sets the gain of
    `gateNode`, whose own per-sample slew smooths it. The effect always runs fully wet.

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
    /** The transport position of the previous block, in quarter notes. */
    double lastPosition = 0.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
