#include "ui/CurveEditor.h"

#include "ui/Shine.h"

// Drawing of the curve editor: the curve as its owner last prepared it (a copy of its display path, never
// evaluated here), the nodes, the bend handle of the segment being worked on, the marker, the rubber band,
// the shine and the frame.

namespace
{
/** Takes a lock by polling: the audio thread only ever tries the node lock, and the load-save thread holds
    it briefly while it replaces nodes, so the wait is short. */
struct PolledLock
{
    explicit PolledLock (const juce::CriticalSection& l)
        : lock (l)
    {
        while (!lock.tryEnter())
            juce::Thread::sleep (10);
    }
    ~PolledLock() { lock.exit(); }

    const juce::CriticalSection& lock;

    JUCE_DECLARE_NON_COPYABLE (PolledLock)
};
} // namespace

bool CurveEditor::hasNewFrame()
{
    const auto marker = editedCurve != nullptr ? editedCurve->markerPosition.load() : -1.0f;
    const bool moved = marker != markerSeen;
    markerSeen = marker;
    return moved;
}

void CurveEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    g.fillAll (findColour (StyleColourIds::shade));
    paintBackground (g);
    paintGraph (g);

    if (isRectSelecting)
    {
        const auto accent = findColour (StyleColourIds::accent);
        g.setColour (accent.withAlpha (0.15f));
        g.fillRect (selectionRect);
        g.setColour (accent.withAlpha (0.5f));
        g.drawRect (selectionRect, 1.0f);
    }

    paintInfo (g);
    paintShine (g, this);

    const auto frame = findColour (StyleColourIds::tone2);
    g.setGradientFill (juce::ColourGradient (frame, 0.0f, 0.0f, frame.withAlpha (0.0f).withRotatedHue (0.05f), 0.0f,
                                             (float) (h / 3), false));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 2.5f);
}

void CurveEditor::drawBendHandle (juce::Graphics& g, juce::Point<float> start, juce::Point<float> end,
                                  const Curve::ControlNode& node)
{
    const juce::Point<float> handle (start.x + (end.x - start.x) * node.curve_x,
                                     start.y + (end.y - start.y) * node.curve_y);
    const auto colour = findColour (StyleColourIds::accent).withMultipliedLightness (1.5f);

    g.setColour (colour.withAlpha (0.66f));
    g.drawEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (handle), 1.5f);
    g.setColour (colour.withAlpha (0.33f));
    g.drawLine ({handle, start}, 1.5f);
    g.drawLine ({handle, end}, 1.5f);
}

void CurveEditor::paintGraph (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    const auto width = (float) w, height = (float) h;
    const PolledLock lock (editedCurve->getLock());
    const juce::Graphics::ScopedSaveState state (g);

    // The graph sits 4 pixels inside each edge, so nodes on the border stay whole.
    g.addTransform (juce::AffineTransform::scale (1.0f - 2.0f * drawingInsetPixels / width,
                                                  1.0f - 2.0f * drawingInsetPixels / height, (float) (w / 2),
                                                  (float) (h / 2)));

    const auto line = findColour (StyleColourIds::tone2).withMultipliedLightness (1.5f).withAlpha (0.75f);
    const auto length = viewLength();

    // The display path holds curve positions across and 1 - value down; map it exactly as the nodes are
    // mapped, so the line always runs through them.
    auto path = editedCurve->displayPath;
    if (length > 0.0f)
        path.applyTransform (
            juce::AffineTransform::translation (-viewRange.getStart(), 0.0f).scaled (width / length, height));
    g.setColour (line);
    g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto accent = findColour (StyleColourIds::accent);
    const auto buttonDown = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    const auto pointer = getMouseXYRelative();
    const auto& nodes = editedCurve->nodes;

    for (int i = 0; i < nodes.size(); ++i)
    {
        const auto& node = *nodes.getUnchecked (i);
        const auto p0 = nodeToPixel (node);
        const auto colour = selectedNodes.contains (nodes.getUnchecked (i)) ? accent : line;
        const auto dot = juce::Rectangle<float> (p0.x - 3.0f, p0.y - 3.0f, 6.0f, 6.0f);

        g.setColour (colour.withMultipliedBrightness (0.75f));
        g.fillEllipse (dot);
        g.setColour (colour);
        g.drawEllipse (dot, 2.0f);

        if (i + 1 >= nodes.size())
            continue;

        const auto p1 = nodeToPixel (*nodes.getUnchecked (i + 1));
        const auto pressedHere = buttonDown && anchor.x >= p0.x && anchor.x <= p1.x;
        const auto hoveredHere = !buttonDown && isMouseOver()
                                 && juce::Rectangle<int> ((int) p0.x, 0, (int) (p1.x - p0.x), h).contains (pointer);
        if (pressedHere || hoveredHere)
            drawBendHandle (g, p0, p1, node);
    }

    const auto marker = editedCurve->markerPosition.load();
    if (marker > 0.0f)
    {
        const auto x = length > 0.0f ? (marker - viewRange.getStart()) * width / length : 0.0f;
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.75f).withMultipliedLightness (1.5f), 0.0f, 0.0f,
                                                 accent.withAlpha (0.33f), 0.0f, height, false));
        g.fillRect ((float) (int) x, 0.0f, 1.0f, height);
    }
}
