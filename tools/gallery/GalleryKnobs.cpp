/*
 * Draws a section of widgets that are bound to parameters, laid out from left to right in two
 * rows. makeParam creates a parameter inside an owning array and returns a reference, and the
 * widgets are built on pointers to those parameters. A widget gets its value, colour and style
 * first and is then passed to renderComponent with a rectangle cut from the current row, so a
 * setting made after that call would come too late for the picture. The toast takes another path:
 * its paint method is called directly on the shared Graphics.
 */
#include "Gallery.h"

#include "ui/DisplayWindow.h"
#include "ui/HM_Button.h"
#include "ui/HM_Slider.h"
#include "ui/LevelMeter.h"
#include "ui/MidiLearnPanel.h"
#include "ui/MidiMonitor.h"
#include "ui/SettingsWindow.h"

// The parameter widgets: knobs in their five shapes, buttons, meters, the learn panel, the MIDI
// monitor, a settings window frame and a toast, each bound to a parameter of its own.

namespace gallery
{
namespace
{
namespace Colours = juce::Colours;

// Owner keeps the parameter and the caller gets a reference. The array stores pointers, so adding
// more parameters does not move earlier ones and the reference holds until the array is cleared. A
// fully transparent colour, the default, means that no colour is set.
MidiParam& makeParam (juce::OwnedArray<MidiParam>& owner, const juce::String& name, float start, float end, float value,
                      juce::Colour colour = Colours::transparentWhite)
{
    auto& p = *owner.add (new MidiParam (name, juce::NormalisableRange<float> (start, end)));
    p.setName (name, true);
    p.setParamValue (value);
    if (!colour.isTransparent())
        p.getParam()->setColor (colour, true);
    return p;
}
} // namespace

void drawParameterWidgets (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Parameter widgets: knobs, bars, faders, switches, buttons, meters, learn panel, monitor",
                    sheet);
    // The declaration order matters: locals are destroyed in reverse, so the widgets go before the
    // parameters they point to. Swapped, the widgets would be left with dangling pointers while
    // they are being destroyed.
    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<juce::Component> widgets;

    auto row = area.removeFromTop (130);

    // Rotary knobs, one with a restricted range and one modulated.
    auto& cutoff = makeParam (params, "Cutoff", 20.0f, 20000.0f, 1500.0f, Colours::orange);
    cutoff.setUnits ("Hz");
    auto& depth = makeParam (params, "Depth", 0.0f, 100.0f, 35.0f, Colours::skyblue);
    // Narrows the parameter's 0..100 to 20..80; the value 35 set above lies inside the narrower
    // range.
    depth.setRange (20.0f, 80.0f);
    auto& rate = makeParam (params, "Rate", 0.0f, 1.0f, 0.4f, Colours::lightgreen);
    // Written by hand because no modulator is attached here to move the value away from 0.4.
    rate.getParam()->visualModValue = 0.25f;
    rate.modColour = Colours::yellow;
    for (auto* p : {&cutoff, &depth, &rate})
    {
        auto* knob = widgets.add (new HM_Slider (p));
        renderComponent (g, *knob, row.removeFromLeft (90).withHeight (110));
    }

    // A horizontal and a vertical bar, a fader and a label-only knob.
    auto& mix = makeParam (params, "Mix", 0.0f, 100.0f, 65.0f, Colours::hotpink);
    mix.setUnits ("%");
    // Built exactly like the knobs above. What differs is the rectangle: 200 by 26 here and 40 by
    // 120 for the column, against 90 by 110 for a knob.
    auto* bar = widgets.add (new HM_Slider (&mix));
    // The shift moves the drawing but takes nothing from the row, so later widgets need growing
    // shifts to keep clear. Measured from the row's left edge, the bar's slice starts at 270 and
    // is drawn at 280..480; the column's slice starts at 470 and is drawn at 490..530.
    renderComponent (g, *bar, row.removeFromLeft (200).withHeight (26).translated (10, 10));

    auto& level = makeParam (params, "Level", 0.0f, 1.0f, 0.7f, Colours::cyan);
    auto* column = widgets.add (new HM_Slider (&level));
    renderComponent (g, *column, row.removeFromLeft (40).withHeight (120).translated (20, 0));

    auto& fade = makeParam (params, "Fade", 0.0f, 1.0f, 0.3f);
    // Kept in a typed pointer because widgets.add returns a plain Component pointer, which has no
    // style member.
    auto* fader = new HM_Slider (&fade);
    widgets.add (fader);
    // The fader has the same 40 by 120 size as the column before it, so the style has to be set
    // explicitly to tell the two apart.
    fader->style = juce::Slider::LinearVertical;
    renderComponent (g, *fader, row.removeFromLeft (40).withHeight (120).translated (40, 0));

    auto& spread = makeParam (params, "Spread", 0.0f, 1.0f, 0.5f);
    auto* labelOnly = new HM_Slider (&spread);
    widgets.add (labelOnly);
    labelOnly->labelOnly = true;
    // Called by hand after the flag changes, so that the layout is worked out with labelOnly set.
    labelOnly->resized();
    renderComponent (g, *labelOnly, row.removeFromLeft (140).withHeight (24).translated (60, 40));

    // A switch with icons, and two buttons: one on, one off with a name only.
    auto& power = makeParam (params, "Power", 0.0f, 1.0f, 1.0f, Colours::lime);
    // With whole-number rounding the range 0..1 leaves two values, 0 and 1, which is what a switch
    // needs.
    power.getParam()->integerRounding = true;
    power.getParam()->setIconPath (sheet.powerOffIcon.getPath());
    power.getParam()->setOnIconPath (sheet.powerOnIcon.getPath());
    power.getParam()->iconStrokeFill = juce::FillType (Colours::grey);
    power.getParam()->onIconStrokeFill = juce::FillType (Colours::lime);
    auto* toggle = widgets.add (new HM_Slider (&power));
    renderComponent (g, *toggle, row.removeFromLeft (60).withHeight (50).translated (80, 20));

    auto& bypass = makeParam (params, "Bypass", 0.0f, 1.0f, 1.0f, Colours::orange);
    auto* on = new HM_Button (&bypass);
    widgets.add (on);
    on->setMidiParam (&bypass);
    on->applyParamLook();
    renderComponent (g, *on, row.removeFromLeft (80).withHeight (30).translated (100, 30));

    auto& solo = makeParam (params, "Solo", 0.0f, 1.0f, 0.0f, Colours::skyblue);
    auto* off = new HM_Button (&solo);
    widgets.add (off);
    off->setMidiParam (&solo);
    off->applyParamLook();
    renderComponent (g, *off, row.removeFromLeft (80).withHeight (30).translated (110, 30));

    auto* tab = new HM_TabButton ("Tab");
    widgets.add (tab);
    tab->setToggleState (true, juce::dontSendNotification);
    renderComponent (g, *tab, row.removeFromLeft (70).withHeight (24).translated (120, 30));

    area.removeFromTop (10);
    auto second = area.removeFromTop (210);

    // Meters: an audio meter with its fader, and a MIDI activity column.
    auto* meter = new AudioLevelIndicator (nullptr, "Out");
    widgets.add (meter);
    auto& volume = makeParam (params, "Volume", -80.0f, 6.0f, 0.0f);
    meter->addSliderParam (&volume, true);
    renderComponent (g, *meter, second.removeFromLeft (30).withHeight (200));
    second.removeFromLeft (10);
    auto* midiMeter = new MidiLevelIndicator (nullptr, 0);
    // A fixed level, so the column has something to show although no MIDI arrives.
    midiMeter->levelOverride = [] { return 0.6f; };
    widgets.add (midiMeter);
    renderComponent (g, *midiMeter, second.removeFromLeft (14).withHeight (160));
    second.removeFromLeft (20);

    // The learn panel and the monitor.
    auto& learned = makeParam (params, "Filter Cutoff", 0.0f, 1.0f, 0.5f);
    auto* panel = new MidiLearnerUI (&learned);
    widgets.add (panel);
    renderComponent (g, *panel, second.removeFromLeft (300).withHeight (100));
    second.removeFromLeft (20);
    auto* monitor = new MidiMonitor();
    widgets.add (monitor);
    renderComponent (g, *monitor, second.removeFromLeft (300).withHeight (200));
    second.removeFromLeft (20);

    // A settings window frame around a small panel, and a toast (drawn, not shown).
    auto* content = new juce::Component();
    // Sized before the window is built, as the rectangle for the drawing comes from the window's
    // own width and height.
    content->setSize (200, 110);
    auto* window = new SettingsWindow ("Parameter", content, 1.0f);
    widgets.add (window);
    renderComponent (g, *window, second.removeFromLeft (window->getWidth()).withHeight (window->getHeight()));
    second.removeFromLeft (20);

    auto* toast = new DisplayWindow ("Mapped CC 7", true);
    {
        juce::Graphics::ScopedSaveState state (g);
        // The origin moves first, so the toast's local bounds, which start at 0,0, clip at the
        // right place. The saved state puts both back when the block ends.
        g.setOrigin (second.getPosition());
        g.reduceClipRegion (toast->getLocalBounds()); // its paint fills whatever it is given
        toast->paint (g);
    }
    // The toast was never added to widgets, so it is deleted here.
    delete toast;
}
} // namespace gallery
