#include "ui/NameAndValueLabel.h"

#include "ui/CaptionLayout.h"
#include "ui/HM_Slider.h"
#include "ui/NameAndValueFormat.h"
#include "ui/StyleSheet.h"

namespace
{
// The least share of its natural width a caption is narrowed to, and the least heights a knob's and a fader's
// caption are set at: narrower or smaller, its letters run together. What still does not fit is cut, and is the
// panel's to give room for.
constexpr float leastWidthShare = 0.8f, leastKnobFontHeight = 9.0f, leastFaderFontHeight = 9.0f;

/** The font, set smaller (not below leastHeight) where the text narrowed a little less than the least share
    would still be wider than the room. */
juce::Font fittingFont (const juce::Font& font, const juce::String& text, float room, float leastHeight)
{
    const auto narrowest = (leastWidthShare + 0.05f) * font.getStringWidthFloat (text);
    if (narrowest <= room || narrowest <= 0.0f || room <= 0.0f)
        return font;
    return font.withHeight (juce::jmax (leastHeight, font.getHeight() * room / narrowest));
}

/** The font with its extra letter spacing lessened, not below none, as far as the text needs to fit the room. */
juce::Font spacedToFit (const juce::Font& font, const juce::String& text, float room)
{
    const auto spacing = font.getExtraKerningFactor();
    const auto width = font.getStringWidthFloat (text);
    if (width <= room || spacing <= 0.0f)
        return font;
    const auto unspaced = font.withExtraKerningFactor (0.0f);
    const auto bare = unspaced.getStringWidthFloat (text);
    if (bare >= room)
        return unspaced;
    // The width grows in step with the spacing; a hair under the room, so that rounding does not squeeze it.
    return font.withExtraKerningFactor (spacing * juce::jmax (0.0f, room - bare - 0.01f) / (width - bare));
}

/** Whether the value's unit is what tells its scale: a frequency ("1.4" alone could be Hz or kHz) or a time. */
bool unitTellsScale (const juce::String& value)
{
    const auto unit = value.fromLastOccurrenceOf (" ", false, false);
    return unit == "Hz" || unit == "kHz" || unit == "s" || unit == "ms" || unit == juce::String::fromUTF8 ("\xc2\xb5s");
}

/** The short form of such a value, as the graphs' axes write it: "1.4k" for "1.4 kHz", "50ms" for "50 ms". */
juce::String shortScaledValue (const juce::String& value)
{
    const auto number = value.upToLastOccurrenceOf (" ", false, false);
    const auto unit = value.fromLastOccurrenceOf (" ", false, false);
    return number + (unit == "kHz" ? juce::String ("k") : unit);
}
} // namespace

NameAndValueLabel::NameAndValueLabel (HM_Slider* knob, juce::String name)
    : juce::Label (name, name)
    , nameText (name)
    , owner (knob)
{
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false); // the knob below takes the clicks
    setColour (outlineColourId, juce::Colours::transparentBlack);
    setColour (backgroundColourId, juce::Colours::transparentBlack);
    setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
    setColour (textWhenEditingColourId, findColour (textWhenEditingColourId));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setWantsKeyboardFocus (false);
    setSize (50, 10);
    refreshSliderLink (knob);
}

NameAndValueLabel::~NameAndValueLabel()
{
    if (auto* p = linked.get())
        p->removeChangeListener (this);
}

void NameAndValueLabel::refreshSliderLink (HM_Slider* knob)
{
    if (knob == nullptr)
        return;

    auto* knobParam = knob->getMidiParam();
    if (knobParam == linked.get() && knobParam != nullptr)
        return;

    if (auto* p = linked.get())
        p->removeChangeListener (this);
    linked = nullptr;

    if (knobParam == nullptr)
        return;

    linked = knobParam;
    knobParam->addChangeListener (this);
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    nameText = newName;
    juce::Label::setName (newName);
    setText (newName, juce::sendNotification);
}

void NameAndValueLabel::showValue()
{
    setText (getCurrentValueString(), juce::dontSendNotification);
    startTimer (hoverMs);
}

void NameAndValueLabel::valueUpdated()
{
    auto* p = linked.get();
    if (p == nullptr || p->getValue() == lastShownValue)
        return;

    setText (getCurrentValueString(), juce::dontSendNotification);
    startTimer (changeMs);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*) { valueUpdated(); }

void NameAndValueLabel::timerCallback()
{
    // While the user types, the text belongs to the editor; try again at the next tick.
    if (isBeingEdited())
        return;

    setText (nameText, juce::sendNotification);
    stopTimer();
}

juce::String NameAndValueLabel::getCurrentValueString()
{
    auto* p = owner != nullptr ? owner->getMidiParam() : nullptr;
    if (p == nullptr)
        return {};

    lastShownValue = p->getValue();
    return formatParameterValue (describeParameter (*p, owner->getCustomPrefix()));
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    auto colour = findColour (textColourId);
    if (owner != nullptr && !owner->isEnabled())
        colour = colour.withMultipliedSaturation (0.5f).withAlpha (0.4f);
    if (isBeingEdited())
        colour = colour.withMultipliedAlpha (0.0f); // the editor shows the text

    g.setFont (getFont());
    g.setColour (colour);

    if (owner == nullptr)
        return;

    if (owner->labelOnly)
    {
        paint_as_label (g, colour);
        return;
    }

    const auto knobW = (float) owner->getWidth(), knobH = (float) juce::jmax (1, owner->getHeight());
    const auto ratio = knobW / knobH;
    const int w = getWidth(), h = getHeight();
    const auto text = getText();

    if (ratio > 0.5f && ratio < 2.0f)
    {
        // A text wider than the label first gives up the font's extra letter spacing, as far as it needs, and
        // is then squeezed before it is cut: a small knob's name ("Len") would otherwise lose its last letters.
        // One that fits is drawn as it is, since fitting also gives up on a box lower than the font and would
        // turn a short value into an ellipsis.
        // A value whose unit leaves no room for its number even squeezed ("2 bars" on a toolbar knob) shows
        // the number alone.
        // The captions of two knobs side by side keep three quarters of an em between them, a little more than
        // a word's space, so that they never read as one: each keeps what the gap between the knobs leaves of
        // it from its edges. A knob too small for that (on the toolbar, alone) gives its caption its whole width.
        const auto em = getFont().getHeight();
        const auto line = CaptionLayout::textLine (getLocalBounds());
        auto margin = juce::jmin (juce::jmax (0.0f, 0.375f * em - 0.5f * (float) owner->captionGap), 0.2f * (float) w);
        if (leastWidthShare * getFont().withHeight (leastKnobFontHeight).getStringWidthFloat (text)
            > (float) w - 2.0f * margin)
            margin = 0.0f;
        const auto room = (float) w - 2.0f * margin;
        const auto width = getFont().getStringWidthFloat (text);
        if (width > room)
        {
            // A value whose unit tells its scale keeps it: set smaller, whole, where that fits; else in its
            // short form. Another value gives up its unit before it is set smaller.
            const auto least = getFont().withHeight (leastKnobFontHeight);
            auto shown = text;
            if (leastWidthShare * width > room && text.containsChar (' '))
            {
                if (!unitTellsScale (text))
                    shown = text.upToFirstOccurrenceOf (" ", false, false);
                else if (leastWidthShare * least.getStringWidthFloat (text) > room)
                    shown = shortScaledValue (text);
            }
            g.setFont (fittingFont (spacedToFit (getFont(), shown, room), shown, room, leastKnobFontHeight));
            g.drawFittedText (shown, line.toFloat().reduced (margin, 0.0f).toNearestInt(),
                              juce::Justification::centredBottom, 1, leastWidthShare);
        }
        else
            g.drawText (text, line, juce::Justification::centredBottom, true);
        return;
    }

    if (ratio >= 2.0f)
    {
        if (w < 20 || h < 10)
            return;

        auto shown = text;
        if (getName().containsIgnoreCase ("password") && !text.containsIgnoreCase ("password"))
            shown = juce::String::repeatedString ("*", text.length());

        g.drawFittedText (shown, getLocalBounds().reduced (3), juce::Justification::centred, 1,
                          juce::jmax (leastWidthShare, getMinimumHorizontalScale()));
        return;
    }

    if (owner->style == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        // A vertical bar: the text reads bottom to top along it.
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) w / 2.0f,
                                                         (float) h - (float) w / 2.0f));
        g.setFont (fittingFont (getFont(), text, (float) h, leastFaderFontHeight));
        g.drawFittedText (text, 0, h - w, h, w, juce::Justification::centred, 1, leastWidthShare);
        return;
    }

    // A caption wider than its fader is set smaller and narrowed a little, clear of the edges; the panel gives
    // a fader room for its caption at that size.
    const auto font =
        fittingFont (getFont().withHeight ((float) juce::jmin (12, h)), text, (float) (w - 4), leastFaderFontHeight);
    g.setFont (font);
    if (font.getStringWidthFloat (text) > (float) w)
        g.drawFittedText (text, getLocalBounds().reduced (2, 0), juce::Justification::centred, 1, leastWidthShare);
    else
        g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}

void NameAndValueLabel::paint_as_label (juce::Graphics& g, juce::Colour colour)
{
    if (getText().isEmpty())
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto nameFont = StyleSheet::getFont (juce::FontOptions (9.0f), 0.075f);
    const bool stacked = w < 1.5f * h;
    const auto nameWidth = (float) getFont().getStringWidth (getName());

    g.setColour (colour.withMultipliedAlpha (0.7f));
    g.setFont (nameFont);
    if (stacked)
        g.drawText (getName(), juce::Rectangle<float> (0.0f, 0.0f, w, h / 2.0f - 2.0f),
                    juce::Justification::centredBottom, true);
    else
        g.drawText (getName(), juce::Rectangle<float> (0.0f, 0.0f, nameWidth, h), juce::Justification::centredLeft,
                    true);

    const auto valueArea = stacked ? juce::Rectangle<float> (0.0f, h / 2.0f + 2.0f, w, h / 2.0f - 2.0f)
                                   : juce::Rectangle<float> (nameWidth + 2.0f, 0.0f, w - nameWidth - 4.0f, h);
    g.setColour (colour.withAlpha (0.1f));
    g.fillRect (valueArea);

    g.setColour (colour);
    g.setFont (getFont().withHeight (11.0f));
    g.drawText (getCurrentValueString().upToFirstOccurrenceOf (" ", false, false), valueArea,
                juce::Justification::centred, true);
}
