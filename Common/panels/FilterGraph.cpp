/*
 * Draws a filter's magnitude response with the live spectrum over it, and lets the user pick
 * topology and type from two menus. Menu choices go to the processor, and its change messages come
 * back through refreshUI(), which moves the menus to the filter's state. lastTopology links the
 * two directions by recording which topology the type menu was filled for. For drawing,
 * graphHasNewContent() tells whether a new picture is due and refreshGraph() renders it into the
 * spare buffer. The curve, the grid, the labels and the control point share one sliding level
 * window.
 */
#include "panels/FilterGraph.h"

#include "core/SharedConstants.h"
#include "effects/BrookwellProcessor.h"
#include "ui/RefreshGuard.h"

#include <iterator>
#include <vector>

namespace
{
struct Item
{
    const char* text;
    int id;
};

// Item id = topology number + 1, so that no item has the id 0 the framework reserves.
constexpr Item topologyItems[] = {{"Clean", 14},    {"Analog", 2},  {"Morph", 19},          {"Metamorph", 15},
                                  {"Warm", 3},      {"Harsh", 8},   {"Vintage Ladder", 12}, {"Fat Ladder", 13},
                                  {"Metallic", 11}, {"Mirror", 17}, {"Harmonic", 9},        {"Formant", 16}};

// Unlike the topology ids, these are the filter type numbers themselves. The two lists have no
// number in common, so a type from one is not found in the other.
constexpr Item ordinaryTypes[] = {{"LP", 1}, {"HP", 2}, {"BP", 3}, {"Notch", 4}, {"Peak", 7}, {"LS", 5}, {"HS", 6}};
constexpr Item morphTypes[] = {{"LP-BP-HP", 9}, {"LP-Notch-HP", 10}, {"LS-Peak-HS", 11}};

// Together these map a parameter from 0..1 to -24..+24 dB: 0.5 gives 48 * 0.5 - 24 = 0 dB.
constexpr float dbSpan = 48.0f;
constexpr float dbFloor = -24.0f;

bool isMorphTopology (int topology)
{
    return topology == FilterTopologies::metamorph || topology == FilterTopologies::morph;
}

StyleSheet* style() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

} // namespace

FilterGraph::FilterGraph (BrookwellProcessor* p)
    : XY_Graph (p, -1, -1)
    , processor (p)
    , spectrumView (p != nullptr ? &p->analyser : nullptr)
{
    setName ("Magnitude");

    fftButton.setClickingTogglesState (true);
    fftButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgrey);
    fftButton.setToggleState (false, juce::dontSendNotification);
    fftButton.onClick = [this] { showOptions(); };
    addAndMakeVisible (fftButton);

    // Added without being shown; showOptions() makes it visible.
    addChildComponent (spectrumView.options);
    spectrumView.options.changeCallback = [this] (int display, int colour) { optionsChanged (display, colour); };

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    for (const auto& item : topologyItems)
        topologyBox.addItem (item.text, item.id);
    topologyBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    // The notification is asked for asynchronously, so that it can arrive once the onChange
    // handler below is in place.
    if (processor != nullptr)
        topologyBox.setSelectedId (processor->filter.getReportedTopology() + 1, juce::sendNotificationAsync);
    topologyBox.onChange = [this]
    {
        const auto id = topologyBox.getSelectedId();
        if (processor == nullptr || id < 1)
            return;

        // Recorded before the processor is told and the type menu refilled. The type menu's
        // handler ignores choices while this differs from the shown topology, and refreshUI()
        // would otherwise take the change for one made elsewhere.
        lastTopology = id - 1;
        processor->setTopology (id - 1);
        topologyChanged();
        refreshUI();
    };
    addAndMakeVisible (topologyBox);

    // Gives the menu the ordinary types until topologyChanged() fills it for the actual topology.
    fillTypeBox (false, true);
    typeBox.onChange = [this]
    {
        // A choice made before the menu caught up with a topology changed elsewhere would pick from the
        // wrong list.
        if (processor == nullptr || lastTopology != shownTopology())
            return;

        processor->setFilterType (typeBox.getSelectedId());
        refreshUI();
    };
    // Starts hidden; the fade in mouseEnter() brings it into view.
    addChildComponent (typeBox);

    // The vertical axis is linked when there are more than three parameters. With exactly three,
    // the graph controls frequency alone.
    if (processor != nullptr && processor->params.size() > 3)
        linkXY (processor, BrookwellProcessor::freqIndex, BrookwellProcessor::resIndex);
    else if (processor != nullptr && processor->params.size() > 2)
        linkXY (processor->params[BrookwellProcessor::freqIndex], nullptr);

    showIndicators = true;
    setWantsKeyboardFocus (false);
    if (processor != nullptr)
        processor->addChangeListener (this);
    infoButton.setVisible (true);
    refreshUI();
}

FilterGraph::~FilterGraph()
{
    if (processor != nullptr)
        processor->removeChangeListener (this);
}

//==============================================================================
bool FilterGraph::canRender() const { return isReadyForRefresh (*this, *sharedData); }

// Gives the requested topology while a swap is pending, so the menus follow the user's choice at
// once. Without a processor it returns -1, which matches no menu entry.
int FilterGraph::shownTopology() const
{
    if (processor == nullptr)
        return -1;

    const auto& f = processor->filter;
    return f.isSwapPending() ? f.getRequestedTopology() : f.getReportedTopology();
}

// Carries the filter's state to the menus. A topology changed elsewhere refills the type menu
// first, so that the type is then looked up in the right list.
void FilterGraph::refreshUI()
{
    if (!canRender() || processor == nullptr)
        return;

    if (const auto topology = shownTopology(); topology != lastTopology)
    {
        lastTopology = topology;
        // Silent, because the filter already has this topology and a notification would set it a
        // second time.
        topologyBox.setSelectedId (topology + 1, juce::dontSendNotification);
        topologyChanged();
    }

    const auto type = processor->filter.getFilterType();
    // A type that the current list lacks is not selected here; topologyChanged() is where such a
    // mismatch is resolved.
    if (typeBox.getSelectedId() != type && typeBox.getNumItems() > 0 && typeBox.ids.contains (type))
    {
        typeBox.setSelectedId (type);
        typeBox.repaint();
    }

    if (processor->enabledParam.getValue() != 0.0f)
        repaint();
}

// Clears the menu and with it the selection, so a caller that wants to keep the selection must
// read it beforehand and set it again.
void FilterGraph::fillTypeBox (bool morph, bool firstFill)
{
    typeBox.clear();
    const auto* items = morph ? morphTypes : ordinaryTypes;
    const auto numItems = morph ? std::size (morphTypes) : std::size (ordinaryTypes);
    for (const auto& item : std::vector<Item> (items, items + numItems))
    {
        // The shelves are spelled out until the first topology is known.
        juce::String text = item.text;
        if (firstFill && item.id == FilterTypes::lowShelf)
            text = "LShelf";
        else if (firstFill && item.id == FilterTypes::highShelf)
            text = "HShelf";

        // Without a style sheet, or for a type it has no icon for, the entry falls back to plain
        // text with the same id.
        auto* icon = style() != nullptr ? style()->getFilterIcon (item.id) : nullptr;
        if (icon != nullptr)
            typeBox.addIconItem (*icon, item.id, text);
        else
            typeBox.addTextItem (item.id, text);
    }
}

// Refills the type menu and settles on a type in this order: the filter's own, the one selected
// before, then the first of the list. With the filter on HP (2), a change to Morph offers 9 to 11,
// so neither 2 is found and 9 is chosen. Going back to Clean, 9 is missing and LP (1) is chosen.
void FilterGraph::topologyChanged()
{
    if (processor == nullptr)
        return;

    const auto remembered = typeBox.getSelectedId();
    const auto morph = isMorphTopology (shownTopology());
    fillTypeBox (morph, false);
    const auto fallback = morph ? 9 : (int) FilterTypes::lowPass;

    const auto current = processor->filter.getFilterType();
    const auto chosen = typeBox.ids.contains (current)                         ? current
                        : remembered >= 1 && typeBox.ids.contains (remembered) ? remembered
                                                                               : fallback;
    if (typeBox.getSelectedId() != chosen)
    {
        typeBox.setSelectedId (chosen);
        typeBox.repaint();
    }

    // The processor is told when the choice differs from what the filter has, so a topology that
    // supports the current type causes no write.
    if (chosen >= 1 && chosen != current)
        processor->setFilterType (chosen);
}

// Moves the listener from the old processor to the new one, so the old one must still exist at
// this point. Null is allowed and detaches the graph.
void FilterGraph::setFilter (BrookwellProcessor* newProcessor)
{
    if (newProcessor == processor)
        return;

    if (processor != nullptr)
        processor->removeChangeListener (this);
    processor = newProcessor;
    if (processor != nullptr)
        processor->addChangeListener (this);
    refreshUI();
}

void FilterGraph::changeListenerCallback (juce::ChangeBroadcaster*) { refreshUI(); }

// The toggle state of the button decides whether the panel is shown. It is brought to the front
// without taking the keyboard focus.
void FilterGraph::showOptions()
{
    auto& panel = spectrumView.options;
    panel.setBounds (fftButton.getRight(), fftButton.getY(), 170, 200);
    panel.setVisible (fftButton.getToggleState());
    panel.toFront (false);
}

// Translates the panel's choices for the spectrum: display mode 2 turns on the difference, and the
// colour mode becomes a horizontal gradient over the graph's width at the time of the call.
void FilterGraph::optionsChanged (int displayMode, int colourMode)
{
    spectrumView.differenceMode.store (displayMode == 2);

    const auto base = findColour (StyleColourIds::text);
    const auto w = (float) getWidth();
    if (colourMode == 0)
    {
        // Both ends are transparent so the spectrum fades out at the sides. In between, the hue
        // turns by the stop's position, so at 0.6 of the width it is 0.6 of a turn away from the
        // text colour.
        juce::ColourGradient rainbow (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f),
                                      w, 0.0f, false);
        for (const auto stop : {0.2f, 0.4f, 0.6f, 0.8f})
            rainbow.addColour (stop, base.withRotatedHue (stop));
        spectrumView.setGradient (rainbow);
        return;
    }

    // Any other choice is the one hue, faded at both ends (the graph has nothing to highlight).
    juce::ColourGradient mono (base.withAlpha (0.0f), 0.0f, 0.0f, base.withAlpha (0.0f), w, 0.0f, false);
    mono.addColour (0.5, base);
    spectrumView.setGradient (mono);
}

//==============================================================================
void FilterGraph::mouseEnter (const juce::MouseEvent&)
{
    typeBox.toFront (false);
    if (fadeControls)
    {
        animator.fadeIn (&typeBox, 250);
        animator.fadeIn (&topologyBox, 250);
    }
}

void FilterGraph::mouseExit (const juce::MouseEvent&)
{
    // Moving onto one of the menus also counts as leaving the graph. Asking with the children
    // included keeps the menus from fading out under the mouse.
    if (fadeControls && !isMouseOverOrDragging (true))
    {
        animator.fadeOut (&typeBox, 1000);
        animator.fadeOut (&topologyBox, 1000);
    }
}

void FilterGraph::resized()
{
    // The grid and labels need at least 150 pixels both ways as well as the switched-on info
    // button. paintInfo() and paintLabels() rely on this flag instead of testing again.
    infoShown = showInfoButton && getWidth() >= 150 && getHeight() >= 150 && infoButton.getToggleState();
    infoButton.setVisible (showInfoButton);
    fftButton.setBounds (infoButton.getRight(), infoButton.getY(), 20, 20);
    fftButton.setVisible (false);
    spectrumView.setSize (getWidth(), getHeight());
    // The menus are placed from the right edge inwards: at a width of 400 the type menu starts at
    // 365 and the topology menu at 245.
    typeBox.setBounds (getWidth() - 35, 2, 35, 24);
    topologyBox.setBounds (typeBox.getX() - 120, 2, 120, 24);
    XY_Graph::resized();
}

//==============================================================================
std::pair<float, float> FilterGraph::targetWindow() const
{
    // Needs a processor; both callers come here after having tested for one.
    const auto& values = processor->getResponseValues();
    // The window starts from -24..+24 dB and is only widened, so a flat response is not blown up
    // to fill the graph.
    auto highest = 24.0f, lowest = -24.0f;

    // Each value is an attenuation; its negation is the level drawn.
    for (const auto v : values)
    {
        highest = juce::jmax (highest, (float) -v);
        lowest = juce::jmin (lowest, (float) -v);
    }

    if (auto* y = yParam.get())
    {
        // The dot's level includes its modulation and is limited to the parameter's range: 0.9
        // plus 0.3 counts as 1, which is +24 dB. The 3 dB margin below keeps the dot clear of the
        // edge.
        const auto dot = dbSpan * juce::jlimit (0.0f, 1.0f, y->getValue() + y->getVisualModValue()) + dbFloor;
        highest = juce::jmax (highest, dot + 3.0f);
        lowest = juce::jmin (lowest, dot - 3.0f);
    }

    // A tenth of the span is added as headroom at the top. The plain -24..+24 becomes 28.8 down to
    // -24.
    return {highest + 0.1f * (highest - lowest), lowest};
}

// Moves the window one step for a rendered picture: first a short wait, then a glide towards the
// target.
void FilterGraph::stepWindow()
{
    const auto [top, bottom] = targetWindow();
    const auto pressed = isMouseButtonDown (true);

    // While a button is down the window stands still, as a scale moving under a dragged dot would
    // change the value the mouse points at. Both cases restart the wait.
    if (pressed || (windowTop == top && windowBottom == bottom))
    {
        hold = 10;
        return;
    }

    // Counts from 10 down to 5, so five pictures pass before the window begins to move.
    if (hold >= 6)
    {
        --hold;
        return;
    }

    // Closes a tenth of the gap at a step: from 28.8 towards 38.8 the first step reaches 29.8. The
    // snap below makes the two exactly equal, which graphHasNewContent() needs to stop asking for
    // pictures.
    windowTop = windowTop * 0.9f + top * 0.1f;
    if (std::abs (windowTop - top) < 0.01f)
        windowTop = top;
}

// Maps the window's top to y = 0 and its bottom to the full height. With a window of 28.8 to -24
// and a height of 264, 0 dB lies at 264 * (1 - 24 / 52.8) = 144. A window under 1 dB is replaced
// by the 48 dB span to avoid dividing by almost nothing.
float FilterGraph::levelToPixelY (float levelDb) const
{
    auto range = windowTop - windowBottom;
    if (range < 1.0f)
        range = dbSpan;
    return (float) getHeight() * (1.0f - (levelDb - windowBottom) / range);
}

float FilterGraph::paramToPixelY (float v) { return levelToPixelY (dbSpan * v + dbFloor); }

// The inverse of paramToPixelY(), with the same fallback range, so a dot lands where the mouse put
// it. The window reaches beyond +24 dB, so positions near the top are limited to 1.
float FilterGraph::pixelYToParam (float y)
{
    auto range = windowTop - windowBottom;
    if (range < 1.0f)
        range = dbSpan;
    const auto level = (1.0f - y / (float) juce::jmax (1, getHeight())) * range + windowBottom;
    return juce::jlimit (0.0f, 1.0f, (level - dbFloor) / dbSpan);
}

//==============================================================================
void FilterGraph::refreshGraph()
{
    if (!canRender() || processor == nullptr)
        return;

    // Draws into the buffer that currentBuffer does not name, leaving the other picture intact
    // meanwhile.
    renderResponse (backBuffers[(size_t) (1 - currentBuffer)]);
}

bool FilterGraph::graphHasNewContent()
{
    if (processor == nullptr)
        return false;

    // A finished spectrum picture is recognised by a changed count, which is remembered for the
    // next call.
    const auto pictures = spectrumView.getPicturesFinished();
    bool fresh = pictures != spectrumPicturesSeen;
    spectrumPicturesSeen = pictures;

    // parametersMoved() stands first so that it runs even when a new spectrum has already settled
    // the answer; the other way round, || would skip it.
    fresh = parametersMoved (processor) || fresh;
    if (processor->filter.displayDirty.load())
        fresh = true;

    // Only the window's top glides (the bottom stays where it is).
    return fresh || targetWindow().first != windowTop;
}

void FilterGraph::renderResponse (juce::Image& image)
{
    if (processor == nullptr || !image.isValid())
        return;

    const auto shade = findColour (StyleColourIds::shade);
    image.clear (image.getBounds(), shade.withAlpha (0.33f));

    const auto w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    // Asks for one point per two pixels, 200 for a width of 400. This comes before stepWindow()
    // because the window is fitted to the values computed here.
    processor->refreshResponseCurve (w / 2);
    stepWindow();

    const auto& values = processor->getResponseValues();
    const auto count = values.size();

    juce::Path curve;
    for (int i = 0; i < count; ++i)
    {
        // Point i stands at (i + 1) / count, so with 200 points the curve runs from 0.005 to
        // exactly 1 of the parameter range.
        const juce::Point<float> point (paramToPixelX ((float) (i + 1) / (float) count),
                                        levelToPixelY ((float) -values[i]));
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    juce::Graphics g (image);
    // The back buffers are capped in size: the picture is drawn in the graph's coordinates and scaled.
    g.addTransform (
        juce::AffineTransform::scale ((float) image.getWidth() / (float) w, (float) image.getHeight() / (float) h));

    // With no values the path is empty and its bounds have no extent, so the curve is left out
    // while the spectrum is still drawn.
    const auto bounds = curve.getBounds();
    if (w >= 20 && h >= 10 && (bounds.getWidth() != 0.0f || bounds.getHeight() != 0.0f))
        drawCurve (g, curve, count);

    // The live spectrum lies over the curve.
    spectrumView.paintOn (g);
}

// Fills the area between the curve and the 0 dB line and then strokes the curve over it.
void FilterGraph::drawCurve (juce::Graphics& g, const juce::Path& curve, int count)
{
    const auto w = getWidth(), h = getHeight();
    const auto shade = findColour (StyleColourIds::shade);
    const auto bounds = curve.getBounds();
    const auto& values = processor->getResponseValues();

    // The curve's brightness is the background's turned half round, so it always stands out.
    const auto c = shade.withBrightness (std::fmod (shade.getBrightness() + 0.5f, 1.0f));
    const auto zeroY = levelToPixelY (0.0f);

    juce::Path fill;
    // Starting and ending on the 0 dB line makes the closed shape cover boosts above the line and
    // cuts below it in one fill.
    fill.startNewSubPath (bounds.getX(), zeroY);
    for (int i = 0; i < count; ++i)
        fill.lineTo (paramToPixelX ((float) (i + 1) / (float) count), levelToPixelY ((float) -values[i]));
    fill.lineTo (bounds.getRight(), zeroY);
    fill.closeSubPath();

    const auto fillColour = c.withAlpha (0.4f).withRotatedHue (0.1f);
    juce::ColourGradient fillGradient (fillColour, 0.0f, 0.0f, fillColour, 0.0f, (float) h, false);
    // The fill is transparent at 0 dB and grows denser away from it. If that line lies at or
    // beyond the top or bottom edge, the fade starts from that edge; otherwise a clear stop is put
    // at its height, 144 / 264 = 0.55 in a graph 264 high.
    if (zeroY <= 1.0f)
        fillGradient =
            juce::ColourGradient (fillColour.withAlpha (0.0f), 0.0f, 0.0f, fillColour, 0.0f, (float) h, false);
    else if (zeroY >= (float) h - 1.0f)
        fillGradient =
            juce::ColourGradient (fillColour, 0.0f, 0.0f, fillColour.withAlpha (0.0f), 0.0f, (float) h, false);
    else
        fillGradient.addColour (juce::jlimit (0.01, 0.99, (double) (zeroY / (float) h)), fillColour.withAlpha (0.0f));
    g.setGradientFill (fillGradient);
    g.fillPath (fill);

    const auto centre = juce::Point<float> ((float) w * 0.5f, (float) h * 0.5f);
    // A radial gradient whose radius reaches the top left corner: the line is solid in the middle
    // and down to 0.2 opacity in the corners.
    juce::ColourGradient stroke (c, centre, c.withRotatedHue (0.2f).withAlpha (0.2f), {0.0f, 0.0f}, true);
    stroke.addColour (0.7, c.withAlpha (0.8f));
    g.setGradientFill (stroke);
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}

void FilterGraph::paintInfo (juce::Graphics& g)
{
    if (!infoShown)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (StyleColourIds::text);
    // This pass asks for the frequency grid with false and paintLabels() with true; both use the
    // same mapping from hertz to pixels, so their positions agree.
    paintFrequencyGrid (
        g, [this] (float hz) { return paramToPixelX (juce::jlimit (0.0f, 1.0f, AudioSpectrumMel.convertTo0to1 (hz))); },
        text, false);

    g.setColour (text.withAlpha (0.1f));
    // A line for each 6 dB from -24 up to the window's top. A line exactly on an edge is left out,
    // so a window of 28.8 to -24 shows -18 to +24.
    for (auto level = dbFloor; windowTop >= dbFloor && level <= windowTop; level += 6.0f)
        if (const auto y = levelToPixelY (level); y > 0.0f && y < h)
            g.drawHorizontalLine ((int) y, 0.0f, w);

    g.setColour (findColour (StyleColourIds::shade));
    g.fillRoundedRectangle (infoButton.getBounds().toFloat(), 8.0f);
}

void FilterGraph::paintLabels (juce::Graphics& g)
{
    if (!infoShown)
        return;

    const auto h = (float) getHeight();
    const auto text = findColour (StyleColourIds::text);
    paintFrequencyGrid (
        g, [this] (float hz) { return paramToPixelX (juce::jlimit (0.0f, 1.0f, AudioSpectrumMel.convertTo0to1 (hz))); },
        text, true);

    // Steps through the same levels, with the same edge test, as paintInfo(), so that labels and
    // lines match.
    for (auto level = dbFloor; windowTop >= dbFloor && level <= windowTop; level += 6.0f)
    {
        const auto y = levelToPixelY (level);
        if (y <= 0.0f || y >= h)
            continue;
        // Wide enough for "-18": a right-justified text wider than its box spills past the left edge. A label
        // that would lie under the info button is left out; its line stays.
        const juce::Rectangle<int> labelArea (0, (int) (y - 14.0f), 24, 12);
        if (infoButton.isVisible() && labelArea.intersects (infoButton.getBounds()))
            continue;
        g.setColour (text.withAlpha (0.7f));
        g.drawText (juce::String ((int) level), labelArea, juce::Justification::centredRight);
    }
}
