/*
 * Checks the filter panel, its response graph and the editor around them against a real processor,
 * through pixel positions, menu contents and rendered images. Each test builds a style sheet scope
 * first, then the processor, then the widget, so destruction runs in reverse and a widget goes
 * before the processor it points to. Changes enter through parameters, menus or the topology
 * setter, and the tests read the result back from the processor or the widgets. Graph tests call
 * the renderer by hand, one call per frame, so the easing of its decibel window can be counted
 * exactly.
 */
#include <gtest/gtest.h>

#include "core/SharedConstants.h"
#include "editor/AP_Layout.h"
#include "effects/BrookwellProcessor.h"
#include "panels/BrookwellUI.h"
#include "panels/FilterGraph.h"
#include "support/TestHelpers.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
using P = BrookwellProcessor;

/** A panel under a seeded style sheet, so the widgets find their style colours. */
struct Styled
{
    Styled()
    {
        sheet.buildColors (juce::Colour::fromHSV (0.45f, 0.5f, 0.25f, 1.0f));
        parent.setLookAndFeel (&sheet);
        parent.setSize (800, 500);
    }
    // The parent lets go of the style sheet before either member is destroyed, because JUCE
    // expects no component to be using a LookAndFeel when it is deleted.
    ~Styled() { parent.setLookAndFeel (nullptr); }

    StyleSheet sheet;
    juce::Component parent;
};

// Allows a difference of 2 per channel, alpha included, so rounding in the renderer does not count
// as drawing: 100 against 102 matches, 100 against 103 does not.
bool nearColour (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
           && std::abs (a.getBlue() - b.getBlue()) <= 2 && std::abs (a.getAlpha() - b.getAlpha()) <= 2;
}
} // namespace

TEST (BrookwellUI, AFullSizePanelHasAKnobColumnTheGraphAndTheMixStrip)
{
    Styled styled;
    BrookwellProcessor p;
    BrookwellUI ui (&p);
    styled.parent.addAndMakeVisible (ui);
    // Read before any setBounds, so this is the size the panel gives itself.
    EXPECT_EQ (ui.getWidth(), 720);
    EXPECT_EQ (ui.getHeight(), 400);
    ASSERT_EQ (ui.sliders.size(), p.params.size());

    ui.setBounds (0, 0, 720, 400);
    // Knobs are 90 high with 8 between them, a step of 98; the last one ends at 388 of 400.
    const int tops[] = {4, 102, 200, 298};
    for (int i = 0; i < 4; ++i)
    {
        const auto* knob = ui.sliders[P::freqIndex + i];
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (4, tops[i], 90, 90)) << i;
        EXPECT_TRUE (knob->isVisible());
    }
    // The graph ends at 96 + 596 = 692, which leaves 4 pixels before the mix strip at 696.
    EXPECT_EQ (ui.graph->getBounds(), juce::Rectangle<int> (96, 0, 596, 400));
    EXPECT_EQ (ui.sliders[P::mixIndex]->getBounds(), juce::Rectangle<int> (696, 0, 20, 400));

    // At this narrower width the graph takes the whole area and the sliders are hidden, the mix
    // strip included.
    ui.setBounds (0, 0, 699, 400);
    EXPECT_EQ (ui.graph->getBounds(), juce::Rectangle<int> (0, 0, 699, 400));
    EXPECT_TRUE (ui.graph->isVisible());
    for (auto* slider : ui.sliders)
        EXPECT_FALSE (slider->isVisible());
}

TEST (BrookwellUI, KnobsFollowTheTopologysNamesAndHelpTexts)
{
    Styled styled;
    BrookwellProcessor p;
    BrookwellUI ui (&p);

    for (int i = P::freqIndex; i <= P::slopeIndex; ++i)
        EXPECT_TRUE (ui.sliders[i]->followParamName) << i;
    EXPECT_FALSE (ui.sliders[P::mixIndex]->followParamName);

    p.setTopology (FilterTopologies::combResonator);
    // The tooltips may change only after messages have run, so the test pumps until the first knob
    // has its new text before it compares the others.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return ui.sliders[P::freqIndex]->getTooltip() == p.filter.getParamMeta (0).helpText; }));
    for (int i = 0; i < 4; ++i)
    {
        // A parameter without help text is skipped, so nothing is required of its knob's tooltip.
        if (const auto help = p.filter.getParamMeta (i).helpText; help.isNotEmpty())
        {
            EXPECT_EQ (ui.sliders[P::freqIndex + i]->getTooltip(), help) << i;
        }
    }
}

TEST (BrookwellUI, ThePanelsTopologyMenuListsEveryChoiceByNumberPlusOne)
{
    Styled styled;
    BrookwellProcessor p;
    BrookwellUI ui (&p);
    auto& box = ui.graph->topologyBox;

    const char* names[] = {"Clean",    "Analog", "Warm",           "Harsh",      "Morph",    "Metamorph",
                           "Metallic", "Mirror", "Vintage Ladder", "Fat Ladder", "Harmonic", "Formant"};
    // Pairs with the names by position. The menu order is not numeric, and the added one keeps
    // topology 0 off id 0, which a JUCE ComboBox reserves for no selection.
    const int ids[] = {14, 2, 3, 8, 19, 15, 11, 17, 12, 13, 9, 16};
    ASSERT_EQ (box.getNumItems(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (box.getItemText (i), names[i]);
        EXPECT_EQ (box.getItemId (i), ids[i]);
    }
    EXPECT_EQ (box.getSelectedId(), (int) FilterTopologies::linearSVF + 1);
}

TEST (FilterGraph, ChoosingFromTheMenusSwitchesTheProcessor)
{
    Styled styled;
    BrookwellProcessor p;
    FilterGraph graph (&p);
    styled.parent.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 400, 200);

    // The synchronous notification runs the menu's handler before the call returns, so the
    // processor can be checked at once.
    graph.topologyBox.setSelectedId (FilterTopologies::morph + 1, juce::sendNotificationSync);
    EXPECT_EQ (p.filter.getRequestedTopology(), (int) FilterTopologies::morph);
    // A morphing topology has its own type list and starts on its first type.
    EXPECT_EQ (graph.typeBox.getNumItems(), 3);
    // Type ids equal the processor's filter type directly, without the plus one that topology ids
    // carry.
    EXPECT_EQ (graph.typeBox.getSelectedId(), 9);
    EXPECT_EQ (p.filter.getFilterType(), 9);

    graph.topologyBox.setSelectedId (FilterTopologies::ladder + 1, juce::sendNotificationSync);
    EXPECT_EQ (graph.typeBox.getNumItems(), 7);
    EXPECT_EQ (graph.typeBox.getSelectedId(), (int) FilterTypes::lowPass);
    EXPECT_EQ (p.filter.getFilterType(), (int) FilterTypes::lowPass);

    // The default notification is asynchronous and no messages run here, so the handler is called
    // by hand.
    graph.typeBox.setSelectedId (FilterTypes::highPass);
    graph.typeBox.onChange();
    EXPECT_EQ (p.filter.getFilterType(), (int) FilterTypes::highPass);
}

TEST (FilterGraph, TheDecibelWindowMakesRoomForTheResponseAndTheDot)
{
    Styled styled;
    BrookwellProcessor p;
    FilterGraph graph (&p);
    styled.parent.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 400, 200);
    juce::Image image (juce::Image::ARGB, 400, 200, true, juce::SoftwareImageType());

    // A low-pass lies within +-24 dB and the resonance dot inside it: 24 + 0.1 * 48.
    graph.renderResponse (image);
    EXPECT_NEAR (graph.targetWindow().first, 28.8f, 1e-3f);

    // Five frames of hold, then a tenth of the way per frame.
    for (int frame = 2; frame <= 5; ++frame)
        graph.renderResponse (image);
    EXPECT_FLOAT_EQ (graph.getWindowTop(), 24.0f);
    graph.renderResponse (image);
    // The sixth render is the first to move: 21.6 + 2.88 = 24.48.
    EXPECT_NEAR (graph.getWindowTop(), 24.0f * 0.9f + 28.8f * 0.1f, 1e-4f);
    EXPECT_FLOAT_EQ (graph.getWindowBottom(), -24.0f);

    // The resonance at its minimum puts the dot at -24 dB, so the window reaches 3 dB below it.
    p.getFilterParam (P::resIndex).setValue (0.0f);
    // The span is now 24 + 27 = 51 dB, and a tenth of it, 5.1, is added on top, giving 29.1. No
    // render is needed for the target to follow the parameter.
    EXPECT_NEAR (graph.targetWindow().first, 24.0f + 0.1f * 51.0f, 1e-3f);
    EXPECT_NEAR (graph.targetWindow().second, -27.0f, 1e-3f);
}

TEST (FilterGraph, TheCurvePassesWhereTheResponseSays)
{
    Styled styled;
    BrookwellProcessor p;
    FilterGraph graph (&p);
    styled.parent.addAndMakeVisible (graph);
    constexpr int w = 600, h = 300;
    graph.setBounds (0, 0, w, h);

    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    graph.renderResponse (image);
    const auto& values = p.getResponseValues();
    // One response value covers two pixels of width, so 600 pixels give 300 values.
    ASSERT_EQ (values.size(), w / 2);
    const auto top = graph.getWindowTop(), bottom = graph.getWindowBottom();
    // Values are attenuations, positive downwards, hence the sign change. In a window of +-24 dB
    // and 300 rows, 0 dB falls on row 150 and 24 dB of attenuation on row 300.
    const auto yOf = [&] (double attenuation)
    { return (float) h * (1.0f - ((float) -attenuation - bottom) / (top - bottom)); };
    const auto zeroY = yOf (0.0);

    // The top row lies above every level a low-pass reaches: it is the bare background.
    const auto background = image.getPixelAt (w / 2, 0);

    for (const auto hz : {100.0f, 400.0f, 1200.0f, 1600.0f, 2500.0f})
    {
        // Value i stands at the position (i + 1) / size, so the index is one less than the scaled
        // position: 0.5 of 300 values gives 149. The limits keep both neighbours, i - 1 and i + 1,
        // inside the array.
        const auto i = juce::jlimit (
            1, values.size() - 2, juce::roundToInt (AudioSpectrumMel.convertTo0to1 (hz) * (float) values.size()) - 1);
        const auto x = juce::roundToInt (graph.paramToPixelX ((float) (i + 1) / (float) values.size()));
        const auto expectedY = yOf (values[i]);
        // Taking the neighbours in widens the band where the curve is steep, and 3 pixels more
        // allow for the stroke's thickness.
        const auto yLow = juce::jmin (yOf (values[i - 1]), yOf (values[i + 1]), expectedY) - 3.0f;
        const auto yHigh = juce::jmax (yOf (values[i - 1]), yOf (values[i + 1]), expectedY) + 3.0f;

        // Above both the curve and the zero line, and below both, the column is bare; at the curve it is not.
        for (int y = 0; y < (int) (juce::jmin (yLow, zeroY - 3.0f)); ++y)
            ASSERT_TRUE (nearColour (image.getPixelAt (x, y), background)) << hz << " Hz, row " << y;
        // Rows between the curve and the zero line are checked by neither loop.
        for (int y = (int) std::ceil (juce::jmax (yHigh, zeroY + 3.0f)); y < h; ++y)
            ASSERT_TRUE (nearColour (image.getPixelAt (x, y), background)) << hz << " Hz, row " << y;

        auto marked = false;
        // Rows outside the image are excluded because getPixelAt returns transparent black there,
        // which could pass for a mark.
        for (auto y = (int) yLow; y <= (int) yHigh && !marked; ++y)
            marked = y >= 0 && y < h && !nearColour (image.getPixelAt (x, y), background);
        EXPECT_TRUE (marked) << hz << " Hz at " << x << ", " << expectedY;
    }

    // The pass band sits on the zero line and the stop band on the floor.
    EXPECT_NEAR (yOf (values[juce::roundToInt (AudioSpectrumMel.convertTo0to1 (100.0f) * (float) values.size())]),
                 zeroY, 1.0f);
    // One pixel is 48 / 300 = 0.16 dB in a +-24 dB window, so the last value must lie that close
    // to the window's bottom.
    EXPECT_NEAR (yOf (values.getLast()), (float) h, 1.0f);
}

TEST (BrookwellUI, TheEditorWrapsThePanelAndEmbeddingEffectsGetAGraph)
{
    Styled styled;
    BrookwellProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    auto* layout = dynamic_cast<AP_Layout*> (editor->getChildComponent (0));
    ASSERT_NE (layout, nullptr);
    auto* panel = dynamic_cast<BrookwellUI*> (layout->getPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getName(), "filter control");
    EXPECT_TRUE ((bool) panel->getProperties()["miniview"]);
    // The layout adds 4 pixels left, right and below and 25 above: 720 + 8 = 728 and 25 + 400 + 4
    // = 429.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (4, 25, 720, 400));
    EXPECT_EQ (layout->getBounds(), juce::Rectangle<int> (0, 0, 728, 429));
    // The window opens at the panel's width, the layout scaled into it, four pixels taller than the scaled layout.
    EXPECT_EQ (editor->getWidth(), 720);
    // 429 * 720 / 728 is about 424.29; adding 4 and truncating gives 428.
    EXPECT_EQ (editor->getHeight(), (int) (429.0f * (720.0f / 728.0f) + 4.0f));
    editor.reset();

    std::unique_ptr<FilterGraph> graph (p.createFilterGraph());
    ASSERT_NE (graph, nullptr);
    EXPECT_EQ (graph->processor, &p);
    EXPECT_EQ (graph->getName(), "Magnitude");
    // Compares addresses, so the graph must hold the processor's own parameter objects: frequency
    // across, resonance up.
    EXPECT_EQ (graph->xParam.get(), p.params[P::freqIndex]);
    EXPECT_EQ (graph->yParam.get(), p.params[P::resIndex]);
}
