#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

class EnvFollowerProcessor;

/** The envelope follower's scrolling graph: the last 300 block levels (dB, as the processor publishes them)
    in the lower two thirds and the last 300 envelope values in the upper third, oldest on the left. With a
    threshold parameter bound, the level trace is floored 15 dB below it and a click or drag sets it from the
    height. Redrawn every 40 ms; the processor writes its queues only while the host plays, so the graph
    stands still when it stops. Message thread. */
class EnvGraph : public ColorShiftingComponent, private juce::Timer
{
public:
    /** The processor outlives the graph; param may be null. */
    EnvGraph (EnvFollowerProcessor* processor, MidiParam* param);
    ~EnvGraph() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** Moves what the processor's queues hold into the two rings. */
    void readQueues();
    /** The two traces in their own units (the level path upside down), before they are fitted to the graph. */
    void buildPaths (juce::Path& level, juce::Path& envelope) const;

    static constexpr int historyLength = 300;

    EnvFollowerProcessor* processor;
    MidiParam* parameter;
    juce::Array<float> levelHistory;
    int levelWriteIndex = 0;
    juce::Array<float> envelopeHistory;
    int envelopeWriteIndex = 0;

private:
    /** Repaints when the follower's queues hold new values. */
    void timerCallback() override;
    void setFromHeight (float y);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvGraph)
};

/** The envelope follower's panel: the graph over the upper half, one knob per parameter across the lower.
    Message thread. */
class EnvFollowerUI : public ColorShiftingComponent
{
public:
    /** The processor outlives the panel. */
    explicit EnvFollowerUI (EnvFollowerProcessor* processor);
    ~EnvFollowerUI() override;

    void resized() override;

    EnvFollowerProcessor* processor;
    juce::OwnedArray<HM_Slider> knobs;
    EnvGraph graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerUI)
};
