#pragma once

// The product panel's background: the effect's output drawn as a polar trace over a feedback picture that
// rotates, zooms and fades a little every frame. The picture's character (fade, zoom, rotation, hue drift,
// saturation) drifts slowly; while the transport plays it drifts only during the first beat of each bar, so
// the look changes in time with the music and holds still for the rest of the bar.
//
// Two images are drawn into in turn: each frame fades the older one, lays the newer one over it through
// the feedback transform, strokes the new samples on top and shows the result. Message thread only; the
// samples come from the output node's display queue, which the audio thread fills.

#include "effects/dsp/LockFreeQueue.h"
#include "ui/ColorShiftingComponent.h"

#include <array>

class CantrelProcessor;

class CircleScope : public SyncRepaintComponent
{
public:
    /** The processor outlives the scope. */
    explicit CircleScope (CantrelProcessor* processor);
    ~CircleScope() override;

    /** Makes both images anew (cleared) for a size of at least 41 x 11; smaller sizes keep them. */
    void resized() override;

    /** Steps one frame: drifts, reads the queue, draws into the next image and shows it. */
    void paint (juce::Graphics&) override;

    /** The slow drift of fade, hue drift, saturation, zoom and rotation, taken when the transport stands
        still or is in the first beat of a bar. Returns whether it drifted. */
    bool driftCharacter();

    /** The image drawn into by the next frame. */
    const juce::Image& nextTarget() const noexcept { return frontIsA ? imageA : imageB; }

    CantrelProcessor* processor;

    float angle = 0.0f;
    juce::Point<float> lastPoint;
    juce::Colour traceColour = juce::Colours::darkblue;
    std::array<float, 512> samples{};
    juce::AffineTransform feedbackTransform;
    float hueDrift = 0.0f;
    float saturation = 0.3f;
    float rotation = 0.03f;
    float fade = 0.75f;
    float zoom = 0.03f;
    juce::Point<float> centre{0.5f, 0.5f};
    juce::Image imageA, imageB;
    bool frontIsA = false;

    /** Values read from the queue by the last frame (at most the buffer's size). */
    int lastSampleCount = 0;

    juce::Random random;

private:
    void driftCentre();
    int readSamples();
    juce::Path buildTrace (int n, float height);

    LockFreeQueue::Ptr queue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};
