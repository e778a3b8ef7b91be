#pragma once

// The image layers of the rotary knob: a track ring, the body with its pointer, a highlight lit from
// the top centre of the screen and a highlight that turns with the value. Each layer is drawn from an
// embedded greyscale drawing, rendered into a cached image only when something it depends on changes,
// and tinted with the knob's colour. The body, which turns with every value change, comes from a
// process-wide cache of 128 pre-rotated 80 x 80 frames.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** One cached image layer of a knob. */
struct KnobLayer
{
    KnobLayer();

    bool needsRender = true;
    std::unique_ptr<juce::Drawable> source;   // the drawing as parsed from its resource
    std::unique_ptr<juce::Drawable> drawable; // a working copy, the one that is drawn
    juce::Image image;                        // the rendered layer (the body: the untinted 80 x 80 rendering)
    juce::Image tinted;                       // the body only: the current frame in the knob's colour
    int frameIndex = -1;
    juce::uint32 colour = 0xffffffff;
    juce::Path outline; // the track's outline, for filling under it
};

/** 128 frames of the knob body, frame i turned to the knob angle of value i / 127. Shared by every
    knob of the process; built once, by the first knob that paints with a colour. */
class SharedKnobCache
{
public:
    static constexpr int numFrames = 128;
    static constexpr int frameSize = 80;

    void build (const juce::Image& body, float startAngle, float range);

    std::array<juce::Image, numFrames> frames;
    bool built = false;
};

/** The image layers of one knob and the drawing of them, for a knob component of a given size. */
class KnobImages
{
public:
    enum Layer
    {
        track = 0,
        body = 1,
        highlights = 2,
        rotatingHighlights = 3
    };

    static constexpr float startAngle = juce::MathConstants<float>::pi * 1.25f;
    static constexpr float angleRange = juce::MathConstants<float>::pi * 1.5f;

    /** The knob angle of a normalised value: 225 degrees at 0 round to 495 degrees at 1. */
    static float angleFor (float value) { return startAngle + value * angleRange; }

    /** The body frame showing an angle: nearest((angle - 5 pi / 4) / (3 pi / 2) * 127), clamped. */
    static int frameIndexFor (float angle);

    /** The knob square (left, 4, d, d) with d = min(w - 8, h - 18) for a knob of that size. */
    static juce::Rectangle<float> knobSquare (int width, int height);

    /** The square the body is drawn in: the knob square inset by d / 8 on each side. */
    static juce::Rectangle<float> innerSquare (int width, int height);

    /** The angle of a light at the top centre of the monitor showing the component. */
    static float lightAngleFor (const juce::Component& knob);

    /** Replaces every visible pixel by the colour at that pixel's brightness and alpha. */
    static void tint (juce::Image& image, juce::Colour colour);

    /** Parses the drawings (when missing or forced), refreshes the working copies, marks every layer
        for rendering and makes sure the shared body frames exist. */
    void refreshSVGs (bool force);

    /** Renders one layer (track, highlights or rotating highlights) into its image. */
    void paint_render_layer (int layer, juce::Rectangle<float> area, float angle, juce::Colour colour);

    /** Marks layers for rendering, e.g. after a resize (all) or a move on screen (the highlights). */
    void markForRender (std::initializer_list<int> which);

    /** Draws the track layer of a knob of the given size; renders it first when marked. */
    void paintTrack (juce::Graphics&, int width, int height, juce::Colour darkColour, juce::Colour shade);

    /** Draws the body frame for the value and the two highlight layers over it. */
    void paintBodyAndHighlights (juce::Graphics&, int width, int height, float value, juce::Colour knobColour,
                                 float lightAngle);

    std::array<KnobLayer, 4> layers;
    juce::SharedResourcePointer<SharedKnobCache> cache;

private:
    void ensureImageSize (KnobLayer&);
    void updateSize (int width, int height);

    int knobWidth = 0, knobHeight = 0;
    juce::Colour shadeColour;
    float lastLightAngle = 0.0f;
};
