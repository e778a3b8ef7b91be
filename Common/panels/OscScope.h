#pragma once

// OscScope: a small oscilloscope of an effect's output. It reads the samples that the effect's "out" node
// pushes into its scope queue, keeps the newest in a circular buffer, and draws them as a glowing trace that
// leaves a fading trail, under a soft sheen lit from where the scope sits on its monitor. Message thread; the
// queue is filled by the audio thread and this scope is its only reader.

#include "ui/ColorShiftingComponent.h"

#include <array>

class InternalPlugin;

class OscScope : public SyncRepaintComponent
{
public:
    explicit OscScope (InternalPlugin* plugin);
    ~OscScope() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** A frame while samples wait, and while the trail of the last ones still fades. */
    bool hasNewFrame() override;

    /** The newest samples (oldest at writeIndex). */
    const juce::Array<float>& getSamples() const noexcept { return samples; }
    int getSampleCount() const noexcept { return sampleCount; }
    /** The trail image drawn last. */
    const juce::Image& getNewestTrail() const noexcept { return trails[flip ? 1 : 0]; }

    InternalPlugin* plugin;

private:
    std::array<juce::Image, 2> trails;
    bool flip = false;
    juce::Array<float> samples;
    int sampleCount = 512;
    int writeIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscScope)
};
