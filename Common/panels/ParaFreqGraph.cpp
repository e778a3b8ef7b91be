/*
 * Draws a parametric EQ's curves, band handles and spectra, and turns mouse gestures into band
 * edits. A refresh recomputes the response curves, moves the decibel window one step towards what
 * they need, then draws everything with that window into the buffer not currently in use. A press
 * finds a band by its handles, focuses it on both graph and processor and links the two axes to
 * its frequency and gain, after which the base class carries the drag. The focused band, the
 * window edges and the last combined curve are shared by painting, hit testing and the menus, so
 * these all run on one thread.
 */
#include "panels/ParaFreqGraph.h"

#include "core/SharedConstants.h"
#include "effects/TandryEQAP.h"
#include "ui/HM_Slider.h"
#include "ui/RefreshGuard.h"

#include <cmath>
#include <limits>

namespace
{
// Refreshes for which a window that is wider than needed stays put before it starts to shrink.
constexpr int holdRefreshes = 30;
constexpr float hitRadius = 16.0f;

// Analysis length in milliseconds for a stored length mode; a mode outside 0 to 2 gives 0.
float lengthForMode (int mode)
{
    switch (mode)
    {
        case 0:
            return 50.0f;
        case 1:
            return 100.0f;
        case 2:
            return 250.0f;
        default:
            return 0.0f;
    }
}

// Maps a normalised 0 to 1 value linearly onto -24 to +24 dB: 0.5 is 0 dB and 0.75 is +12 dB.
// pixelYToParam holds the inverse, so the two must change together.
float gainForValue (float v) { return 48.0f * v - 24.0f; }

void parameterMenuCallback (int result, ParaFreqGraph* graph)
{
    // JUCE passes null here when the graph was deleted while the menu was still open.
    if (graph != nullptr)
        graph->handleMenuResult (result);
}

/** Moves every item of the menu tree, submenus included, into the id range starting at base. */
void offsetMenuIds (juce::PopupMenu& menu, int base)
{
    // The iterator descends into submenus. Items with id 0 can't be chosen, so they keep it; with
    // a base of 100000, id 7 becomes 100007.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.itemID += base;
}
} // namespace

// The views and the options hold pointers to the processor's analysers, so the processor must
// outlive the graph.
ParaFreqGraph::ParaFreqGraph (TandryEQAP* p)
    : XY_Graph (p, 1, 2)
    , processor (p)
    , options (&p->outputAnalyser)
    , inputView (&p->inputAnalyser)
    , outputView (&p->outputAnalyser)
    , differenceView (&p->differenceAnalyser)
{
    setName ("Magnitude");
    showIndicators = false;
    infoButton.setVisible (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    differenceView.differenceMode = true;

    spectrumButton.setClickingTogglesState (true);
    spectrumButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgrey);
    spectrumButton.setToggleState (false, juce::dontSendNotification);
    spectrumButton.onClick = [this]
    {
        options.setBounds (spectrumButton.getRight() + 4, spectrumButton.getY(), 166, 200);
        options.setVisible (spectrumButton.getToggleState());
        options.toFront (false);
    };
    addAndMakeVisible (spectrumButton);

    // Added without being made visible; the button's toggle state decides when the options show.
    addChildComponent (options);
    options.changeCallback = [this] (int display, int colour) { optionsChanged (display, colour); };

    const auto& settings = processor->settings;
    options.displayMode = (int) settings.getProperty ("fft_display", 1);
    options.colourMode = (int) settings.getProperty ("fft_color", 2);
    options.lengthMode = (int) settings.getProperty ("fft_length", 1);
    options.refreshUI();

    const auto ms = lengthForMode (options.lengthMode);
    // All three analysers get the same length, whichever views the display mode paints.
    for (auto* analyser : {&processor->inputAnalyser, &processor->outputAnalyser, &processor->differenceAnalyser})
        analyser->setResMs (ms, true);

    // Hands the restored modes to the views, which have not seen them yet. focusedBand is still 0
    // here, so colour mode 2 finds a band to take its colour from.
    optionsChanged (options.displayMode, options.colourMode);
}

ParaFreqGraph::~ParaFreqGraph()
{
    // Keeps the choices under the same keys the constructor reads, so the next graph on this
    // processor opens with them.
    processor->settings.setProperty ("fft_display", options.displayMode, nullptr);
    processor->settings.setProperty ("fft_color", options.colourMode, nullptr);
    processor->settings.setProperty ("fft_length", options.lengthMode, nullptr);
}

//==============================================================================
void ParaFreqGraph::selectBand (TandryEQAP& eq, int band)
{
    if (band == eq.focusedBand)
        return;
    // A band of -1 skips this block and simply clears the processor's focus. The cutoff is written
    // before set is raised, so a reader that tests set first finds it in place.
    if (juce::isPositiveAndBelow (band, TandryEQAP::numBands) && !eq.getBand (band).set.load())
    {
        auto& b = eq.getBand (band);
        b.filter.setCutoff (1000.0f);
        b.set = true;
        b.enabled = true;
    }
    eq.focusedBand = band;
    eq.sendChangeMessage();
}

void ParaFreqGraph::setFocusedFilter (int band)
{
    if (band == focusedBand)
        return;
    focusedBand = band;
    selectBand (*processor, band);
    if (onFocusChange)
        onFocusChange();
    // With no band the axes keep their previous link, which is why mouseDrag tests focusedBand
    // before it moves anything.
    if (juce::isPositiveAndBelow (band, TandryEQAP::numBands))
        linkXY (&processor->getBandParam (band, 0), &processor->getBandParam (band, 1));
    sendChangeMessage();
}

//==============================================================================
float ParaFreqGraph::getXforFrequency (float hz) const
{
    // The frequency is clamped to the mel axis before conversion, so one beyond either end lands
    // on the graph's edge.
    return juce::jlimit (
               0.0f, 1.0f,
               AudioSpectrumMel.convertTo0to1 (juce::jlimit (AudioSpectrumMel.start, AudioSpectrumMel.end, hz)))
           * (float) getWidth();
}

float ParaFreqGraph::getYforGain (float gainDb) const
{
    // A collapsed window would divide by almost nothing, so a span under 1 dB counts as 48.
    // getGainforY uses the same fallback to remain the exact inverse.
    auto span = windowTop - windowBottom;
    if (span < 1.0f)
        span = 48.0f;
    // In a window of -24 to +24 dB and a height of 480, +12 dB gives (1 - 36 / 48) * 480 = 120.
    return (1.0f - (gainDb - windowBottom) / span) * (float) getHeight();
}

float ParaFreqGraph::getGainforY (float y) const
{
    auto span = windowTop - windowBottom;
    if (span < 1.0f)
        span = 48.0f;
    return (1.0f - y / (float) getHeight()) * span + windowBottom;
}

float ParaFreqGraph::pixelXToParam (float x) { return juce::jlimit (0.0f, 1.0f, x / (float) getWidth()); }

// The window usually reaches past the parameter's range, hence the clamp: with its top at 28.8 dB,
// y = 0 gives 52.8 / 48 = 1.1, which becomes 1.
float ParaFreqGraph::pixelYToParam (float y) { return juce::jlimit (0.0f, 1.0f, (getGainforY (y) + 24.0f) / 48.0f); }

juce::Point<float> ParaFreqGraph::getFilterXY (int band, bool set)
{
    if (!juce::isPositiveAndBelow (band, TandryEQAP::numBands))
        return {};
    auto& frequency = processor->getBandParam (band, 0);
    auto& second = processor->getBandParam (band, 1);
    // The set position converts the stored normalised value through the parameter's range, while
    // the modulated one is read directly in hertz.
    const auto hz = set ? frequency.getMaxRange().convertFrom0to1 (frequency.getValue()) : frequency.getParamValue();
    const auto v = set ? second.getValue() : second.getParamValueProp();
    return {getXforFrequency (hz), getYforGain (gainForValue (v))};
}

// Follows the modulated gain, not the set one; an invalid band yields the y of -24 dB.
float ParaFreqGraph::getFilterY (int band)
{
    if (!juce::isPositiveAndBelow (band, TandryEQAP::numBands))
        return getYforGain (gainForValue (0.0f));
    return getYforGain (gainForValue (processor->getBandParam (band, 1).getParamValueProp()));
}

//==============================================================================
std::pair<float, float> ParaFreqGraph::wantedWindow() const
{
    auto wantedTop = 24.0f, wantedBottom = -24.0f;
    // The curve is kept in decibels that grow with y, so the rectangle's bottom edge is its
    // highest gain. A dip in the curve does not lower the window.
    if (!combinedCurve.isEmpty())
        wantedTop = juce::jmax (wantedTop, combinedCurve.getBounds().getBottom());

    for (int b = 0; b < TandryEQAP::numBands; ++b)
        if (processor->getBand (b).set.load())
        {
            // Takes the set gain, so modulation alone does not move the window here, and adds a
            // tenth as margin: a band at -24 dB asks for -26.4.
            const auto g = gainForValue (processor->getBandParam (b, 1).getValue()) * 1.1f;
            wantedBottom = juce::jmin (wantedBottom, g);
            wantedTop = juce::jmax (wantedTop, g);
        }
    // Headroom of a tenth of the span above the top: with no bands and a flat curve, 24 + 4.8 =
    // 28.8 dB.
    wantedTop += 0.1f * (wantedTop - wantedBottom);
    return {wantedTop, wantedBottom};
}

bool ParaFreqGraph::graphHasNewContent()
{
    juce::uint32 pictures = 0;
    for (auto* view : {&inputView, &outputView, &differenceView})
        pictures += view->getPicturesFinished();
    bool fresh = pictures != picturesSeen;
    picturesSeen = pictures;

    // Packs focus and band states into one number to compare. The focus is shifted by one so that
    // -1 counts as 0, then each band appends two bits: 1 for placed, 2 for enabled. Unfocused, a
    // lone band that is both adds 3.
    juce::uint32 bands = (juce::uint32) (focusedBand + 1);
    for (int b = 0; b < TandryEQAP::numBands; ++b)
    {
        const auto& band = processor->getBand (b);
        bands = bands * 4u + (band.set.load() ? 1u : 0u) + (band.enabled.load() ? 2u : 0u);
    }
    fresh = fresh || bands != bandsSeen;
    bandsSeen = bands;

    // parametersMoved stands on the left so that it runs even when fresh is already true; the
    // other way round, || would skip it.
    fresh = parametersMoved (processor) || fresh;
    const auto [top, bottom] = wantedWindow();
    // The exact comparison works because updateWindow snaps onto the wanted edges. It also stays
    // true while the window is held, which keeps the refreshes coming that run holdCount down.
    return fresh || top != windowTop || bottom != windowBottom;
}

void ParaFreqGraph::updateWindow()
{
    const auto [wantedTop, wantedBottom] = wantedWindow();

    // Growing happens at once, so no curve or handle is cut off. Both edges jump to their targets
    // even if just one had to move out, and the hold starts afresh.
    if (wantedTop > windowTop || wantedBottom < windowBottom)
    {
        windowTop = wantedTop;
        windowBottom = wantedBottom;
        holdCount = holdRefreshes;
    }
    else if (windowTop == wantedTop && windowBottom == wantedBottom)
        holdCount = holdRefreshes;
    else if (holdCount > 0)
        --holdCount;
    else
    {
        const auto glide = [] (float edge, float wanted)
        {
            // Covers a tenth of the remaining way per refresh, so 40 heading for 30 goes to 39,
            // then 38.1. Without the snap within 0.01 the edge would linger short of its target
            // and graphHasNewContent would go on asking for refreshes.
            const auto next = 0.9f * edge + 0.1f * wanted;
            return std::abs (next - wanted) < 0.01f ? wanted : next;
        };
        windowTop = glide (windowTop, wantedTop);
        windowBottom = glide (windowBottom, wantedBottom);
    }
    // The difference spectrum shares the curves' decibel axis, so it has to follow each step of
    // the window.
    differenceView.differenceLow = windowBottom;
    differenceView.differenceHigh = windowTop;
}

juce::Array<FFTGraphView*> ParaFreqGraph::getPaintedViews()
{
    switch (options.displayMode)
    {
        case 0:
            return {&outputView};
        case 1:
            return {&inputView, &outputView};
        case 2:
            return {&differenceView};
        default:
            return {};
    }
}

void ParaFreqGraph::refreshGraph()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;
    auto& image = backBuffers[(size_t) (1 - currentBuffer)];
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::Graphics g (image);
    g.fillAll (findColour (StyleColourIds::shade));
    // The back image may be smaller than the graph: draw in the graph's own coordinates.
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / w, (float) image.getHeight() / h));
    // The order matters: the combined curve is read after the processor has recomputed it,
    // updateWindow measures that curve, and renderInto scales by the resulting window.
    processor->refreshResponseCurves (image.getWidth());
    combinedCurve = processor->getFreqResponse (-1);
    updateWindow();
    renderInto (g, w, h);
}

void ParaFreqGraph::renderInto (juce::Graphics& g, float w, float h)
{
    // Two opposite corners, the curve's x range by the negated window edges, define the mapping
    // from decibels to pixels. After the flip the window's top lands on y = 0 and its bottom on h;
    // the axes scale independently.
    const auto bounds = combinedCurve.getBounds();
    juce::Path frame;
    frame.startNewSubPath (bounds.getX(), -windowTop);
    frame.lineTo (bounds.getRight(), -windowBottom);
    const auto toPixels = juce::AffineTransform::verticalFlip (0.0f).followedBy (
        frame.getTransformToScaleToFit (0.0f, 0.0f, w, h, false, juce::Justification::centred));

    for (int b = 0; b < TandryEQAP::numBands; ++b)
    {
        auto& band = processor->getBand (b);
        if (!band.set.load())
            continue;

        const auto c = getFilterXY (b, false), s = getFilterXY (b, true);
        auto k = band.colour;
        // A switched-off band keeps its handles, greyed and fainter, but gets no curve further
        // down.
        if (!band.enabled.load())
            k = k.withSaturation (0.0f).withAlpha (0.66f);

        const auto current = juce::Rectangle<float> (8.0f, 8.0f).withCentre (c);
        g.setColour (k.withMultipliedAlpha (0.5f));
        g.fillEllipse (current);
        g.setColour (k);
        g.drawEllipse (current, 1.2f);

        auto k2 = k.withRotatedHue (0.07f).withMultipliedAlpha (0.5f);
        const auto setHandle = juce::Rectangle<float> (12.0f, 12.0f).withCentre (s);
        g.setColour (k2.withMultipliedAlpha (0.66f));
        g.fillEllipse (setHandle);
        // The connecting line starts 6 pixels from the modulated handle and stops 14 short of the
        // set one: at a distance of 50 it runs from 6 to 36. Coinciding handles are skipped, as
        // they would divide by zero.
        const auto d = c.getDistanceFrom (s);
        if (d > 1.0e-3f)
            g.drawLine ({c + (s - c) * (6.0f / d), c + (s - c) * ((d - 14.0f) / d)});
        g.setColour (k2);
        g.drawEllipse (setHandle, 1.6f);

        if (!band.enabled.load())
            continue;
        if (b != focusedBand)
            k2 = k2.withMultipliedAlpha (0.3f).withMultipliedBrightness (0.6f).withMultipliedSaturation (0.8f);
        auto curve = processor->getFreqResponse (b);
        curve.applyTransform (toPixels);

        if (b == focusedBand)
        {
            g.setColour (k2.withAlpha (0.5f));
            g.strokePath (curve, juce::PathStrokeType (1.0f));
            const auto slope = processor->getBandParam (b, 3).getParamValue();
            // The highlight widens with a more negative slope: 0 gives 0.32, -12 gives about 0.351
            // and -24 gives about 0.383. Like the centre c.x / w, it is a fraction, not pixels.
            const auto halfWidth = ((slope / -12.0f) * 0.125f + 1.0f) * 0.25f + 0.07f;
            for (auto* view : {&inputView, &outputView, &differenceView})
                view->setHighlight (k2, c.x / w, halfWidth);
        }

        // The radial fill is centred above the graph by as much as the handle stands above the 0
        // dB line: 60 pixels above gives -60, while on or below the line it is 0.
        const auto zeroY = juce::Point<float> (0.0f, 0.0f).transformedBy (toPixels).y;
        const auto y0 = juce::jmin ((float) (int) (c.y - zeroY), 0.0f);
        juce::ColourGradient fill (k2.withAlpha (0.4f), c.x, y0, k2.withAlpha (0.0f), c.x, h, true);
        fill.addColour (0.33, k2.withAlpha (0.3f));
        fill.addColour (0.66, k2.withAlpha (0.075f));
        g.setGradientFill (fill);
        g.fillPath (curve);
    }

    // Works on a copy, because wantedWindow still needs combinedCurve in decibels.
    auto combined = combinedCurve;
    combined.applyTransform (toPixels);
    g.setColour (findColour (StyleColourIds::text).withAlpha (0.66f));
    g.strokePath (combined, juce::PathStrokeType (1.3f));

    for (auto* view : getPaintedViews())
        view->paintOn (g);
}

//==============================================================================
void ParaFreqGraph::optionsChanged (int displayMode, int colourMode)
{
    for (auto* view : {&inputView, &outputView, &differenceView})
    {
        view->options.displayMode = options.displayMode;
        view->options.colourMode = options.colourMode;
        view->options.lengthMode = options.lengthMode;
    }

    if (displayMode == 0)
        outputView.setFadeMultiple (0.9f);
    else if (displayMode == 1)
    {
        inputView.setFadeMultiple (0.0f);
        outputView.setFadeMultiple (0.5f);
    }
    else if (displayMode == 2)
        differenceView.setFadeMultiple (0.85f);

    if (colourMode == 0)
    {
        const auto base = juce::Colours::purple.withSaturation (0.7f).withBrightness (0.45f);
        // Each stop is turned by its own position, so the hue follows the frequency axis. The end
        // stops at 0.95 because a full turn would return to the starting hue.
        juce::ColourGradient rainbow (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f), 1.0f, 0.0f,
                                      false);
        for (auto stop : {0.2f, 0.4f, 0.6f, 0.8f})
            rainbow.addColour (stop, base.withRotatedHue (stop));
        outputView.setGradient (rainbow);
        differenceView.setGradient (rainbow);
    }
    else if (colourMode == 1)
    {
        const auto m = findColour (StyleColourIds::tone2).withMultipliedSaturation (0.66f).withBrightness (0.6f);
        const auto mono = [m] (juce::Colour stop)
        {
            // Transparent at both ends and solid from 5 to 95 percent of the width. Input and
            // difference use half the brightness, so the output stands out when it is painted over
            // the input.
            juce::ColourGradient gradient (m.withAlpha (0.0f), 0.0f, 0.0f, m.withAlpha (0.0f), 1.0f, 0.0f, false);
            gradient.addColour (0.05, stop);
            gradient.addColour (0.95, stop);
            return gradient;
        };
        inputView.setGradient (mono (m.withMultipliedBrightness (0.5f)));
        differenceView.setGradient (mono (m.withMultipliedBrightness (0.5f)));
        // Without a focused band the previous gradients stay. The band's colour is read at this
        // moment, so a later focus change does not recolour the views until this method runs
        // again.
        outputView.setGradient (mono (m));
    }
    else if (colourMode == 2 && juce::isPositiveAndBelow (focusedBand, TandryEQAP::numBands))
    {
        const juce::ColourGradient highlight (processor->getBand (focusedBand).colour, 0.0f, 0.0f,
                                              findColour (StyleColourIds::tone1), 1.0f, 0.0f, false);
        for (auto* view : {&inputView, &outputView, &differenceView})
            view->setGradient (highlight);
    }
}

//==============================================================================
void ParaFreqGraph::paintInfo (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (StyleColourIds::text);
    paintFrequencyGrid (
        g, [this] (float hz) { return getXforFrequency (hz); }, text, false);

    if (windowTop < -24.0f)
        return;
    g.setColour (text.withAlpha (0.1f));
    // The lowest line is -24 dB even when the window reaches below it: its bottom goes no lower
    // than -26.4, short of the next line at -30.
    for (auto gain = -24; (float) gain <= windowTop; gain += 6)
        if (const auto y = getYforGain ((float) gain); y > 0.0f && y < h)
            g.drawHorizontalLine ((int) y, 0.0f, w);
}

void ParaFreqGraph::paintLabels (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto text = findColour (StyleColourIds::text);
    paintFrequencyGrid (
        g, [this] (float hz) { return getXforFrequency (hz); }, text, true);

    if (windowTop < -24.0f)
        return;
    // In a low graph (the compressor's side-chain filter) the 6-dB lines lie closer than a label's height:
    // every line is drawn, but a label only where it clears the one below it and the info button.
    auto lastLabelY = std::numeric_limits<float>::max();
    for (auto gain = -24; (float) gain <= windowTop; gain += 6)
    {
        const auto y = getYforGain ((float) gain);
        if (y <= 0.0f || y >= h)
            continue;
        const juce::Rectangle<float> labelArea (0.0f, y - 14.0f, 22.0f, 12.0f);
        // Gains rise, so y falls from one label to the next. In a window of 52.8 dB over 100
        // pixels the lines are 11.4 apart, less than the 12 needed, so every second one is
        // labelled.
        if (lastLabelY - y < 12.0f
            || (infoButton.isVisible() && labelArea.intersects (infoButton.getBounds().toFloat())))
            continue;
        lastLabelY = y;
        g.setColour (text.withAlpha (0.7f));
        g.drawText (juce::String (gain), labelArea, juce::Justification::centredRight, true);
    }
}

void ParaFreqGraph::resized()
{
    XY_Graph::resized();
    for (auto* view : {&inputView, &outputView, &differenceView})
        view->setSize (getWidth(), getHeight());
    // Placed from infoButton's bounds, so infoButton has to be laid out before this.
    spectrumButton.setBounds (infoButton.getRight(), infoButton.getY(), 20, 20);
    spectrumButton.setVisible (getHeight() >= 101);
}

//==============================================================================
int ParaFreqGraph::hitBand (juce::Point<float> p)
{
    // Either handle counts, and where several bands overlap the lowest index wins.
    for (int b = 0; b < TandryEQAP::numBands; ++b)
        if (processor->getBand (b).set.load()
            && (p.getDistanceFrom (getFilterXY (b, true)) <= hitRadius
                || p.getDistanceFrom (getFilterXY (b, false)) <= hitRadius))
            return b;
    return -1;
}

void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    options.setVisible (false);
    spectrumButton.setToggleState (false, juce::dontSendNotification);
    // Clearing the focus first makes setFocusedFilter run in full for a press on the same band
    // again, instead of returning early. After a press on free space it stays -1, which disables
    // dragging.
    focusedBand = -1;

    const auto band = hitBand (e.position);
    if (band < 0)
        return;

    setFocusedFilter (band);
    // Comes after focusing, which has linked the axes to this band's parameters; before that they
    // could still belong to another band.
    setAxesFromPixel (e.position, true);
    if (e.mods.isPopupMenu())
        showParameterMenu();
    sendChangeMessage();
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (focusedBand < 0)
        return;
    XY_Graph::mouseDrag (e);
    sendChangeMessage();
}

void ParaFreqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto nx = pixelXToParam (e.position.x), ny = pixelYToParam (e.position.y);
    focusedBand = -1;

    // Looks for an existing band first, so a double-click on one focuses it rather than placing
    // another on top. It counts as hit within 0.05 of the set frequency value and 10 pixels of the
    // modulated gain.
    for (int b = 0; b < TandryEQAP::numBands; ++b)
        if (processor->getBand (b).set.load() && std::abs (processor->getBandParam (b, 0).getValue() - nx) < 0.05f
            && std::abs (e.position.y - getFilterY (b)) < 10.0f)
        {
            focusedBand = b;
            sendChangeMessage();
            return;
        }

    for (int b = 0; b < TandryEQAP::numBands; ++b)
    {
        auto& band = processor->getBand (b);
        if (band.set.load())
            continue;
        // Marked as placed before selectBand is called, which would otherwise treat the band as
        // new and move its cutoff to 1000 Hz.
        band.set = true;
        band.enabled = true;
        processor->getBandParam (b, 0).updateValue (nx, true, 0.0);
        processor->getBandParam (b, 1).setValue (ny);
        focusedBand = b;
        selectBand (*processor, b);
        sendChangeMessage();
        return;
    }
}

//==============================================================================
juce::PopupMenu ParaFreqGraph::buildParameterMenu()
{
    if (!juce::isPositiveAndBelow (focusedBand, TandryEQAP::numBands))
        return {};
    const auto admin = sharedData->isUserAdmin();
    const auto at = getMouseXYRelative();
    juce::PopupMenu menu;
    for (int axis = 0; axis < 2; ++axis)
    {
        auto* param = &processor->getBandParam (focusedBand, axis);
        // The menu's items act through a hidden knob on the parameter, placed where the menu opened, so a
        // link viewer opens there.
        auto knob = std::make_unique<HM_Slider> (param);
        knob->setBounds (at.x, at.y, 1, 1);
        addChildComponent (*knob);
        // Replacing the pointer deletes the knob of the previous menu, which takes itself out of
        // the graph.
        menuKnobs[axis] = std::move (knob);

        auto sub = getMidiParamMenu (param, admin);
        offsetMenuIds (sub, axis == 0 ? firstMenuBase : secondMenuBase);
        menu.addSubMenu (param->getDisplayName(), sub);
    }
    return menu;
}

void ParaFreqGraph::showParameterMenu()
{
    auto menu = buildParameterMenu();
    if (menu.getNumItems() == 0)
        return;
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        juce::ModalCallbackFunction::forComponent (parameterMenuCallback, this));
}

void ParaFreqGraph::handleMenuResult (int result)
{
    // Each parameter's menu, submenus included, lives in its own id range: a learn, scale or key choice
    // reaches the parameter whose menu showed it, with the id the menu gave it.
    for (int axis = 0; axis < 2; ++axis)
    {
        // Valid results are 100001 to 199999 for the first parameter and 200001 to 299999 for the
        // second; 200007 reaches the second as 7. A dismissed menu returns 0 and matches neither.
        const auto base = axis == 0 ? firstMenuBase : secondMenuBase;
        if (result > base && result < base + firstMenuBase)
            if (auto* knob = dynamic_cast<HM_Slider*> (menuKnobs[axis].get()))
                myMenuCallback (result - base, knob);
    }
}
