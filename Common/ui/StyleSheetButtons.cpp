/*
 * Implements the drawing callbacks that the framework calls when a button or slider repaints. Both
 * button face callbacks feed one shared painter, which derives each state from the widget's own
 * colours; the text callback applies the same position-based hue shift, so label and face turn
 * together. A single-value linear slider paints track and fill first and then hands over to the
 * thumb painter, while a two-value slider is finished in its own branch. The style sheet stores
 * nothing here: the result follows from the component's current size, position, value and
 * properties.
 */
#include "ui/StyleSheet.h"

// Drawing of buttons and of the framework's own sliders: flat, translucent, gradient-shaded faces
// whose hue turns slightly with the widget's position so that neighbours differ.

using juce::Colour;
namespace Colours = juce::Colours;

namespace
{
// The position is relative to the parent, so the shift stays small: a button at (300, 150) gets
// 450 / 15000 = 0.03.
float buttonHueShift (const juce::Component& c) { return (float) (c.getX() + c.getY()) / 15000.0f; }

/** The smallest font a knob's value is shrunk to. */
constexpr float minKnobValueHeight = 8.0f;
} // namespace

void paintAsButton (juce::Graphics& g, juce::Component& c, bool highlighted, bool down, bool toggled)
{
    const int w = c.getWidth(), h = c.getHeight();
    if (w < 10 || h < 10)
        return;

    // Only the presence of this property counts; setting it to false still keeps the button lit.
    // The "square" property below differs, as its value is read.
    const bool alwaysOn = c.getProperties().contains ("alwaysOn");
    Colour colour = (toggled || alwaysOn) ? c.findColour (juce::TextButton::buttonOnColourId)
                                          : c.findColour (juce::TextButton::buttonColourId);
    if (!(toggled || alwaysOn))
        colour = colour.withSaturation (juce::jlimit (0.0f, 0.33f, colour.getSaturation()));

    if (highlighted || down)
        colour = colour.brighter (0.2f);

    if (!c.isEnabled())
        colour = colour.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);

    colour = withPositionalHue (colour, buttonHueShift (c));
    // A ceiling, not a fixed alpha: an opaque colour drops to 0.45, while the 0.33 left by the
    // disabled step above passes unchanged.
    colour = colour.withAlpha (juce::jmin (colour.getFloatAlpha(), 0.45f));

    // The fade ends at the larger of half the width and the height. A 20 x 24 button fades out at
    // its bottom edge, but on a 120 x 24 one the fade would end at y 60, so the bottom edge keeps
    // 60% of the alpha.
    g.setGradientFill (juce::ColourGradient (colour, (float) (w / 2), 0.0f, colour.withAlpha (0.0f), (float) (w / 2),
                                             (float) juce::jmax (w / 2, h), false));

    // A missing property reads as a void value and gives rounded corners, as does one set to
    // false.
    const auto& square = c.getProperties()["square"];
    if (!square.isVoid() && (bool) square)
        g.fillRect (1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
    else
        g.fillRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), (float) (h / 3 - 2));
}

void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& b, const Colour&, bool highlighted, bool down)
{
    paintAsButton (g, b, highlighted, down, b.getToggleState());
}

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& b, bool highlighted, bool down)
{
    paintAsButton (g, b, highlighted, down, b.getToggleState());
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    // The limit is higher than the face's 10 pixels because the text loses 4 pixels on each side;
    // a button 10 or 11 pixels high therefore shows a face without text.
    if (b.getWidth() < 12 || b.getHeight() < 12)
        return;

    g.setFont (getTextButtonFont (b, b.getHeight()));
    // The label starts from the "on" colour in both toggle states; the off state only dims it
    // further down.
    auto colour = b.findColour (juce::TextButton::buttonOnColourId).brighter (0.3f).withLightness (0.86f);
    colour = withPositionalHue (colour, buttonHueShift (b));
    if (!b.isEnabled())
        colour = colour.withAlpha (0.33f);
    if (!b.getToggleState())
        colour = colour.withMultipliedBrightness (0.66f);

    g.setColour (colour);
    g.drawFittedText (b.getButtonText(), 4, 4, b.getWidth() - 8, b.getHeight() - 8, juce::Justification::centred, 2);
}

void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool, bool)
{
    auto colour = b.getToggleState() ? Colours::gold : b.findColour (StyleColourIds::text);
    if (!b.getToggleState())
        colour = colour.withAlpha (0.33f).withMultipliedSaturation (0.5f);

    g.setColour (colour);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) b.getWidth() - 2.0f, (float) b.getHeight() - 2.0f, 5.0f, 0.7f);
    // Three quarters of the height until 16 pixels, where the cap of 12 takes over.
    g.setFont (juce::Font (juce::FontOptions (juce::jmin (0.75f * (float) b.getHeight(), 12.0f))));
    g.drawFittedText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, 10);
}

//==============================================================================
void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int, int, float, float minPos, float maxPos,
                                   juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto W = (float) slider.getWidth(), H = (float) slider.getHeight();
    slider.setAlpha (slider.isEnabled() ? 1.0f : 0.5f);

    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical)
    {
        const auto track = findColour (StyleColourIds::shade).withAlpha (0.5f);
        auto range = findColour (StyleColourIds::text).withAlpha (0.5f);
        auto line = findColour (StyleColourIds::text);

        g.setColour (track);
        g.fillRoundedRectangle ((float) x, (float) y + H / 4.0f, W, H / 2.0f, 4.0f);
        // This adds to the component alpha set above: a disabled range ends at 0.5 x 0.5 x 0.5 =
        // 0.125.
        if (!slider.isEnabled())
        {
            range = range.withMultipliedAlpha (0.5f);
            line = line.withMultipliedBrightness (0.5f);
        }

        // On a vertical slider the larger value lies higher and so has the smaller y. With minPos
        // 80 and maxPos 30 the bar starts at 30 and is 50 long.
        const auto lo = juce::jmin (minPos, maxPos), extent = std::abs (maxPos - minPos);
        if (style == juce::Slider::TwoValueVertical)
        {
            g.setColour (range);
            g.fillRoundedRectangle ((float) x + W / 4.0f, lo, W / 2.0f, extent, 4.0f);
            g.setColour (line);
            g.drawLine ((float) x, minPos, (float) x + W, minPos, 3.0f);
            g.drawLine ((float) x, maxPos, (float) x + W, maxPos, 3.0f);
        }
        else
        {
            g.setColour (range);
            g.fillRoundedRectangle (lo, (float) y + H / 4.0f, extent, H / 2.0f, 4.0f);
            g.setColour (line);
            g.drawLine (minPos, (float) y, minPos, (float) y + H, 3.0f);
            g.drawLine (maxPos, (float) y, maxPos, (float) y + H, 3.0f);
        }
        return;
    }

    // A bipolar range fills from its zero point towards the value.
    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    // For a range of -12 to 12 without skew, zero sits at 0.5; a value of -6 sits at 0.25, so the
    // fill covers 0.25 to 0.5. A range that doesn't cross zero fills from its low end.
    const bool spansZero = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const auto z = spansZero ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const auto lo = juce::jmin (z, p), hi = juce::jmax (z, p);

    const bool vertical = slider.isVertical();
    if (vertical)
    {
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.fillRect (W / 4.0f, 0.0f, W / 2.0f, H);
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        // Screen y grows downwards, so the upper end of the fill is measured back from the bottom:
        // with H 100 and a fill from 0.25 to 0.5, the bar starts at y 50 and is 25 high.
        g.fillRect (W / 4.0f, H - hi * H, W / 2.0f, (hi - lo) * H);
    }
    else
    {
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.fillRect (0.0f, H / 4.0f, W, H / 2.0f);
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.fillRect (lo * W, H / 4.0f, (hi - lo) * W, H / 2.0f);
    }

    // The thumb position is worked out again from the proportion over the full width, so that it
    // meets the end of the fill. The block thumb doesn't use it and reads the value itself.
    drawLinearSliderThumb (g, x, y, (int) W, (int) H, vertical ? H * p : W * p, minPos, maxPos, style, slider);
}

void StyleSheet::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float, float,
                                             float, juce::Slider::SliderStyle, juce::Slider&)
{
    g.setColour (Colours::green);
    g.fillRect (x, y, width, height);
}

void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int, int y, int width, int height, float sliderPos, float,
                                        float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style == juce::Slider::LinearBar)
    {
        g.setColour (Colours::white.withAlpha (0.66f));
        g.drawLine (sliderPos, (float) y + 2.0f, sliderPos, (float) height - 2.0f);
    }

    const auto shift = (float) slider.getX() * 1.1f / 15000.0f;
    const auto c0 = withPositionalHue (slider.findColour (StyleColourIds::background), shift);
    const auto c20 = withPositionalHue (slider.findColour (StyleColourIds::tone2), shift);
    const auto c1 = withPositionalHue (slider.findColour (StyleColourIds::tone1), shift);
    const auto c6 = withPositionalHue (slider.findColour (StyleColourIds::text), shift);

    if (style == juce::Slider::LinearHorizontal)
    {
        // A pill of half the height, with five grip lines.
        const auto pos = juce::jlimit ((float) (height / 4), (float) (width - height / 4), sliderPos);
        // The limits above hold the pill inside the slider: at 200 x 20 its centre runs from 5 to
        // 195 and its left edge from 0 to 190. They stay in order only while the width is at least
        // half the height.
        const auto pillW = (float) (height / 2), left = pos - pillW / 2.0f, h = (float) height;

        juce::ColourGradient fill (c20, 0.0f, 0.0f, c1, 0.0f, h, false);
        fill.addColour (0.3, c0);
        fill.addColour (0.6, c0);
        g.setGradientFill (fill);
        g.fillRoundedRectangle (left, 0.0f, pillW, h, 6.0f);

        g.setGradientFill (juce::ColourGradient (c0, 0.0f, 0.0f, c20, 0.0f, h, false));
        // Integer division gives whole-pixel spacing, 2 at a height of 24; below 12 it is 0 and
        // the five lines fall together.
        const auto d = (float) (height / 12);
        for (auto k : {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f})
            g.drawLine (pos + k * d, 4.0f, pos + k * d, h - 4.0f, 0.7f);

        g.setGradientFill (juce::ColourGradient (c6, left + pillW, 0.0f, c0, left + pillW, h, true));
        g.drawRoundedRectangle (left, 1.0f, pillW, h - 2.0f, 6.0f, 0.5f);
        return;
    }

    // A two-part block that follows the value, top half lit, bottom half in the first tone.
    const auto w = (float) juce::jmin (30, width), a = w / 4.0f, h = (float) height;
    // The block reaches a above and below its centre. Without this exit the limits for c below
    // could cross; a 30 pixel wide block has a = 7.5 and needs more than 15 pixels of height.
    if (a >= h - a)
        return;

    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    // Inverted because the top is the maximum: at proportion 0.75 and height 100, c is 25 and the
    // block spans 17.5 to 32.5.
    const auto c = (float) (int) juce::jlimit (a, h - a, (1.0f - proportion) * h);
    const auto left = (float) width / 2.0f - w / 2.0f;

    g.setGradientFill (juce::ColourGradient (c6, 0.0f, c - a, c0, 0.0f, c, false));
    g.fillRoundedRectangle (left, c - a, w, a, 4.0f);
    g.setGradientFill (juce::ColourGradient (c0, 0.0f, c, c1, 0.0f, c + a, false));
    g.fillRoundedRectangle (left, c, w, a, 4.0f);
    g.setColour (c0);
    g.drawRoundedRectangle (left + 3.0f, c - a / 2.0f, w - 6.0f, a, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float startAngle, float endAngle,
                                   juce::Slider& slider)
{
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    const auto W = (float) slider.getWidth(), H = (float) slider.getHeight();
    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    const juce::PathStrokeType stroke (6.0f);

    juce::Path track;
    // The inset of 3 is half the stroke width, so the ring's outer edge just touches the bounds.
    track.addArc (3.0f, 3.0f, W - 6.0f, H - 6.0f, startAngle, endAngle, true);
    g.setColour (slider.findColour (StyleColourIds::shade));
    g.strokePath (track, stroke);

    juce::Path value;
    value.addArc (3.0f, 3.0f, W - 6.0f, H - 6.0f, startAngle, startAngle + p * (endAngle - startAngle), true);
    g.setColour (slider.findColour (StyleColourIds::tone2));
    g.strokePath (value, stroke);

    const auto text = slider.findColour (StyleColourIds::text);
    g.setColour (text.withAlpha (0.6f));
    g.drawText (slider.getName(), juce::Rectangle<float> (0.0f, 0.0f, W, H / 2.0f), juce::Justification::centred, true);
    g.setColour (text);

    // A value wider than a small knob ("227ms" in a limiter strip's 33 pixels) is drawn in a smaller font, so
    // that it shows whole; only below a legible size would it be cut.
    const auto valueText = slider.getTextFromValue (slider.getValue());
    auto font = g.getCurrentFont();
    const auto room = W - 4.0f, wide = font.getStringWidthFloat (valueText);
    // With W 33 there is room for 29: text 40 wide in a 14 pixel font shrinks to 14 x 29 / 40 =
    // 10.15. The check on room keeps a very narrow knob from asking for a zero or negative height.
    if (wide > room && room > 0.0f)
        g.setFont (font.withHeight (juce::jmax (minKnobValueHeight, font.getHeight() * room / wide)));
    g.drawText (valueText, juce::Rectangle<float> (0.0f, 0.0f, W, H), juce::Justification::centred, true);
}
