#pragma once

#include "processor/InternalPlugin.h"

/** The simplest effect of the family: a stereo gain in decibels with a ramp across each block, so a
    change never clicks. It shows the minimum an effect adds to InternalPlugin: buses, a type number,
    parameters, processBlock_internal and createNativeUI. */
class GainProcessor : public InternalPlugin
{
public:
    /** Builds the processor; its creator calls initParams(). */
    GainProcessor();
    ~GainProcessor() override { saveSettingsAtTeardown(); }

    const juce::String getName() const override { return "Gain"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;

private:
    /** The linear gain at the end of the previous block; 0 at first, so the first block fades in. */
    double lastGain = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainProcessor)
};
