/*
 * Draws an envelope as a curve with a moving marker and turns vertical drags into parameter
 * changes. A change message only sets a flag; the next paint then rebuilds the path and caches
 * stage times, slopes, width shares and the fitting transform. The marker, the hover highlight and
 * the mouse hit test work from those cached values, so they stay consistent with the drawn curve.
 * Moving the mouse picks the segment, pressing records the starting values and dragging writes to
 * the envelope, whose change message brings the new shape back.
 */
#include "strip/ADSR_GenGraph.h"

#include "ui/Shine.h"

namespace
{
/** The fill outline: from the bottom-left of the shape along its first sub-path to the bottom-right. */
juce::Path fillOutline (const juce::Path& fitted, float baseY)
{
    // The outline drops to baseY at both ends, so the fill closes along a flat base instead of a
    // slanted line between the curve's end points.
    const auto bounds = fitted.getBounds();
    juce::Path out;
    out.startNewSubPath (bounds.getX(), baseY);
    bool started = false;
    for (juce::Path::Iterator it (fitted); it.next();)
    {
        using E = juce::Path::Iterator::PathElementType;
        if (it.elementType == E::startNewSubPath)
        {
            // A second sub-path ends the walk, which keeps the outline a single closed shape.
            if (started)
                break;
            started = true;
            out.lineTo (it.x1, it.y1);
        }
        else if (it.elementType == E::lineTo)
            out.lineTo (it.x1, it.y1);
        else if (it.elementType == E::quadraticTo)
            out.quadraticTo (it.x1, it.y1, it.x2, it.y2);
        else if (it.elementType == E::cubicTo)
            out.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    }
    out.lineTo (bounds.getRight(), baseY);
    return out;
}
} // namespace

ADSR_GenGraph::ADSR_GenGraph (ADSRMod* mod)
{
    setName ("Envelope");
    setRepaintsOnMouseActivity (true);
    setEdgeFadeEnabled (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setADSR (mod);
    setSize (150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    // The envelope keeps a plain pointer to its listeners, so it must still be alive here and must
    // not be left holding this one.
    if (adsr != nullptr)
        adsr->removeChangeListener (this);
}

void ADSR_GenGraph::setADSR (ADSRMod* mod)
{
    if (mod == adsr)
        return;
    // Leaving the old envelope first prevents its later changes from triggering rebuilds here. A
    // null argument just detaches, which is how the owning editors use it when they close.
    if (adsr != nullptr)
        adsr->removeChangeListener (this);
    adsr = mod;
    if (adsr != nullptr)
        adsr->addChangeListener (this);
}

void ADSR_GenGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    needsRebuild = true;
    repaint();
}

juce::Point<float> ADSR_GenGraph::evalBezier (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2,
                                              float t)
{
    // The same quadratic curve that Path::quadraticTo draws: t = 0 gives p0, t = 1 gives p2 and t
    // = 0.5 weighs the points 0.25, 0.5 and 0.25. That is what keeps the marker on the line.
    const auto u = 1.0f - t;
    return p0 * (u * u) + p1 * (2.0f * u * t) + p2 * (t * t);
}

void ADSR_GenGraph::rebuildPath()
{
    if (adsr == nullptr)
        return;

    const auto W = (float) getWidth(), H = (float) getHeight();
    attackMs = adsr->attack.getParamValue();
    decayMs = adsr->decay.getParamValue();
    releaseMs = adsr->release.getParamValue();
    attackSlope = adsr->attackSlope.getValue();
    decaySlope = adsr->decaySlope.getValue();
    releaseSlope = adsr->releaseSlope.getValue();
    totalTime = attackMs + releaseMs;
    // Measured from the top, because y grows downwards: sustain 0.7 in a height of 200 puts the
    // plateau at y = 60, and full sustain puts it at 0.
    sustainHeight = (1.0f - adsr->sustain.getValue()) * H;

    if (adsr->hasDecay.load())
    {
        // The plateau has no duration of its own, so it gets a fixed fifth of the width and the
        // timed stages share the rest. Attack 100, decay 100 and release 200 ms give 0.2, 0.2 and
        // 0.4.
        totalTime += decayMs;
        fa = 0.8f * attackMs / totalTime;
        fd = 0.8f * decayMs / totalTime;
        fr = 0.8f * releaseMs / totalTime;
        fs = 0.2f;
    }
    else
    {
        // Without decay the curve peaks and goes straight into the release. Attack 100 and release
        // 300 ms give 0.25 and 0.75, and the decay and plateau pieces shrink to a point at the
        // peak.
        sustainHeight = 0.0f;
        fa = attackMs / totalTime;
        fd = 0.0f;
        fr = releaseMs / totalTime;
        fs = 0.0f;
    }
    // A zero total time leaves no shape to draw (and shares that mean nothing).
    if (!(totalTime > 0.0f))
        fa = fd = fs = fr = 0.0f;

    rawPath.clear();
    fittedPath.clear();
    rawPath.startNewSubPath (0.0f, H);
    // The slope places the control point's height: 0.5 makes a straight line, smaller values lift
    // the curve and larger ones make it sag. Decay and release follow the same rule within their
    // own height ranges.
    rawPath.quadraticTo (0.5f * fa * W, attackSlope * H, fa * W, 0.0f);
    rawPath.quadraticTo ((fa * W + (fa + fd) * W) / 2.0f, decaySlope * sustainHeight, (fa + fd) * W, sustainHeight);
    rawPath.lineTo ((fa + fd + fs) * W, sustainHeight);
    rawPath.quadraticTo (((fa + fd + fs) * W + W) / 2.0f, sustainHeight + (H - sustainHeight) * releaseSlope, W, H);

    // Stretches both axes independently into margins of 4 px at the sides and 8 px above and
    // below. The transform is kept so that the marker and the plateau line, computed in raw
    // coordinates, land on the fitted curve.
    fitTransform = rawPath.getTransformToScaleToFit (4.0f, 8.0f, W - 8.0f, H - 16.0f, false);
    fittedPath = rawPath;
    fittedPath.applyTransform (fitTransform);
    needsRebuild = false;
}

std::pair<juce::Point<float>, float> ADSR_GenGraph::markerDot() const
{
    if (adsr == nullptr)
        return {};
    const auto reading = adsr->getReading();
    const auto W = (float) getWidth(), H = (float) getHeight();
    // How far the stage has run: 50 ms into a 200 ms stage gives 0.25. A stage of zero length
    // counts as finished, which avoids dividing by zero.
    auto share = [&] (float ms) { return ms > 0.0f ? juce::jlimit (0.0f, 1.0f, reading.phaseTimeMs / ms) : 1.0f; };
    juce::Point<float> p;
    // Phases 1, 2 and 4 travel along the attack, decay and release curves. Their control points
    // repeat those in rebuildPath, so a change to one must be made in the other or the dot leaves
    // the line. Phase 3 is drawn by paint as a line, and it and other values return radius 0,
    // meaning no dot.
    switch (reading.phase)
    {
        case 1:
            p = evalBezier ({0.0f, H}, {0.5f * fa * W, attackSlope * H}, {fa * W, 0.0f}, share (attackMs));
            break;
        case 2:
            p = evalBezier ({fa * W, 0.0f}, {(fa + 0.5f * fd) * W, decaySlope * sustainHeight},
                            {(fa + fd) * W, sustainHeight}, share (decayMs));
            break;
        case 4:
            p = evalBezier ({(fa + fd + fs) * W, sustainHeight},
                            {((fa + fd + fs) * W + W) / 2.0f, (H - sustainHeight) * releaseSlope + sustainHeight},
                            {W, H}, share (releaseMs));
            break;
        default:
            return {};
    }
    // The dot grows with the envelope's value from 4 to 11 px; a value of 0.5 gives 7.5.
    const auto radius = 4.0f + 7.0f * juce::jlimit (0.0f, 1.0f, reading.value);
    return {p.transformedBy (fitTransform), radius};
}

// A pending rebuild asks for a frame even while the marker stands still.
bool ADSR_GenGraph::hasNewFrame() { return needsRebuild || readingWatch.moved (adsr); }

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    refreshColors();
    // Must come before the test below, since totalTime starts at 0 and gets its value in the
    // rebuild.
    if (needsRebuild)
        rebuildPath();
    if (!(totalTime > 0.0f) || adsr == nullptr)
        return;

    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto phase = adsr->getReading().phase;
    const auto markerColour = findColour (StyleColourIds::accent);
    const auto bounds = fittedPath.getBounds();

    if (W >= 20.0f && H >= 10.0f && !(bounds.getWidth() == 0.0f && bounds.getHeight() == 0.0f))
    {
        auto fill = findColour (StyleColourIds::shade);
        // Half a turn of brightness, wrapping at 1, keeps the curve apart from the shade colour
        // whether that is dark or light: 0.2 becomes 0.7 and 0.8 becomes 0.3.
        fill = fill.withBrightness (std::fmod (fill.getBrightness() + 0.5f, 1.0f));
        const auto baseY = 0.9f * H;

        // In the usual case the tint fades from the top to clear at baseY: with a height of 200
        // that is y = 180, a stop at 0.9. When baseY lies within a pixel of an edge, the clear
        // colour becomes that end of the gradient instead.
        juce::ColourGradient under (fill.withAlpha (0.4f).withRotatedHue (0.1f), 0.0f, 0.0f,
                                    fill.withAlpha (0.4f).withRotatedHue (0.1f), 0.0f, H, false);
        if (baseY <= 1.0f)
            under = juce::ColourGradient (fill.withAlpha (0.0f), 0.0f, 0.0f,
                                          fill.withAlpha (0.4f).withRotatedHue (0.1f), 0.0f, H, false);
        else if (baseY >= H - 1.0f)
            under = juce::ColourGradient (fill.withAlpha (0.4f).withRotatedHue (0.1f), 0.0f, 0.0f,
                                          fill.withAlpha (0.0f), 0.0f, H, false);
        else
            under.addColour (juce::jlimit (0.01, 0.99, (double) (baseY / H)), fill.withAlpha (0.0f));
        g.setGradientFill (under);
        g.fillPath (fillOutline (fittedPath, baseY));

        juce::ColourGradient line (fill, W / 2.0f, H / 2.0f, fill.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f,
                                   true);
        line.addColour (0.7, fill.withAlpha (0.8f));
        g.setGradientFill (line);
        g.strokePath (fittedPath, juce::PathStrokeType (1.5f));
    }

    if (phase == 3)
    {
        const auto a = juce::Point<float> ((fa + fd) * W, sustainHeight).transformedBy (fitTransform);
        const auto b = juce::Point<float> ((fa + fd + fs) * W, sustainHeight).transformedBy (fitTransform);
        g.setColour (markerColour);
        g.drawLine ({a, b}, 1.0f);
    }
    else if (const auto [centre, radius] = markerDot(); radius > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (markerColour, centre, markerColour.withAlpha (0.0f),
                                                 centre.translated (0.0f, radius), true));
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    }

    if (isMouseOverOrDragging (false))
    {
        // The width inside the side margins, which matches the horizontal fit of the path. With a
        // width of 150 and an attack share of 0.2 the highlight runs from 4 to 0.2 * 142 + 4 =
        // 32.4.
        const auto X = W - 8.0f;
        const bool decayStage = adsr->hasDecay.load();
        float from = 0.0f, to = 0.0f;
        switch (hoveredSegment)
        {
            case 1:
                from = 4.0f, to = fa * X + 4.0f;
                break;
            case 2:
                if (decayStage)
                    from = fa * X + 4.0f, to = (fa + fd) * X + 4.0f;
                break;
            case 3:
                if (decayStage)
                    from = (fa + fd) * X + 4.0f, to = (fa + fd + fs) * X + 4.0f;
                break;
            case 4:
                from = decayStage ? (fa + fd + fs) * X + 4.0f : fa * X + 4.0f;
                to = (fa + fd + fs + fr) * X + 4.0f;
                break;
            default:
                break;
        }
        // Both stay 0 for a segment that does not exist, such as the plateau of an envelope
        // without decay, so nothing is highlighted.
        if (to > from)
        {
            g.setColour (findColour (StyleColourIds::text).withAlpha (0.13f));
            g.fillRect (juce::Rectangle<float> (from, 4.0f, to - from, H - 8.0f));
        }
    }

    paintShine (g, this);
}

void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    const auto x = (float) e.x, W = (float) getWidth();
    // Starting from the old segment keeps it when x lies past the last boundary. Shares of 0.2,
    // 0.2, 0.2 and 0.4 at a width of 150 put the boundaries at 30, 60, 90 and 150. Segments of
    // zero width cannot be picked, because the test before them already covers their boundary.
    int segment = hoveredSegment;
    if (x <= fa * W)
        segment = 1;
    else if (x <= (fa + fd) * W)
        segment = 2;
    else if (x <= (fa + fd + fs) * W)
        segment = 3;
    else if (x <= (fa + fd + fs + fr) * W)
        segment = 4;
    hoveredSegment = segment;
    if (segment != lastHoveredSegment)
    {
        lastHoveredSegment = segment;
        repaint();
    }
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    if (adsr == nullptr)
        return;
    // Drags are measured from these values, so rounding and clamping do not build up from one
    // mouse event to the next.
    startAttackSlope = adsr->attackSlope.getValue();
    startDecaySlope = adsr->decaySlope.getValue();
    startSustain = adsr->sustain.getValue();
    startReleaseSlope = adsr->releaseSlope.getValue();
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (adsr != nullptr)
    {
        // A drag of 100 px covers the whole 0..1 range. The segment cannot change on the way,
        // because JUCE sends no mouseMove while a button is held.
        const auto dy = (float) e.getDistanceFromDragStartY() / 100.0f;
        auto write = [] (MidiParam& p, float v) { p.updateValue (juce::jlimit (0.0f, 1.0f, v), true, 0.0); };
        switch (hoveredSegment)
        {
            case 1:
                write (adsr->attackSlope, startAttackSlope + dy);
                break;
            case 2:
                write (adsr->decaySlope, startDecaySlope + dy);
                break;
            case 3:
                // Subtracted, because dragging up gives a negative distance: 30 px up raises
                // sustain by 0.3. The slopes add it, so their curves bend in the direction of the
                // drag.
                write (adsr->sustain, startSustain - dy);
                break;
            case 4:
                write (adsr->releaseSlope, startReleaseSlope + dy);
                break;
            default:
                break;
        }
    }
    repaint();
}
