/*
 * Draws and edits a label whose resting text doubles as its placeholder. While no editor is open,
 * paint draws either the glass with "Search" or the text with its "X"; while one is open, only the
 * backdrop and outline are drawn and the editor shows the text. mouseDown comes before the label
 * opens its editor, editorShown then prepares that editor, and textWasChanged brings the default
 * text back after an empty commit.
 */
#include "browser/SearchBox.h"

#include "ui/StyleSheet.h"

namespace
{
// findColour asserts in JUCE for an id that nobody has specified, so both possible sources are
// asked first.
juce::Colour styleColour (const juce::Component& c, int id, juce::Colour fallback)
{
    return c.isColourSpecified (id) || c.getLookAndFeel().isColourSpecified (id) ? c.findColour (id) : fallback;
}

// The numbers only set the proportions; paint scales the path to the room it has.
juce::Path magnifyingGlass()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    p.startNewSubPath (8.0f, 8.0f);
    p.lineTo (15.0f, 15.0f);
    return p;
}
} // namespace

SearchBox::SearchBox (const juce::String& name, const juce::String& text)
    : juce::Label (name, text)
    , defaultText (text)
{
    setJustificationType (juce::Justification::centred);
    // One click opens the editor, and losing the focus commits the text rather than discarding it.
    setEditable (true, false, false);
    setBorderSize (juce::BorderSize<int> (4));
    setColour (juce::Label::textColourId, styleColour (*this, StyleColourIds::text, juce::Colours::white));
}

bool SearchBox::isShowingPlaceholder() const
{
    const auto text = getText();
    return text.trim().isEmpty() || text.equalsIgnoreCase (defaultText);
}

int SearchBox::clearButtonSize() const { return getHeight() >= 29 ? getHeight() - 8 : 20; }

void SearchBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto r = h / 2.0f;
    const auto m = 0.4f * h;

    g.setColour (styleColour (*this, StyleColourIds::shade, juce::Colours::black));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, r);

    if (getCurrentTextEditor() == nullptr)
    {
        g.setColour (styleColour (*this, StyleColourIds::background, juce::Colours::darkgrey).withBrightness (0.8f));
        g.setFont (getFont());

        if (isShowingPlaceholder())
        {
            // In a box 40 high the glass is 25 square, 7.5 from the top, and ends 16 before the
            // right edge.
            const auto f = h - 15.0f;
            auto glass = magnifyingGlass();
            glass.applyTransform (glass.getTransformToScaleToFit (w - f - m, (h - f) / 2.0f, f, f, true));
            g.strokePath (glass, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
            g.drawText ("Search", (int) m, 2, (int) (w - m - f), (int) (h - 4.0f), juce::Justification::centredLeft);
        }
        else
        {
            const auto s = clearButtonSize();
            g.drawText (getText(), (int) m, 2, (int) (w - m - (float) s), (int) (h - 4.0f),
                        juce::Justification::centredLeft, true);
            g.setColour (juce::Colours::darkred.interpolatedWith (juce::Colours::darkgrey, 0.66f));
            g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
            g.drawText ("X", getWidth() - s - 4, getHeight() / 2 - s / 2, s, s, juce::Justification::centred);
        }
    }

    if (w >= 8.0f && h >= 8.0f)
    {
        auto top = styleColour (*this, StyleColourIds::tone2, juce::Colours::grey);
        top = top.withBrightness (top.getBrightness() * 0.5f);
        auto bottom = styleColour (*this, StyleColourIds::tone1, juce::Colours::grey);
        // The hue turns with the width: 300 pixels give 0.02 of a full turn.
        bottom = bottom.withRotatedHue (w / 15000.0f);

        // The factors multiply when the box is both hovered and focused (1.25 x 1.5 = 1.875 for
        // the bottom colour), hence the cap at 1.
        auto scale = [] (juce::Colour c, float factor)
        { return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor)); };
        if (isMouseOverOrDragging())
        {
            top = scale (top, 1.2f);
            bottom = scale (bottom, 1.25f);
        }
        if (hasKeyboardFocus (true))
        {
            bottom = scale (bottom, 1.5f);
            top = scale (top, 1.4f);
        }
        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, h, false));
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, r, 1.0f);
    }
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    // A space, not an empty text: setText calls textWasChanged, which would put the default text
    // straight back.
    if (getText() == defaultText)
        setText (" ", juce::dontSendNotification);
    // A press in the last getHeight() pixels clears the text; in a box 40 high and 300 wide that
    // is any x above 260.
    if (e.x > getWidth() - getHeight())
        setText ({}, juce::sendNotification);
    juce::Label::mouseDown (e);
}

void SearchBox::textWasChanged()
{
    // setText comes back into this method, and a default text that is not empty ends the recursion
    // there.
    if (getText().isEmpty())
        setText (defaultText, juce::sendNotification);
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    // The false keeps the editor from reporting this as an edit by the user.
    if (editor->getText().trim().equalsIgnoreCase (defaultText))
        editor->setText ({}, false);
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::textColourId, styleColour (*this, StyleColourIds::text, juce::Colours::white));
    const auto h = getHeight();
    const auto top = juce::jmax (0, (h - (int) editor->getFont().getHeight()) / 2);
    // The left indent equals the margin paint uses (16 at a height of 40), so the text does not
    // jump sideways when editing starts.
    editor->setIndents ((int) ((float) h * 0.4f), top);
}
