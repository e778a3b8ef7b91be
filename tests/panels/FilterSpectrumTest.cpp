#include "PanelTestWorld.h"
#include "core/SharedConstants.h"
#include "editor/AP_Layout.h"
#include "effects/BrookwellProcessor.h"
#include "panels/BrookwellUI.h"
#include "panels/FFTGraphView.h"
#include "panels/FilterGraph.h"

using namespace panels_test;

namespace
{
using P = BrookwellProcessor;

/** The filter effect's editor in a window, with a tone playing through the effect. */
struct FilterEditorWorld
{
    FilterEditorWorld()
    {
        editor.reset (processor.createEditor());
        panel = findIn<BrookwellUI> (editor.get());
    }
    ~FilterEditorWorld() { editor.reset(); }

    widgets_test::StyleScope style;
    P processor;
    TonePlayer player{processor, 48000.0, 512};
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    BrookwellUI* panel = nullptr;
};
} // namespace

TEST (FilterSpectrum, TheOptionsPanelLaysItsNineButtonsInThreeRows)
{
    widgets_test::StyleScope style;
    FFTProcessor analyser;
    FFTGraphView::GraphOptions options (&analyser);
    options.setSize (170, 200);

    const int rows[] = {47, 105, 163};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (options.displayButtons[i]->getBounds(), R (4 + 54 * i, rows[0], 54, 27)) << i;
        EXPECT_EQ (options.colourButtons[i]->getBounds(), R (4 + 54 * i, rows[1], 54, 27)) << i;
        EXPECT_EQ (options.lengthButtons[i]->getBounds(), R (4 + 54 * i, rows[2], 54, 27)) << i;
    }

    const char* names[] = {"Out", "In/Out", "Diff", "Spectrum", "Mono", "Highlight", "S", "M", "L"};
    ASSERT_EQ (options.getNumChildComponents(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (options.getChildComponent (i)->getName(), names[i]);
        EXPECT_TRUE (options.getChildComponent (i)->isVisible());
    }
}

TEST (FilterSpectrum, TheOptionsClickedInTheEditorSetDifferenceModeColourAndTheAnalysisLength)
{
    FilterEditorWorld world;
    ASSERT_NE (world.panel, nullptr);
    auto& graph = *world.panel->graph;
    auto& options = graph.spectrumView.options;

    // Before the editor is on screen the options show no choice.
    EXPECT_FALSE (options.displayButtons[0]->getToggleState());

    Shown shown (*world.editor, {40, 40, world.editor->getWidth(), world.editor->getHeight()});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    // The button that opens the options stays hidden; the options open beside where it sits.
    EXPECT_FALSE (graph.fftButton.isVisible());
    graph.fftButton.setToggleState (true, juce::dontSendNotification);
    graph.showOptions();
    EXPECT_TRUE (options.isVisible());
    EXPECT_EQ (options.getBounds(), R (graph.fftButton.getRight(), graph.fftButton.getY(), 170, 200));

    std::vector<std::pair<int, int>> calls;
    const auto graphsCallback = options.changeCallback;
    options.changeCallback = [&] (int display, int colour)
    {
        calls.emplace_back (display, colour);
        graphsCallback (display, colour);
    };

    editor_test::realClick (*options.colourButtons[1], {10, 10});
    editor_test::realClick (*options.displayButtons[2], {10, 10});
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0], std::make_pair (0, 1));
    EXPECT_EQ (calls[1], std::make_pair (2, 1));
    EXPECT_TRUE (graph.spectrumView.differenceMode.load());
    EXPECT_TRUE (options.displayButtons[2]->getToggleState());
    EXPECT_FALSE (options.displayButtons[0]->getToggleState());
    EXPECT_TRUE (options.colourButtons[1]->getToggleState());

    // "Mono": one hue, transparent at both ends, over the graph's width.
    const auto gradient = graph.spectrumView.getDisplayGradient();
    EXPECT_EQ (gradient.getNumColours(), 3);
    EXPECT_EQ (gradient.getColour (0).getAlpha(), 0);
    EXPECT_FLOAT_EQ (gradient.point2.x, (float) graph.getWidth());

    // 250 ms at 48 kHz is 12000 samples: the next power of two. The length calls nothing back.
    editor_test::realClick (*options.lengthButtons[2], {10, 10});
    EXPECT_EQ (world.processor.analyser.getFFTSize(), 16384);
    EXPECT_EQ (calls.size(), 2u);
    EXPECT_TRUE (options.lengthButtons[2]->getToggleState());

    editor_test::realClick (*options.displayButtons[0], {10, 10});
    EXPECT_FALSE (graph.spectrumView.differenceMode.load());

    // Audio keeps flowing into the resized analyser: the view renders again. A 16384-point frame needs 341 ms of
    // audio, and a loaded machine turns it round later still, so play on until it shows (4 s at most).
    for (int i = 0; i < 40 && graph.spectrumView.getFrontOutline().isEmpty(); ++i)
        world.player.playFor (100, 1000.0, 0.5f);
    EXPECT_FALSE (graph.spectrumView.getFrontOutline().isEmpty());
    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "filter-spectrum-options").existsAsFile());
}

TEST (FilterSpectrum, TheFilterPanelKeepsItsLayoutAndDrawsTheLiveSpectrumOverTheCurve)
{
    FilterEditorWorld world;
    ASSERT_NE (world.panel, nullptr);
    auto& panel = *world.panel;
    Shown shown (*world.editor, {40, 40, world.editor->getWidth(), world.editor->getHeight()});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    ASSERT_EQ (panel.getWidth(), 720);
    ASSERT_EQ (panel.getHeight(), 400);
    const int tops[] = {4, 102, 200, 298};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel.sliders[P::freqIndex + i]->getBounds(), R (4, tops[i], 90, 90)) << i;
    auto& graph = *panel.graph;
    EXPECT_EQ (graph.getBounds(), R (96, 0, 596, 400));
    EXPECT_EQ (graph.spectrumView.getDisplayWidth(), 596);
    EXPECT_EQ (graph.spectrumView.getImageWidth(), 298);
    EXPECT_EQ (graph.spectrumView.getImageHeight(), 200);

    // The filter passes 1 kHz at its default settings: the spectrum of its output peaks there.
    world.processor.getFilterParam (P::freqIndex).setValue (1.0f);
    // The first frame needs a whole analysis length of audio, and a loaded machine turns it round later still,
    // so play on until it shows (6 s at most).
    world.player.playFor (600, 1000.0, 0.5f);
    for (int i = 0; i < 60 && outlinePoints (graph.spectrumView.getFrontOutline(), 298.0f).empty(); ++i)
        world.player.playFor (100, 1000.0, 0.5f);
    const auto outline = graph.spectrumView.getFrontOutline();
    const auto points = outlinePoints (outline, 298.0f);
    ASSERT_FALSE (points.empty());
    auto peak = points.front();
    for (const auto& p : points)
        if (p.y < peak.y)
            peak = p;
    const auto expectedX = AudioSpectrumMel.convertTo0to1 (1000.0f) * 298.0f;
    EXPECT_NEAR (peak.x, expectedX, 0.02f * 298.0f);

    // Drawn over the curve: the graph's picture differs from the bare curve of an identical silent filter.
    P silent;
    silent.getFilterParam (P::freqIndex).setValue (1.0f);
    FilterGraph bare (&silent);
    bare.setBounds (graph.getLocalBounds());
    juce::Image withSpectrum (juce::Image::ARGB, 596, 400, true), curveOnly (juce::Image::ARGB, 596, 400, true);
    // Both decibel windows settle first, so the curves lie alike.
    for (int frame = 0; frame < 200; ++frame)
    {
        graph.renderResponse (withSpectrum);
        bare.renderResponse (curveOnly);
    }
    ASSERT_FLOAT_EQ (graph.getWindowTop(), bare.getWindowTop());
    // The tone has stopped by now, so the view's render thread lets the spectrum sink while these frames are drawn:
    // it is looked for anywhere in the peak's column, not only where the peak stood.
    const auto px = juce::roundToInt (peak.x * 2.0f);
    auto differs = false;
    for (int y = 0; y < 400 && !differs; ++y)
        differs = withSpectrum.getPixelAt (px, y) != curveOnly.getPixelAt (px, y);
    EXPECT_TRUE (differs);

    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "filter-panel-spectrum").existsAsFile());
}
