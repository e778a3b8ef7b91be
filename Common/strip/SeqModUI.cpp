/*
 * Turns the sequencer's steps into a curve on screen and mouse strokes on that curve back into
 * steps. The step data stays in the modulator: the graph sends strokes to setAutomationData and
 * reads the result back through getAutoVal when it paints. Repainting relies on polling, as the
 * timer compares the modulator's state with the values last seen and asks for a repaint only after
 * a change. The gesturing flag spans a stroke: writeAt raises it and mouseUp lowers it.
 */
#include "strip/SeqModUI.h"

#include "ui/Shine.h"

juce::Component* SeqMod::getEditor() { return new SeqModUI (this); }

// The modulator must exist before the editor and outlive it: the initialisers take the addresses
// of its parameters, and seq is kept as a plain pointer.
SeqModUI::SeqModUI (SeqMod* mod)
    : AutoModUI (mod)
    , seq (mod)
    , divisions (&mod->steps)
    , slopeShape (&mod->shape)
    , slopeAmount (&mod->amt)
    , slopeAnchor (&mod->dest)
    , sequenceLength (&mod->length)
    , shapeControl (&mod->skew)
    , sync (&mod->syncParam)
    , range (&mod->rangeParam)
    , graph (mod)
{
    addAndMakeVisible (graph);
    for (auto* knob :
         {&sequenceLength, &divisions, &slopeShape, &slopeAmount, &slopeAnchor, &shapeControl, &sync, &range})
        addAndMakeVisible (knob);
    for (auto* knob : {&sync, &range})
        if (knob->getName().isNotEmpty())
        {
            knob->setName ({});
            knob->refreshLabel();
        }

    clearButton.setTooltip ("Clear Automation: Reset all sequence steps to zero.");
    // Zero is the value writeAt gives at the graph's mid-height; the bottom edge stands for -1.
    clearButton.onClick = [this]
    {
        if (seq != nullptr)
            seq->clearAutomation (0.0f);
    };
    // Added after the graph, so it lies in front of it: when resized puts the button in the
    // graph's corner, a press there reaches the button and does not draw a step.
    addAndMakeVisible (clearButton);

    divisions.setTooltip ("Divisions: Adjust the number of steps per beat.");
    slopeShape.setTooltip ("Slope Shape: Choose the curve shape between steps.");
    slopeAmount.setTooltip ("Slope Amount: Adjust the intensity of the slope curves.");
    slopeAnchor.setTooltip ("Slope Anchor: Adjust the timing of the slope inflection point.");
    sequenceLength.setTooltip ("Sequence Length: Adjust the number of bars or beats.");
    shapeControl.setTooltip ("Shape Control: Modulate the step sequence shape.");
    sync.setTooltip ("Sync: Lock the sequence to host tempo.");
    range.setTooltip ("Range: Adjust the vertical range of the sequence.");

    // Listening to the nested children as well brings presses on the knobs, the graph and the
    // button to mouseDown below; without it only presses on the editor's bare background would
    // arrive there.
    addMouseListener (this, true);
}

SeqModUI::~SeqModUI() { removeMouseListener (this); }

void SeqModUI::mouseDown (const juce::MouseEvent&)
{
    // Whatever the user touches here, the steps are now theirs rather than a recording's.
    if (seq != nullptr)
        seq->setWasRecorded (false);
}

void SeqModUI::resized()
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    graph.setBounds (4, 0, (int) (W - 8.0f), (int) (H * 0.6f));
    // Below a width of 35 this is under 10 and only the graph is resized; the controls and the
    // clear button keep the bounds they had.
    const auto u = W / 3.5f;
    if (u < 10.0f)
        return;
    const auto y0 = (float) graph.getBottom() + 4.0f;
    const auto h = H - y0;
    // Six full columns and a half one. At 520 by 200 the graph is 120 high, the row starts at 124
    // and is 76 high, and q is 80; sync and range share the last 40 pixels, one above the other.
    const auto q = W / 6.5f;
    auto place = [&] (HM_Slider& knob, float column, bool labelOnly)
    {
        // Set before the bounds, because setBounds can call the knob's resized at once and that
        // call should already see the flag.
        knob.labelOnly = labelOnly;
        knob.setBounds ((int) (column * q), (int) y0, (int) q, (int) h);
    };
    place (sequenceLength, 0.0f, true);
    place (divisions, 1.0f, false);
    place (slopeAnchor, 2.0f, true);
    place (slopeAmount, 3.0f, false);
    place (slopeShape, 4.0f, true);
    place (shapeControl, 5.0f, false);
    sync.setBounds ((int) (6.0f * q), (int) y0, (int) (q * 0.5f), (int) (h * 0.5f));
    range.setBounds ((int) (6.0f * q), (int) (y0 + h * 0.5f), (int) (q * 0.5f), (int) (h * 0.5f));

    // The clear button squares off the first column's upper corner, above the length's caption: a label-only
    // control draws its name 9 px high at the foot of its upper half, less 2 px. A row too low to hold the square
    // over the name (the modulation strip's slot is one) puts a small button in the graph's top right-hand
    // corner instead, so that the steps can be cleared wherever the editor is shown.
    const auto aboveCaption = h * 0.5f - 2.0f - 9.0f - 1.0f;
    const auto side = (int) juce::jmin (juce::jmin (u, aboveCaption), juce::jmin (h * 0.5f, q - 4.0f));
    // In the 520 by 200 example the space above the caption is 38 - 12 = 26, so a 26 pixel square
    // goes at x = 50. At a height of 60 the row is only 20 high and side comes out negative, so
    // the corner is used; if the graph leaves less than 8 pixels there, empty bounds hide the
    // button.
    if (side > 15)
        clearButton.setBounds ((int) q - 4 - side, (int) y0, side, side);
    else if (const auto corner = juce::jmin (cornerSide, graph.getHeight() - 2); corner >= 8)
        clearButton.setBounds (graph.getRight() - corner - 2, graph.getY() + 2, corner, corner);
    else
        clearButton.setBounds ({});
}

//==============================================================================
SeqModUI::ModGraph::ModGraph (SeqMod* mod)
    : seq (mod)
{
    setEdgeFadeEnabled (true);
    startTimer (50);
}

SeqModUI::ModGraph::~ModGraph() { stopTimer(); }

juce::Colour SeqModUI::ModGraph::playheadColour (bool recording, bool gesturing)
{
    if (!recording)
        return juce::Colours::orange.withAlpha (0.55f);
    return gesturing ? juce::Colours::red.withAlpha (0.75f) : juce::Colours::orangered.withAlpha (0.66f);
}

void SeqModUI::ModGraph::writeAt (juce::Point<float> at)
{
    if (seq == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // Both axes are clamped, so a drag that leaves the graph goes on writing at its edge. In a 400
    // by 100 graph the point (100, 25) gives position 0.25 and value 0.75 * 2 - 1 = 0.5.
    const auto position = juce::jlimit (0.0f, 1.0f, at.x / (float) getWidth());
    const auto value = juce::jlimit (0.0f, 1.0f, 1.0f - at.y / (float) getHeight()) * 2.0f - 1.0f;
    // Raised before the write so that the modulator already knows of the stroke when the value
    // arrives. It stays up between drag events until mouseUp.
    seq->setGesturing (true);
    seq->setAutomationData (position, value);
    repaint();
}

void SeqModUI::ModGraph::updateAutoFromMouse() { writeAt (getMouseXYRelative().toFloat()); }

void SeqModUI::ModGraph::mouseDown (const juce::MouseEvent& e) { writeAt (e.position); }

void SeqModUI::ModGraph::mouseDrag (const juce::MouseEvent& e) { writeAt (e.position); }

void SeqModUI::ModGraph::mouseUp (const juce::MouseEvent&)
{
    if (seq != nullptr)
        seq->setGesturing (false);
}

// Reports each change once, since the comparison also stores what it saw. The stored state starts
// at -1, which neither flag can equal, so the first check counts as a change.
bool SeqModUI::ModGraph::stateMoved()
{
    if (seq == nullptr)
        return false;
    const std::array<float, 3> state{seq->isRecording() ? 1.0f : 0.0f, seq->gesturing.load() ? 1.0f : 0.0f,
                                     seq->steps.getParamValue()};
    // The points change without audio too (the clear button, a loaded preset, a recording ended).
    const auto edits = seq->points.getEditCount();
    // The values compared are the ones stored, not fresh reads, so an edit landing in between is
    // still noticed at the next check.
    const bool moved = state != stateSeen || edits != editsSeen;
    stateSeen = state;
    editsSeen = edits;
    return moved;
}

bool SeqModUI::ModGraph::hasNewFrame()
{
    // Evaluated before the return so that the short-circuit cannot skip it; otherwise a change
    // seen while the playhead moves would stay unrecorded and be reported again later.
    const bool state = stateMoved();
    return readingWatch.moved (seq) || state;
}

void SeqModUI::ModGraph::timerCallback()
{
    if (hasNewFrame())
        repaint();
}

void SeqModUI::ModGraph::paint (juce::Graphics& g)
{
    refreshColors();
    if (seq == nullptr)
        return;
    const auto W = (float) getWidth(), H = (float) getHeight();

    juce::Path trace;
    if (getWidth() > 0)
    {
        // Values are negated because y grows downwards on screen. The curve is sampled at every
        // second pixel.
        trace.startNewSubPath (0.0f, -seq->getAutoVal (0.0f));
        for (int x = 2; x < getWidth(); x += 2)
            trace.lineTo ((float) x, -seq->getAutoVal ((float) x / W));
    }
    // Two empty sub-paths stretch the bounds to the whole -1 to +1 range. Without them the fit
    // below would blow up a shallow curve, say from -0.2 to 0.2, to the full height.
    trace.startNewSubPath (0.0f, 1.0f);
    trace.startNewSubPath (0.0f, -1.0f);
    trace.applyTransform (trace.getTransformToScaleToFit (4.0f, 8.0f, W - 8.0f, H - 16.0f, false));
    const auto bounds = trace.getBounds();

    if (!(W < 20.0f || H < 10.0f || (bounds.getWidth() == 0.0f && bounds.getHeight() == 0.0f)))
    {
        auto c = findColour (StyleColourIds::shade);
        // Moves the brightness half way round, so 0.2 becomes 0.7 and 0.8 becomes 0.3, which sets
        // the curve off from the shade colour.
        c = c.withBrightness (std::fmod (c.getBrightness() + 0.5f, 1.0f));

        juce::Path area;
        area.startNewSubPath (bounds.getX(), H);
        bool started = false;
        for (juce::Path::Iterator it (trace); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::startNewSubPath)
            {
                // The second sub-path is the first range marker, not part of the curve; following
                // it would pull the filled outline away to the side.
                if (started)
                    break;
                started = true;
            }
            if (it.elementType == juce::Path::Iterator::startNewSubPath
                || it.elementType == juce::Path::Iterator::lineTo)
                area.lineTo (it.x1, it.y1);
        }
        area.lineTo (bounds.getRight(), H);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.4f).withRotatedHue (0.1f), 0.0f, 0.0f,
                                                 c.withAlpha (0.0f), 0.0f, H, false));
        g.fillPath (area);

        juce::ColourGradient line (c, W / 2.0f, H / 2.0f, c.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f, true);
        line.addColour (0.7, c.withAlpha (0.8f));
        g.setGradientFill (line);
        g.strokePath (trace, juce::PathStrokeType (1.5f));
    }

    // A disabled modulator, or one of type NONE, shows its curve but no playhead, step bars or
    // shine.
    if (!seq->enabled.load() || seq->getType() == AutoMod::NONE)
        return;

    // Read once, so that the dot's height belongs to the same position as its x.
    const auto p = seq->getReading().position;
    const auto v = seq->getAutoVal (p);
    const auto colour = playheadColour (seq->isRecording(), seq->gesturing.load());
    // Repeats the curve's fit by hand, with margins of 4 at the sides and 8 above and below, less
    // 2 to centre the dot. At a height of 116 a value of 0.5 lies at 100 * 0.25 + 8 = 33.
    const juce::Rectangle<float> dot (p * (W - 8.0f) + 4.0f - 2.0f, (H - 16.0f) * (0.5f - 0.5f * v) + 8.0f - 2.0f, 4.0f,
                                      4.0f);
    g.setColour (colour);
    g.fillRect (dot);
    g.setColour (colour.withAlpha (1.0f));
    g.drawRect (dot, 1.0f);

    if (isMouseOverOrDragging (true))
    {
        const auto n = (int) seq->steps.getParamValue();
        if (n > 0)
        {
            // The bars span the full width and height, as writeAt maps the mouse, and not the
            // curve's inset frame. With 8 steps in 400 pixels each is 50 wide, and a mouse at x =
            // 120 brightens the third, from 100 to 150.
            const auto b = W / (float) n;
            const auto mx = (float) getMouseXYRelative().x;
            for (int i = 0; i < n; ++i)
            {
                const auto t = (float) i / (float) n;
                const auto x = t * W;
                const auto top = H * (0.5f - 0.5f * seq->getAutoVal (t));
                g.setColour (juce::Colours::white.withAlpha (x <= mx && mx < x + b ? 0.3f : 0.15f));
                g.fillRect (juce::Rectangle<float> (x, top, b, H - top));
            }
        }
    }
    paintShine (g, this);
}
