// The selected band's control box, its channel button and the band selector of the parametric EQ's panel.

#include "panels/TandryEditor.h"

#include "effects/TandryEQAP.h"
#include "ui/RefreshGuard.h"

namespace
{
using Box = TandryEditor::FilterBandControls;

// The pixels between two knobs of the row.
constexpr int knobGap = 4;

/** The topology menu, in menu order: text and topology number (item id = number + 1). */
constexpr std::pair<const char*, int> topologyEntries[] = {
    {"Modern", FilterTopologies::linearSVF},       {"Analog", FilterTopologies::saturatedSVF},
    {"Warm", FilterTopologies::saturatedStageSVF}, {"Dark", FilterTopologies::sallenKey},
    {"Vintage Ladder", FilterTopologies::ladder},  {"Modern Ladder", FilterTopologies::modernLadder},
    {"Formant", FilterTopologies::formant},        {"Comb", FilterTopologies::combResonator},
    {"Robot", FilterTopologies::advancedComb},     {"Chord", FilterTopologies::multiPeak},
    {"Metamorph", FilterTopologies::metamorph},    {"Mirror", FilterTopologies::mirrorSVF}};

// The item ids of the type menus are the filter type numbers themselves, without the + 1 used for
// topologies.
constexpr std::pair<const char*, int> ordinaryTypes[] = {{"LP", FilterTypes::lowPass},  {"HP", FilterTypes::highPass},
                                                         {"BP", FilterTypes::bandPass}, {"Notch", FilterTypes::notch},
                                                         {"Peak", FilterTypes::peak},   {"LS", FilterTypes::lowShelf},
                                                         {"HS", FilterTypes::highShelf}};

// Offered instead of the ordinary types when the topology is a morphing one; topologyChanged()
// picks between the two lists.
constexpr std::pair<const char*, int> morphTypes[] = {{"LP-BP-HP", FilterTypes::morphLowBandHigh},
                                                      {"LP-Notch-HP", FilterTypes::morphLowNotchHigh},
                                                      {"LS-Peak-HS", FilterTypes::morphShelfPeakShelf}};

// Null when the application's default look-and-feel is not a StyleSheet, so callers test the
// result. Icons come from here, while the box's colours come from its own style sheet.
StyleSheet* defaultStyle() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

/** The icon of a filter type from the default style sheet, or an empty path. */
juce::DrawablePath iconFor (int type)
{
    if (auto* style = defaultStyle())
        if (auto* icon = style->getFilterIcon (type))
            return *icon;
    return {};
}

// The menu above offers metamorph alone of these two, but a band whose filter is on the other
// topology needs the morph list as well.
bool isMorphTopology (int topology)
{
    return topology == FilterTopologies::metamorph || topology == FilterTopologies::morph;
}

// While a swap is pending the requested topology counts. Reporting the current one would make a
// refresh put the menu back to the old entry just after the user chose a new one.
int shownTopology (const CreativeFilter& filter)
{
    return filter.isSwapPending() ? filter.getRequestedTopology() : filter.getCurrentTopology();
}
} // namespace

//==============================================================================
Box::ChannelModeButton::ChannelModeButton()
{
    setName ("channelMode");
    // The button has three modes, which a two-state toggle could not hold. The owning box advances
    // the mode in its click handler.
    setClickingTogglesState (false);
}

// Draws in two stages by size: below 6 pixels nothing, up to 9 just the two circles, and above
// that the shaded background behind them too.
void Box::ChannelModeButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w < 6.0f || h < 6.0f)
        return;

    if (w > 9.0f && h > 9.0f)
    {
        const auto on = getToggleState() || getProperties().contains ("alwaysOn");
        auto colour =
            on ? findColour (juce::TextButton::buttonOnColourId) : findColour (juce::TextButton::buttonColourId);
        // An unlit button keeps its hue but its saturation is capped at 0.33; colours already
        // duller than that are left as they are.
        if (!on)
            colour = colour.withSaturation (juce::jmin (0.33f, colour.getSaturation()));
        if (isOver() || isDown())
            colour = colour.brighter (0.2f);
        if (!isEnabled())
            colour =
                colour.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);
        // The hue shifts with the button's position in its parent, so that neighbours differ
        // slightly: x + y = 150 gives a hundredth of a turn.
        colour = colour.withRotatedHue ((float) (getX() + getY()) / 15000.0f);
        // Caps the opacity after the state changes above, so no combination of them hides what
        // lies behind the button. The gradient then fades it to nothing downwards.
        colour = colour.withAlpha (juce::jmin (0.45f, colour.getFloatAlpha()));
        g.setGradientFill (juce::ColourGradient (colour, w / 2.0f, 0.0f, colour.withAlpha (0.0f), w / 2.0f,
                                                 juce::jmax (w / 2.0f, h), false));
        if ((bool) getProperties()["square"])
            g.fillRect (getLocalBounds().toFloat().reduced (1.0f));
        else
            g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, h / 3.0f - 2.0f);
    }

    // The radius follows the height and the centres lie one radius apart, so the circles overlap.
    // At 20 by 20 the radius is 6 and the centres are at x = 7 and 13. Mode 0 lights the left
    // circle, 1 the right and 2 both.
    const auto r = 0.3f * h;
    const std::pair<float, bool> circles[] = {{w / 2.0f - r / 2.0f, mode == 0 || mode == 2},
                                              {w / 2.0f + r / 2.0f, mode == 1 || mode == 2}};
    for (const auto& [cx, lit] : circles)
    {
        // The factor scales the fill and the outline alike: a lit circle has opacities of 0.2 and
        // 0.6, an unlit one 0.05 and 0.15.
        const auto a = lit ? 1.0f : 0.25f;
        const auto base = findColour (StyleColourIds::text).withAlpha (a).withMultipliedBrightness (1.1f);
        const auto circle = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre ({cx, h / 2.0f});
        g.setColour (base.withAlpha (0.2f * a));
        g.fillEllipse (circle);
        g.setColour (base.brighter (0.5f).withAlpha (0.6f * a));
        g.drawEllipse (circle, 1.0f);
    }
}

//==============================================================================
Box::FilterBandControls (TandryEQAP* p)
    : processor (p)
    , frequencyKnob (&p->getBandParam (0, 0))
    , secondKnob (&p->getBandParam (0, 1))
    , thirdKnob (&p->getBandParam (0, 2))
    , fourthKnob (&p->getBandParam (0, 3))
{
    // A style sheet of its own lets refreshUI() tint this box in the band's colour without
    // recolouring the rest of the editor.
    setLookAndFeel (&styleSheet);
    setRepaintsOnMouseActivity (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    // The knobs start on the parameters of band 0 with these general names. refreshUI() later
    // binds them to the focused band and takes the names from its filter.
    for (auto [knob, name] : {std::pair{&frequencyKnob, "Freq"}, std::pair{&secondKnob, "Res"},
                              std::pair{&thirdKnob, "Drive"}, std::pair{&fourthKnob, "Slope"}})
    {
        if (knob->getName() != name)
        {
            knob->setName (name);
            knob->refreshLabel();
        }
        knob->drawAsKnob = true;
        knob->captionGap = knobGap;
        addAndMakeVisible (knob);
    }

    if (auto* style = defaultStyle())
        enableButton.setImages (&style->powerOffIcon, nullptr, nullptr, nullptr, &style->powerOnIcon);
    // The button flips its own state before the click handler runs, so the handler below reads the
    // new state and copies it to the band.
    enableButton.setClickingTogglesState (true);
    addAndMakeVisible (enableButton);
    addAndMakeVisible (removeButton);

    // A first filling with icons and no text. topologyChanged() replaces it with the list that
    // suits the band's topology.
    for (int id = 1; id <= 7; ++id)
    {
        auto icon = iconFor (id);
        typeMenu.addIconItem (icon, id, {});
    }
    addAndMakeVisible (typeMenu);

    topologyMenu.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    for (const auto& [text, topology] : topologyEntries)
        topologyMenu.addItem (text, topology + 1);
    addAndMakeVisible (topologyMenu);
    addAndMakeVisible (channelButton);

    enableButton.onClick = [this]
    {
        const auto s = selectedBand();
        if (s < 0)
            return;
        processor->getBand (s).enabled = enableButton.getToggleState();
        refreshCurves (getWidth());
    };
    removeButton.onClick = [this]
    {
        const auto s = selectedBand();
        if (s < 0)
            return;
        // The band is marked as unset and its slot stays in place, so the other bands keep their
        // indices.
        processor->getBand (s).set = false;
        // A band's parameters are contiguous, so one range covers its links. With four parameters
        // a band, band 2 owns the four starting at firstBandParam + 8.
        processor->removeModLinksForParamRange (TandryEQAP::firstBandParam + TandryEQAP::paramsPerBand * s,
                                                TandryEQAP::paramsPerBand);
        refreshCurves (getWidth());
    };
    typeMenu.onChange = [this]
    {
        const auto s = selectedBand();
        if (s < 0)
            return;
        processor->setBandType (s, typeMenu.getSelectedId());
        // Marks the filter's drawn curve as out of date before the curves are refreshed.
        processor->getBand (s).filter.displayDirty = true;
        // The number of points comes from the right edge of an existing response, not from this
        // box's width as in the enable, remove and channel handlers.
        refreshCurves ((int) processor->getFreqResponse (-1).getBounds().getRight());
    };
    topologyMenu.onChange = [this]
    {
        const auto s = selectedBand();
        // An id of 0 means that nothing is selected; subtracting 1 from it below would ask for
        // topology -1.
        if (s < 0 || topologyMenu.getSelectedId() <= 0)
            return;
        // Undoes the + 1 that was added when the menu was filled.
        processor->setBandTopology (s, topologyMenu.getSelectedId() - 1, true);
        processor->getBand (s).filter.displayDirty = true;
        refreshCurves ((int) processor->getFreqResponse (-1).getBounds().getRight());
    };
    channelButton.onClick = [this]
    {
        const auto s = selectedBand();
        if (s < 0)
            return;
        // Steps through left, right and both, then round again: from both, (2 + 1) % 3 = 0 gives
        // left. The two flags below follow from the mode, and no mode clears both, so a click
        // leaves the band on at least one channel.
        channelButton.mode = (channelButton.mode + 1) % 3;
        channelButton.repaint();
        auto& band = processor->getBand (s);
        band.useLeft = channelButton.mode == 0 || channelButton.mode == 2;
        band.useRight = channelButton.mode == 1 || channelButton.mode == 2;
        refreshCurves (getWidth());
    };

    refreshUI();
    processor->addChangeListener (this);
}

// The style sheet is a member and is destroyed before the component base, so the component must
// let go of it first. Leaving the listener list keeps the processor from calling a deleted box.
Box::~FilterBandControls()
{
    setLookAndFeel (nullptr);
    processor->removeChangeListener (this);
}

// Folds an out-of-range focus into -1, which the handlers and paint() test for. A valid result can
// be used as a band index without a further check.
int Box::selectedBand() const
{
    const auto s = processor->focusedBand;
    return juce::isPositiveAndBelow (s, TandryEQAP::numBands) ? s : -1;
}

void Box::refreshCurves (int points) { processor->refreshResponseCurves (points); }

// Brings the box in line with the focused band: colours first, then the buttons, the menus and the
// knobs. If the box is not ready or no band is focused, that part is skipped, but the layout and
// repaint at the end still happen, and paint() then falls back to grey.
void Box::refreshUI()
{
    const auto s = selectedBand();
    if (isReadyForRefresh (*this, *sharedData) && s >= 0)
    {
        auto& band = processor->getBand (s);
        const auto k = band.colour;
        styleSheet.buildColors (k);
        enableButton.setColour (juce::TextButton::buttonColourId, k.withMultipliedBrightness (0.5f));
        enableButton.setColour (juce::TextButton::buttonOnColourId, k);
        enableButton.setColour (juce::TextButton::textColourOnId, k.withMultipliedBrightness (2.5f));
        enableButton.setColour (juce::TextButton::textColourOffId, k);
        enableButton.setToggleState (band.enabled.load(), juce::dontSendNotification);

        // Derives the button's mode from the band's flags, the reverse of the click handler: both
        // gives 2, left alone 0, and whatever remains 1.
        channelButton.mode = band.isOnBothChannels() ? 2 : (band.useLeft.load() ? 0 : 1);
        channelButton.repaint();

        const auto topology = shownTopology (band.filter);
        const auto type = band.filter.getFilterType();
        // The type list is rebuilt when the topology has changed or the menu shows another type
        // than the filter has. Otherwise the menus are left alone, so an ordinary refresh does not
        // clear them.
        if (topology != cachedTopology || typeMenu.getSelectedId() != type)
        {
            cachedTopology = topology;
            // Set silently because the filter already has, or has been asked for, this topology; a
            // notification would request it again.
            topologyMenu.setSelectedId (topology + 1, juce::dontSendNotification);
            if (typeMenu.getSelectedId() != type)
                typeMenu.setSelectedId (type);
            topologyChanged();
        }

        // What a parameter is called depends on the filter, so the names are updated before the
        // knobs are bound to the parameters.
        for (int i = 0; i < TandryEQAP::paramsPerBand; ++i)
            processor->getBandParam (s, i).setName (band.filter.getParamName (i), false);
        // The order is the order of the band's parameters; the index in this array picks the
        // parameter for the knob.
        HM_Slider* knobs[] = {&frequencyKnob, &secondKnob, &thirdKnob, &fourthKnob};
        for (int i = 0; i < TandryEQAP::paramsPerBand; ++i)
            knobs[i]->setMidiParam (&processor->getBandParam (s, i), true);

        // Passes on those colours that were set on this box itself. One that was not set would
        // come from the look-and-feel and is left for the menu to find.
        for (auto id :
             {juce::ComboBox::backgroundColourId, juce::ComboBox::textColourId, juce::ComboBox::outlineColourId})
            if (isColourSpecified (id))
                topologyMenu.setColour (id, findColour (id));
        topologyMenu.repaint();
    }
    resized();
    repaint();
}

// Refills the type menu for the band's topology and keeps the selected type if the new list has
// it, otherwise taking the list's first entry. With HP selected, a change to Metamorph finds no HP
// among the morph types and selects LP-BP-HP.
void Box::topologyChanged()
{
    const auto s = selectedBand();
    if (s < 0)
        return;
    auto& filter = processor->getBand (s).filter;
    // Must be read before the menu is cleared, as clearing loses the selection.
    const auto remembered = typeMenu.getSelectedId();
    typeMenu.clear();

    // Uses the requested topology during a swap, so the list matches what the topology menu shows.
    const auto morph = isMorphTopology (shownTopology (filter));
    auto chosen = morph ? (int) FilterTypes::morphLowBandHigh : (int) FilterTypes::lowPass;
    const auto fill = [&] (const auto& list)
    {
        for (const auto& [text, id] : list)
        {
            auto icon = iconFor (id);
            typeMenu.addIconItem (icon, id, text);
            if (id == remembered)
                chosen = remembered;
        }
    };
    if (morph)
        fill (morphTypes);
    else
        fill (ordinaryTypes);

    typeMenu.setSelectedId (chosen);
    // The filter is written when the selection had to move away from its type; if they agree, it
    // is left untouched.
    if (chosen > 0 && chosen != filter.getFilterType())
        filter.setFilterType (chosen);
    processor->refreshBandParams (s);
}

// The top row is laid out from left to right, each control starting 4 pixels after the one before.
// At a width of 200 the topology menu spans 28 to 108, the type menu 112 to 142 and the channel
// button 146 to 166. The remove button hangs from the right edge instead.
void Box::resized()
{
    const auto w = getWidth();
    enableButton.setBounds (4, 6, 20, 20);
    topologyMenu.setBounds (enableButton.getRight() + 4, 6, (int) (0.4f * (float) w), 20);
    typeMenu.setBounds (topologyMenu.getRight() + 4, 6, 30, 20);
    channelButton.setBounds (typeMenu.getRight() + 4, 6, 20, 20);
    removeButton.setBounds (w - 20, 3, 17, 17);
    auto x = 4;
    for (auto* knob : {&frequencyKnob, &secondKnob, &thirdKnob, &fourthKnob})
    {
        knob->setBounds (x, 28, 44, 44);
        // The step uses the same gap that the knobs were given as captionGap, so the two must
        // change together. The knobs start at x = 4, 52, 100 and 148.
        x += 44 + knobGap;
    }
}

void Box::paint (juce::Graphics& g)
{
    const auto s = selectedBand();
    const auto k = s >= 0 ? processor->getBand (s).colour : juce::Colours::darkgrey;
    const auto k1 = k.withMultipliedSaturation (0.5f);
    const auto bounds = getLocalBounds().toFloat();
    juce::ColourGradient gradient (k1.withMultipliedBrightness (0.5f), 0.0f, 0.0f,
                                   k1.withMultipliedBrightness (0.5f).withMultipliedAlpha (0.5f), 0.0f,
                                   bounds.getHeight(), false);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (bounds, 8.0f);
    // Reuses the fill's gradient with a brighter first colour, so the outline stands out at the
    // top and blends into the fill towards the bottom.
    gradient.setColour (0, k1);
    g.setGradientFill (gradient);
    // Insetting by half the 1.5 pixel stroke keeps the outline inside the box. The lower limit
    // stops a box narrower than the stroke from giving a negative size.
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, bounds.getWidth() - 1.5f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.5f), 8.0f, 1.5f);
}

void Box::mouseDown (const juce::MouseEvent& e) { dragger.startDraggingComponent (this, e); }

void Box::mouseDrag (const juce::MouseEvent& e)
{
    // Dragging is limited relative to the parent, so without one there is nothing to move within.
    if (getParentComponent() == nullptr)
        return;
    // The amounts are for top, left, bottom and right: 20 pixels must stay in view when the box is
    // pushed off the first three, 50 off the right.
    constrainer.setMinimumOnscreenAmounts (20, 20, 20, 50);
    dragger.dragComponent (this, e, &constrainer);
}

//==============================================================================
TandryEditor::FilterSelectorCombo::FilterSelectorCombo (TandryEQAP* p)
    : HM_ComboBox ("Filter Select", nullptr)
    , processor (p)
{
}

// The item ids are band index + 1, because a result of 0 means that the menu was dismissed. The
// menu is built afresh when it opens, so ticks and colours reflect the bands at that moment.
juce::PopupMenu TandryEditor::FilterSelectorCombo::createBandMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < TandryEQAP::numBands; ++i)
    {
        auto& band = processor->getBand (i);
        auto colour = band.colour;
        // A disabled band keeps 5 % of its saturation, which makes its entry nearly grey.
        if (!band.enabled.load())
            colour = colour.withMultipliedSaturation (0.05f);

        juce::PopupMenu::Item item (juce::String (i + 1));
        item.itemID = i + 1;
        item.isTicked = i == processor->focusedBand;
        item.colour = colour;
        const auto type = band.filter.getFilterType();
        // Types outside this range, such as the morphing ones, are listed by number and colour
        // without an icon.
        if (type >= FilterTypes::lowPass && type <= FilterTypes::peak)
        {
            auto icon = std::make_unique<juce::DrawablePath> (iconFor (type));
            icon->setStrokeFill (colour);
            icon->setStrokeThickness (1.5f);
            icon->setFill (colour.withMultipliedAlpha (0.2f));
            item.image = std::move (icon);
        }
        menu.addItem (std::move (item));
    }
    return menu;
}

// Runs after the menu has closed, which may be after the combo was deleted; the pointer is then
// null. A result of 3 selects band 2, and 0 leaves the focus alone, but the combo is closed and
// redrawn in both cases.
void TandryEditor::FilterSelectorCombo::handleResult (int result, FilterSelectorCombo* combo)
{
    if (combo == nullptr)
        return;
    if (result != 0)
        ParaFreqGraph::selectBand (*combo->processor, result - 1);
    combo->hidePopup();
    combo->repaint();
}

void TandryEditor::FilterSelectorCombo::showPopup()
{
    // The call returns at once and the choice arrives later in handleResult(). Binding the
    // callback to this component is what turns the pointer null if the combo has gone by then.
    createBandMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                    juce::ModalCallbackFunction::forComponent (handleResult, this));
}

void TandryEditor::FilterSelectorCombo::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (juce::ComboBox::backgroundColourId));
    const auto s = processor->focusedBand;
    // The focus may lie outside the bands when none is selected; the combo then shows a grey
    // caption instead of a number.
    if (juce::isPositiveAndBelow (s, TandryEQAP::numBands))
    {
        const auto colour = processor->getBand (s).colour;
        const juce::Rectangle<float> ring (2.0f, 2.0f, w - 4.0f, h - 4.0f);
        g.setColour (colour);
        g.drawEllipse (ring, 1.5f);
        g.setColour (colour.withAlpha (0.3f));
        g.fillEllipse (ring);
        g.setColour (colour);
        g.drawText (juce::String (s + 1), ring, juce::Justification::centred);
    }
    else
    {
        g.setColour (juce::Colours::grey);
        g.drawText ("filter", getLocalBounds(), juce::Justification::centred);
    }
}
