/*
 * Paints widgets straight from the colours and sizes handed in, keeping no drawing state between
 * calls. Colours come from the widget's own lookup where it may carry an override, otherwise from
 * the style sheet or its palette. Most shapes are built in layers, so the order of fills and
 * outlines decides what stays visible. Two methods only measure: one sizes the tooltip window
 * whose text is drawn later, the other sizes tab buttons. A few painters also write a setting back
 * into the widget they draw.
 */
#include "ui/StyleSheet.h"

// Drawing of text widgets, menus, tooltips, tables, trees, tabs, windows and scroll bars.

using juce::Colour;
namespace Colours = juce::Colours;

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    // The background is already filled here, so a tiny label or one being edited still gets it.
    // During editing the text editor shows the text, and drawing it here too would double it.
    if (label.getWidth() < 10 || label.getHeight() < 10 || label.isBeingEdited())
        return;

    const auto alpha = label.isEnabled() ? 1.0f : 0.25f;
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (label.getFont());

    // Password fields show stars, unless the text is the word itself (a placeholder).
    auto text = label.getText();
    // The component's name marks a password field, in any letter case. The text is only tested for
    // the placeholder exception.
    if (label.getName().containsIgnoreCase ("password") && !text.containsIgnoreCase ("password"))
        text = juce::String::repeatedString ("*", text.length());

    // The line limit is the inner height in pixels, so it is the box and not the count that
    // restricts wrapping.
    g.drawFittedText (text, 3, 3, label.getWidth() - 6, label.getHeight() - 6, label.getJustificationType(),
                      juce::jmax (1, label.getHeight() - 6), label.getMinimumHorizontalScale());

    const auto outline = label.findColour (juce::Label::outlineColourId);
    // withAlpha replaces the colour's own alpha, so without this test a fully transparent outline
    // would turn visible towards the bottom.
    if (!outline.isTransparent())
    {
        // The outline fades in downwards, from nothing at the top edge to half opacity at the
        // bottom edge.
        g.setGradientFill (juce::ColourGradient (outline.withAlpha (0.0f), 0.0f, 0.0f, outline.withAlpha (0.5f), 0.0f,
                                                 (float) label.getHeight(), false));
        g.drawRect (label.getLocalBounds(), 1);
    }
}

void StyleSheet::drawLabelRoundingNumeric (juce::Graphics& g, juce::Label& label)
{
    // The colour is stored on the label because the editor it opens takes over the label's
    // explicit colours. JUCE signals a colour change only if the value differs, so repeating this
    // at every paint does not cause endless repaints.
    label.setColour (juce::TextEditor::textColourId, findColour (juce::TextEditor::textColourId));
    const auto bounds = label.getLocalBounds().toFloat();
    g.setColour (label.findColour (juce::Label::backgroundColourId));
    g.fillRoundedRectangle (bounds, 5.0f);

    if (label.isBeingEdited())
    {
        // While editing, the label supplies just the rounded background and, if enabled, the
        // outline. The open editor draws the text.
        if (label.isEnabled())
        {
            g.setColour (label.findColour (juce::Label::outlineColourId));
            g.drawRoundedRectangle (bounds, 5.0f, 2.0f);
        }
        return;
    }

    const auto factor = label.isEnabled() ? 1.0f : 0.5f;
    const auto font = label.getFont();
    const auto border = label.getBorderSize();
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (factor));
    g.setFont (font);
    // The text is cut to four characters, not rounded: "12.345" shows as "12.3" and "0.125" as
    // "0.12". The line limit is the number of whole font heights that fit, but at least one, so
    // height 20 with a font height of 15 gives 1.
    g.drawFittedText (
        label.getText().substring (0, 4), border.getLeft(), border.getTop(), label.getWidth() - 2 * border.getRight(),
        label.getHeight() - 2 * border.getBottom(), label.getJustificationType(),
        juce::jmax (1, (int) ((float) label.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (factor));
    g.drawRoundedRectangle (bounds, 5.0f, 2.0f);
}

void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.fillAll (editor.isEnabled() ? editor.findColour (juce::TextEditor::backgroundColourId)
                                  : editor.findColour (StyleColourIds::tone1));
}

void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    auto colour = editor.findColour (juce::TextEditor::outlineColourId);
    // Disabled is tested first, so a disabled editor never gets the focus colour. A read-only
    // editor keeps the plain outline even with focus, as a hint that typing has no effect.
    if (!editor.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    else if (editor.hasKeyboardFocus (true) && !editor.isReadOnly())
        colour = editor.findColour (juce::TextEditor::focusedOutlineColourId);

    g.setColour (colour);
    g.drawRect (0, 0, width, height, 1);
}

void StyleSheet::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // This changes the box itself, not just this paint: its text stays centred afterwards,
    // whatever was set before.
    box.setJustificationType (juce::Justification::centred);
    g.setColour (box.findColour (StyleColourIds::shade).withAlpha (0.25f));
    g.fillRect (0, 0, width, height);

    const auto outline = box.findColour (StyleColourIds::tone2);
    g.setGradientFill (juce::ColourGradient (outline.withAlpha (0.0f), 0.0f, 0.0f, outline.withAlpha (0.9f), 0.0f,
                                             (float) height, false));
    g.drawRect (0, 0, width, height, 1);

    // The arrow lives in a square of side s at the right end, o being that square's left edge. A
    // box of 120 by 24 gives s = 24 and o = 96.
    const auto s = (float) juce::jmin (width, height), o = (float) width - s;
    juce::Path arrow;
    // The first point is the lower tip, so the arrow points down. For 120 by 24 the tip is at
    // (108, 15.6) and the upper corners at (112.8, 10.8) and (103.2, 10.8).
    arrow.addTriangle (o + 0.5f * s, 0.65f * s, o + 0.7f * s, 0.45f * s, o + 0.3f * s, 0.45f * s);
    auto arrowColour = box.findColour (StyleColourIds::text).withAlpha (0.15f);
    if (!box.isEnabled())
        arrowColour = arrowColour.withMultipliedAlpha (0.3f);
    g.setColour (arrowColour);
    g.fillPath (arrow);
}

//==============================================================================
void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The hue rotation grows with the menu's size, as a fraction of a full turn: 200 by 300 gives
    // 500 * 1.1 / 15000, about 0.037.
    const auto h = (float) (width + height) * 1.1f / 15000.0f;
    const auto w = (float) width, ht = (float) height;

    // The last argument makes the gradient radial: it is centred on the top left corner and
    // reaches the second colour at the distance of the bottom right one.
    g.setGradientFill (juce::ColourGradient (findColour (StyleColourIds::tone1), 0.0f, 0.0f,
                                             findColour (StyleColourIds::background).darker (0.4f).withRotatedHue (h),
                                             w, ht, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, ht, 4.0f);

    const auto edge = findColour (StyleColourIds::tone3);
    g.setGradientFill (juce::ColourGradient (edge, 0.0f, 0.0f, edge.withRotatedHue (h), w, ht, true));
    // The half pixel inset centres the one pixel stroke on whole pixels and keeps it inside the
    // bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, ht - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& name)
{
    // Headers further down or to the right are rotated more, so they drift in hue along with the
    // menu background. At x = 0, y = 300 the shift is 150 / 15000 = 0.01.
    const auto shift = (float) (area.getX() / 2 + area.getY() / 2) / 15000.0f;
    g.setColour (findColour (StyleColourIds::tone1).withRotatedHue (shift));
    g.fillRect (area);
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId).withRotatedHue (shift));
    // The text sits at the bottom of the upper 80 percent of the area, which leaves a gap between
    // it and the items below.
    g.drawFittedText (name, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) (0.8f * (float) area.getHeight()), juce::Justification::bottomLeft, 1);
}

juce::Rectangle<int> StyleSheet::getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    juce::TextLayout layout;
    juce::AttributedString s;
    s.append (text, getFont (juce::FontOptions (13.0f), 0.075f));
    // Text wider than 400 is wrapped, so long tips grow in height instead of width.
    layout.createLayout (s, 400.0f);

    // The added 16 pixels of width match the 8 pixel margins drawTooltip leaves at left and right,
    // so the padding in both methods has to change together.
    const auto w = (int) std::round (layout.getWidth()) + 16, h = (int) std::round (layout.getHeight()) + 12;
    // The offset keeps the tip clear of the pointer: a pointer at (100, 100) puts the top left
    // corner at (112, 120). Near an edge of the parent area the rectangle is moved inside, and it
    // shrinks only if it is larger than that area.
    return juce::Rectangle<int> (screenPos.x + 12, screenPos.y + 20, w, h).constrainedWithin (parentArea);
}

void StyleSheet::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    const auto background = findColour (juce::TooltipWindow::backgroundColourId);
    g.setGradientFill (
        juce::ColourGradient (background, 0.0f, 0.0f, background.withMultipliedBrightness (0.66f), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    const auto outline = findColour (juce::TooltipWindow::outlineColourId);
    g.setGradientFill (juce::ColourGradient (outline, 0.0f, 0.0f, outline.brighter (0.3f), 0.0f, h, false));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, juce::jmax (0.0f, h - 1.0f), 5.0f, 1.0f);

    // A first line before a newline is a bold title over a quieter body.
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    // Only the first newline splits the text, and later ones stay in the body. "Gain\nDrag to set"
    // gives the title "Gain" and the body "Drag to set". Without a newline the index is -1 and the
    // whole text is drawn in the body size.
    const auto newline = text.indexOfChar ('\n');
    if (newline >= 0)
    {
        s.append (text.substring (0, newline), getFont (juce::FontOptions (14.0f).withStyle ("Bold"), 0.075f),
                  Colours::white);
        s.append ("\n", getFont (juce::FontOptions (12.0f), 0.075f), Colours::white);
        s.append (text.substring (newline + 1), getFont (juce::FontOptions (12.0f), 0.075f), Colours::lightgrey);
    }
    else
    {
        s.append (text, getFont (juce::FontOptions (12.0f), 0.075f), Colours::white);
    }

    juce::TextLayout layout;
    layout.createLayout (s, w - 12.0f);
    layout.draw (g, {8.0f, 8.0f, w - 16.0f, h - 16.0f});
}

//==============================================================================
void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto h = (float) header.getHeight();
    g.setGradientFill (juce::ColourGradient (findColour (StyleColourIds::tone1), 0.0f, 0.0f,
                                             findColour (StyleColourIds::tone2), 0.0f, h, false));
    g.fillAll();
    g.setColour (findColour (StyleColourIds::tone1));
    g.drawLine (0.0f, h, (float) header.getWidth(), h);
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                        int, int width, int height, bool, bool, int columnFlags)
{
    auto name = columnName;
    // Only the displayed name changes. "gain" becomes "Gain" and "lastSeen" becomes "LastSeen",
    // since the letters after the first are left alone. An empty name passes through unchanged.
    if (name.equalsIgnoreCase ("User_Name"))
        name = "User";
    else if (name.length() == 1)
        name = name.toUpperCase();
    else if (name.isNotEmpty())
        name = name.substring (0, 1).toUpperCase() + name.substring (1);

    g.setFont (getFont (juce::FontOptions (13.0f).withStyle ("Italic"), 0.0f));
    g.setColour (palette[8].withMultipliedAlpha (0.8f));
    g.drawText (name, 4, 4, width - 8, height - 8, juce::Justification::centredLeft, true);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        // k places the tip and 1 - k the base. At height 20, sorting forwards puts the tip at y =
        // 7 and the base at 13, so the triangle points up; backwards swaps the two and it points
        // down.
        const auto k = forwards ? 0.35f : 0.65f, h = (float) height, left = (float) (width - height);
        juce::Path triangle;
        triangle.addTriangle (left + h / 4.0f, k * h, left, (1.0f - k) * h, left + h / 2.0f, (1.0f - k) * h);
        g.setColour (palette[7]);
        g.fillPath (triangle);
    }

    g.setColour (findColour (StyleColourIds::tone1));
    g.drawVerticalLine (width - 1, 3.0f, (float) height - 3.0f);
}

void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, Colour background,
                                           bool isOpen, bool isMouseOver)
{
    // The triangle is built in a unit square and scaled later, so only its direction matters here:
    // down for open, right for closed.
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // An area of 16 by 20 leaves a target of 12 by 10, centred in it. The lower bound of zero
    // keeps very small areas from giving a negative size.
    const juce::Rectangle<float> target (area.getX() + 2.0f, area.getY() + area.getHeight() / 4.0f,
                                         juce::jmax (0.0f, area.getWidth() - 4.0f),
                                         juce::jmax (0.0f, area.getHeight() / 2.0f));
    // Brightness is fixed last, at one half, so hovering changes nothing but the opacity.
    g.setColour (background.contrasting (1.0f).withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f));
    // The true argument keeps the triangle's proportions, so it may not fill the target in both
    // directions.
    g.fillPath (triangle, triangle.getTransformToScaleToFit (target, true));
}

int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const juce::Font font (juce::FontOptions ((float) tabDepth * 0.6f));
    const auto width = font.getStringWidth (button.getButtonText().trim()) + 2 * getTabButtonOverlap (tabDepth);
    // The limits apply before the extra 20 pixels. At a depth of 30 the text width plus both
    // overlaps is held between 60 and 240, so the result lies between 80 and 260.
    return juce::jlimit (2 * tabDepth, 8 * tabDepth, width) + 20;
}

void StyleSheet::drawCornerResizer (juce::Graphics& g, int width, int height, bool, bool)
{
    juce::Path triangle;
    // The right angle is at the bottom right, two pixels in from the edges. For 16 by 16 the
    // corners are (0, 14), (14, 14) and (14, 0).
    triangle.addTriangle (0.0f, (float) height - 2.0f, (float) width - 2.0f, (float) height - 2.0f,
                          (float) width - 2.0f, 0.0f);
    g.setColour (findColour (StyleColourIds::text).withAlpha (0.15f));
    g.fillPath (triangle);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int width, int height, const juce::BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    const juce::Rectangle<int> content (border.getLeft(), border.getTop(), width - border.getLeftAndRight(),
                                        height - border.getTopAndBottom());
    juce::Graphics::ScopedSaveState state (g);
    // Clipping out the content ensures that the frame can mark only the border area. The saved
    // state restores the caller's clip on return.
    g.excludeClipRegion (content);
    g.setColour (findColour (StyleColourIds::background));
    // The line runs one pixel outside the content. In a 200 by 100 window with borders of 4, the
    // content is 192 by 92 at (4, 4) and the line's rectangle 194 by 94 at (3, 3).
    g.drawRect (content.getX() - 1, content.getY() - 1, juce::jmax (0, content.getWidth() + 2),
                juce::jmax (0, content.getHeight() + 2), 1);
}

void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool isVertical, int thumbStart, int thumbSize, bool, bool)
{
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));

    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    juce::Path slot, thumb;
    const auto slotBreadth = isVertical ? fw - 2.0f : fh - 2.0f;
    slot.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, slotBreadth / 2.0f);
    // With no thumb the path stays empty, and the later fills and the stroke of it draw nothing.
    if (thumbSize > 0)
    {
        if (isVertical)
            thumb.addRoundedRectangle (fx + 2.0f, (float) thumbStart + 2.0f, fw - 4.0f, (float) thumbSize - 4.0f,
                                       (fw - 4.0f) / 2.0f);
        else
            thumb.addRoundedRectangle ((float) thumbStart + 2.0f, fy + 2.0f, (float) thumbSize - 4.0f, fh - 4.0f,
                                       (fh - 4.0f) / 2.0f);
    }

    // Gradients run across the bar.
    auto across = [&] (float from, float to, Colour a, Colour b)
    {
        // from and to are fractions of the bar's breadth. For a vertical bar 10 wide at x = 0, 0.6
        // and 1.0 mean x = 6 and x = 10.
        return isVertical ? juce::ColourGradient (a, fx + from * fw, 0.0f, b, fx + to * fw, 0.0f, false)
                          : juce::ColourGradient (a, 0.0f, fy + from * fh, b, 0.0f, fy + to * fh, false);
    };

    const auto thumbColour = bar.findColour (juce::ScrollBar::thumbColourId);
    Colour slotA, slotB;
    // A track colour set on the style sheet gives a flat slot, by using the same colour at both
    // ends. Otherwise the slot is the thumb colour darkened with black, more strongly on the near
    // side.
    if (isColourSpecified (juce::ScrollBar::trackColourId))
    {
        slotA = slotB = bar.findColour (juce::ScrollBar::trackColourId);
    }
    else
    {
        slotA = thumbColour.overlaidWith (Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 68));
        slotB = thumbColour.overlaidWith (Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 25));
    }
    g.setGradientFill (across (0.0f, 0.7f, slotA, slotB));
    g.fillPath (slot);

    // A second pass over the slot adds a faint shadow that deepens towards the far edge.
    g.setGradientFill (
        across (0.6f, 1.0f, Colours::transparentBlack, Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 25)));
    g.fillPath (slot);

    g.setColour (thumbColour);
    g.fillPath (thumb);
    {
        // A gradient holds its first colour before its start point, so without this clip the shade
        // would also darken the near half of the thumb. Subtracting the halved size gives the odd
        // pixel to the far half: a width of 13 clips 7 pixels from x + 6. The inner scope ends the
        // clip before the outline is stroked.
        juce::Graphics::ScopedSaveState state (g);
        if (isVertical)
            g.reduceClipRegion (x + width / 2, y, width - width / 2, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height - height / 2);
        g.setGradientFill (
            across (0.6f, 1.0f, Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 16), Colours::transparentBlack));
        g.fillPath (thumb);
    }
    g.setColour (Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 76));
    g.strokePath (thumb, juce::PathStrokeType (0.4f));
}
