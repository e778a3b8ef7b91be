/*
 * Gives a component its own shifted version of its parent's colours. refreshColors works out the
 * current hue shift and, if the seed colour is out of date, derives the palette again;
 * refreshCompColors then passes it on to the stock JUCE widget colours. Everything is stored on
 * the component itself, and the parent is only read, so repeated refreshes do not add up.
 */
#include "ui/ColorShiftingComponent.h"

juce::Colour ColorShiftingComponent::shiftColor (juce::Colour colour, float hueOffset, float amount) const
{
    // The amount scales hue rotation and saturation but not brightness. An offset of 0.1 and a
    // shift of 0.2 at amount 0.5 turn the hue by 0.15 of the circle; amount 0 gives grey.
    return colour.withRotatedHue ((hueOffset + hueShift) * amount)
        .withMultipliedSaturation (amount * saturationMultiplier)
        .withMultipliedBrightness (brightnessMultiplier);
}

// Only stores the values; the new hue shows after the next refreshColors.
void ColorShiftingComponent::setBaseColorShift (float hue, float saturation)
{
    baseHueShift = hue;
    saturationMultiplier = saturation;
}

// Needs a parent, which both refresh methods check before they call it.
juce::Colour ColorShiftingComponent::derived (int colourId) const
{
    return getParentComponent()
        ->findColour (colourId, false)
        .withRotatedHue (hueShift)
        .withMultipliedSaturation (saturationMultiplier)
        .withMultipliedBrightness (brightnessMultiplier);
}

void ColorShiftingComponent::refreshColors()
{
    // Set before the parent check, so shiftColor has the current shift even in a component without
    // a parent.
    hueShift = baseHueShift + getPositionalHueShift();
    if (getParentComponent() == nullptr)
        return;

    // Runs at the start of many paints: an up-to-date panel costs one look-up and one derivation.
    if (findColour (StyleColourIds::seed, false) == derived (StyleColourIds::seed))
        return;

    // The seed is the only colour compared above, so it has to be stored along with the others or
    // the next paint would derive everything again.
    for (auto id :
         {StyleColourIds::seed, StyleColourIds::tone1, StyleColourIds::tone2, StyleColourIds::background,
          StyleColourIds::tone3, StyleColourIds::shade, StyleColourIds::accentWash, StyleColourIds::paleHighlight})
        setColour (id, derived (id));

    refreshCompColors();
}

void ColorShiftingComponent::refreshCompColors()
{
    if (getParentComponent() == nullptr)
        return;

    using namespace juce;
    const auto a = derived (StyleColourIds::text);
    const auto b = derived (StyleColourIds::text2);
    // For widget colours with no palette entry of their own here: the parent's colour of the same
    // id is shifted and stored under that id.
    auto same = [this] (int id) { setColour (id, derived (id)); };

    setColour (StyleColourIds::text, a);
    setColour (StyleColourIds::text2, b);
    same (ComboBox::outlineColourId);
    setColour (ComboBox::textColourId, a);
    same (ListBox::backgroundColourId);
    same (ListBox::outlineColourId);
    setColour (ListBox::textColourId, a);
    same (Slider::backgroundColourId);
    same (Slider::thumbColourId);
    same (Slider::trackColourId);
    same (Slider::rotarySliderFillColourId);
    same (Slider::rotarySliderOutlineColourId);
    setColour (Slider::textBoxTextColourId, a);
    same (Slider::textBoxBackgroundColourId);
    same (Slider::textBoxHighlightColourId);
    same (Slider::textBoxOutlineColourId);
    setColour (TextEditor::backgroundColourId, derived (StyleColourIds::background));
    setColour (TextEditor::textColourId, a);
    setColour (TextEditor::highlightColourId, a.withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, b);
    setColour (TextEditor::focusedOutlineColourId, derived (StyleColourIds::tone3));
    setColour (TextEditor::outlineColourId, derived (StyleColourIds::tone2));
    setColour (Label::backgroundColourId, derived (StyleColourIds::background));
    setColour (Label::textColourId, a);
    setColour (Label::outlineColourId, Colours::transparentBlack);
}

// Reads entries up to index 12, so the palette needs at least thirteen.
void ColorShiftingComponent::copyPalette (StyleSheet::ColorPalette palette)
{
    setColour (StyleColourIds::seed, palette[1]);
    setColour (StyleColourIds::tone1, palette[4]);
    setColour (StyleColourIds::tone2, palette[5]);
    setColour (StyleColourIds::background, palette[2]);
    setColour (StyleColourIds::tone3, palette[6]);
    setColour (StyleColourIds::shade, palette[3]);
    setColour (StyleColourIds::text, palette[8]);
    setColour (StyleColourIds::text2, palette[9]);
    setColour (StyleColourIds::textAccent25, palette[10]);
    setColour (StyleColourIds::textAccent50, palette[11]);
    setColour (StyleColourIds::textAccent75, palette[12]);
    refreshCompColors();
}
