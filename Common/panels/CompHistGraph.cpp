/*
 * Draws a compressor's recent input, output and gain reduction as a scrolling history, and lets
 * the mouse set the threshold, the split between the two regions and the processor's history rate.
 * hasNewFrame tells whether a repaint is due; paint calls refreshGraph, which reads the
 * processor's queues into three ring buffers sharing writeIndex, and drawNewColumns shifts
 * historyImage left and draws the new columns at its right edge. Gain reduction lies above the
 * separator, levels below it. refreshFlag asks for the whole width anew from the ring buffers.
 * While frozen, nothing is read, so the values under the mouse stay put.
 */
#include "panels/CompHistGraph.h"

#include "effects/CompressorProcessor.h"
#include "ui/KeptImage.h"
#include "ui/RefreshGuard.h"
#include "ui/Shine.h"

#include <cmath>

namespace
{
// Below this width or height, resized leaves the image, the histories and the buttons as they
// were.
constexpr int minimumSide = 30;
// Pixels to either side of a line within which the mouse takes hold of it.
constexpr float grabDistance = 10.0f;
// The separator's share of the height is held to this range both when it is loaded and when it is
// dragged, so neither region can vanish.
constexpr float separatorMin = 0.1f, separatorMax = 0.7f;

// Decides two things: how the output area is filled, and on which side of the threshold paint
// takes the compressor to be working.
bool isUpwardMode (int mode) { return mode == compressUp || mode == expandUp; }

/** A vertical gradient over (0, 0)-(0, h) with three stops tight around the threshold's height t (0..1). */
juce::ColourGradient thresholdGradient (float h, float t, std::array<juce::Colour, 5> colours)
{
    juce::ColourGradient gradient (colours[0], 0.0f, 0.0f, colours[4], 0.0f, h, false);
    // The outer stops lie 0.03 from t, so t has to stay between 0.03 and 0.97 for all of them to
    // fall inside the gradient. drawNewColumns limits it to 0.1..0.9 before calling.
    gradient.addColour (t - 0.03f, colours[1]);
    gradient.addColour (t, colours[2]);
    gradient.addColour (t + 0.03f, colours[3]);
    return gradient;
}
} // namespace

//==============================================================================
CompHistGraph::ZoomButton::ZoomButton (CompressorProcessor* p)
    : processor (p)
{
}

// Right and up raise the rate by 200 a pixel, left and down lower it. From 100, a drag of 5 right
// and 2 up (dy = -2) gives 100 + 1000 + 400 = 1500.
float CompHistGraph::ZoomButton::rateForDrag (float start, float dx, float dy)
{
    return juce::jlimit (20.0f, 2000.0f, start + 200.0f * dx - 200.0f * dy);
}

void CompHistGraph::ZoomButton::paint (juce::Graphics& g)
{
    auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    if (style == nullptr)
        return;
    const auto w = (float) getWidth();
    // The icon grows with the rate. On a button 22 wide, a rate of 100 gives z = 0 and an icon 11
    // pixels across; a rate of 2000 gives z = 0.95 and about 20.6 pixels, still inside the button.
    const auto z = (processor->historyRate.load() - 100.0f) / 2000.0f;
    const auto half = 0.25f * w + 0.23f * z * w;
    style->zoomInIcon.drawWithin (g, {w * 0.5f - half, w * 0.5f - half, 2.0f * half, 2.0f * half},
                                  juce::RectanglePlacement::stretchToFit, 1.0f);
}

// Kept because mouseDrag works from the offset since the press: each event computes the rate
// afresh from this value, so steps do not add up.
void CompHistGraph::ZoomButton::mouseDown (const juce::MouseEvent&) { rateAtPress = processor->historyRate.load(); }

void CompHistGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    const auto offset = e.getOffsetFromDragStart().toFloat();
    processor->historyRate.store (rateForDrag (rateAtPress, offset.x, offset.y));
    repaint();
}

//==============================================================================
CompHistGraph::CompHistGraph (CompressorProcessor* p)
    : processor (p)
    , zoomButton (p)
{
    // Paired with removeMeterView in the destructor; each graph must make both calls once.
    processor->addMeterView();
    // A placeholder size, so there is a valid image to draw into and rescale before the first
    // resized.
    historyImage = juce::Image (juce::Image::ARGB, 400, 400, true);
    inputLevels.insertMultiple (0, floorDb, historyLength);
    outputLevels.insertMultiple (0, floorDb, historyLength);
    gainLevels.insertMultiple (0, 1.0f, historyLength);

    const auto& settings = processor->settings;
    infoButton.setClickingTogglesState (true);
    infoButton.setToggleState ((bool) settings.getProperty ("infoEnabled", true), juce::dontSendNotification);
    infoButton.setTooltip ("info");
    for (auto id : {juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId})
        infoButton.setColour (id, juce::Colours::lightblue);
    for (auto id : {juce::TextButton::textColourOffId, juce::TextButton::textColourOnId})
        infoButton.setColour (id, juce::Colours::white);
    infoButton.onClick = [this] { repaint(); };
    // Limited here too, since a stored value may lie outside the range a drag permits. The default
    // of 0.33 applies when nothing has been stored.
    separatorProportion =
        juce::jlimit (separatorMin, separatorMax, (float) settings.getProperty ("graph_separator_prop", 0.33f));

    addAndMakeVisible (zoomButton);
    addAndMakeVisible (infoButton);
    setEdgeFadeEnabled (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The faded picture is kept: a repaint of a control over the history shows it again without redrawing it.
    cantrel::keepAsImage (*this);
}

CompHistGraph::~CompHistGraph()
{
    processor->removeMeterView();
    // The info switch and the separator are written back only here, so a change reaches the
    // settings when the graph goes away, not while it is dragged.
    processor->setSetting ("infoEnabled", infoButton.getToggleState());
    processor->setSetting ("graph_separator_prop", separatorProportion);
}

//==============================================================================
float CompHistGraph::levelRegionTop() const { return separatorProportion * (float) getHeight() + 10.0f; }

// 0 dB lies at the top of the level region and floorDb 4 pixels above the graph's bottom; values
// outside are clamped. The power of 2/3 gives the loud end more room: a level an eighth of the way
// to floorDb lies at 0.125^(2/3) = a quarter of the height. get_dB_for_Y is the inverse, so a
// change to one needs the other changed with it.
float CompHistGraph::get_Y_for_dB (float dB) const
{
    const auto top = levelRegionTop();
    const auto height = (float) getHeight() - top - 4.0f;
    return top + height * std::pow (juce::jlimit (0.0f, 1.0f, dB / floorDb), 2.0f / 3.0f);
}

// The exponent 1.5 undoes the 2/3 of get_Y_for_dB: a quarter of the way down gives 0.25^1.5 =
// 0.125 of floorDb. A y above the region gives 0 dB, one below it floorDb, and a region with no
// height gives 0 dB.
float CompHistGraph::get_dB_for_Y (int y) const
{
    const auto top = levelRegionTop();
    const auto height = (float) getHeight() - top - 4.0f;
    const auto clamped = juce::jlimit (top, top + height, (float) y);
    const auto ratio = height > 0.0f ? juce::jlimit (0.0f, 1.0f, (clamped - top) / height) : 0.0f;
    return floorDb * std::pow (ratio, 1.5f);
}

float CompHistGraph::getThresholdY() const
{
    return get_Y_for_dB (processor->getParam (CompressorProcessor::thresholdIndex).getParamValue());
}

// The reduction shown at the foot of the upper region: one and a half times the threshold, so -20
// dB gives -30 dB. The cap at -3 keeps the result below zero even for a threshold of 0 dB, which
// get_Y_for_GR relies on when it divides by it.
float CompHistGraph::getReductionFullScale() const
{
    const auto threshold = processor->getParam (CompressorProcessor::thresholdIndex).getParamValue();
    return juce::jmin (1.5f * threshold, -3.0f);
}

// Expects zero or negative dB; positive gains are drawn as 0 dB, at y = 4. With a threshold of -20
// dB (full scale -30) and the separator at 100, a gain of -3.75 dB gives p = 0.125 and y = 4 + 80
// * 0.25 = 24. Because the scale follows the threshold, the same gain moves when the threshold
// does.
float CompHistGraph::get_Y_for_GR (float gainDb) const
{
    const auto full = getReductionFullScale();
    const auto separator = separatorProportion * (float) getHeight();
    const auto p = juce::jlimit (0.0f, 1.0f, juce::jlimit (full, 0.0f, gainDb) / full);
    // The outer limit matters in a low graph, where separator - 20 can be negative and the sum
    // would leave the region.
    return juce::jlimit (0.0f, separator, 4.0f + (separator - 20.0f) * std::pow (p, 2.0f / 3.0f));
}

juce::Array<int> CompHistGraph::getReductionGridValues() const
{
    const auto threshold = processor->getParam (CompressorProcessor::thresholdIndex).getParamValue();
    const auto limit = juce::jlimit (6.0f, 60.0f, -1.5f * threshold);
    juce::Array<int> values;
    for (auto v : {0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60})
    {
        if ((float) v > limit)
            break;
        values.add (v);
    }
    return values;
}

// Sparser than the grid, and it stops before the limit instead of on it: at a threshold of -16 dB
// the limit is 24, so the grid has a line for 24 but no label.
juce::Array<int> CompHistGraph::getReductionLabelValues() const
{
    const auto threshold = processor->getParam (CompressorProcessor::thresholdIndex).getParamValue();
    const auto limit = juce::jlimit (6.0f, 60.0f, -1.5f * threshold);
    juce::Array<int> values;
    for (auto v : {1, 3, 6, 12, 24, 48})
    {
        if ((float) v >= limit)
            break;
        values.add (v);
    }
    return values;
}

// Frozen while the mouse is held on the graph or the transport is not playing; a host that gives
// no position counts as not playing.
bool CompHistGraph::isFrozen() const
{
    if (isMouseButtonDown())
        return true;
    const auto position = sharedData->playHead.getPosition();
    return !(position.hasValue() && position->getIsPlaying());
}

//==============================================================================
bool CompHistGraph::hasNewFrame()
{
    // Asked on every call, also when refreshFlag alone would decide the answer.
    const bool moved = settingsWatch.moved (processor);
    if (refreshFlag || moved)
        return true;
    if (isFrozen())
        return false;
    // The same mark of more than three waiting values as in refreshGraph, so a repaint is not
    // requested for samples that would not be read yet.
    const auto in = processor->inHistoryQueue;
    return in != nullptr && in->fifo->getNumReady() > 3;
}

// Called from paint. A frozen graph still redraws when refreshFlag is set, but from the stored
// histories without reading the queues. The returns on the way leave refreshFlag set, so a
// requested redraw waits for a later paint and is not lost.
void CompHistGraph::refreshGraph()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    const auto frozen = isFrozen();
    if (frozen && !refreshFlag)
        return;

    int n = 0;
    if (!frozen)
    {
        auto in = processor->inHistoryQueue;
        auto out = processor->outHistoryQueue;
        auto gain = processor->gainReductionQueue;
        if (in == nullptr || out == nullptr || gain == nullptr)
            return;
        if (in->fifo->getNumReady() <= 3 && !refreshFlag)
            return;
        const auto readIn = in->readToArray (&inputLevels, writeIndex);
        const auto readGain = gain->readToArray (&gainLevels, writeIndex);
        const auto readOut = out->readToArray (&outputLevels, writeIndex);
        // The three histories share one index, so it advances by the shortest read; otherwise a
        // column could lack one of its values. What a longer read stored beyond that is
        // overwritten by the next one.
        n = juce::jmin (readIn, readGain, readOut);
        writeIndex = (writeIndex + n) % historyLength;
    }

    auto columns = n;
    // Old columns exist only as pixels, so a full redraw takes as many columns as the image is
    // wide and computes them again from the histories.
    if (refreshFlag)
    {
        columns = historyImage.getWidth();
        refreshFlag = false;
    }
    drawNewColumns (columns);
}

// Draws the newest c entries of the histories into the image's right edge. Colours and heights are
// fixed at that moment: a column keeps the threshold and separator it was drawn with until a full
// redraw.
void CompHistGraph::drawNewColumns (int c)
{
    const auto width = historyImage.getWidth();
    if (c <= 0 || width <= 0)
        return;

    // With c equal to the width or more nothing old remains to be shifted, and the whole image is
    // cleared.
    if (c < width)
        historyImage.moveImageSection (0, 0, c, 0, width - c, historyImage.getHeight());
    const auto cleared = juce::jmin (c, width);
    historyImage.clear ({width - cleared, 0, cleared, historyImage.getHeight()});

    // One column before the new ones, at the heights where the last call ended, so the traces
    // join. In a full redraw this is x = -1, outside the image.
    const auto startX = (float) (width - c - 1);
    juce::Path input, output, gain;
    input.startNewSubPath (startX, lastInputY);
    output.startNewSubPath (startX, lastOutputY);
    gain.startNewSubPath (startX, lastGainY);

    for (int k = 0; k < c; ++k)
    {
        // writeIndex is one past the newest entry. The remainder of a negative number is negative
        // in C++, hence the second step: with a length of 400, writeIndex 2 and c = 5, k = 0 gives
        // -3 and then 397, while k = 4 gives 1, the newest.
        const auto entry = ((writeIndex - c + k) % historyLength + historyLength) % historyLength;
        const auto x = (float) (width - c + k);
        lastInputY = get_Y_for_dB (inputLevels[entry]);
        lastOutputY = get_Y_for_dB (outputLevels[entry]);
        lastGainY = get_Y_for_GR (gainLevels[entry]);
        input.lineTo (x, lastInputY);
        output.lineTo (x, lastOutputY);
        gain.lineTo (x, lastGainY);
    }

    const auto bottom = (float) historyImage.getHeight();
    // The areas end at width - 1, which after the next shift is exactly that call's startX.
    // Neighbouring fills therefore meet without overlapping, and translucent colours show no
    // darker seam.
    const auto lastX = (float) (width - 1);
    auto inputArea = input, outputArea = output;
    for (auto* area : {&inputArea, &outputArea})
    {
        area->lineTo (lastX, bottom);
        area->lineTo (startX, bottom);
        area->closeSubPath();
    }

    const auto h = (float) getHeight();
    // The limits keep the stops around the threshold inside the gradient even when the threshold's
    // line lies near an edge of the graph.
    const auto t = juce::jlimit (0.1f, 0.9f, h > 0.0f ? getThresholdY() / h : 0.5f);
    const auto shade = findColour (StyleColourIds::shade);
    const auto b = findColour (StyleColourIds::tone1).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const auto o = findColour (StyleColourIds::tone2).withRotatedHue (0.02f).withAlpha (1.0f);
    const auto none = shade.withAlpha (0.0f);

    juce::Graphics g (historyImage);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved);

    g.setGradientFill (
        thresholdGradient (h, t,
                           {b.withMultipliedBrightness (0.4f), b.withMultipliedBrightness (0.3f),
                            b.withMultipliedBrightness (0.1f), b.withMultipliedBrightness (0.0f), none}));
    g.fillPath (inputArea);
    g.setGradientFill (thresholdGradient (h, t,
                                          {b.withMultipliedBrightness (0.5f), b.withMultipliedBrightness (0.9f),
                                           b.withMultipliedBrightness (1.2f), b, b.withMultipliedBrightness (0.0f)}));
    g.strokePath (input, line);

    const auto oDown = o.withRotatedHue (-0.02f);
    // In the upward modes the output fill is translucent over its whole height, so the input area
    // drawn before it shows through. In the others it is opaque above the threshold and turns
    // translucent just below it.
    if (isUpwardMode (processor->mode.load()))
        g.setGradientFill (thresholdGradient (h, t,
                                              {o.interpolatedWith (juce::Colours::white, 0.75f).withAlpha (0.6f),
                                               o.withMultipliedBrightness (1.1f).withAlpha (0.5f),
                                               o.withMultipliedBrightness (0.9f).withAlpha (0.3f),
                                               findColour (StyleColourIds::tone1).withAlpha (0.4f), none}));
    else
        g.setGradientFill (thresholdGradient (
            h, t,
            {oDown, oDown.withMultipliedBrightness (1.2f), o,
             o.withRotatedHue (0.07f).withMultipliedBrightness (0.33f).withAlpha (0.5f), shade.withAlpha (0.5f)}));
    g.fillPath (outputArea);
    g.setGradientFill (thresholdGradient (h, t,
                                          {o.withBrightness (0.8f).withRotatedHue (0.07f),
                                           o.withBrightness (0.8f).withRotatedHue (0.03f), o.withBrightness (1.0f),
                                           o.withBrightness (0.5f).withRotatedHue (-0.1f), none}));
    g.strokePath (output, line);

    const auto accent = findColour (StyleColourIds::accent);
    g.setGradientFill (juce::ColourGradient (accent, 0.0f, 0.0f,
                                             accent.withRotatedHue (0.1f).withMultipliedLightness (1.5f), 0.0f,
                                             separatorProportion * h, false));
    g.strokePath (gain, juce::PathStrokeType (0.7f));
}

//==============================================================================
void CompHistGraph::paint (juce::Graphics& g)
{
    // Must come before the image is drawn below, or the new columns would show one paint late.
    refreshGraph();
    refreshColors();
    const auto h = (float) getHeight();
    const auto shade = findColour (StyleColourIds::shade);
    g.fillAll (shade);

    // Behind the traces: the levels at which the compressor acts, shaded by how hard it works there.
    const auto top = separatorProportion * h;
    if (h > top)
    {
        juce::ColourGradient band (shade.withAlpha (0.0f), 0.0f, top, shade.withAlpha (0.0f), 0.0f, h, false);
        const auto mode = processor->mode.load();
        const auto upward = isUpwardMode (mode);
        // gainAt turns dB into a linear level for the processor, -20 dB into 0.1, with -100 dB and
        // less as zero, and drops the sign of the answer.
        const auto threshold = processor->getParam (CompressorProcessor::thresholdIndex).getParamValue();
        const auto gainAt = [this] (float dB)
        { return std::abs (processor->getGainTargetFor (dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f))); };
        // The gain at the far end of the working side: -60 dB for upward modes, 0 dB for the
        // others. The lower bounds of 1 here and for atThreshold keep the divisions below away
        // from zero.
        const auto most = juce::jlimit (1.0f, 60.0f, upward ? gainAt (-60.0f) : gainAt (0.0f));
        const auto atThreshold = juce::jlimit (1.0f, 6.0f, gainAt (threshold));
        const auto accent = findColour (StyleColourIds::accent);

        // One colour stop every 5 pixels. The first 10 pixels under the separator lie above the
        // level region and count as 0 dB.
        for (auto u = top; u < h; u += 5.0f)
        {
            const auto level = get_dB_for_Y ((int) u);
            const auto c = gainAt (level);
            // A threshold of 0 dB cannot be divided by, so a tiny fixed share stands in.
            const auto d = threshold == 0.0f ? 0.001f : juce::jmin (1.0f, std::abs (c / threshold));
            const auto f = juce::jmin (1.0f, std::abs (c / most));
            // 1 where the gain equals that at the threshold, falling to 0 where it is nil or twice
            // as large.
            const auto k = 1.0f - juce::jmin (1.0f, std::abs (c - atThreshold) / atThreshold);
            const auto quiet = upward ? level > threshold : level < threshold;
            // On the quiet side the band shows only near the threshold's own gain. On the working
            // side it fades as the gain grows: at a threshold of -20 dB, a gain of 5 with most =
            // 10 gives d = 0.25 and f = 0.5, so the alpha is multiplied by 0.5 * 0.5 = 0.25; from
            // a gain of 10 on it is zero.
            const auto colour =
                quiet ? accent.withRotatedHue (-0.2f * f).withMultipliedAlpha (k).withMultipliedBrightness (0.8f)
                      : accent.withRotatedHue (-0.5f * d).withMultipliedAlpha (1.0f - f).withMultipliedAlpha (
                          1.0f - juce::jmin (1.0f, 2.0f * d));
            // Held off 0 and 1 so that the transparent end colours remain the outermost stops.
            band.addColour (juce::jlimit (0.01, 0.99, (double) ((u - top) / (h - top))), colour);
        }
        g.setGradientFill (band);
        g.fillRect (getLocalBounds());
    }

    g.drawImageAt (historyImage, 0, 0);
    paintInfo (g);
    paintShine (g, this);
}

// Drawn over the history at each paint and never into historyImage, so switching it needs no
// redraw of the columns. Holding the mouse shows it even with the info button off.
void CompHistGraph::paintInfo (juce::Graphics& g)
{
    const auto held = isMouseButtonDown();
    if (!infoButton.getToggleState() && !held)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (StyleColourIds::text);
    const auto tone2 = findColour (StyleColourIds::tone2);
    const auto accent = findColour (StyleColourIds::accent);
    const auto separator = separatorProportion * h;

    if (isFrozen() && hover.x > 0 && isMouseOverOrDragging())
    {
        // The inverse of the column placement in drawNewColumns: with a width and length of 400
        // and writeIndex 10, x = 399 gives 409 % 400 = 9, the newest entry. It holds only because
        // the histories stand still while frozen.
        const auto entry =
            ((hover.x + historyLength + writeIndex - getWidth()) % historyLength + historyLength) % historyLength;
        g.setFont (12.0f);
        const struct
        {
            const char* name;
            float value, y;
            juce::Colour colour;
        } rows[] = {
            {"IN ", inputLevels[entry], get_Y_for_dB (inputLevels[entry]), text.withMultipliedBrightness (1.2f)},
            {"OUT ", outputLevels[entry], get_Y_for_dB (outputLevels[entry]), text.withMultipliedBrightness (1.2f)},
            {"GR ", gainLevels[entry], get_Y_for_GR (gainLevels[entry]), accent.withMultipliedBrightness (1.2f)}};
        for (const auto& row : rows)
        {
            const juce::Rectangle<float> box ((float) hover.x + 3.0f, row.y, 80.0f, 20.0f);
            g.setColour (findColour (StyleColourIds::background).withAlpha (0.6f));
            g.fillRoundedRectangle (box, 6.0f);
            g.setColour (row.colour);
            g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({(float) hover.x, row.y}));
            g.drawText (row.name + juce::String (row.value, 1) + " dB", box, juce::Justification::centred);
        }
    }

    g.setColour (text.withAlpha (0.66f));
    const auto thresholdY = getThresholdY();
    g.drawLine (4.0f, thresholdY, w - 4.0f, thresholdY);

    g.setColour (findColour (StyleColourIds::background).withAlpha (0.8f));
    g.fillRect (0.0f, 0.0f, w, juce::jmin (h, 22.0f));

    g.setFont (10.0f);
    g.setColour (findColour (StyleColourIds::shade));
    g.drawLine (0.0f, separator, w, separator, 6.0f);
    g.setColour (juce::Colours::lightblue.withAlpha (0.7f));
    const std::array<std::array<float, 4>, 5> grip{{{2.0f, separator - 2.0f, 10.0f, separator - 3.0f},
                                                    {2.0f, separator + 2.0f, 10.0f, separator + 3.0f},
                                                    {2.0f, separator, 18.0f, separator},
                                                    {10.0f, separator - 3.0f, 18.0f, separator - 2.0f},
                                                    {10.0f, separator + 3.0f, 18.0f, separator + 2.0f}}};
    for (const auto& l : grip)
        g.drawLine (l[0], l[1], l[2], l[3], 1.0f);

    // Lines at the doublings (6, 12, 24, 48) stand out; those between them are dimmer.
    auto lastBright = 3;
    for (auto v : {0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60})
    {
        auto alpha = 0.1f;
        // 0, 1 and 3 are bright too. The maximum below keeps lastBright at 3 through them, so 6 is
        // the first doubling; 9 then fails against 12, and so on.
        if (v <= 3 || v == 2 * lastBright)
        {
            alpha = 0.2f;
            lastBright = juce::jmax (lastBright, v);
        }
        g.setColour (tone2.withAlpha (alpha));
        const auto y = get_Y_for_dB ((float) -v);
        g.drawLine (4.0f, y, w - 4.0f, y);
    }

    // A label whose line lies at the graph's top or bottom edge moves in by the half of it that the edge would
    // cut off.
    const auto labelBox = [h] (float y)
    { return juce::Rectangle<float> (0.0f, juce::jlimit (-4.0f, h - 16.0f, y - 10.0f), 20.0f, 20.0f); };
    // Values must come from top to bottom. A label less than 10 pixels below the last one drawn is
    // left out, and a skipped one does not count: of lines at 50, 56 and 63, those at 50 and 63
    // get labels. The start value lets the first one through.
    const auto labels = [&g, &labelBox] (std::initializer_list<int> values, auto yFor)
    {
        auto previous = -1.0e9f;
        for (auto v : values)
        {
            const auto y = yFor (v);
            if (y - previous < 10.0f)
                continue;
            g.drawText (juce::String (v), labelBox (y), juce::Justification::centred);
            previous = y;
        }
    };
    g.setColour (text);
    labels ({0, 1, 3, 6, 12, 24, 48, 60}, [this] (int v) { return get_Y_for_dB ((float) -v); });

    lastBright = 3;
    const auto grid = getReductionGridValues();
    for (int i = 0; i < grid.size(); ++i)
    {
        const auto v = grid[i];
        auto alpha = 0.1f;
        if (i < 3 || v == 2 * lastBright)
        {
            alpha = 0.2f;
            lastBright = juce::jmax (lastBright, v);
        }
        g.setColour (tone2.withAlpha (alpha));
        const auto y = get_Y_for_GR ((float) -v);
        g.drawLine (4.0f, y, w - 4.0f, y);
    }

    g.setColour (accent.withMultipliedBrightness (1.2f));
    // The same spacing rule as in labels, written out because that helper takes an initializer
    // list and these values come in an array.
    auto previous = -1.0e9f;
    for (auto v : getReductionLabelValues())
    {
        const auto y = get_Y_for_GR ((float) -v);
        if (y - previous < 10.0f)
            continue;
        g.drawText (juce::String (v), labelBox (y), juce::Justification::centred);
        previous = y;
    }

    if (held)
    {
        g.setColour (text);
        g.drawText (juce::String (processor->getParam (CompressorProcessor::thresholdIndex).getParamValue()),
                    juce::Rectangle<float> (0.0f, thresholdY, 20.0f, 20.0f), juce::Justification::centred);
    }
}

//==============================================================================
bool CompHistGraph::nearThreshold (float y) const { return std::abs (y - getThresholdY()) <= grabDistance; }

// The separator can be taken only near its grip at the left edge, and only while the info button
// is on; elsewhere along the line a press does nothing to it.
bool CompHistGraph::nearSeparator (juce::Point<float> p) const
{
    return infoButton.getToggleState() && p.x < 30.0f
           && std::abs (p.y - separatorProportion * (float) getHeight()) <= grabDistance;
}

void CompHistGraph::mouseMove (const juce::MouseEvent& e)
{
    hover = e.getPosition();
    setMouseCursor (nearThreshold (e.position.y) || nearSeparator (e.position) ? juce::MouseCursor::UpDownResizeCursor
                                                                               : juce::MouseCursor::NormalCursor);
    // The readout at the mouse is drawn only while frozen, so a move during playback changes
    // nothing but the cursor.
    if (isFrozen())
        repaint();
}

void CompHistGraph::mouseDown (const juce::MouseEvent& e)
{
    hover = e.getPosition();
    // Where both lines are within reach the threshold wins. The marker doubles as the flag of a
    // threshold drag: mouseDrag only tests that it is not negative, and mouseUp sets it back to
    // -1.
    if (nearThreshold (e.position.y))
        thresholdDragMarker = processor->getParam (CompressorProcessor::thresholdIndex).getValue();
    else if (nearSeparator (e.position))
        separatorDrag = true;
    repaint();
}

void CompHistGraph::mouseDrag (const juce::MouseEvent& e)
{
    hover = e.getPosition();
    if (separatorDrag)
    {
        separatorProportion = juce::jlimit (separatorMin, separatorMax, e.position.y / (float) getHeight());
        // Both scales depend on the separator, so every column has to be redrawn. The held button
        // freezes the graph, and without the flag refreshGraph would return early.
        refreshFlag = true;
        // Called directly, as the parent's size has not changed and JUCE would not call it by
        // itself.
        if (auto* parent = getParentComponent())
            parent->resized();
    }
    else if (thresholdDragMarker >= 0.0f)
    {
        // The position is clamped to the level region, so a drag beyond it stops at 0 dB or
        // floorDb.
        processor->getParam (CompressorProcessor::thresholdIndex).setParamValue (get_dB_for_Y (e.getPosition().y));
    }
    repaint();
}

void CompHistGraph::mouseUp (const juce::MouseEvent&)
{
    separatorDrag = false;
    thresholdDragMarker = -1.0f;
    repaint();
}

// The colours are baked into historyImage, so new ones reach the old columns only through a full
// redraw.
void CompHistGraph::lookAndFeelChanged() { refreshFlag = true; }

// Empties the three histories to silence and no reduction. historyLength must be set first, since
// it becomes the arrays' size and the modulus of writeIndex.
void CompHistGraph::fillHistory()
{
    inputLevels.clearQuick();
    outputLevels.clearQuick();
    gainLevels.clearQuick();
    inputLevels.insertMultiple (0, floorDb, historyLength);
    outputLevels.insertMultiple (0, floorDb, historyLength);
    gainLevels.insertMultiple (0, 0.0f, historyLength);
    writeIndex = 0;
}

void CompHistGraph::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w < minimumSide || h < minimumSide)
        return;

    if (historyImage.getWidth() != w || historyImage.getHeight() != h)
    {
        // The old picture is stretched to the new size and then scrolls out as columns arrive. The
        // histories behind it are emptied below, so a full redraw after a resize shows the floor
        // where no new values have come in.
        historyImage = historyImage.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    }
    // One entry for each image column, so a full redraw covers the width without repeating or
    // missing an entry.
    historyLength = w;
    fillHistory();
    zoomButton.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}
