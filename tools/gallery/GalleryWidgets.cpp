/*
 * Draws sections of a picture that show the style sheet at work, from palettes and icons to stock
 * widgets, knob layers, nested panels and caption texts. Each function hands its area to section,
 * takes back the rectangle to fill and works out its cells from that; where cells are cut off one
 * after another, the order of the statements is the layout. Components are locals that are set up
 * and then passed to renderComponent. Where a drawing method is called without a component, the
 * code moves the origin itself inside a saved graphics state. The functions keep no state between
 * them and can run in any order.
 */
#include "Gallery.h"

#include "ui/ColorShiftingComponent.h"
#include "ui/KnobImages.h"
#include "ui/NameAndValueFormat.h"

namespace gallery
{
namespace Colours = juce::Colours;

// Each seed gets a row 36 pixels high: a name 110 wide and then fifteen cells of 60, so a full row
// needs 1010 pixels.
void drawPalettes (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Palettes grown from seeds (P0..P14)", sheet);
    const std::pair<const char*, juce::Colour> seeds[] = {
        {"black", Colours::black}, {"white", Colours::white},
        {"grey", Colours::grey},   {"teal 0.25", Colours::teal.withBrightness (0.25f)},
        {"red", Colours::red},     {"skyblue dark", Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f)},
    };
    g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
    for (const auto& [name, seed] : seeds)
    {
        auto row = area.removeFromTop (36);
        g.setColour (sheet.findColour (StyleColourIds::text));
        g.drawText (name, row.removeFromLeft (110), juce::Justification::centredLeft);
        const auto palette = StyleSheet::buildPalette (seed);
        // Reads entries 0 to 14, so buildPalette has to return at least fifteen colours.
        for (size_t i = 0; i < 15; ++i)
        {
            auto cell = row.removeFromLeft (60).reduced (2);
            // Painted under the colour so that a translucent palette entry lets the pattern show
            // through.
            g.fillCheckerBoard (cell.toFloat(), 6.0f, 6.0f, Colours::darkgrey, Colours::grey);
            g.setColour (palette[i]);
            g.fillRect (cell);
            g.setColour (palette[i].contrasting());
            g.drawText ("P" + juce::String ((int) i), cell, juce::Justification::centred);
        }
    }
}

void drawIcons (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    // The number in the title is plain text, while the loop goes by icons.size(), so a change to
    // the icon set means changing the title by hand.
    area = section (g, area, "Icon set (105)", sheet);
    const auto icons = sheet.getAllIcons();
    // The integer division can leave a few pixels unused at the right: a width of 1000 gives cells
    // of 66, which fill 990.
    const int columns = 15, cellW = area.getWidth() / columns, cellH = 56;
    g.setFont (StyleSheet::getFont (juce::FontOptions (8.5f), 0.0f));
    for (size_t i = 0; i < icons.size(); ++i)
    {
        // Fills the grid row by row. Icon 17 has 17 % 15 = 2 and 17 / 15 = 1, so it lands in the
        // third column of the second row.
        auto cell = juce::Rectangle<int> (area.getX() + (int) (i % columns) * cellW,
                                          area.getY() + (int) (i / columns) * cellH, cellW, cellH)
                        .reduced (3);
        g.setColour (sheet.findColour (StyleColourIds::shade));
        g.fillRoundedRectangle (cell.toFloat(), 4.0f);
        // The bottom 14 pixels are kept free for the name. Of the 50 pixels left in height after
        // the margin, the icon gets 50 - 14 - 16 = 20.
        icons[i].second->drawWithin (g, cell.withTrimmedBottom (14).reduced (8).toFloat(),
                                     juce::RectanglePlacement::centred, 1.0f);
        g.setColour (sheet.findColour (StyleColourIds::text).withAlpha (0.7f));
        // Drops the last "Icon" and what follows it, so "powerOnIcon" would read "powerOn". A name
        // without that word is shown whole.
        g.drawFittedText (juce::String (icons[i].first).upToLastOccurrenceOf ("Icon", false, false),
                          cell.removeFromBottom (14), juce::Justification::centred, 1);
    }
}

// Lays stock JUCE components out in three rows, 60, 110 and 130 pixels high. Values and states are
// set before each component is drawn.
void drawWidgets (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Framework widgets in the style sheet's drawing", sheet);
    auto row = area.removeFromTop (60);

    juce::TextButton off ("Button"), on ("On"), disabled ("Disabled"), square ("Square"), always ("alwaysOn");
    on.setClickingTogglesState (true);
    on.setToggleState (true, juce::dontSendNotification);
    disabled.setEnabled (false);
    // Properties are named values stored on the component, so drawing code can look them up
    // without needing a button subclass.
    square.getProperties().set ("square", true);
    always.getProperties().set ("alwaysOn", true);
    for (auto* b : {&off, &on, &disabled, &square, &always})
        renderComponent (g, *b, row.removeFromLeft (120).reduced (4, 10));

    juce::ToggleButton toggleOff ("Toggle off"), toggleOn ("Toggle on");
    toggleOn.setToggleState (true, juce::dontSendNotification);
    renderComponent (g, toggleOff, row.removeFromLeft (120).reduced (4, 14));
    renderComponent (g, toggleOn, row.removeFromLeft (120).reduced (4, 14));

    juce::ComboBox combo;
    // The item ids count up from 1, because JUCE keeps 0 for "nothing selected". Id 2 below is
    // therefore "Saw".
    combo.addItemList ({"Sine", "Saw", "Square"}, 1);
    combo.setSelectedId (2, juce::dontSendNotification);
    renderComponent (g, combo, row.removeFromLeft (160).reduced (4, 16));

    // The first argument is the component's name and the second its text, so drawing code can tell
    // the two labels apart by name.
    juce::Label label ("label", "A label"), password ("password", "secret");
    renderComponent (g, label, row.removeFromLeft (110).reduced (4, 14));
    renderComponent (g, password, row.removeFromLeft (110).reduced (4, 14));

    auto row2 = area.removeFromTop (110);
    juce::Slider horizontal (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    horizontal.setRange (0.0, 1.0);
    horizontal.setValue (0.3);
    renderComponent (g, horizontal, row2.removeFromLeft (220).reduced (4, 35));

    juce::Slider bipolar (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // The range has to come before the value: a new slider runs from 0 to 10 and would clip -0.5
    // to 0.
    bipolar.setRange (-1.0, 1.0);
    bipolar.setValue (-0.5);
    bipolar.setSliderStyle (juce::Slider::LinearBar);
    renderComponent (g, bipolar, row2.removeFromLeft (220).reduced (4, 40));

    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setRange (-1.0, 1.0);
    vertical.setValue (0.5);
    renderComponent (g, vertical, row2.removeFromLeft (60).reduced (4, 4));

    juce::Slider twoValue (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    twoValue.setRange (0.0, 1.0);
    // A slider of this style has two thumbs and no single value, so setValue would not place them.
    twoValue.setMinAndMaxValues (0.25, 0.7);
    renderComponent (g, twoValue, row2.removeFromLeft (220).reduced (4, 35));

    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    rotary.setName ("Mix");
    rotary.setRange (0.0, 100.0, 1.0);
    rotary.setValue (65.0);
    renderComponent (g, rotary, row2.removeFromLeft (110).reduced (4));

    juce::TextEditor editor;
    editor.setText ("Text editor");
    renderComponent (g, editor, row2.removeFromLeft (200).reduced (4, 35));

    auto row3 = area.removeFromTop (130);
    juce::ScrollBar scroll (true);
    scroll.setRangeLimits (0.0, 100.0);
    // The arguments are a start and a size, so the thumb covers 30 to 55 of the 0..100 range.
    scroll.setCurrentRange (30.0, 25.0);
    renderComponent (g, scroll, row3.removeFromLeft (24).reduced (2, 4));

    juce::TableHeaderComponent header;
    header.addColumn ("level", 1, 120);
    header.addColumn ("user_name", 2, 140);
    header.addColumn ("x", 3, 80);
    // Refers to the column by its id, not its position: id 1 is "level", sorted forwards.
    header.setSortColumnId (1, true);
    renderComponent (g, header, row3.removeFromLeft (360).removeFromTop (28).translated (10, 10));

    juce::DrawableButton drawable ("power", juce::DrawableButton::ImageOnButtonBackground);
    // The button makes its own copy of the drawable, so the style sheet's icon stays where it is.
    drawable.setImages (&sheet.powerOnIcon);
    renderComponent (g, drawable, row3.removeFromLeft (80).removeFromTop (60).reduced (6));
}

void drawDirectDrawings (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Menus, tooltips, trees and windows", sheet);
    // Gives fn the conditions a component's paint would have: 0,0 is the corner of the cell and
    // nothing outside the cell can be painted. The drawing methods called below take just a size
    // or local coordinates, so without this they would all draw at the top left of the picture.
    auto draw = [&g] (juce::Rectangle<int> where, auto&& fn)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (where.getPosition());
        g.reduceClipRegion (where.withZeroOrigin());
        fn (where.getWidth(), where.getHeight());
    };

    draw (
        area.removeFromLeft (220).removeFromTop (200).reduced (6),
        [&] (int w, int h)
        {
            sheet.drawPopupMenuBackground (g, w, h);
            sheet.drawPopupMenuSectionHeader (g, {0, 4, w, 24}, "Section header");
            // The flags are separator, active, highlighted, ticked and submenu, in that order.
            // This item is merely active; the next one is also highlighted and ticked.
            sheet.drawPopupMenuItem (g, {0, 32, w, 22}, false, true, false, false, false, "Item", "", nullptr, nullptr);
            sheet.drawPopupMenuItem (g, {0, 54, w, 22}, false, true, true, true, false, "Highlighted ticked", "",
                                     nullptr, nullptr);
        });

    draw (area.removeFromLeft (260).removeFromTop (90).reduced (6),
          [&] (int w, int h) { sheet.drawTooltip (g, "Mix\nHow much of the effect is heard", w, h); });

    // After the margin 108 by 48 pixels remain, enough for two square boxes of 48 side by side.
    auto trees = area.removeFromLeft (120).removeFromTop (60).reduced (6);
    draw (trees,
          [&] (int, int h)
          {
              const auto bg = sheet.findColour (StyleColourIds::tone1);
              g.setColour (bg);
              g.fillAll();
              // The last two flags are open and mouse-over: the first box is open, the second
              // closed with the mouse over it.
              sheet.drawTreeviewPlusMinusBox (g, {0.0f, 0.0f, (float) h, (float) h}, bg, true, false);
              sheet.drawTreeviewPlusMinusBox (g, {(float) h, 0.0f, (float) h, (float) h}, bg, false, true);
          });

    draw (area.removeFromLeft (200).removeFromTop (150).reduced (6),
          [&] (int w, int h)
          {
              g.setColour (sheet.findColour (juce::ResizableWindow::backgroundColourId));
              // Leaves 8 pixels free on each side, the same width as the border given to the frame
              // below. The two numbers have to change together.
              g.fillRect (8, 8, w - 16, h - 16);
              sheet.drawResizableFrame (g, w, h, juce::BorderSize<int> (8));
              juce::Graphics::ScopedSaveState corner (g);
              // The resizer is 16 pixels square, so starting 24 from the edge puts its far corner
              // 8 from the edge, just inside the border.
              g.setOrigin (w - 24, h - 24);
              sheet.drawCornerResizer (g, 16, 16, false, false);
          });
}

// Paints the knob layers straight from KnobImages, with no slider involved: six small knobs at
// different values and then a larger one.
void drawKnobs (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Knob layers: track, body frame (shared cache), light and turning highlights", sheet);
    // One set of images serves all six knobs. It is loaded before the loop, as the paint calls
    // draw from it.
    KnobImages images;
    images.refreshSVGs (false);

    const std::pair<float, juce::Colour> knobs[] = {
        {0.0f, Colours::orange},      {0.25f, Colours::orange}, {0.5f, Colours::skyblue},
        {0.75f, Colours::lightgreen}, {1.0f, Colours::hotpink}, {0.6f, Colours::white},
    };
    for (const auto& [value, colour] : knobs)
    {
        const auto cell = area.removeFromLeft (130);
        const auto knobColour = colour.withBrightness (0.75f);
        // Restored at the end of each turn. Without it the origins would add up and each knob
        // would land further off than the one before.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (cell.getPosition());
        // The track goes first because the body is painted over it. Its colour is the knob's at a
        // quarter of the brightness: 0.75 * 0.25 = 0.1875.
        images.paintTrack (g, 110, 120, knobColour.withMultipliedBrightness (0.25f),
                           sheet.findColour (StyleColourIds::shade));
        images.paintBodyAndHighlights (g, 110, 120, value, knobColour, 0.0f);
        g.setColour (sheet.findColour (StyleColourIds::text));
        g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
        g.drawText (juce::String (value, 2), 0, 104, 110, 16, juce::Justification::centred);
    }

    // The largest knob the layer images allow, lit from the upper left.
    juce::Graphics::ScopedSaveState state (g);
    // The loop has taken six cells of 130, so this knob starts 780 pixels to the right of the
    // first.
    g.setOrigin (area.getPosition());
    KnobImages big;
    big.refreshSVGs (false);
    big.paintTrack (g, 120, 130, Colours::orange.withBrightness (0.2f), sheet.findColour (StyleColourIds::shade));
    big.paintBodyAndHighlights (g, 120, 130, 0.4f, Colours::orange.withBrightness (0.75f), -0.6f);
}

namespace
{
// A titled box that asks its base for fresh colours at the start of each paint, before findColour
// reads them. With the refresh after the reads, the box would be drawn in the colours of the paint
// before.
struct Panel : ColorShiftingComponent
{
    explicit Panel (juce::String title)
        : name (std::move (title))
    {
    }
    void paint (juce::Graphics& g) override
    {
        refreshColors();
        g.setColour (findColour (StyleColourIds::background));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
        g.setColour (findColour (StyleColourIds::tone2));
        // A stroke is centred on its path, so moving the path in by 1 keeps the 2 pixel line
        // inside the bounds, where it is not clipped.
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 8.0f, 2.0f);
        g.setColour (findColour (StyleColourIds::text));
        g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
        g.drawText (name, getLocalBounds().reduced (8).removeFromTop (16), juce::Justification::topLeft);
    }
    juce::String name;
};

// Draws a fixed sine in place of live audio. The edge fade is switched on in the constructor, so
// it is in force from the first paint.
struct FadedScope : SyncRepaintComponent
{
    FadedScope() { setEdgeFadeEnabled (true); }
    void paint (juce::Graphics& g) override
    {
        refreshColors();
        g.fillAll (findColour (StyleColourIds::shade).brighter (0.6f));
        g.setColour (findColour (StyleColourIds::text));
        juce::Path wave;
        for (int x = 0; x < getWidth(); ++x)
        {
            // Y grows downwards, so the sine is subtracted to make positive values go up. At a
            // height of 160 the middle is 80 and the swing 0.7 * 80 = 56, so the curve stays
            // between 24 and 136. One cycle takes about 126 pixels.
            const auto y = (float) getHeight() / 2.0f * (1.0f - 0.7f * std::sin ((float) x * 0.05f));
            if (x == 0)
                wave.startNewSubPath (0.0f, y);
            else
                wave.lineTo ((float) x, y);
        }
        g.strokePath (wave, juce::PathStrokeType (2.0f));
    }
};
} // namespace

void drawPanels (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Nested colour-shifting panels and an edge-faded scope", sheet);
    // Adding a child does not hand over ownership. Parents are declared before their children, so
    // the children are destroyed first and take themselves out of the parent.
    juce::Component root;
    Panel outer ("outer"), middle ("middle"), inner ("inner");
    root.addAndMakeVisible (outer);
    outer.addAndMakeVisible (middle);
    middle.addAndMakeVisible (inner);
    outer.setBounds (0, 0, 420, 360);
    // Bounds are relative to the parent, so the offsets add up: inner sits at 60,80 and the scope
    // at 80,120 in root's coordinates.
    middle.setBounds (30, 40, 360, 290);
    inner.setBounds (30, 40, 300, 220);

    FadedScope scope;
    inner.addAndMakeVisible (scope);
    scope.setBounds (20, 40, 260, 160);

    root.setBounds (area.withSize (440, 380));
    renderComponent (g, root, area.withSize (440, 380));
    juce::ignoreUnused (sheet);
}

// Prints the raw number on the left of each line and the text formatParameterValue makes of it on
// the right, so the two can be compared.
void drawCaptions (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Caption value texts", sheet);
    struct Row
    {
        float value;
        const char* prefix;
        const char* units;
        int beat;
    };
    const Row rows[] = {{1500.0f, "", "Hz", 0},        {2500.0f, "", "ms", 0}, {0.005f, "", "ms", 0},
                        {-2.5f, "", "dB", 0},          {0.75f, ":1", "", 0},   {0.1875f, "", "meas", 1},
                        {1.0f / 12.0f, "", "meas", 1}, {1.5f, "", "meas", 1},  {440.7f, "", "Hz", 0}};
    g.setFont (StyleSheet::getFont (juce::FontOptions (14.0f), 0.075f));
    for (const auto& r : rows)
    {
        // A new object for each row, so fields not set here keep their defaults and nothing
        // carries over from the row before.
        ParameterValueText in;
        in.value = r.value;
        in.prefix = r.prefix;
        in.units = r.units;
        in.beatQuantType = r.beat;
        auto line = area.removeFromTop (24);
        g.setColour (sheet.findColour (StyleColourIds::text).withAlpha (0.6f));
        // Four decimals show the input more closely than the caption may: 1/12 appears as 0.0833.
        g.drawText (juce::String (r.value, 4) + " " + r.prefix + r.units, line.removeFromLeft (180),
                    juce::Justification::centredLeft);
        g.setColour (sheet.findColour (StyleColourIds::text));
        g.drawText (formatParameterValue (in), line, juce::Justification::centredLeft);
    }
    ParameterValueText note;
    note.value = 60.0f;
    note.units = "semis";
    // The rows above leave maxRange at its default; this case sets it to 0..127.
    note.maxRange = {0.0f, 127.0f};
    g.drawText ("60 semis (0..127) -> " + formatParameterValue (note), area.removeFromTop (24),
                juce::Justification::centredLeft);
    g.setFont (juce::Font (juce::FontOptions (14.0f).withStyle ("Italic")));
    g.drawText ("Italic face: The quick brown fox 0123456789", area.removeFromTop (24),
                juce::Justification::centredLeft);
}
} // namespace gallery
