#pragma once

// The stereo scope: left channel across, right channel down, as a glowing line over a swirling trail. Each
// frame fades the older picture, lays the previous one over it slightly rotated and zoomed, and strokes the
// newest samples on top; the trail comes from re-drawing the last image, not from keeping history.
// Samples arrive through two lock-free queues written by the audio thread and read here on the message thread.

#include "effects/dsp/LockFreeQueue.h"
#include "ui/XYGraph.h"

class Goniometer : public XY_Graph
{
public:
    Goniometer (juce::ReferenceCountedObjectPtr<LockFreeQueue> left,
                juce::ReferenceCountedObjectPtr<LockFreeQueue> right);
    ~Goniometer() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Draws one frame when the scope is on screen and at least 20 samples wait. */
    void refreshGraph() override;

    /** Whether enough samples wait for a frame. */
    bool graphHasNewContent() override;

    /** Reads what waits in the queues and draws it as the next frame, whether on screen or not; returns
        false (drawing nothing) when fewer than 20 samples wait. */
    bool renderNextFrame();

    /** The pixel of the next buffer a pair of samples lands on. */
    static juce::Point<int> samplePosition (float left, float right, int width, int height);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::ReferenceCountedObjectPtr<LockFreeQueue> leftQueue, rightQueue;
    juce::Array<float> leftSamples, rightSamples;
    float smoothedLevel = 0.0f;
    float zoom = 1.05f;
    float rotation = 0.0f; // quarter turns
    float decay = 0.75f;

private:
    static int drain (LockFreeQueue& queue, juce::Array<float>& samples);
    void driftSwirl();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
