/*
 * Splits one button into a toggle half and a trigger half, and draws its state from two
 * owner-supplied queries. A press picks its half once, and the matching release follows that
 * choice. A timer repaints the button regularly, and each paint asks the queries afresh, so the
 * owner need not announce changes. The colours that paint starts from are stored on the component
 * by the recolouring method.
 */
#include "ui/TriggerButton.h"

#include "parameters/ParameterValueObject.h"
#include "ui/StyleSheet.h"

namespace
{
juce::Path playMark (juce::Component& c)
{
    // The look-and-feel may be of another class or carry an empty icon; both cases fall through to
    // the triangle. Its 35 by 40 size sets no final size, since the caller stretches it.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&c.getLookAndFeel()); sheet != nullptr)
        if (!sheet->playIcon.getPath().isEmpty())
            return sheet->playIcon.getPath();

    juce::Path triangle;
    triangle.addTriangle (0.0f, 0.0f, 0.0f, 40.0f, 35.0f, 20.0f);
    return triangle;
}

void placeInto (juce::Path& path, juce::Rectangle<float> area)
{
    // An empty path or area gives no usable scale, so the path is then left untouched. Otherwise
    // it is stretched to fill the area, without keeping its proportions.
    if (!path.isEmpty() && area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        path.applyTransform (path.getTransformToScaleToFit (area, false, juce::Justification::centred));
}
} // namespace

TriggerButton::TriggerButton (MidiParam* p)
    : HM_Button (p)
{
    startTimer (66);
}

TriggerButton::~TriggerButton() { stopTimer(); }

void TriggerButton::timerCallback() { repaint(); }

void TriggerButton::mouseDown (const juce::MouseEvent& e)
{
    // Stored for the release: a drag into the other half must not change which branch mouseUp
    // takes.
    toggling = e.x < getWidth() / 2;

    if (toggling)
    {
        HM_Button::mouseDown (e);
        return;
    }

    // The trigger half fires on the press, without waiting for the release.
    if (onClick)
        onClick();
    repaint();
}

void TriggerButton::mouseUp (const juce::MouseEvent& e)
{
    // A trigger press began no gesture, so its release must not end one.
    if (toggling)
        HM_Button::mouseUp (e);
    else
        repaint();

    toggling = false;
}

void TriggerButton::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool armed = isArmed != nullptr && isArmed();
    // Triggered counts only while armed, so a disarmed button never gets the filled look.
    const bool triggered = armed && isTriggered != nullptr && isTriggered();
    const bool over = isMouseOverOrDragging (true);
    auto base = findColour (StyleColourIds::tone2);

    paintAsButton (g, *this, over, triggered, armed);

    if (armed)
    {
        g.setColour (findColour (StyleColourIds::accent));
        g.drawRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), (float) (h / 3 - 2), 1.5f);
        base = base.withMultipliedLightness (1.2f);
    }

    if (isArmed == nullptr)
        base = base.withMultipliedSaturation (0.5f);

    if (!triggerShape.isEmpty())
    {
        auto m = base;
        if (triggered || over)
            m = base.withMultipliedAlpha (0.33f).withBrightness (0.0f);
        if (isArmed == nullptr)
            m = m.withMultipliedBrightness (0.5f).withMultipliedSaturation (0.5f);

        // Works on a copy, because scaling the member itself would alter the owner's path at every
        // repaint.
        auto shape = triggerShape;
        // At width 100 and share 0.4 this gives 40 - 8 = 32 pixels.
        const auto shapeWidth = juce::jmax (0, juce::jmin (w, (int) ((float) w * triggerShapeWidth)) - 8);
        placeInto (shape, juce::Rectangle<int> (4, 6, shapeWidth, juce::jmax (0, h - 12)).toFloat());
        g.setGradientFill (juce::ColourGradient (m.withMultipliedAlpha (0.66f), (float) w * 0.33f, 0.0f,
                                                 m.withMultipliedAlpha (0.1f), (float) w * 0.7f, 0.0f, false));
        g.strokePath (shape, juce::PathStrokeType (1.5f));

        // With an extra shape set, the idle button shows that shape alone; the play mark and icon
        // appear on hover or trigger.
        if (!triggered && !over)
            return;
    }

    // The play mark on the left.
    const int left = juce::jmin (w, (int) ((float) w * 0.4f));
    const bool hoverLeft = over && (float) getMouseXYRelative().x < (float) w * 0.4f;
    auto c = base;
    if (isTriggered != nullptr && isTriggered())
        c = c.brighter (0.4f);

    auto mark = playMark (*this);
    placeInto (mark, juce::Rectangle<int> (6, 6, juce::jmax (0, left - 8), juce::jmax (0, h - 12)).toFloat());
    g.setColour (c.withAlpha (triggered ? 1.0f : 0.25f));
    g.fillPath (mark);
    g.setColour (c.withAlpha (triggered || hoverLeft ? 0.7f : 0.33f));
    g.strokePath (mark, juce::PathStrokeType (1.5f));

    // The parameter's icon (or its name) on the right.
    auto* p = getMidiParam();
    auto* value = p != nullptr ? p->getParam() : nullptr;
    const int right = juce::jmin (w, w / 2);

    if (value != nullptr)
    {
        auto icon = triggered ? value->getOnIcon() : value->getIcon();

        if (!icon.getPath().isEmpty())
        {
            icon.setStrokeFill (c);
            icon.drawWithin (
                g, juce::Rectangle<int> (w - right, 2, juce::jmax (0, right - 8), juce::jmax (0, h - 4)).toFloat(),
                juce::RectanglePlacement::centred, hoverLeft && !triggered ? 0.5f : 1.0f);
            return;
        }
    }

    g.setColour (c);
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    g.drawText (getName(), juce::Rectangle<int> (w / 2, 0, w / 2, h), juce::Justification::centred, true);
}

void TriggerButton::refreshColorsByState (bool on)
{
    auto* p = getMidiParam();
    auto* value = p != nullptr ? p->getParam() : nullptr;
    auto c = value != nullptr ? value->getColor() : findColour (StyleColourIds::tone2);

    if (!on)
        c = c.withMultipliedBrightness (0.5f).withMultipliedSaturation (0.5f);

    // While armed, the accent replaces the parameter's colour, including the dimming above.
    if (isArmed != nullptr && isArmed())
    {
        // Read from the default look-and-feel, because findColour would return the accent an
        // earlier call stored on this component.
        const auto a = on ? juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleColourIds::accent)
                          : juce::Colours::lightgrey.darker (0.4f);
        setColour (StyleColourIds::accent, a);
        c = a.withMultipliedLightness (0.7f);
    }

    if (isTriggered != nullptr)
        c = c.withMultipliedBrightness (1.3f);

    // paint reads this back as its base colour.
    setColour (StyleColourIds::tone2, c);
    setColour (juce::TextButton::buttonColourId, c.withMultipliedBrightness (0.5f));
    setColour (juce::TextButton::buttonOnColourId, c);
}
