#pragma once

// The common base of the continuously animated graphs (filter and EQ graphs, the wave-generator graph,
// the goniometer). A subclass renders its picture into one of two back buffers in `refreshGraph`; a child
// canvas, repainted from the display's vertical blank, shows the other buffer and swaps them, so the display
// runs one frame behind the rendering. Over the picture the canvas draws where the two axis parameters
// stand with their modulation, an optional information layer and a soft sheen.
//
// Two parameters may be bound to the axes; a press or drag in the graph sets them (with a host gesture from
// press to release). Subclasses with non-linear axes override the four conversions.

#include "processor/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ParameterWatch.h"

#include <array>
#include <functional>

class XY_Graph : public ColorShiftingComponent
{
public:
    /** Shows the owner's back buffers; it takes no mouse clicks, so the graph gets them all. */
    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas (XY_Graph& owner);
        ~GraphCanvas() override;

        /** Draws a frame when the canvas is on a window; nothing otherwise. */
        void paint (juce::Graphics&) override;

        /** A frame when the owner has new content, and one more after it: the canvas shows each rendered
            frame one frame later. A paint nobody here asked for (a colour change, a resize) also rendered a
            frame that is not shown yet, so one more follows it. */
        bool hasNewFrame() override;

        void refreshCanvas() { repaint(); }

        XY_Graph& owner;

    private:
        juce::uint64 framesAsked = 0, framesPainted = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphCanvas)
    };

    /** Binds the axes to the plug-in's parameters at the indices (none when an index is -1). */
    XY_Graph (InternalPlugin* plugin, int xIndex, int yIndex);
    ~XY_Graph() override;

    /** Draws the next frame into backBuffers[1 - currentBuffer]. */
    virtual void refreshGraph() = 0;

    /** False while the component is disabled, the effect is switched off, or a bound axis is disabled. */
    virtual bool isGraphEnabled();

    /** The information layer; none here. */
    virtual void paintInfo (juce::Graphics&) {}
    /** The information layer's labels; none here. The canvas draws them over its edge fade, so that they read
        at full contrast up to its edges. */
    virtual void paintLabels (juce::Graphics&) {}

    /** Whether the picture a subclass renders has changed since it was last asked (new samples waiting, a
        moved setting); none here. Asked once per possible frame, so it may remember what it saw. */
    virtual bool graphHasNewContent() { return false; }

    /** Whether the next frame would differ from the last: the subclass's content, the axes' values and
        modulation, the enabled state, the size or the place on screen (the sheen follows it). Remembers
        what it saw. */
    bool hasNewContent();

    // Pixel position <-> normalised parameter value; y points up.
    virtual float pixelXToParam (float x);
    virtual float pixelYToParam (float y);
    virtual float paramToPixelX (float p);
    virtual float paramToPixelY (float p);

    void linkXY (MidiParam* x, MidiParam* y);
    void linkXY (InternalPlugin* plugin, int xIndex, int yIndex);

    /** The base and modulated positions of the axis parameters and their audio-rate trail. */
    void paint_XY_Indicators (juce::Graphics& g);

    /** What the canvas draws once it is on a window: steps a frame, shows a buffer, indicators, info and
        sheen. Public so a picture can be made without a window (galleries, checks). */
    void paintFrame (juce::Graphics& g, juce::Component& canvasComponent);
    /** The labels over a frame, where the information layer is shown; the canvas draws them over its fade. */
    void paintFrameLabels (juce::Graphics& g);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    juce::WeakReference<InternalPlugin> plugin;
    juce::Time lastFrameTime{0};
    float framesPerSecond = 0.0f;
    bool showIndicators = true;
    juce::WeakReference<MidiParam> xParam, yParam;
    std::array<juce::Image, 2> backBuffers;
    juce::uint8 currentBuffer = 0;
    bool hasContent = false;
    juce::TextButton infoButton{"i"};
    bool showInfo = true;
    std::unique_ptr<GraphCanvas> canvas;

protected:
    /** The frequency grid along the bottom, 50 Hz to 15 kHz: a faint line each (labels false), or their labels
        (labels true). On a narrow graph a label that would run into the one before it is left out (its line
        stays), and one that would run into the canvas's faded right edge goes on the left of its line. */
    void paintFrequencyGrid (juce::Graphics& g, const std::function<float (float)>& xForFrequency, juce::Colour text,
                             bool labels);

    /** Whether any parameter of the plug-in moved (its value or its modulation) since the last call, for
        graphs whose picture follows all of them. */
    bool parametersMoved (InternalPlugin* p);

    /** Sets both bound axes from a position, clamped, optionally opening their gestures first. */
    void setAxesFromPixel (juce::Point<float> position, bool startGestures);
    void endAxisGestures();

private:
    void bindAxes (InternalPlugin* p, int xIndex, int yIndex);

    /** Everything outside the subclass's picture that a frame shows. */
    std::array<float, 14> frameState();
    std::array<float, 14> lastFrameState{};
    ParameterWatch parameterWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};
