// The gallery page of the generator widgets: wave generator graphs (each wave, a live queue and a narrow
// graph that draws only its line), the XY pad at three positions, and the curve editor with a selection,
// a bend handle's curve and its marker, next to the gain effect's panel.

#include "Gallery.h"

#include "core/PluginTypes.h"
#include "panels/GainUI.h"
#include "processor/GainProcessor.h"
#include "ui/CurveEditor.h"
#include "ui/WaveGenGraph.h"
#include "ui/XY_Pad.h"

#include <cmath>

namespace gallery
{
namespace
{
// The text wraps to two lines at most and is squeezed if it still does not fit.
void caption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, StyleSheet& sheet)
{
    g.setColour (sheet.findColour (StyleColourIds::text).withAlpha (0.7f));
    g.setFont (StyleSheet::getFont (juce::FontOptions (10.0f), 0.05f));
    g.drawFittedText (text, area, juce::Justification::centredTop, 2);
}

/** Holds a component on a panel that carries the sheet's colours while it is drawn. */
struct OnPanel
{
    // The panel is never put on the desktop. It serves as a parent through which the component's
    // colour lookups reach the sheet.
    OnPanel (juce::Component& c, StyleSheet& sheet)
        : component (c)
    {
        panel.setLookAndFeel (&sheet);
        panel.setSize (2000, 2000);
        panel.addAndMakeVisible (c);
    }
    // The component is taken off while both it and the panel are alive, and the look-and-feel is
    // cleared before the panel is destroyed.
    ~OnPanel()
    {
        panel.removeChildComponent (&component);
        panel.setLookAndFeel (nullptr);
    }

    // Only a reference, so the component must outlive the holder: declare the holder after it, and
    // it is destroyed first.
    juce::Component& component;
    juce::Component panel;
};

/** Draws one graph frame into the cell, on the shade a graph sits on. */
void drawGraphCell (juce::Graphics& g, WaveGeneratorGraph& graph, juce::Rectangle<int> cell, StyleSheet& sheet)
{
    // The graph joins the panel before refreshColors, so inherited colours are the sheet's, and
    // gets its size before its samples are updated.
    OnPanel holder (graph, sheet);
    graph.setSize (cell.getWidth(), cell.getHeight());
    graph.refreshColors();
    graph.updateSamples();

    juce::Image frame (juce::Image::ARGB, cell.getWidth(), cell.getHeight(), true);
    graph.renderInto (frame);

    // The frame starts out transparent, so the shade has to be filled in before the frame is drawn
    // over it.
    g.setColour (graph.findColour (StyleColourIds::shade));
    g.fillRect (cell);
    g.drawImageAt (frame, cell.getX(), cell.getY());
}

void drawWaveGraphs (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    // The manager lives while something holds it; this page holds it until its tables are built and drawn.
    auto manager = WavetableManager::getInstance();
    for (int type = 0; type < 5; ++type)
        manager->loadAlgorithmicWave (type);
    auto allBuilt = [&]
    {
        for (int type = 0; type < 5; ++type)
            if (!manager->hasGrid (WavetableManager::getAlgorithmicGridName (type)))
                return false;
        return true;
    };
    // Runs the message loop in steps of 20 ms until all five tables exist. After about 30 seconds
    // it gives up and the page is drawn with whatever is there.
    for (int waited = 0; waited < 30000 && !allBuilt(); waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // The position in this list is the wave type, so the order must match the numbering the
    // generator uses.
    const char* names[] = {"sine", "saw down", "saw up", "triangle", "square"};
    for (int type = 0; type < 5; ++type)
    {
        auto generator = std::make_shared<WaveGenerator>();
        generator->waveType = type;
        generator->effectiveFreq = 0.0025f;
        generator->phase = 1.0f;
        WaveGeneratorGraph graph (generator);
        graph.waveCombo.stopTimer();

        // Each column is 180 wide with a graph of 160, which leaves a gap of 20. Of the 110 pixels
        // of height, 80 go to the graph and 30 to the caption.
        auto cell = area.removeFromLeft (180);
        drawGraphCell (g, graph, cell.removeFromTop (80).withWidth (160), sheet);
        caption (g, cell.withWidth (160), names[type], sheet);
    }

    // A graph fed by a queue, as an oscillator processor feeds it: a decaying tone, scaled by a linked "Amp".
    auto generator = std::make_shared<WaveGenerator>();
    WaveGeneratorGraph live (generator);
    live.waveCombo.stopTimer();
    live.displayQueue = new LockFreeQueue();
    live.displayQueue->setTotalSize (1024);
    // The tone has a period of about 25 samples, so roughly six cycles fit. The envelope falls to
    // 1/e at sample 80 and to about 0.14 at the end.
    float samples[160];
    for (int i = 0; i < 160; ++i)
        samples[i] = -std::sin ((float) i * 0.25f) * std::exp (-(float) i / 80.0f);
    live.displayQueue->writeTo (samples, 160);
    MidiParam freq ("Freq", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam amp ("Amp", juce::NormalisableRange<float> (0.0f, 1.0f));
    // The caption below quotes this value as 80 %, so change both together.
    amp.setParamValue (0.8f);
    live.linkXY (&freq, &amp);

    auto cell = area.removeFromLeft (180);
    drawGraphCell (g, live, cell.removeFromTop (80).withWidth (160), sheet);
    caption (g, cell.withWidth (160), "live queue, Amp 80 %", sheet);

    auto narrowCell = area.removeFromLeft (60);
    auto narrowGenerator = std::make_shared<WaveGenerator>();
    narrowGenerator->effectiveFreq = 0.02f;
    WaveGeneratorGraph narrow (narrowGenerator);
    narrow.waveCombo.stopTimer();
    // The width of 19 is the point of this cell, as its caption says; a wider graph would no
    // longer show the line-only case.
    drawGraphCell (g, narrow, narrowCell.removeFromTop (80).withWidth (19), sheet);
    caption (g, narrowCell.withWidth (50), "19 px: line only", sheet);
}

void drawPads (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    const std::pair<float, float> positions[] = {{0.5f, 0.5f}, {0.15f, 0.8f}, {0.9f, 0.2f}};
    for (const auto& [x, y] : positions)
    {
        // Every round builds a new pad on its own private parameters, so no host is needed. The
        // holder comes after the pad and therefore releases it first.
        XY pad;
        OnPanel holder (pad, sheet);
        pad.getXParam()->setParamValue (x);
        pad.getYParam()->setParamValue (y);

        // Three columns of 200 use up exactly the 600 pixels that drawGenerators sets aside for
        // the pads.
        auto cell = area.removeFromLeft (200);
        renderComponent (g, pad, cell.removeFromTop (150).withWidth (180));
        caption (g, cell.withWidth (180), "XY pad at " + juce::String (x, 2) + ", " + juce::String (y, 2), sheet);
    }
}

void drawCurveEditor (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    Curve curve;
    {
        // Held while the nodes are cleared and replaced, so no other holder of the lock meets a
        // half-filled list; the block releases it before the curve is refreshed.
        const juce::ScopedLock lock (curve.getLock());
        curve.nodes.clear();
        // Each row is x, y and curve_y, with x rising from 0 to 1. The middle two rows move
        // curve_y well away from the 0.5 of the outer ones.
        const float points[][3] = {{0.0f, 0.1f, 0.5f}, {0.3f, 0.8f, 0.15f}, {0.55f, 0.45f, 0.85f}, {1.0f, 0.9f, 0.5f}};
        for (const auto& p : points)
        {
            auto* node = curve.nodes.add (new Curve::ControlNode());
            node->x = p[0];
            node->y = p[1];
            node->curve_y = p[2];
        }
    }
    // Has to follow the node changes above, which write the nodes directly.
    curve.refreshCurve (0.0f, 1.0f);
    curve.markerPosition = 0.7f;

    CurveEditor editor (&curve);
    OnPanel holder (editor, sheet);
    // The size is set before nodeToPixel is asked for the press position, which depends on it. The
    // later render uses the same 360 x 150, so the selected node stays where it was pressed.
    editor.setSize (360, 150);

    // Select the second node as a click would.
    const auto pressAt = editor.nodeToPixel (*curve.nodes[1]);
    const auto now = juce::Time::getCurrentTime();
    editor.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pressAt,
                                        juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor,
                                        &editor, now, pressAt, now, 1, false));

    auto cell = area.removeFromLeft (380);
    renderComponent (g, editor, cell.removeFromTop (150).withWidth (360));
    caption (g, cell.withWidth (360), "curve editor: a selected node, bent segments and the marker at 0.7", sheet);

    std::unique_ptr<InternalPlugin> gain (InternalPlugin::CreatePluginInstance (GAIN));
    // The cast gives null if no plugin was created or it has another type; the gain panel is then
    // left out and the rest of the page stands.
    if (auto* processor = dynamic_cast<GainProcessor*> (gain.get()))
    {
        // Declared inside the block, so the panel is gone before the processor it was built on is
        // deleted.
        GainUI panel (processor);
        OnPanel gainHolder (panel, sheet);
        auto gainCell = area.removeFromLeft (170);
        renderComponent (g, panel, gainCell.removeFromTop (150).withWidth (150));
        caption (g, gainCell.withWidth (150), "gain panel", sheet);
    }
}
} // namespace

// The page needs 24 + 110 + 24 + 180 = 338 pixels of the 340 that main gives it, so a taller row
// also needs a taller strip there.
void drawGenerators (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Wave generator graphs", sheet);
    drawWaveGraphs (g, area.removeFromTop (110), sheet);
    area = section (g, area, "XY pads, curve editor and gain panel", sheet);
    auto row = area.removeFromTop (180);
    drawPads (g, row.removeFromLeft (600), sheet);
    drawCurveEditor (g, row, sheet);
}
} // namespace gallery
