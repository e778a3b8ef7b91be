// The gallery page of the drop-down boxes and the graphs: icon and parameter combo boxes, menu items, the
// waveform chooser with a live generator, the presets box, the goniometer with a Lissajous figure and an
// XY graph with its indicators.

#include "Gallery.h"

#include "ui/Goniometer.h"
#include "ui/HM_ComboBox.h"
#include "ui/PresetsComboBox.h"
#include "ui/WaveformComboBox.h"

namespace gallery
{
namespace
{
/** Puts a component on a panel that carries the sheet's colours, renders it at the place and takes it off. */
void renderOnPanel (juce::Graphics& g, juce::Component& c, juce::Rectangle<int> where, StyleSheet& sheet)
{
    juce::Component panel;
    panel.setLookAndFeel (&sheet);
    // The component is placed in page coordinates, so the panel reaches from the origin to the far
    // corner of the place in order to contain it.
    panel.setSize (where.getRight(), where.getBottom());
    panel.addAndMakeVisible (c);
    // Rendered while the component sits on the panel, because that is where it inherits the
    // sheet's colours from.
    renderComponent (g, c, where);
    // Taken off before the local panel is destroyed, so the caller gets its component back without
    // a parent.
    panel.removeChildComponent (&c);
    panel.setLookAndFeel (nullptr);
}

void caption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, StyleSheet& sheet)
{
    g.setColour (sheet.findColour (StyleColourIds::text).withAlpha (0.7f));
    g.setFont (StyleSheet::getFont (juce::FontOptions (10.0f), 0.05f));
    g.drawFittedText (text, area, juce::Justification::centredTop, 2);
}

/** A graph whose picture is a soft field, so the indicators show against something. */
class FieldGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;

    void refreshGraph() override
    {
        // Draws into the buffer that is not current: with currentBuffer at 0 the target is buffer
        // 1. The current picture is left untouched meanwhile.
        auto& target = backBuffers[(size_t) (1 - currentBuffer)];
        juce::Graphics g (target);
        const auto shade = findColour (StyleColourIds::shade);
        // The gradient runs from the top left to the bottom right corner of the buffer, so it
        // spans the field at any size.
        g.setGradientFill (juce::ColourGradient (shade.brighter (0.3f), 0.0f, 0.0f, shade.darker (0.3f),
                                                 (float) target.getWidth(), (float) target.getHeight(), false));
        g.fillAll();
    }
};

void drawComboBoxes (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    auto row = area.removeFromTop (60);

    HM_IconComboBox filters ("filters");
    // Item ids start at 1 because a juce combo box uses 0 for "nothing selected".
    filters.addIconItem (sheet.lowPassIcon, 1, "Low pass");
    filters.addIconItem (sheet.highPassIcon, 2, "High pass");
    filters.addIconItem (sheet.bandPassIcon, 3, "Band pass");
    filters.setSelectedId (2);
    renderOnPanel (g, filters, row.removeFromLeft (150).withHeight (28), sheet);
    row.removeFromLeft (12);

    HM_IconComboBox narrow ("narrow");
    narrow.addIconItem (sheet.peakIcon, 1, "Peak");
    renderOnPanel (g, narrow, row.removeFromLeft (35).withHeight (28), sheet);
    row.removeFromLeft (12);

    HM_ComboBox param ("Type", nullptr);
    // The second argument is the first id, so the items get 1, 2 and 3, and selecting 2 below
    // shows "Sallen-Key".
    param.addItemList ({"Ladder", "Sallen-Key", "Comb"}, 1);
    param.setSelectedId (2, juce::dontSendNotification);
    renderOnPanel (g, param, row.removeFromLeft (150).withHeight (24), sheet);
    row.removeFromLeft (12);

    PresetsComboBox presets (nullptr);
    renderOnPanel (g, presets, row.removeFromLeft (180).withHeight (24), sheet);
    row.removeFromLeft (24);

    // Menu items as the icon box's menu shows them: plain, highlighted current, text only, icon only.
    juce::DrawablePath none;
    // The items are given the addresses of their drawables, so the empty one for the text-only row
    // is a named local that outlives them.
    CustomMenuItem items[] = {{&sheet.sineIcon, "Sine", 0},
                              {&sheet.noiseIcon, "Noise (current)", 1},
                              {&none, "Text only", 0},
                              {&sheet.starIcon, "", 0}};
    auto menuArea = row.removeFromLeft (150);
    g.setColour (sheet.findColour (StyleColourIds::tone1));
    g.fillRect (menuArea.withHeight (4 * 25));
    for (auto& item : items)
        renderOnPanel (g, item, menuArea.removeFromTop (25), sheet);
}

void drawWaveforms (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    auto generator = std::make_shared<WaveGenerator>();
    auto manager = WavetableManager::getInstance();
    for (int type = 0; type < 6; ++type)
        manager->loadAlgorithmicWave (type);

    // The tables are rendered on the manager's thread, which starts from the message loop.
    auto allBuilt = [&]
    {
        // Only types 0 to 4 are waited for; the sixth box, noise, is drawn without a check for its
        // table.
        for (int type = 0; type < 5; ++type)
            if (!manager->hasGrid (WavetableManager::getAlgorithmicGridName (type)))
                return false;
        return true;
    };
    // Each pass lets the message loop run for 20 ms, for at most 1500 passes. If the tables are
    // still not there, drawing goes ahead anyway.
    for (int waited = 0; waited < 30000 && !allBuilt(); waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    const char* names[] = {"sine", "saw down", "saw up", "triangle", "square", "noise"};
    for (int type = 0; type < 6; ++type)
    {
        WaveformComboBox box ("wave");
        box.stopTimer();
        box.setSize (120, 60);
        box.setWaveGenerator (generator);
        // Set after the generator is attached, so this round's index is the one drawn whatever
        // that call selects. All six boxes share one generator, and the index is what tells them
        // apart.
        box.currentIndex = type;
        auto cell = area.removeFromLeft (140);
        renderOnPanel (g, box, cell.removeFromTop (60).withWidth (120), sheet);
        caption (g, cell.withWidth (120), names[type], sheet);
    }
}

void drawScopes (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    LockFreeQueue::Ptr left = new LockFreeQueue(), right = new LockFreeQueue();
    // Room for ten blocks of 400 samples; both channels get the same size, as they are written in
    // step.
    left->setTotalSize (4096);
    right->setTotalSize (4096);

    Goniometer scope (left, right);
    juce::Component panel;
    panel.setLookAndFeel (&sheet);
    panel.addAndMakeVisible (scope);
    scope.setSize (260, 260);

    // A slowly widening Lissajous figure: a stereo signal with a phase offset between the channels.
    for (int frame = 0; frame < 24; ++frame)
    {
        float l[400], r[400];
        for (int i = 0; i < 400; ++i)
        {
            // Time counts on across frames, so the blocks join without a jump in phase. One block
            // of 400 samples is about 9 ms, or close to two periods at 220 Hz.
            const auto t = (float) (frame * 400 + i) / 44100.0f;
            l[i] = 0.8f * std::sin (juce::MathConstants<float>::twoPi * 220.0f * t);
            // The offset grows from 0.6 to 0.6 + 0.02 * 23 = 1.06 radians. With none the figure
            // would be a straight line; more offset opens the ellipse.
            r[i] = 0.8f * std::sin (juce::MathConstants<float>::twoPi * 220.0f * t + 0.6f + 0.02f * (float) frame);
        }
        left->writeTo (l, 400);
        right->writeTo (r, 400);
        scope.renderNextFrame();
        // No on-screen refresh drives the scope here, so the loop switches the buffers itself
        // after every frame.
        scope.currentBuffer = (juce::uint8) (1 - scope.currentBuffer);
    }
    // Takes back the loop's last switch, so paintFrame below starts from the index that was in
    // force when the final frame was rendered.
    scope.currentBuffer = (juce::uint8) (1 - scope.currentBuffer);

    auto scopeArea = area.removeFromLeft (260).withHeight (260);
    {
        // The scope fills whatever it is given, as a component's clip would bound it on screen.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (scopeArea.getPosition());
        g.reduceClipRegion (scopeArea.withZeroOrigin());
        // The background comes first and the frame goes on top of it; both are called directly,
        // within the shifted origin and clip.
        scope.paint (g);
        scope.paintFrame (g, *scope.canvas);
    }
    panel.removeChildComponent (&scope);
    panel.setLookAndFeel (nullptr);
    area.removeFromLeft (24);

    // Declared before the graph that is linked to them, so the graph is destroyed first.
    MidiParam x ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam y ("Resonance", juce::NormalisableRange<float> (0.0f, 1.0f));
    x.setParamValue (0.35f);
    y.setParamValue (0.6f);
    // One offset is positive and the other negative, so both directions of modulation are shown.
    // Added to the values they stay in range: 0.35 + 0.25 = 0.6 and 0.6 - 0.2 = 0.4.
    x.getParam()->visualModValue = 0.25f;
    y.getParam()->visualModValue = -0.2f;
    x.modColour = juce::Colours::orange;
    y.modColour = juce::Colours::yellow;

    FieldGraph graph (nullptr, -1, -1);
    graph.linkXY (&x, &y);
    juce::Component graphPanel;
    graphPanel.setLookAndFeel (&sheet);
    graphPanel.addAndMakeVisible (graph);
    graph.setSize (360, 260);
    auto graphArea = area.removeFromLeft (360).withHeight (260);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (graphArea.getPosition());
        g.reduceClipRegion (graphArea.withZeroOrigin());
        // Two passes over the same place: refreshGraph fills only the buffer that is not current,
        // and the second pass lands on top of the first.
        graph.paintFrame (g, *graph.canvas);
        graph.paintFrame (g, *graph.canvas);
    }
    graphPanel.removeChildComponent (&graph);
    graphPanel.setLookAndFeel (nullptr);
}
} // namespace

// Titles and rows take 24 + 110 + 90 + 24 = 248 of the 530 pixels main provides, which leaves 282
// for the scopes, drawn 260 high.
void drawGraphs (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Drop-down boxes, menu items and waveform choosers", sheet);
    drawComboBoxes (g, area.removeFromTop (110), sheet);
    drawWaveforms (g, area.removeFromTop (90), sheet);
    area = section (g, area, "Goniometer and XY graph", sheet);
    drawScopes (g, area, sheet);
}
} // namespace gallery
