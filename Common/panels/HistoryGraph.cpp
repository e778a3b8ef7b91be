/*
 * Draws a scrolling history of input level, output level and gain, with a gain strip above a
 * separator and the levels below it. refreshGraph reads three queues into ring stores that share
 * one write position, and drawNewColumns scrolls a kept image left and draws only the new columns
 * at its right edge. paint lays that image over a glow and adds grids, labels and a readout taken
 * from the same stores. Holding the mouse button or stopping the transport freezes the history.
 * needsFullRedraw gets the whole image rebuilt from the stores, even while frozen.
 */
#include "panels/HistoryGraph.h"

#include "effects/SablewickAP.h"
#include "ui/KeptImage.h"
#include "ui/RefreshGuard.h"
#include "ui/Shine.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
/** A vertical gradient over the view's height with stops at 0, u - 0.03, u, u + 0.03 and 1. */
juce::ColourGradient glowGradient (const juce::Colour (&colours)[5], float u, float height)
{
    // The caller keeps u between 0.72 and about 0.9, so the stops 0.03 to either side stay inside
    // the 0 to 1 that a gradient accepts.
    juce::ColourGradient g (colours[0], 0.0f, 0.0f, colours[4], 0.0f, height, false);
    g.addColour (u - 0.03f, colours[1]);
    g.addColour (u, colours[2]);
    g.addColour (u + 0.03f, colours[3]);
    return g;
}

/** The path continued down to the bottom of the image under its own span, closed. */
juce::Path areaUnder (const juce::Path& line, float bottom)
{
    auto area = line;
    const auto bounds = line.getBounds();
    // The line runs from left to right, so going down at its right end and back along the bottom
    // closes the area without crossing it.
    area.lineTo (bounds.getRight(), bottom);
    area.lineTo (bounds.getX(), bottom);
    area.closeSubPath();
    return area;
}

bool transportPlays (const MySharedData& shared)
{
    // A host that reports no position counts as stopped, which freezes the history.
    const auto position = shared.playHead.getPosition();
    return position.hasValue() && position->getIsPlaying();
}

const juce::PathStrokeType thinStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
}
} // namespace

//==============================================================================
void HistoryGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    if (processor != nullptr)
        zoomAtStart = processor->historyZoom.load();
}

void HistoryGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;
    processor->historyZoom =
        zoomFor (zoomAtStart, (float) e.getDistanceFromDragStartX(), (float) e.getDistanceFromDragStartY());
    repaint();
}

void HistoryGraph::ZoomButton::paint (juce::Graphics& g)
{
    auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    if (style == nullptr || processor == nullptr)
        return;
    const auto w = (float) getWidth();
    // Half the icon's side: a zoom of 100 gives a quarter of the width and 1100 gives 0.365 of it,
    // so the icon grows with the zoom.
    const auto s = w * 0.25f + ((processor->historyZoom.load() - 100.0f) / 2000.0f) * 0.23f * w;
    style->zoomInIcon.drawWithin (g, {w / 2.0f - s, w / 2.0f - s, 2.0f * s, 2.0f * s},
                                  juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
HistoryGraph::HistoryGraph (SablewickAP* p)
    : processor (p)
    , historyImage (juce::Image::ARGB, 400, 400, true)
{
    addAndMakeVisible (infoButton);
    infoButton.setClickingTogglesState (true);
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colours::lightblue);
    infoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightblue);
    infoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    infoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    infoButton.setToggleState ((bool) processor->settings.getProperty ("infoEnabled", true),
                               juce::dontSendNotification);
    infoButton.onClick = [this] { repaint(); };

    inHistory.insertMultiple (0, -60.0f, historyLength);
    outHistory.insertMultiple (0, -60.0f, historyLength);
    gainHistory.insertMultiple (0, 1.0f, historyLength);

    zoomButton.processor = processor;
    addAndMakeVisible (zoomButton);
    // The same range as in mouseDrag, so a stored value cannot leave either part of the view
    // without room.
    separator = juce::jlimit (0.1f, 0.7f, (float) processor->settings.getProperty ("graph_separator_prop", 0.15f));
    // An opaque component has to cover its whole area itself, which paint does by filling it
    // first.
    setOpaque (true);
    // A repaint of a control over the history shows the last picture again without redrawing it.
    cantrel::keepAsImage (*this);
}

HistoryGraph::~HistoryGraph()
{
    processor->setSetting ("infoEnabled", infoButton.getToggleState());
    processor->setSetting ("graph_separator_prop", separator);
}

// The leading colons pick the free function; without them the member would call itself.
void HistoryGraph::paintShine (juce::Graphics& g, juce::Component* c) { ::paintShine (g, c); }

float HistoryGraph::levelY (float dB) const
{
    const auto h = (float) getHeight();
    const auto top = separator * h + 10.0f;
    const auto span = h - top - 10.0f;
    // The power of 2/3 gives levels near 0 dB more room. At a height of 400 with the separator at
    // 0.15, top is 70 and span 320, so an eighth of the way to floorDb is drawn a quarter of the
    // way down, at y = 150. Levels beyond either end stay at that end.
    return top + span * std::pow (juce::jlimit (0.0f, 1.0f, dB / floorDb), 2.0f / 3.0f);
}

float HistoryGraph::gainY (float dB) const
{
    const auto strip = separator * (float) getHeight();
    // Maps +60 dB to 0 and -60 dB to 1, with 0 dB in the middle. A strip of 60 pixels puts these
    // at y = 4, 44 and 24.
    const auto g = dB < -60.0f ? 1.0f : 1.0f - (juce::jmin (dB, 60.0f) + 60.0f) / 120.0f;
    return juce::jlimit (0.0f, strip, g * (strip - 20.0f) + 4.0f);
}

bool HistoryGraph::isFrozen() const { return isMouseButtonDown() || !transportPlays (*sharedData); }

//==============================================================================
bool HistoryGraph::hasNewFrame()
{
    if (processor == nullptr)
        return false;
    const bool moved = settingsWatch.moved (processor);
    const auto level = processor->outNode.getOutputLevel (-1);
    // True for a change in either direction, since paint tints its glow by this level. The level
    // is stored before the return below, so the same value does not ask for another frame.
    const bool louder = level != outputLevelSeen;
    outputLevelSeen = level;
    if (needsFullRedraw || moved || louder)
        return true;
    const auto in = processor->inHistoryQueue;
    // The same threshold of ten waiting entries as in refreshGraph; if the two differed, frames
    // could be asked for that draw nothing new.
    return !isFrozen() && in != nullptr && in->fifo->getNumReady() > 9;
}

void HistoryGraph::refreshGraph()
{
    if (processor == nullptr || !isReadyForRefresh (*this, *sharedData))
        return;

    const auto frozen = isFrozen();
    // While frozen the queues are left unread, and only a requested full redraw goes on, using
    // what the stores already hold.
    if (frozen && !needsFullRedraw)
        return;

    const auto inQueue = processor->inHistoryQueue, gainQueue = processor->gainHistoryQueue,
               outQueue = processor->outHistoryQueue;
    if (inQueue == nullptr || gainQueue == nullptr || outQueue == nullptr)
        return;
    if (!needsFullRedraw && inQueue->fifo->getNumReady() <= 9)
        return;

    int n = 0;
    if (!frozen)
    {
        const auto in = inQueue->readToArray (&inHistory, writeIndex);
        const auto gain = gainQueue->readToArray (&gainHistory, writeIndex);
        const auto out = outQueue->readToArray (&outHistory, writeIndex);
        // The shared write position moves by the smallest count, so the newest column is one that
        // all three stores have filled. With counts of 12, 11 and 12, a length of 400 and a
        // position of 395, it moves by 11 and wraps to 6.
        n = juce::jmin (in, gain, out);
        writeIndex = (writeIndex + n) % historyLength;
    }

    if (needsFullRedraw)
    {
        n = historyImage.getWidth();
        // Cleared only here, past the early returns, so a request made while the view is not ready
        // is kept for a later refresh.
        needsFullRedraw = false;
    }
    drawNewColumns (n);
}

void HistoryGraph::drawNewColumns (int n)
{
    const auto w = historyImage.getWidth(), ih = historyImage.getHeight();
    if (n <= 0 || w <= 0)
        return;

    // With w = 400 and n = 10, the columns from 10 to 399 move to 0 to 389, and 390 to 399 are
    // cleared for the new values. When n reaches the width there is nothing left to keep.
    if (n < w)
        historyImage.moveImageSection (0, 0, n, 0, w - n, ih);
    const auto cleared = juce::jmin (n, w);
    historyImage.clear ({w - cleared, 0, cleared, ih});

    juce::Path inPath, outPath, gainPath;
    // The paths start in the last column already drawn, at the heights the previous call left
    // behind, so the new piece joins the old line without a gap.
    const auto startX = (float) (w - n - 1);
    inPath.startNewSubPath (startX, lastInY);
    outPath.startNewSubPath (startX, lastOutY);
    gainPath.startNewSubPath (startX, lastGainY);
    const auto at = [this] (const juce::Array<float>& store, int index) { return store[index]; };
    for (int i = 0; i < n; ++i)
    {
        // Counts back n slots from the write position, which points just past the newest value.
        // With a length of 400, a position of 6 and n = 11, the first index is 395 and the sixth
        // is 0. The second wrap keeps the index from going negative when n exceeds the length.
        const auto index = ((writeIndex + historyLength - n + i) % historyLength + historyLength) % historyLength;
        const auto x = (float) (w - n + i);
        lastInY = levelY (at (inHistory, index));
        lastOutY = levelY (at (outHistory, index));
        lastGainY = gainY (at (gainHistory, index));
        inPath.lineTo (x, lastInY);
        outPath.lineTo (x, lastOutY);
        gainPath.lineTo (x, lastGainY);
    }
    const auto inArea = areaUnder (inPath, (float) ih), outArea = areaUnder (outPath, (float) ih);

    const auto detector = processor->detectorLevel.load();
    // A detector level of -30 gives 0.5 and so u = 0.8. The colours go only into the columns drawn
    // now; older columns keep theirs until a full redraw.
    const auto u = 0.7f + 0.2f * juce::jlimit (0.1f, 0.99f, (detector + 60.0f) / 60.0f);
    const auto h = (float) getHeight();
    const auto shade = findColour (StyleColourIds::shade);

    juce::Graphics g (historyImage);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto base1 = findColour (StyleColourIds::tone1).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const juce::Colour inFill[] = {base1.withMultipliedBrightness (0.4f), base1.withMultipliedBrightness (0.3f),
                                   base1.withMultipliedBrightness (0.1f), base1.withMultipliedBrightness (0.0f),
                                   shade.withAlpha (0.0f)};
    // From here the order sets what lies on top: input area and line, then the half-transparent
    // output over them, and the gain line last.
    g.setGradientFill (glowGradient (inFill, u, h));
    g.fillPath (inArea);

    const juce::Colour inLine[] = {base1.withMultipliedBrightness (0.5f).withRotatedHue (0.1f).withLightness (0.8f),
                                   base1.withMultipliedBrightness (0.9f).withRotatedHue (0.05f),
                                   base1.withMultipliedBrightness (1.3f), base1, base1.withMultipliedBrightness (0.0f)};
    g.setGradientFill (glowGradient (inLine, u, h));
    g.strokePath (inPath, thinStroke (1.2f));

    const auto base2 = findColour (StyleColourIds::tone2).withRotatedHue (0.02f).withAlpha (0.5f);
    const juce::Colour outFill[] = {
        base2.withRotatedHue (-0.02f), base2.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), base2,
        base2.withRotatedHue (0.07f).withMultipliedBrightness (0.4f).withAlpha (0.25f), shade.withAlpha (0.25f)};
    g.setGradientFill (glowGradient (outFill, u, h));
    g.fillPath (outArea);

    const auto base3 = findColour (StyleColourIds::tone2).withRotatedHue (0.06f).withLightness (0.6f);
    const juce::Colour outLine[] = {base3.withBrightness (0.8f).withRotatedHue (0.07f),
                                    base3.withBrightness (0.8f).withRotatedHue (0.03f), base3.withBrightness (1.0f),
                                    base3.withBrightness (0.6f).withRotatedHue (-0.1f), shade.withAlpha (0.0f)};
    g.setGradientFill (glowGradient (outLine, u, h));
    g.strokePath (outPath, thinStroke (1.2f));

    const auto accent = findColour (StyleColourIds::accent);
    g.setGradientFill (juce::ColourGradient (
        accent, 0.0f, 0.0f,
        accent.withRotatedHue (0.1f).withLightness (juce::jmin (1.0f, accent.getLightness() * 1.5f)), 0.0f,
        separator * h, false));
    g.strokePath (gainPath, thinStroke (0.7f));
}

//==============================================================================
void HistoryGraph::paint (juce::Graphics& g)
{
    // Brings the image up to date before it is drawn below.
    refreshGraph();
    refreshColors();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto shade = findColour (StyleColourIds::shade);
    g.fillAll (shade);

    const auto o = processor->outNode.getOutputLevel (-1);
    // Turns the linear output level into 0 to 1 over the top 60 dB: 0.1 is -20 dB and gives about
    // 0.67. Zero is handled apart because its logarithm is not finite.
    const auto k =
        o > 0.0f ? juce::jlimit (0.0f, 1.0f, (juce::jmax (20.0f * std::log10 (o), -100.0f) + 60.0f) / 60.0f) : 0.0f;
    const auto c = findColour (StyleColourIds::tone1)
                       .withBrightness (0.6f)
                       .withSaturation (0.7f)
                       .withRotatedHue (0.1f * k)
                       .withMultipliedLightness (1.0f + 0.3f * k);
    // Fades out at the separator and at the bottom edge, so the glow is strongest halfway between
    // them and stays out of the gain strip.
    juce::ColourGradient glow (shade.withAlpha (0.0f), 0.0f, separator * h, shade.withAlpha (0.0f), 0.0f, h, false);
    glow.addColour (0.5, c.withAlpha (0.66f));
    g.setGradientFill (glow);
    g.fillAll();

    g.setOpacity (1.0f);
    // The image is transparent where no curve or area was drawn, so the glow shows through.
    g.drawImageAt (historyImage, 0, 0);
    paintInfo (g);
    paintShine (g, this);
    (void) w;
}

void HistoryGraph::paintInfo (juce::Graphics& g)
{
    const auto held = isMouseButtonDown();
    if (!infoButton.getToggleState() && !held)
        return;

    const auto w = getWidth();
    const auto h = (float) getHeight();
    const auto strip = separator * h;

    // Readout of the three stores under the mouse.
    const auto mouse = getMouseXYRelative();
    // The readout needs a history that stands still, so it appears while the button is held, or on
    // hovering when the transport is stopped.
    if ((held || (!transportPlays (*sharedData) && isMouseOver())) && mouse.x > 0 && historyLength > 0)
    {
        // The same mapping from column to slot as in drawNewColumns. With a width and length of
        // 400 and a write position of 6, x = 390 reads slot 396, and the last column reads slot 5,
        // the newest.
        const auto index = ((mouse.x + historyLength + writeIndex - w) % historyLength + historyLength) % historyLength;
        g.setFont (12.0f);
        struct Row
        {
            const juce::Array<float>* store;
            const char* prefix;
            bool gain;
        };
        const Row rows[] = {{&inHistory, "IN ", false}, {&outHistory, "OUT ", false}, {&gainHistory, "GR ", true}};
        for (const auto& row : rows)
        {
            const auto v = (*row.store)[index];
            const auto y = (int) (row.gain ? gainY (v) : levelY (v));
            const juce::Rectangle<float> box ((float) mouse.x + 3.0f, (float) y, 80.0f, 20.0f);
            g.setColour (findColour (StyleColourIds::background).withAlpha (0.6f));
            g.fillRoundedRectangle (box, 6.0f);
            g.setColour (
                findColour (row.gain ? StyleColourIds::accent : StyleColourIds::text).withMultipliedBrightness (1.2f));
            g.fillEllipse ((float) mouse.x - 2.0f, (float) y - 2.0f, 4.0f, 4.0f);
            g.drawText (row.prefix + juce::String (v, 1) + " dB", box, juce::Justification::centred, true);
        }
    }

    g.setColour (findColour (StyleColourIds::background).withAlpha (0.8f));
    g.fillRect (0.0f, 0.0f, (float) juce::jmin (w, 22), h);
    g.setFont (10.0f);

    // The separator and its grip.
    g.setColour (findColour (StyleColourIds::shade));
    g.drawLine (0.0f, strip, (float) w, strip, 6.0f);
    g.setColour (juce::Colours::lightblue.withAlpha (0.7f));
    const auto y0 = strip;
    g.drawLine (2.0f, y0 - 2.0f, 10.0f, y0 - 3.0f);
    g.drawLine (2.0f, y0 + 2.0f, 10.0f, y0 + 3.0f);
    g.drawLine (2.0f, y0, 18.0f, y0);
    g.drawLine (10.0f, y0 - 3.0f, 18.0f, y0 - 2.0f);
    g.drawLine (10.0f, y0 + 3.0f, 18.0f, y0 + 2.0f);

    // Level grid: every doubling of the last bright step is bright too.
    const auto tone2 = findColour (StyleColourIds::tone2);
    const auto gridLine = [&] (float y, float alpha)
    {
        g.setColour (tone2.withAlpha (alpha));
        g.drawHorizontalLine ((int) y, 4.0f, (float) w - 4.0f);
    };
    for (const auto dB : {0.0f, -1.0f, -3.0f})
        gridLine (levelY (dB), 0.2f);
    auto lastBright = 3.0f;
    for (const auto v : {6.0f, 9.0f, 12.0f, 18.0f, 24.0f, 36.0f, 48.0f, 60.0f})
    {
        // Starting from 3, this makes 6, 12, 24 and 48 bright and leaves 9, 18, 36 and 60 faint.
        const auto bright = juce::approximatelyEqual (v, 2.0f * lastBright);
        if (bright)
            lastBright = v;
        gridLine (levelY (-v), bright ? 0.2f : 0.1f);
    }

    g.setColour (findColour (StyleColourIds::text));
    auto lastTop = 0.0f;
    auto first = true;
    for (const auto v : {0, 1, 3, 6, 12, 24, 48, 60})
    {
        const auto top = levelY (-(float) v) - 10.0f;
        // A label is drawn only if it sits more than 10 pixels below the last one drawn, so a low
        // view drops labels instead of overlapping them. The first is exempt, as it has nothing
        // above it.
        if (first || top > lastTop + 10.0f)
        {
            g.drawText (juce::String (v), juce::Rectangle<float> (0.0f, top, 20.0f, 20.0f),
                        juce::Justification::centred, true);
            lastTop = top;
            first = false;
        }
    }

    // Gain grid and labels.
    for (const auto v : {3.0f, 6.0f, 9.0f, 12.0f, 18.0f, 24.0f, 36.0f, 48.0f, 60.0f})
    {
        const auto alpha = v == 3.0f ? 0.2f : 0.1f;
        gridLine (gainY (v), alpha);
        gridLine (gainY (-v), alpha);
    }
    g.setColour (findColour (StyleColourIds::accent).withMultipliedBrightness (1.2f));
    const auto labelTop = [&] (float dB) { return juce::jlimit (0.0f, strip, gainY (dB)) - 10.0f; };
    // Labels are placed outwards from the 0 dB line, each more than 10 pixels from the last on its
    // side. In a strip of 140 pixels gainY is 64 minus the gain, so 12, 24 and 48 get labels on
    // both sides; -60 fits too, but +60 would start at -6 and is left out.
    auto lastNegative = labelTop (0.0f), lastPositive = labelTop (0.0f);
    for (const auto v : {1, 3, 6, 12, 24, 48, 60})
    {
        const auto negative = labelTop (-(float) v);
        if (negative > lastNegative + 10.0f)
        {
            g.drawText ("-" + juce::String (v), juce::Rectangle<float> (0.0f, negative, 20.0f, 20.0f),
                        juce::Justification::centred, true);
            lastNegative = negative;
        }
        const auto positive = labelTop ((float) v);
        if (positive < lastPositive - 10.0f && positive > 0.0f)
        {
            g.drawText (juce::String (v), juce::Rectangle<float> (0.0f, positive, 20.0f, 20.0f),
                        juce::Justification::centred, true);
            lastPositive = positive;
        }
    }
}

//==============================================================================
void HistoryGraph::resized()
{
    const auto w = getWidth(), h = getHeight();
    // A view this small keeps its previous image and stores.
    if (w < 30 || h < 30)
        return;

    // The old picture is stretched to the new size and scrolls away as columns arrive. The stores
    // restart blank with one slot per pixel column, so the readout shows nothing from before the
    // resize.
    historyImage = historyImage.rescaled (w, h, juce::Graphics::lowResamplingQuality);
    historyLength = w;
    inHistory.clearQuick();
    inHistory.insertMultiple (0, -60.0f, historyLength);
    outHistory.clearQuick();
    outHistory.insertMultiple (0, -60.0f, historyLength);
    gainHistory.clearQuick();
    gainHistory.insertMultiple (0, 0.0f, historyLength);
    // Keeps the write position inside the stores when the view gets narrower.
    writeIndex %= historyLength;

    zoomButton.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}

bool HistoryGraph::nearSeparator (juce::Point<int> p) const
{
    // The grip can be caught within 10 pixels of the line and in the leftmost 30, and only while
    // the info display is switched on.
    return infoButton.getToggleState() && std::abs ((float) p.y - separator * (float) getHeight()) < 10.0f && p.x < 30;
}

void HistoryGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (nearSeparator (e.getPosition()) ? juce::MouseCursor::UpDownResizeCursor
                                                    : juce::MouseCursor::NormalCursor);
}

// Decided once at the press, so the drag goes on when the pointer leaves the grip, and a press
// elsewhere does not move the separator.
void HistoryGraph::mouseDown (const juce::MouseEvent& e) { draggingSeparator = nearSeparator (e.getPosition()); }

void HistoryGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (!draggingSeparator || getHeight() <= 0)
        return;
    separator = juce::jlimit (0.1f, 0.7f, (float) e.y / (float) getHeight());
    // Both vertical scales depend on the separator, so the columns already drawn no longer fit.
    // The held button also freezes the history, and without this flag refreshGraph would draw
    // nothing during the drag.
    needsFullRedraw = true;
    if (auto* parent = getParentComponent())
        parent->resized();
    repaint();
}

void HistoryGraph::mouseUp (const juce::MouseEvent&) { draggingSeparator = false; }
