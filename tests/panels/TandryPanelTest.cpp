#include "PanelMouse.h"
#include "core/SharedConstants.h"
#include "editor/GlyphWatch.h"
#include "effects/TandryEQAP.h"
#include "panels/ParaFreqGraph.h"
#include "panels/TandryEditor.h"
#include "widgets/WidgetTestHelpers.h"

using namespace panels_test;

namespace
{
using Box = TandryEditor::FilterBandControls;

/** A response graph of 600 x 300 on a parametric EQ. */
struct GraphWorld
{
    GraphWorld()
    {
        graph = std::make_unique<ParaFreqGraph> (&eq);
        graph->setSize (600, 300);
    }

    /** Rebuilds the curves as a refresh does and steps the window once. */
    void refresh()
    {
        eq.refreshResponseCurves (600);
        graph->combinedCurve = eq.getFreqResponse (-1);
        graph->updateWindow();
    }

    void setGainValue (int band, float v) { eq.getBandParam (band, 1).updateValue (v, true, 0.0); }

    widgets_test::StyleScope style;
    TandryEQAP eq;
    std::unique_ptr<ParaFreqGraph> graph;
};

/** The EQ's editor window with its panel. */
using EQPanel = PanelWorld<TandryEQAP, TandryEditor>;
} // namespace

TEST (ParaFreqGraph, TheDecibelWindowJumpsOutAtOnceAndGlidesBackAfterThirtyRefreshes)
{
    GraphWorld world;
    for (int b = 0; b < TandryEQAP::numBands; ++b)
        world.setGainValue (b, 0.5f);

    // A flat curve and placed bands at 0 dB want 24 dB plus a tenth of the 48 dB span: 28.8 ... -24 dB.
    world.refresh();
    EXPECT_NEAR (world.graph->getWindowTop(), 28.8f, 1e-3f);
    EXPECT_NEAR (world.graph->getWindowBottom(), -24.0f, 1e-3f);

    // The highest gain value reads 24 dB, with a tenth more room: 26.4 dB, and the top 26.4 + 0.1 x 50.4.
    world.setGainValue (0, 1.0f);
    world.refresh();
    EXPECT_NEAR (world.graph->getWindowTop(), 31.44f, 1e-2f);

    world.setGainValue (0, 0.5f);
    for (int i = 0; i < 30; ++i)
    {
        world.refresh();
        ASSERT_NEAR (world.graph->getWindowTop(), 31.44f, 1e-2f) << "refresh " << i;
    }
    world.refresh();
    EXPECT_NEAR (world.graph->getWindowTop(), 0.9f * 31.44f + 0.1f * 28.8f, 1e-2f);
    for (int i = 0; i < 200; ++i)
        world.refresh();
    EXPECT_NEAR (world.graph->getWindowTop(), 28.8f, 1e-3f);
    EXPECT_FLOAT_EQ (world.graph->differenceView.differenceHigh.load(), world.graph->getWindowTop());
    EXPECT_FLOAT_EQ (world.graph->differenceView.differenceLow.load(), world.graph->getWindowBottom());
}

TEST (ParaFreqGraph, TheAxesMapTheMelRangeAndTheGainWindow)
{
    GraphWorld world;
    auto& g = *world.graph;
    EXPECT_NEAR (g.getXforFrequency (AudioSpectrumMel.start), 0.0f, 1e-3f);
    EXPECT_NEAR (g.getXforFrequency (AudioSpectrumMel.end), 600.0f, 1e-2f);
    EXPECT_NEAR (g.getXforFrequency (1000.0f), 600.0f * AudioSpectrumMel.convertTo0to1 (1000.0f), 1e-2f);
    // Window 24 ... -24: 0 dB at mid height, and a gain value v stands for 48 v - 24 dB.
    EXPECT_NEAR (g.getYforGain (0.0f), 150.0f, 1e-3f);
    EXPECT_NEAR (g.getGainforY (75.0f), 12.0f, 1e-3f);
    EXPECT_NEAR (g.pixelYToParam (75.0f), 0.75f, 1e-4f);
    EXPECT_NEAR (g.pixelYToParam (-100.0f), 1.0f, 1e-6f);
}

TEST (ParaFreqGraph, ADoubleClickAwayFromTheBandsPlacesTheFirstFreeBandThere)
{
    GraphWorld world;
    auto& g = *world.graph;
    ASSERT_FALSE (world.eq.getBand (4).set.load());
    const juce::Point<float> at (450.0f, 60.0f);
    g.mouseDoubleClick (widgets_test::mouseEvent (g, at, at, {}, false, 2));

    auto& band = world.eq.getBand (4);
    EXPECT_TRUE (band.set.load());
    EXPECT_TRUE (band.enabled.load());
    EXPECT_NEAR (world.eq.getBandParam (4, 0).getValue(), 0.75f, 1e-3f);
    EXPECT_NEAR (world.eq.getBandParam (4, 1).getValue(), (48.0f * (1.0f - 60.0f / 300.0f) - 24.0f + 24.0f) / 48.0f,
                 1e-3f);
    EXPECT_EQ (g.getFocusedFilter(), 4);
    EXPECT_EQ (world.eq.focusedBand, 4);

    // On an existing band's handle the double-click only focuses it.
    const auto handle = g.getFilterXY (1, false);
    g.mouseDoubleClick (widgets_test::mouseEvent (g, handle, handle, {}, false, 2));
    EXPECT_EQ (g.getFocusedFilter(), 1);
    EXPECT_FALSE (world.eq.getBand (5).set.load());
    EXPECT_EQ (world.eq.focusedBand, 4) << "the EQ's selection stays";
}

TEST (ParaFreqGraph, APressOnAHandleFocusesTheBandAndMovesItToThePress)
{
    GraphWorld world;
    auto& g = *world.graph;
    const auto handle = g.getFilterXY (2, true);
    const auto to = handle + juce::Point<float> (40.0f, -30.0f);
    widgets_test::pressDragRelease (g, handle + juce::Point<float> (5.0f, 0.0f), to);
    EXPECT_EQ (g.getFocusedFilter(), 2);
    EXPECT_EQ (world.eq.focusedBand, 2);
    EXPECT_NEAR (world.eq.getBandParam (2, 0).getValue(), to.x / 600.0f, 1e-3f);
    EXPECT_NEAR (world.eq.getBandParam (2, 1).getValue(), g.pixelYToParam (to.y), 1e-3f);

    // A press on empty space only clears the graph's focus.
    widgets_test::click (g, {590.0f, 290.0f});
    EXPECT_EQ (g.getFocusedFilter(), -1);
    EXPECT_EQ (world.eq.focusedBand, 2);
}

TEST (ParaFreqGraph, EachParametersMenuHasItsOwnIdRangeAndChoicesReachTheirOwnParameter)
{
    GraphWorld world;
    auto& g = *world.graph;
    g.setFocusedFilter (1);
    auto menu = g.buildParameterMenu();

    juce::PopupMenu::MenuItemIterator top (menu);
    int axis = 0, invertId[2]{};
    while (top.next())
    {
        auto* sub = top.getItem().subMenu.get();
        ASSERT_NE (sub, nullptr);
        const auto base = axis == 0 ? ParaFreqGraph::firstMenuBase : ParaFreqGraph::secondMenuBase;
        for (juce::PopupMenu::MenuItemIterator it (*sub, true); it.next();)
        {
            const auto id = it.getItem().itemID;
            if (id == 0)
                continue;
            EXPECT_GE (id, base) << it.getItem().text;
            EXPECT_LT (id, base + ParaFreqGraph::firstMenuBase) << it.getItem().text;
            if (it.getItem().text == "Invert")
                invertId[axis] = id;
        }
        ++axis;
    }
    ASSERT_EQ (axis, 2);
    ASSERT_NE (invertId[1], 0);

    auto& frequency = world.eq.getBandParam (1, 0);
    auto& gain = world.eq.getBandParam (1, 1);
    g.handleMenuResult (invertId[1]);
    EXPECT_TRUE (gain.isOrientationInverted());
    EXPECT_FALSE (frequency.isOrientationInverted());

    // A learn item of the first menu reaches the frequency, not the gain.
    g.handleMenuResult (ParaFreqGraph::firstMenuBase + MidiLearner::addKeyTriggerId);
    EXPECT_TRUE (frequency.isKeyLearnEnabled());
    EXPECT_FALSE (gain.isKeyLearnEnabled());
    frequency.enableKeyLearn (false);

    // A dismissed menu, or an id of neither range, changes nothing.
    for (int id : {0, 12, (int) MidiLearner::addKeyTriggerId})
        g.handleMenuResult (id);
    EXPECT_TRUE (gain.isOrientationInverted());
    EXPECT_FALSE (frequency.isOrientationInverted());
    EXPECT_FALSE (gain.isKeyLearnEnabled());
}

TEST (ParaFreqGraph, DiffPaintsOnlyTheDifferenceAndTheOptionsReturnInANewGraph)
{
    GraphWorld world;
    auto& g = *world.graph;
    EXPECT_EQ (g.options.displayMode, 1) << "in and out at first";
    EXPECT_EQ (g.getPaintedViews(), (juce::Array<FFTGraphView*>{&g.inputView, &g.outputView}));
    EXPECT_TRUE (g.differenceView.differenceMode.load());

    g.options.displayMode = 2;
    g.options.colourMode = 1;
    g.options.lengthMode = 2;
    EXPECT_EQ (g.getPaintedViews(), (juce::Array<FFTGraphView*>{&g.differenceView}));
    g.options.displayMode = 0;
    EXPECT_EQ (g.getPaintedViews(), (juce::Array<FFTGraphView*>{&g.outputView}));
    g.options.displayMode = 2;

    world.graph.reset();
    ParaFreqGraph again (&world.eq);
    EXPECT_EQ (again.options.displayMode, 2);
    EXPECT_EQ (again.options.colourMode, 1);
    EXPECT_EQ (again.options.lengthMode, 2);
    EXPECT_EQ (again.differenceView.options.displayMode, 2) << "the views take the options too";
}

//==============================================================================
TEST (FilterBandControls, TheBoxKeepsAPartOfItselfInViewWhenDragged)
{
    widgets_test::StyleScope style;
    TandryEQAP eq;
    juce::Component parent;
    parent.setSize (800, 400);
    Box box (&eq);
    parent.addAndMakeVisible (box);
    box.setBounds (100, 100, 220, 80);
    EXPECT_EQ (box.topologyMenu.getWidth(), 88);
    EXPECT_EQ (box.fourthKnob.getBounds(), R (148, 28, 44, 44));
    EXPECT_EQ (box.removeButton.getBounds(), R (200, 3, 17, 17));

    const std::pair<juce::Point<float>, juce::Point<int>> drags[] = {
        {{-2000.0f, 0.0f}, {20 - 220, 100}},
        {{2000.0f, 0.0f}, {800 - 50, 100}},
        {{0.0f, -2000.0f}, {100, 20 - 80}},
        {{0.0f, 2000.0f}, {100, 400 - 20}},
    };
    for (const auto& [by, expected] : drags)
    {
        box.setTopLeftPosition (100, 100);
        widgets_test::pressDragRelease (box, {110.0f, 5.0f}, juce::Point<float> (110.0f, 5.0f) + by);
        EXPECT_EQ (box.getPosition(), expected) << by.toString();
    }
}

TEST (FilterBandControls, AMorphTopologyBringsTheMorphTypesAndBackTheOrdinaryOnes)
{
    widgets_test::StyleScope style;
    TandryEQAP eq;
    Box box (&eq);
    eq.focusedBand = 0;
    eq.setBandTopology (0, FilterTopologies::metamorph, true);
    box.topologyChanged();
    EXPECT_EQ (box.typeMenu.getNumItems(), 3);
    EXPECT_EQ (eq.getBand (0).filter.getFilterType(), (int) FilterTypes::morphLowBandHigh);

    eq.setBandTopology (0, FilterTopologies::linearSVF, true);
    box.topologyChanged();
    EXPECT_EQ (box.typeMenu.getNumItems(), 7);
    EXPECT_EQ (eq.getBand (0).filter.getFilterType(), (int) FilterTypes::lowPass);
}

TEST (TandryEditor, TheColumnGlidesOpenAndShutAndTheLayoutFollowsIt)
{
    EQPanel world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_EQ (ui.getWidth(), 800);
    EXPECT_EQ (ui.getHeight(), 400);
    EXPECT_EQ (ui.graph.getBounds(), R (0, 0, 748, 400));
    EXPECT_EQ (ui.mixKnob.getBounds(), R (752, 0, 44, 80));
    EXPECT_EQ (ui.outputMeter.getBounds(), R (752, 84, 44, 160));
    EXPECT_EQ (ui.limiterStrip.getBounds(), R (752, 248, 44, 132));
    EXPECT_EQ (ui.columnButton.getBounds(), R (752, 380, 44, 20));
    EXPECT_FALSE (ui.bandSelector.isVisible());

    // The press and release are handled at once and no message runs while the glide is stepped by hand, so
    // the column's own timer never takes a step in between, however slow the machine.
    const auto clickColumnButton = [&]
    { widgets_test::click (ui.columnButton, ui.columnButton.getLocalBounds().getCentre().toFloat()); };
    clickColumnButton();
    EXPECT_EQ (ui.columnButton.getButtonText(), ">>");
    int ticks = 0;
    while (ui.isGliding() && ticks < 100)
    {
        ui.timerCallback();
        ++ticks;
    }
    EXPECT_GE (ticks, 15);
    EXPECT_LE (ticks, 25);
    EXPECT_EQ (ui.graph.getWidth(), 726);
    EXPECT_EQ (ui.mixKnob.getBounds(), R (730, 0, 66, 80));

    clickColumnButton();
    EXPECT_EQ (ui.columnButton.getButtonText(), "<<");
    while (ui.isGliding())
        ui.timerCallback();
    EXPECT_EQ (ui.graph.getWidth(), 748);

    TandryEditor alone (&world.processor);
    alone.setSize (700, 400);
    EXPECT_EQ (alone.graph.getBounds(), R (0, 0, 700, 400));
}

TEST (TandryEditor, TheBandBoxShowsABandsFrequencyWithItsUnit)
{
    EQPanel world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE (ui.bandBox.isVisible());
    auto& knob = ui.bandBox.frequencyKnob;
    auto& frequency = world.processor.getBandParam (0, 0);
    ASSERT_EQ (knob.getMidiParam(), &frequency);
    const auto real = knob.getBounds();

    // The characters the knob's caption draws (the renderer is not sent spaces).
    const auto drawn = [&]
    {
        knob.label.setCachedComponentImage (nullptr);
        juce::Image image (juce::Image::ARGB, knob.label.getWidth(), knob.label.getHeight(), true);
        editor_test::GlyphWatch watch (image);
        {
            juce::Graphics g (watch);
            knob.label.paintEntireComponent (g, true);
        }
        juce::String characters;
        for (const auto& glyph : watch.glyphs)
            characters += juce::String::charToString (watch.characterOf (glyph.font, glyph.number));
        return characters;
    };
    // At the box's own size the whole value shows, the widest one too; where even that is too narrow, the
    // frequency's short form keeps its scale.
    const struct
    {
        float hz;
        int width;
        const char* shown;
    } rows[] = {
        {1400.0f, real.getWidth(), "1.4kHz"},
        {9900.0f, real.getWidth(), "9.9kHz"},
        {440.0f, real.getWidth(), "440Hz"},
        {9900.0f, 26, "9.9k"},
    };
    for (const auto& row : rows)
    {
        knob.setBounds (real.withWidth (row.width));
        frequency.setParamValue (row.hz);
        // As when the pointer rests on the knob.
        knob.label.showValue();
        ASSERT_TRUE (knob.label.getText().endsWith ("Hz")) << row.hz << ": " << knob.label.getText();
        EXPECT_EQ (drawn(), juce::String (row.shown)) << row.hz << " at " << row.width << " px";
    }
    knob.setBounds (real);
}

TEST (TandryEditor, TheBandBoxShowsTheSelectedBandAndItsButtonsRewriteTheBandsFlags)
{
    EQPanel world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_FALSE (ui.bandBox.isVisible()) << "hidden until the panel is on screen";
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    world.player.play (20, 440.0, 0.3f);

    ASSERT_TRUE (ui.bandBox.isVisible());
    EXPECT_EQ (ui.bandBox.getBounds(), R (24, 400 - 80 - 16, 220, 80));

    auto& band = world.processor.getBand (0);
    band.useLeft = true;
    band.useRight = false;
    ui.bandBox.refreshUI();
    EXPECT_EQ (ui.bandBox.channelButton.mode, 0);
    const std::tuple<int, bool, bool> cycle[] = {{1, false, true}, {2, true, true}, {0, true, false}};
    for (const auto& [mode, left, right] : cycle)
    {
        editor_test::realClick (ui.bandBox.channelButton, {10, 10});
        EXPECT_EQ (ui.bandBox.channelButton.mode, mode);
        EXPECT_EQ (band.useLeft.load(), left) << mode;
        EXPECT_EQ (band.useRight.load(), right) << mode;
    }
    EXPECT_EQ (ui.bandBox.frequencyKnob.getMidiParam(), &world.processor.getBandParam (0, 0));

    // Selecting another band through the graph moves the box's knobs to it.
    const auto handle = ui.graph.getFilterXY (2, true).roundToInt();
    editor_test::realClick (ui.graph, handle);
    EXPECT_EQ (world.processor.focusedBand, 2);
    cantrel::test::pumpFor (50);
    EXPECT_EQ (ui.bandBox.frequencyKnob.getMidiParam(), &world.processor.getBandParam (2, 0));
    EXPECT_EQ (ui.graph.getFocusedFilter(), 2);

    cantrel::test::pumpFor (200);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "tandry-panel").existsAsFile());

    const auto type = world.processor.getBand (2).filter.getFilterType();
    editor_test::realClick (ui.bandBox.removeButton, {8, 8});
    EXPECT_FALSE (world.processor.getBand (2).set.load());
    EXPECT_TRUE (world.processor.getBand (2).enabled.load()) << "remove clears only the set flag";
    EXPECT_EQ (world.processor.getBand (2).filter.getFilterType(), type);
}
