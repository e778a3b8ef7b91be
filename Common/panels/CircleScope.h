#pragma once

// The product panel's background: the effect's output drawn as a polar trace over a feedback picture that
// rotates, zooms and fades a little every frame. The picture's character (fade, zoom, rotation, hue drift,
// saturation) drifts slowly; while the transport plays it drifts only during the first beat of each bar, so
// the look changes in time with the music and holds still for the rest of the bar.
//
// Two images are drawn into in turn: each frame fades the older one, lays the newer one over it through
// the feedback transform, strokes the new samples on top and shows the result. The samples come from the
// output node's display queue, which the audio thread fills. On a window the frames are made on the scope's
// own thread (a full-size frame costs milliseconds) and the message thread only shows them; off a window
// (pictures made for checks) every paint makes one.

#include "effects/dsp/LockFreeQueue.h"
#include "ui/ColorShiftingComponent.h"

#include <array>
#include <atomic>
#include <memory>

class CantrelProcessor;

class CircleScope : public SyncRepaintComponent
{
public:
    /** The processor outlives the scope. */
    explicit CircleScope (CantrelProcessor* processor);
    ~CircleScope() override;

    /** Makes both images anew (cleared) for a size of at least 41 x 11; smaller sizes keep them. On a window
        the renderer does it with its next frame. */
    void resized() override;

    /** Off a window, steps one frame: drifts, reads the queue, draws into the next image and shows it. On a
        window the frames are made on the scope's own thread, and a paint shows the newest finished one. */
    void paint (juce::Graphics&) override;

    /** Shows a finished frame when there is one; asks the renderer for a frame while samples wait in the
        queue and while the picture of the last ones still fades. With no sound the scope stands still.
        Starts the renderer the first time the scope is seen. */
    bool hasNewFrame() override;

    /** Traces stroked so far; any thread. */
    int getTracesDrawn() const noexcept { return tracesDrawn.load(); }

    /** Frames after the last samples until the faded picture is gone: even the slowest fade (0.9 a frame)
        leaves less than one step of alpha after this many. */
    static constexpr int fadeOutFrames = 60;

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
    class Renderer;

    /** One frame (see paint) composed into g over the ground: the renderer's thread while it runs, else paint. */
    void stepFrame (juce::Graphics& g, juce::Rectangle<int> pixels, int width, int height, juce::Colour shade);
    void makeImages (int width, int height);
    /** Takes waiting samples that are all silent from the queue; returns whether audible ones wait. */
    bool skipSilence();
    bool isRendering() const;
    /** The scope's size in its window's pixels, as the last paint found it (or as the scale suggests). */
    juce::Rectangle<int> currentPixels() const;
    void driftCentre();
    /** The scope's area in the pixels of what it is drawn into. */
    juce::Rectangle<int> pixelArea (juce::Graphics& g) const;
    void fitImagesTo (juce::Rectangle<int> pixels);
    /** Draws an image over the whole scope of that size. */
    static void drawOver (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> pixels, int width,
                          int height);
    void paintVignette (juce::Graphics& g, juce::Colour shade, juce::Rectangle<int> pixels, int width, int height);
    int readSamples();
    juce::Path buildTrace (int n, float height);

    LockFreeQueue::Ptr queue;
    juce::Image vignette;
    juce::Colour vignetteShade;
    std::atomic<int> tracesDrawn{0};
    juce::Rectangle<int> lastPixels;
    std::unique_ptr<Renderer> renderer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};
