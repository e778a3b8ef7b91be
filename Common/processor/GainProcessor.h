#pragma once

#include "processor/InternalPlugin.h"

/** The simplest effect of the family: a stereo gain in decibels with a ramp across the block of each change,
    so a change never clicks. It shows the minimum an effect adds to InternalPlugin: buses, a type number,
    parameters, processBlock_internal and createNativeUI. */
class GainProcessor : public InternalPlugin
{
public:
    /** Builds the processor; its creator calls initParams(). */
    GainProcessor();
    ~GainProcessor() override { saveSettingsAtTeardown(); }

    const juce::String getName() const override { return "Gain"; }
    /** The next block starts at the set gain. */
    void prepareToPlay_internal (double, int) override { lastGain = unset; }
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    /** A restored gain sounds from the next block on, without a ramp from the gain before. */
    void loadScene (juce::ValueTree) override { lastGain = unset; }

private:
    static constexpr double unset = -1.0;
    /** The linear gain at the end of the previous block; unset until a block has run since construction,
        prepare or a restore, so that the first block plays at the set gain whatever its length: a ramp from
        silence across it would sound different for every way a host cuts its blocks. */
    double lastGain = unset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainProcessor)
};
