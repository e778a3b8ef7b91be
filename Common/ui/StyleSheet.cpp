/*
 * Grows fifteen colours from one seed colour, writes them into the look-and-feel's colour ids, and
 * picks the embedded typeface and font sizes for text. The constructor seeds a default palette
 * through buildColors, and a later call with another seed replaces it. buildColors stores the
 * result of the stateless buildPalette in the palette member first, because the steps after it
 * take no colours as arguments. It then sets the style ids, edits the base class's colour scheme,
 * rebuilds the icons and maps the widget ids last, since that mapping looks up one style id
 * already set.
 */
#include "ui/StyleSheet.h"

#include "BinaryData.h"

#include <juce_audio_utils/juce_audio_utils.h>

using juce::Colour;
namespace Colours = juce::Colours;

// Both faces are created from font data linked into the binary, so no installed font is needed.
// The regular face is itself semi-bold.
StyleSheet::Typefaces::Typefaces()
    : regular (juce::Typeface::createSystemTypefaceFor (CommonBinaryData::PoppinsSemiBold_ttf,
                                                        (size_t) CommonBinaryData::PoppinsSemiBold_ttfSize))
    , italic (juce::Typeface::createSystemTypefaceFor (CommonBinaryData::PoppinsSemiBoldItalic_ttf,
                                                       (size_t) CommonBinaryData::PoppinsSemiBoldItalic_ttfSize))
{
}

StyleSheet::StyleSheet()
{
    DBG (" ::::::: StyleSheet()");
    // A very dark, muted blue until an effect seeds its own colour.
    buildColors (Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f));
    buildIcons();
    // Sets the default face that the base class keeps. getTypefaceForFont below chooses its face
    // without consulting it.
    setDefaultSansSerifTypeface (typefaces->regular);
}

//==============================================================================
StyleSheet::ColorPalette StyleSheet::buildPalette (Colour seed)
{
    ColorPalette p;
    // Alpha is dropped here so that a translucent seed still gives opaque backgrounds, tones and
    // accent.
    p[1] = seed.withAlpha (1.0f);
    p[0] = p[1];

    // Brightness is the strongest channel, from 0 to 1. The branch below makes the background jump
    // at the middle: a strongest channel of 127 (0.498) gives a background of about 0.25, while
    // 128 (0.502) gives about 0.50.
    const double b = p[1].getBrightness();
    const float s = p[1].getSaturation();

    if (b >= 0.5)
    {
        // Light seed: a mid-bright background whose tones darken step by step.
        p[2] = p[1].withBrightness ((float) (0.5 + (b - 0.5) * 0.33));
        p[3] = p[2].withMultipliedBrightness (0.3f);
        p[4] = p[2].darker (0.1f);
        p[5] = p[4].darker (0.25f);
        p[6] = p[5].darker (0.4f);
    }
    else
    {
        // Dark seed: a dark background whose tones brighten step by step.
        p[2] = p[1].withBrightness ((float) (0.1 + b * 0.3));
        p[3] = p[2].darker (0.25f);
        p[4] = p[2].brighter (0.1f);
        p[5] = p[4].brighter (0.25f);
        p[6] = p[5].brighter (0.1f);
    }

    // The text is a near-white tint of the second tone, taken before the tones are desaturated.
    const auto text = p[5].withLightness (0.95f).withAlpha (0.9f);
    p[8] = text;
    p[9] = text;

    // Saturation and hue change only now because each tone above was derived from an earlier one,
    // and an earlier shift would be carried along the chain. P6 gets the seed's full saturation
    // back, which brighter() dilutes with white in the dark branch. With a seed saturation of 0.5,
    // P4 and P5 end at 0.4 and P2 and P3 at 0.3. A hue step of 0.02 is about 7 degrees.
    p[6] = p[6].withSaturation (s);
    p[5] = p[5].withSaturation (0.8f * s).withRotatedHue (0.02f);
    p[4] = p[4].withSaturation (0.8f * s).withRotatedHue (0.02f);
    p[2] = p[2].withSaturation (0.6f * s).withRotatedHue (0.04f);
    p[3] = p[3].withSaturation (0.6f * s).withRotatedHue (0.04f);

    // The accent keeps at least half saturation, so even a grey seed gets a coloured accent.
    const auto accentSaturation = juce::jlimit (0.5f, 1.0f, s);
    // Half a turn of the hue gives the complement. Brightness is fixed at 0.8 whatever the seed,
    // and the last step pulls the result 15 % towards goldenrod.
    p[7] = p[1].withRotatedHue (0.5f)
               .withSaturation (accentSaturation)
               .withBrightness (0.8f)
               .interpolatedWith (Colours::goldenrod, 0.15f);

    // The text has alpha 0.9 and the accent is opaque, so these blends also grow more opaque:
    // 0.925, 0.95 and 0.975.
    p[10] = p[8].interpolatedWith (p[7], 0.25f);
    p[11] = p[8].interpolatedWith (p[7], 0.5f);
    p[12] = p[8].interpolatedWith (p[7], 0.75f);
    p[13] = p[8];
    // Copies the finished P5, so it must stay below the saturation and hue step.
    p[14] = p[5];
    return p;
}

void StyleSheet::buildColors (Colour seed)
{
    // Must come first: buildIcons and refreshComponentColors work from this member, and would
    // otherwise use the previous seed's colours.
    palette = buildPalette (seed);
    const auto& p = palette;

    setColour (StyleColourIds::seed, p[1]);
    setColour (StyleColourIds::background, p[2]);
    setColour (StyleColourIds::tone1, p[4]);
    setColour (StyleColourIds::tone2, p[5]);
    setColour (StyleColourIds::tone3, p[6]);
    setColour (StyleColourIds::accent, p[7]);
    setColour (StyleColourIds::text, p[8]);
    setColour (StyleColourIds::text2, p[9]);
    setColour (StyleColourIds::textAccent25, p[10]);
    setColour (StyleColourIds::textAccent50, p[11]);
    setColour (StyleColourIds::textAccent75, p[12]);
    setColour (StyleColourIds::white, Colours::white);
    setColour (StyleColourIds::hyperlink, Colour (0xffaaaaee).interpolatedWith (p[8], 0.3f));
    setColour (StyleColourIds::shade, p[3]);
    setColour (StyleColourIds::red, Colours::red);
    setColour (StyleColourIds::orangered, Colours::orangered);
    setColour (StyleColourIds::green, Colours::green);
    setColour (StyleColourIds::blue, Colours::blue);
    setColour (StyleColourIds::grey, Colours::grey);
    setColour (StyleColourIds::yellow, Colours::yellow);
    setColour (StyleColourIds::lightblue, Colours::lightblue);
    setColour (StyleColourIds::accentWash, p[10].withAlpha (0.15f));
    setColour (StyleColourIds::paleHighlight, p[11].withLightness (0.9f));
    setColour (StyleColourIds::tone1Dark, p[4].darker (0.4f));

    // Edited in place, not re-applied: re-applying the scheme would reset every widget colour id.
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    auto& scheme = getCurrentColourScheme();
    scheme.setUIColour (UI::windowBackground, p[2]);
    scheme.setUIColour (UI::widgetBackground, p[2]);
    scheme.setUIColour (UI::menuText, p[8]);
    // This and the next two entries are fixed colours that do not follow the seed. The popup
    // menu's own background id is set from the palette in refreshComponentColors.
    scheme.setUIColour (UI::defaultText, Colours::yellow);
    scheme.setUIColour (UI::defaultFill, Colours::green);
    scheme.setUIColour (UI::menuBackground, Colours::green);

    buildIcons();
    // Has to follow the style ids above, because it reads the hyperlink colour back with
    // findColour.
    refreshComponentColors();
}

// Overwrites these ids on every call, so a colour set by hand on this look-and-feel for one of
// them lasts only until the next buildColors.
void StyleSheet::refreshComponentColors()
{
    const auto& p = palette;
    const auto none = Colours::transparentBlack;
    using namespace juce;

    setColour (ResizableWindow::backgroundColourId, p[5]);
    setColour (DocumentWindow::textColourId, p[8]);
    setColour (AlertWindow::backgroundColourId, p[2]);
    setColour (AlertWindow::textColourId, p[8]);
    setColour (AlertWindow::outlineColourId, p[5]);
    setColour (ProgressBar::backgroundColourId, p[2]);
    setColour (CaretComponent::caretColourId, p[8]);

    setColour (TextEditor::backgroundColourId, p[2]);
    setColour (TextEditor::textColourId, p[8]);
    setColour (TextEditor::highlightColourId, p[8].withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, p[8]);
    setColour (TextEditor::outlineColourId, p[5]);
    setColour (TextEditor::focusedOutlineColourId, p[6]);

    setColour (ListBox::backgroundColourId, p[3]);
    setColour (ListBox::outlineColourId, p[6]);
    setColour (ListBox::textColourId, p[8]);
    setColour (FileChooserDialogBox::titleTextColourId, p[8]);
    setColour (FileSearchPathListComponent::backgroundColourId, p[5]);
    setColour (DirectoryContentsDisplayComponent::highlightColourId, p[4]);
    setColour (DirectoryContentsDisplayComponent::textColourId, p[8].withBrightness (0.8f));

    setColour (TreeView::backgroundColourId, p[4]);
    setColour (TreeView::selectedItemBackgroundColourId, p[5]);
    // Alternate rows differ in hue only, about 7 degrees to either side of the tree's background.
    setColour (TreeView::oddItemsColourId, p[4].withRotatedHue (0.02f));
    setColour (TreeView::evenItemsColourId, p[4].withRotatedHue (-0.02f));

    setColour (ScrollBar::backgroundColourId, none);
    setColour (ScrollBar::trackColourId, none);
    setColour (ScrollBar::thumbColourId, p[5]);

    setColour (ComboBox::backgroundColourId, p[3].withAlpha (0.75f));
    setColour (ComboBox::textColourId, p[8].withBrightness (0.8f));
    setColour (ComboBox::outlineColourId, p[6]);
    setColour (ComboBox::buttonColourId, p[6]);
    setColour (ComboBox::arrowColourId, p[5]);

    setColour (TabbedButtonBar::frontTextColourId, p[7]);
    setColour (TabbedButtonBar::frontOutlineColourId, p[4].withMultipliedBrightness (1.3f));
    setColour (TabbedButtonBar::tabTextColourId, p[8]);
    setColour (TabbedButtonBar::tabOutlineColourId, p[4]);
    setColour (TabbedComponent::backgroundColourId, none);
    setColour (TabbedComponent::outlineColourId, none);

    setColour (Label::backgroundColourId, none);
    setColour (Label::textColourId, p[8]);
    setColour (Label::outlineColourId, none);

    setColour (PopupMenu::backgroundColourId, p[3].withAlpha (0.99f));
    setColour (PopupMenu::textColourId, p[8]);
    setColour (PopupMenu::headerTextColourId, p[8].brighter (0.4f));
    setColour (PopupMenu::highlightedBackgroundColourId, p[6].withAlpha (0.5f));
    setColour (PopupMenu::highlightedTextColourId, p[8].brighter (0.4f));

    setColour (Slider::backgroundColourId, p[3]);
    // A fixed brightness of 0.8 keeps the thumb lighter than P2, which never exceeds about 0.665.
    setColour (Slider::thumbColourId, p[2].withBrightness (0.8f));
    setColour (Slider::trackColourId, p[2].withBrightness (0.66f));
    setColour (Slider::rotarySliderFillColourId, p[4].brighter (0.4f));
    setColour (Slider::rotarySliderOutlineColourId, p[4].brighter (0.4f));
    setColour (Slider::textBoxBackgroundColourId, p[2].darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxTextColourId, p[8].darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxHighlightColourId, p[8].darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxOutlineColourId, p[5].darker (0.4f).withAlpha (0.85f));

    setColour (TextButton::buttonColourId, p[5].withAlpha (0.5f));
    setColour (TextButton::buttonOnColourId, p[5]);
    setColour (TextButton::textColourOffId, p[8]);
    // The text's brightness is already at least about 0.95, so the factor 1.3 runs into the
    // ceiling of 1 and the change is slight.
    setColour (TextButton::textColourOnId, p[8].withMultipliedBrightness (1.3f));

    // Key brightness is fixed at 0.75 and 0.1, so white keys stay light and black keys dark for
    // any seed; only hue and saturation follow P5.
    setColour (MidiKeyboardComponent::whiteNoteColourId, p[5].withBrightness (0.75f));
    setColour (MidiKeyboardComponent::blackNoteColourId, p[5].withBrightness (0.1f));
    setColour (MidiKeyboardComponent::keySeparatorLineColourId, p[3].withAlpha (0.5f));
    setColour (MidiKeyboardComponent::shadowColourId, p[3].withAlpha (0.5f));
    // The overlays are translucent so the key's own colour shows through, with a pressed key
    // tinted more strongly than a hovered one.
    setColour (MidiKeyboardComponent::keyDownOverlayColourId, p[7].withAlpha (0.7f));
    setColour (MidiKeyboardComponent::mouseOverKeyOverlayColourId, p[7].withAlpha (0.4f));
    setColour (KeyboardComponentBase::upDownButtonBackgroundColourId, p[4]);
    setColour (KeyboardComponentBase::upDownButtonArrowColourId, p[8]);

    setColour (TooltipWindow::backgroundColourId, p[2]);
    setColour (TooltipWindow::textColourId, p[8]);
    setColour (TooltipWindow::outlineColourId, p[5]);
    setColour (HyperlinkButton::textColourId, findColour (StyleColourIds::hyperlink));
}

//==============================================================================
juce::Font StyleSheet::getFont (juce::FontOptions options, float kerning)
{
    // The kerning factor is a proportion of the font height: 0.075 at height 12 adds about 0.9
    // units between characters.
    return juce::Font (options).withExtraKerningFactor (kerning);
}

// Only the italic flag is checked, so a bold request gets the same face as a plain one.
juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    // Every font resolves to the embedded faces, whatever family it names.
    return font.isItalic() ? typefaces->italic : typefaces->regular;
}

// The label's own font is ignored, so a size set on the label has no effect on what this returns.
juce::Font StyleSheet::getLabelFont (juce::Label&) { return getFont (juce::FontOptions (12.0f), 0.075f); }

juce::Font StyleSheet::getComboBoxFont (juce::ComboBox&) { return getFont (juce::FontOptions (12.0f), 0.075f); }

juce::Font StyleSheet::getPopupMenuFont() { return getFont (juce::FontOptions (12.0f), 0.075f); }

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text takes 70 % of the button height up to a cap of 16: a height of 20 gives 14, and from 23
    // upwards the cap applies.
    return juce::Font (juce::FontOptions (juce::jmin (0.7f * (float) buttonHeight, 16.0f)));
}
