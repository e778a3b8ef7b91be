/*
 * Keeps a button and its MidiParam in step in both directions. Change messages from the parameter
 * lead to refreshUI, which renews glow and colours and repaints; mouse presses write a new value
 * inside a gesture that the release closes. The parameter is held weakly and may vanish, so
 * painting and mouse handling first check that it is still there. The tab button at the end shares
 * none of this and just draws its toggle state, text and icon.
 */
#include "ui/HM_Button.h"

#include "ui/DisplayWindow.h"
#include "ui/RefreshGuard.h"

// Binds without touching the parameter's mode or range, unlike setMidiParam. Null is accepted: the
// button then paints nothing and ignores the mouse until it is given a parameter.
HM_Button::HM_Button (MidiParam* p)
    : param (p)
{
    if (p != nullptr)
    {
        setTooltip (p->getName (10));
        if (p->getParam() != nullptr)
            setName (p->getDisplayName());
        p->addChangeListener (this);
    }
    setRepaintsOnMouseActivity (true);
    refreshUI();
}

HM_Button::~HM_Button()
{
    // The top-level component may be gone already, in which case the safe pointer is null and
    // there is nothing to undo.
    if (auto* target = keyTarget.getComponent())
        target->removeKeyListener (this);
    // The glow is a member and is destroyed before the Component base, so the base must not keep a
    // pointer to it.
    setComponentEffect (nullptr);
    if (auto* p = param.get())
        p->removeChangeListener (this);
}

void HM_Button::changeListenerCallback (juce::ChangeBroadcaster*) { refreshUI(); }

void HM_Button::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData) || !isLive())
        return;

    applyParamLook();
    if (linkableParams != nullptr)
        setName (param->getDisplayName()); // a linked button follows renames of its parameter
    repaint();
}

void HM_Button::applyParamLook()
{
    if (!isLive())
        return;

    // Radius 0 stands for no glow, so the blue set here is not shown. MIDI learn is tested before
    // automation and wins when both apply: orange for a mapped parameter, green for one still
    // unmapped.
    float radius = 0.0f;
    auto colour = juce::Colours::blue;
    if (param->isMidiLearnEnabled())
    {
        radius = 3.0f;
        colour = param->isMappedToMidi() ? juce::Colours::orange : juce::Colours::green;
    }
    else if (param->isAutomating())
    {
        radius = 3.0f;
        colour = findColour (StyleColourIds::tone3).interpolatedWith (juce::Colours::blue, 0.5f);
    }
    glow.setGlowProperties (radius, colour, {0, 0});
    const bool wantGlow = radius == 3.0f;
    // glowInstalled mirrors whether the effect is attached, so the component's effect is touched
    // only when the glow appears or goes.
    if (wantGlow != glowInstalled)
    {
        setComponentEffect (wantGlow ? &glow : nullptr);
        glowInstalled = wantGlow;
    }

    // The brightness limit keeps very dark and very light parameter colours usable, and the off
    // colour has half the on brightness: 0.9 becomes 0.66 for on and 0.33 for off.
    const auto p = param->getParam()->getColor();
    const auto b = juce::jlimit (0.1f, 0.66f, p.getBrightness());
    setColour (juce::TextButton::buttonOnColourId, p.withBrightness (b));
    setColour (juce::TextButton::buttonColourId, p.withBrightness (b * 0.5f));
}

MidiParam* HM_Button::getMidiParam()
{
    // Also reached when the bound parameter has been deleted, since the weak reference then reads
    // as null. The button owns the replacement, and setMidiParam binds it like any other.
    if (param == nullptr)
    {
        ownParam = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f));
        setMidiParam (ownParam.get());
    }
    return param.get();
}

void HM_Button::makeSwitch (MidiParam& p, int mode)
{
    // Mode and range are stored in the parameter, not in the button, so they hold for whatever
    // else uses the same parameter.
    p.midiMode = mode;
    p.setMaxRange (0.0f, 1.0f);
    p.setRange (0.0f, 1.0f);
    if (auto* value = p.getParam())
        value->integerRounding = true;
}

void HM_Button::setMidiParam (MidiParam* p)
{
    // The old parameter must lose its listener before the reference is overwritten, or it could no
    // longer be reached to unregister. Passing null only unbinds: name and colours stay as they
    // were.
    if (auto* old = param.get())
        old->removeChangeListener (this);

    param = p;

    if (p == nullptr)
    {
        repaint();
        return;
    }

    setName (p->getDisplayName());
    p->addChangeListener (this);
    // Momentary mode is kept; whatever other mode the parameter had becomes toggle.
    makeSwitch (*p, p->midiMode == momentaryMode ? momentaryMode : toggleMode);
    if (auto* value = p->getParam())
        setColour (StyleColourIds::tone2, value->getColor());
    repaint();
}

void HM_Button::setAsButton (bool momentary)
{
    if (auto* p = param.get())
        makeSwitch (*p, momentary ? momentaryMode : toggleMode);
}

void HM_Button::setConnectedEdges (int edges)
{
    if (edges != connectedEdges)
    {
        connectedEdges = edges;
        repaint();
    }
    // Written even when the edges are unchanged, because connectedEdges starts at 12 while the
    // property does not exist before the first call.
    getProperties().set ("square", edges != 0);
}

void HM_Button::addShortcut (const juce::KeyPress& key)
{
    if (!key.isValid())
        return;

    if (!shortcuts.contains (key))
        shortcuts.add (key);

    // One registration, moved when the button has found a new top-level component; the destructor undoes it.
    auto* top = getTopLevelComponent();
    if (top == keyTarget.getComponent())
        return;
    if (auto* old = keyTarget.getComponent())
        old->removeKeyListener (this);
    keyTarget = top;
    top->addKeyListener (this);
}

void HM_Button::waitForKeyPress() { displayMessageWindow ("Please Press a Key"); }

void HM_Button::mouseDown (const juce::MouseEvent&)
{
    if (!isEnabled() || !isLive())
        return;

    // When the menu opens, the press must neither change the value nor start a gesture; mouseUp
    // makes the same test and then ends none.
    if (param->displayMenuIfAppropriate (this))
        return;

    sharedData->lastTouchedParam = param.get();
    sharedData->lastClickedParam = param.get();

    // A momentary press from 0 sends 1. In the other cases the value flips: 0 becomes 1 and
    // anything else becomes 0.
    float newValue;
    if (param->midiMode == momentaryMode && param->getParamValue() == 0.0f)
        newValue = 1.0f;
    else
        newValue = param->getValue() == 0.0f ? 1.0f : 0.0f;

    param->startGesture();
    param->updateValue (newValue, true, 0.0);

    // Called after the update, so the callback runs with the new value already sent.
    if (onClick)
        onClick();
    repaint();
}

void HM_Button::mouseUp (const juce::MouseEvent&)
{
    if (!isLive())
        return;

    if (param->displayMenuIfAppropriate (this))
        return;

    if (param->midiMode == momentaryMode)
    {
        // The return to 0 has to come before the gesture ends to be part of it. A value that is
        // already 0 is not sent again.
        if (param->getParamValue() != 0.0f)
            param->updateValue (0.0f, true, 0.0);
        // A press that switched a held value off opened a gesture too: close it here as well.
        param->endGesture();
    }
    else
        param->endGesture();

    repaint();
}

void HM_Button::paint (juce::Graphics& g)
{
    if (!isLive())
        return;

    auto* value = param->getParam();
    const auto v = param->getParamValue();
    auto iconPath = value->iconPath;
    auto iconFill = value->iconFill, iconStroke = value->iconStrokeFill;
    // A parameter without an icon of its own for the on state keeps the normal one.
    if (v > 0.0f && !value->onIconPath.isEmpty())
    {
        iconPath = value->onIconPath;
        iconFill = value->onIconFill;
        iconStroke = value->onIconStrokeFill;
    }

    paintAsButton (g, *this, isMouseOverOrDragging (true), isMouseButtonDown (false), v > 0.0f);

    const bool hasIcon = iconPath.getLength() > 0.0f;
    // The base colour is chosen by rising priority: theme text, then the icon's stroke, then the
    // parameter's own colour unless that is fully transparent.
    auto c = findColour (StyleColourIds::text);
    if (hasIcon)
        c = iconStroke.colour;
    if (value->colour.getFloatAlpha() > 0.0f)
        c = value->getColor();

    // Keeps contrast with the theme: a dark seed colour lifts brightness to at least 0.75, a light
    // one holds it to at most 0.25.
    const auto theme = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleColourIds::seed);
    c = theme.getBrightness() < 0.5f ? c.withBrightness (juce::jlimit (0.75f, 1.0f, c.getBrightness()))
                                     : c.withBrightness (juce::jlimit (0.0f, 0.25f, c.getBrightness()));
    if (!hasIcon)
        c = c.withSaturation (juce::jmin (c.getSaturation(), 0.33f));

    // Off is shown by weaker colour. The highlight comes after the theme limits and replaces their
    // brightness with 0.8.
    if (v <= 0.0f)
    {
        c = c.withMultipliedSaturation (0.3f);
        if (param->offStateHighlight)
            c = c.withRotatedHue (0.1f).withBrightness (0.8f);
    }

    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;
    // The margin is a fifth of the shorter side: 60 by 25 gives 5, leaving 50 by 15 for an icon.
    const int m = juce::jmin (w / 5, h / 5);

    if (hasIcon)
    {
        auto stroke = c.interpolatedWith (iconStroke.colour, 0.5f);
        stroke = stroke.withBrightness (juce::jmin (stroke.getBrightness(), 0.66f));
        // A transparent fill is kept transparent, since blending it with c would give a
        // half-visible one.
        const auto fill = iconFill.colour.isTransparent() ? juce::Colours::transparentBlack
                                                          : c.interpolatedWith (iconFill.colour, 0.5f);
        juce::DrawablePath drawable;
        drawable.setPath (iconPath);
        drawable.setFill (fill);
        drawable.setStrokeFill (stroke);
        drawable.setStrokeType (juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        drawable.drawWithin (g, juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat(),
                             juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    const auto text = findColour (StyleColourIds::text);
    // A label takes its brightness from the text colour, so of the steps above only hue and
    // saturation still count here.
    g.setColour (c.withBrightness (text.getBrightness()));
    g.setFont ((float) (juce::jmin (h, 20) - 6));
    g.drawText (param->getDisplayName(), juce::Rectangle<int> (m / 2, m / 2, w - m, h - m),
                juce::Justification::centred, true);
}

//==============================================================================
void HM_TabButton::paint (juce::Graphics& g)
{
    const bool on = getToggleState();
    const int w = getWidth(), h = getHeight();
    const float fontHeight = 11.0f;

    auto background = findColour (StyleColourIds::tone1);
    auto outline = findColour (StyleColourIds::text);
    // These copies are taken before the outline is made transparent for an unselected tab, so text
    // and icon stay visible.
    auto text = outline, iconColour = outline;
    if (!on)
    {
        background = background.withAlpha (0.15f);
        outline = juce::Colours::transparentBlack;
        text = text.withMultipliedBrightness (0.45f);
    }

    // The selected tab fades out towards its lower edge, while an unselected one has the same
    // faint colour throughout.
    g.setGradientFill (juce::ColourGradient (background, 0.0f, 0.0f, on ? background.withAlpha (0.0f) : background,
                                             0.0f, (float) h, false));
    if (on)
        g.fillAll();
    else
        g.fillRect (1, 1, w - 2, h - 1);

    if (on && !tabColour.isTransparent())
        iconColour = tabColour;

    const auto font = StyleSheet::getFont (juce::FontOptions (fontHeight), 0.0f);
    float tw = 0.0f;
    if (getButtonText().isNotEmpty())
    {
        // Measures the text on one line, hence the huge layout width. The result is used to centre
        // text and icon as one group.
        juce::AttributedString s;
        s.append (getButtonText(), font);
        juce::TextLayout layout;
        layout.createLayout (s, 1.0e6f);
        tw = layout.getNumLines() > 0 ? layout.getLine (0).getLineBoundsX().getLength() : 0.0f;
    }
    const auto s = 0.7f * fontHeight;
    // The icon is a square of 7.7 with a gap of 4. A text 40 wide gives 51.7 in total; after the
    // icon 44 remain, and right-aligned text leaves the gap.
    if (icon != nullptr)
        tw += 4.0f + s;
    const auto x0 = ((float) w - tw) / 2.0f, y0 = ((float) h - s) / 2.0f;

    g.setFont (font);
    if (icon == nullptr)
    {
        g.setColour (text);
        g.drawText (getButtonText(), juce::Rectangle<float> (x0, y0, tw, s), juce::Justification::centred, true);
    }
    else
    {
        icon->setStrokeFill (on ? iconColour : text);
        icon->setStrokeType (juce::PathStrokeType (2.0f));
        icon->setFill (iconColour.withAlpha (0.1f));
        const auto side = juce::jmin (tw, s);
        icon->drawWithin (g, {x0, y0, side, s}, juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        g.setColour (text);
        g.drawText (getButtonText(), juce::Rectangle<float> (x0 + side, y0, tw - side, s),
                    juce::Justification::centredRight, true);
    }

    // The outline is transparent on an unselected tab, so these three sides show only on the
    // selected one.
    g.setColour (outline);
    g.drawLine (0.0f, 0.0f, 0.0f, (float) h + 1.0f, 2.0f);
    g.drawLine ((float) w, 0.0f, (float) w, (float) h + 1.0f, 2.0f);
    g.drawLine (0.0f, 0.0f, (float) w, 0.0f, 2.0f);

    // Only unselected tabs get a lower line, which leaves the selected tab open at the bottom.
    if (!on)
    {
        g.setColour (findColour (StyleColourIds::text));
        g.drawLine (-1.0f, (float) h, (float) w + 2.0f, (float) h, 2.0f);
    }
}
