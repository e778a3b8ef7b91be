/*
 * Tests the compressor's history graph by itself and the compressor panel with its history,
 * response and input views. The graph tests work at 400 x 300 and recompute the expected pixels
 * from the separator's position, then drag the separator, the threshold line and the zoom button
 * and read the result from the graph or the processor. The panel tests click real buttons in a
 * shown editor and check both the processor's state and which controls are visible. Several of
 * them close and reopen the editor, since the chosen view and the audition must outlast the panel.
 * Layout tests pin exact bounds at the nominal 715 x 520 and at a compact 700 x 500.
 */
#include "PanelMouse.h"
#include "effects/CompressorProcessor.h"
#include "panels/CompHistGraph.h"
#include "panels/CompressorUI.h"

using namespace panels_test;

namespace
{
using C = CompressorProcessor;

/** A history graph of 400 x 300 on a compressor at the given threshold. */
struct GraphWorld
{
    // The threshold is set before the graph is built, so the graph starts out with it. The height
    // of 300 is the number that the arithmetic in the tests below uses.
    explicit GraphWorld (float threshold = -20.0f)
    {
        processor.getParam (C::thresholdIndex).setParamValue (threshold);
        graph = std::make_unique<CompHistGraph> (&processor);
        graph->setSize (400, 300);
    }

    widgets_test::StyleScope style;
    C processor;
    // The graph works on the processor's address, so it is declared after the processor and
    // destroyed before it.
    std::unique_ptr<CompHistGraph> graph;
};

/** The compressor's editor window with its panel, and a transport that plays. */
using CompPanel = PanelWorld<C, CompressorUI>;

// Clicks at the centre of the component through the input path a user would take, so the component
// has to be on screen. Callers first show the panel and the view that holds the button.
void click (juce::Component& c) { editor_test::realClick (c, c.getLocalBounds().getCentre()); }
} // namespace

TEST (CompHistGraph, TheScalesFollowTheCurvedLawAndTheThreshold)
{
    GraphWorld world (-20.0f);
    auto& g = *world.graph;
    const auto s = g.getSeparatorProportion();
    // The level scale starts 10 px below the separator and ends 4 px above the bottom edge. The
    // position is computed from the graph's own proportion, so the test does not fix a default for
    // it.
    const auto top = s * 300.0f + 10.0f;
    const auto height = 300.0f - top - 4.0f;

    // The law is y = top + height * (dB / -60)^(2/3), which gives the loud levels more room: the
    // first 7.5 dB take a quarter of the height. Levels above 0 dB are held at the top.
    EXPECT_NEAR (g.get_Y_for_dB (0.0f), top, 1e-3f);
    EXPECT_NEAR (g.get_Y_for_dB (-60.0f), top + height, 1e-3f);
    EXPECT_NEAR (g.get_Y_for_dB (-60.0f / 8.0f), top + height / 4.0f, 1e-2f) << "(1/8)^(2/3) is a quarter";
    EXPECT_NEAR (g.get_Y_for_dB (12.0f), top, 1e-3f) << "above 0 dB stays at the top";
    // The inverse takes a whole pixel, so rounding the row costs some accuracy and the tolerance
    // is 0.2 dB. A quarter of the height gives -60 * (1/4)^1.5 = -7.5 dB.
    EXPECT_NEAR (g.get_dB_for_Y ((int) std::round (top + height / 4.0f)), -7.5f, 0.2f);
    // Rows outside the scale are held to its ends and not extrapolated: row 0 lies above the top
    // and row 1000 below the graph.
    EXPECT_FLOAT_EQ (g.get_dB_for_Y (0), 0.0f);
    EXPECT_FLOAT_EQ (g.get_dB_for_Y (1000), -60.0f);

    // Threshold -20 dB: reductions up to 30 dB fill the upper region, down to 16 px above the separator.
    EXPECT_FLOAT_EQ (g.getReductionFullScale(), -30.0f);
    EXPECT_FLOAT_EQ (g.get_Y_for_GR (0.0f), 4.0f);
    EXPECT_FLOAT_EQ (g.get_Y_for_GR (6.0f), 4.0f) << "a boost sits at the top too";
    EXPECT_NEAR (g.get_Y_for_GR (-30.0f), s * 300.0f - 16.0f, 1e-3f);
    // A reduction beyond full scale stays on the lowest row of the upper region, so it cannot run
    // into the level scale below the separator.
    EXPECT_NEAR (g.get_Y_for_GR (-50.0f), s * 300.0f - 16.0f, 1e-3f);
    EXPECT_EQ (g.getReductionGridValues(), (juce::Array<int>{0, 1, 3, 6, 9, 12, 18, 24}));
    EXPECT_EQ (g.getReductionLabelValues(), (juce::Array<int>{1, 3, 6, 12, 24}));
}

TEST (CompHistGraph, AtMinusOneDecibelTheSixDecibelLineLandsOnTheThreeDecibelOne)
{
    GraphWorld world (-1.0f);
    auto& g = *world.graph;
    // The full scale is not a fixed multiple of the threshold: here it is three times the
    // threshold, while at -20 dB it was one and a half times.
    EXPECT_FLOAT_EQ (g.getReductionFullScale(), -3.0f);
    EXPECT_TRUE (g.getReductionGridValues().contains (6));
    // The 6 dB line is still in the grid although the scale ends at 3 dB. Being past the end, it
    // is held to the lowest row, which is where the 3 dB line already is.
    EXPECT_FLOAT_EQ (g.get_Y_for_GR (-6.0f), g.get_Y_for_GR (-3.0f));
}

TEST (CompHistGraph, TheSeparatorDragStopsAtATenthAndSevenTenths)
{
    GraphWorld world;
    auto& g = *world.graph;
    // A precondition: the separator can be gripped only while the overlay is on, so without it the
    // drags below would do nothing.
    ASSERT_TRUE (g.infoButton.getToggleState()) << "the overlay starts on";
    const auto grip = juce::Point<float> (10.0f, g.getSeparatorProportion() * 300.0f);

    // Row 290 of 300 would be a proportion of 0.97 and is held to 0.7.
    widgets_test::pressDragRelease (g, grip, {10.0f, 290.0f});
    EXPECT_FLOAT_EQ (g.getSeparatorProportion(), 0.7f);
    // Both scales hang on the separator, so what has been drawn so far no longer fits once it
    // moves.
    EXPECT_TRUE (g.needsFullRedraw());

    // The grip has moved with the separator and is now at row 0.7 * 300 = 210, so the press has to
    // start there. Row 2 would be under 0.01 and is held to 0.1, which puts the grip at row 30 for
    // the drags that follow.
    widgets_test::pressDragRelease (g, {10.0f, 210.0f}, {10.0f, 2.0f});
    EXPECT_FLOAT_EQ (g.getSeparatorProportion(), 0.1f);

    // Away from the grip (x of 30 and more) the same drag moves nothing.
    widgets_test::pressDragRelease (g, {40.0f, 30.0f}, {40.0f, 150.0f});
    EXPECT_FLOAT_EQ (g.getSeparatorProportion(), 0.1f);

    // With the overlay off the grip is gone.
    g.infoButton.setToggleState (false, juce::dontSendNotification);
    widgets_test::pressDragRelease (g, {10.0f, 30.0f}, {10.0f, 150.0f});
    EXPECT_FLOAT_EQ (g.getSeparatorProportion(), 0.1f);
}

TEST (CompHistGraph, DraggingTheThresholdLineSetsItOnTheGraphsScale)
{
    GraphWorld world (-12.0f);
    auto& g = *world.graph;
    const auto y = g.getThresholdY();
    const auto s = g.getSeparatorProportion();
    const auto top = s * 300.0f + 10.0f;
    const auto height = 300.0f - top - 4.0f;
    // A whole pixel, so that the mouse position is exactly the row that the expected value is
    // computed from.
    const auto target = std::round (top + height / 4.0f);

    // The press is 5 px below the line and still takes hold of it. The line then goes to the
    // pointer's own row; the 5 px are not carried along, otherwise the value would miss the
    // tolerance.
    widgets_test::pressDragRelease (g, {200.0f, y + 5.0f}, {200.0f, target});
    // The inverse of the level law. With the target a quarter of the way down this is about -60 /
    // 8 = -7.5 dB, give or take the rounding of the row.
    const auto expected = -60.0f * std::pow ((target - top) / height, 1.5f);
    EXPECT_NEAR (world.processor.getParam (C::thresholdIndex).getParamValue(), expected, 0.05f);

    // A press away from the line leaves the threshold alone.
    widgets_test::pressDragRelease (g, {200.0f, 290.0f}, {200.0f, 200.0f});
    EXPECT_NEAR (world.processor.getParam (C::thresholdIndex).getParamValue(), expected, 0.05f);
}

TEST (CompHistGraph, AZoomDragOfOnePixelAddsTwoHundredPointsASecondWithinItsLimits)
{
    GraphWorld world;
    auto& zoom = world.graph->zoomButton;
    EXPECT_EQ (zoom.getBounds(), R (375, 3, 22, 22));
    EXPECT_EQ (world.graph->infoButton.getBounds(), R (350, 4, 22, 22));

    // The drags build on each other, each starting from the rate the last one left. One pixel
    // right goes from 100 to 300 and one pixel down returns to 100. Fifty pixels right would add
    // 10000 and stop at 2000; fifty down would take off 10000 and stop at 20. Reordering them
    // changes the expected numbers.
    widgets_test::pressDragRelease (zoom, {10.0f, 10.0f}, {11.0f, 10.0f});
    EXPECT_FLOAT_EQ (world.processor.historyRate.load(), 300.0f);
    widgets_test::pressDragRelease (zoom, {10.0f, 10.0f}, {10.0f, 11.0f});
    EXPECT_FLOAT_EQ (world.processor.historyRate.load(), 100.0f) << "down slows it";
    widgets_test::pressDragRelease (zoom, {10.0f, 10.0f}, {60.0f, 10.0f});
    EXPECT_FLOAT_EQ (world.processor.historyRate.load(), 2000.0f);
    widgets_test::pressDragRelease (zoom, {10.0f, 10.0f}, {10.0f, 60.0f});
    EXPECT_FLOAT_EQ (world.processor.historyRate.load(), 20.0f);
}

TEST (CompHistGraph, TheViewSettingsReturnInANewGraph)
{
    GraphWorld world;
    world.graph->infoButton.setToggleState (false, juce::dontSendNotification);
    widgets_test::pressDragRelease (*world.graph, {10.0f, 99.0f}, {10.0f, 150.0f});
    world.graph->infoButton.setToggleState (false, juce::dontSendNotification);
    // The graph is destroyed before the settings are read, so the check covers what outlives it in
    // the processor.
    world.graph.reset();
    EXPECT_FALSE ((bool) world.processor.settings.getProperty ("infoEnabled"));

    CompHistGraph again (&world.processor);
    EXPECT_FALSE (again.infoButton.getToggleState());
    // The new graph is compared with the stored value itself, so the test holds whatever the
    // separator's default is.
    EXPECT_FLOAT_EQ (again.getSeparatorProportion(), (float) world.processor.settings["graph_separator_prop"]);
}

TEST (CompHistGraph, OnScreenItScrollsTheLevelsWhilePlayingAndStandsStillWhenStopped)
{
    widgets_test::StyleScope style;
    C processor;
    // 480 samples at 48 kHz make a block of 10 ms, so 100 blocks pass in a second of playing.
    TonePlayer player (processor, 48000.0, 480);
    CompHistGraph graph (&processor);
    Shown shown (graph, {40, 40, 400, 300});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";
    cantrel::test::pumpFor (100);

    // A sine of amplitude 0.5 has an RMS level of 20 log10 (0.5 / sqrt 2) = -9.03 dB.
    // About 100 points a second arrive while the host plays in real time; a slow machine (or a sanitizer build)
    // plays fewer blocks in that time, so play on until enough have arrived (15 s at most).
    player.playFor (1500, 1000.0, 0.5f);
    for (int i = 0; i < 135 && graph.getWriteIndex() <= 20; ++i)
        player.playFor (100, 1000.0, 0.5f);
    // Lets the graph take in what is still under way, so that the write index read next is final
    // and can be compared again after the stop.
    cantrel::test::pumpFor (100);
    const auto written = graph.getWriteIndex();
    EXPECT_GT (written, 20);
    // The write index points at the slot to be filled next, so the newest point is one before it.
    // Adding the length first keeps the result in range when the index has just wrapped to 0: it
    // then gives the last slot.
    const auto newest = (written + graph.getHistoryLength() - 1) % graph.getHistoryLength();
    EXPECT_NEAR (graph.getInputHistory()[newest], -9.03f, 0.5f);
    // The level is about 3 dB over the threshold. The check asks for more than 1 dB of reduction
    // and does not tie itself to the ratio or to the attack having fully settled.
    EXPECT_LT (graph.getGainHistory()[newest], -1.0f) << "-9 dB over a -12 dB threshold is reduced";
    EXPECT_TRUE (anyVisible (graph.getHistoryImage()));

    player.transport.setPlaying (false);
    // Blocks go on arriving after the stop. The unchanged write index therefore shows that it is
    // the transport's state that halts the history, not a lack of audio.
    player.play (50, 1000.0, 0.5f);
    cantrel::test::pumpFor (200);
    EXPECT_TRUE (graph.isFrozen());
    EXPECT_EQ (graph.getWriteIndex(), written) << "a stopped transport sends nothing and the picture stands";
    EXPECT_TRUE (cantrel::test::saveScreenshot (graph, "compressor-history-graph").existsAsFile());
}

//==============================================================================
TEST (CompressorPanel, ModeButtonsCombineDirectionAndAction)
{
    CompPanel world;
    ASSERT_NE (world.panel, nullptr);
    EXPECT_EQ (world.panel->getWidth(), 715);
    EXPECT_EQ (world.panel->getHeight(), 520);
    EXPECT_TRUE (world.panel->getProperties()["miniview"]);
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    auto& ui = *world.panel;

    // The mode buttons are on the response view, so it has to be opened before they can be
    // clicked.
    click (ui.responseButton);
    ASSERT_TRUE (ui.compressButton.isShowing());
    EXPECT_TRUE (ui.downButton.getToggleState()) << "mode 0 is compress-down";

    // Action and direction are separate choices that together make one mode, and a click on one
    // keeps the other. The four clicks go from compress-down through expand-down, expand-up and
    // compress-up and back to the start, so every combination is reached once.
    click (ui.expandButton);
    EXPECT_EQ (world.processor.mode.load(), (int) expandDown);
    click (ui.upButton);
    EXPECT_EQ (world.processor.mode.load(), (int) expandUp);
    EXPECT_TRUE (ui.expandButton.getToggleState());
    EXPECT_FALSE (ui.downButton.getToggleState());
    click (ui.compressButton);
    EXPECT_EQ (world.processor.mode.load(), (int) compressUp);
    click (ui.downButton);
    EXPECT_EQ (world.processor.mode.load(), (int) compressDown);

    // Both buttons are clicked, so the parameter is seen at 0 for RMS and at 1 for peak whatever
    // it was at first.
    click (ui.rmsButton);
    EXPECT_EQ (world.processor.getParam (C::usePeakIndex).getValue(), 0.0f);
    EXPECT_TRUE (ui.rmsButton.getToggleState());
    click (ui.peakButton);
    EXPECT_EQ (world.processor.getParam (C::usePeakIndex).getValue(), 1.0f);
    EXPECT_TRUE (ui.peakButton.getToggleState());
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "compressor-response").existsAsFile());
}

TEST (CompressorPanel, TheViewsExcludeEachOtherAndReturnAfterReopening)
{
    CompPanel world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    // A pointer and not a reference, because reopening the editor builds a new panel and the old
    // one is gone; it has to be fetched again after that.
    auto* ui = world.panel;
    EXPECT_FALSE (ui->transferCurve->isVisible()) << "a new panel shows the history";
    EXPECT_FALSE (ui->slider (C::kneeIndex).isVisible());
    EXPECT_TRUE (ui->slider (C::thresholdIndex).isVisible());
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "compressor-history").existsAsFile());

    click (ui->responseButton);
    EXPECT_TRUE (ui->transferCurve->isVisible());
    // Choosing the input view switches the response view off, together with the curve, and takes
    // the threshold knob away with the history.
    click (ui->inputButton);
    EXPECT_TRUE (ui->inputButton.getToggleState());
    EXPECT_FALSE (ui->responseButton.getToggleState());
    EXPECT_FALSE (ui->transferCurve->isVisible());
    EXPECT_TRUE (ui->sideChainBox.isVisible());
    EXPECT_FALSE (ui->slider (C::thresholdIndex).isVisible());
    click (ui->responseButton);
    EXPECT_FALSE (ui->inputButton.getToggleState());

    // The response click just before put the input view out, so this click lights it again. That
    // is the state the reopened panel has to restore.
    click (ui->inputButton);
    ASSERT_TRUE (world.reopen());
    ui = world.panel;
    EXPECT_TRUE (ui->inputButton.getToggleState());
    EXPECT_FALSE (ui->responseButton.getToggleState());
    EXPECT_TRUE (ui->sideChainBox.isVisible());

    // Turning the lit view off returns to the history.
    click (ui->inputButton);
    EXPECT_FALSE (ui->sideChainBox.isVisible());
    EXPECT_FALSE (ui->transferCurve->isVisible());
    EXPECT_TRUE (ui->slider (C::thresholdIndex).isVisible());
}

TEST (CompressorPanel, TheInputViewRoutesMidAndSideAndSwitchesTheStereoMode)
{
    CompPanel world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    auto& ui = *world.panel;
    click (ui.inputButton);
    EXPECT_TRUE (ui.slider (C::stereoLinkIndex).isVisible());
    // The band box under the side-chain graph is tall enough for its knob row, within the panel.
    const auto box = ui.eqBandControls->getBounds();
    EXPECT_EQ (box.getHeight(), 80);
    EXPECT_EQ (box.getBottom(), ui.getHeight() - 4);
    EXPECT_LE (ui.eqGraph->getBottom(), box.getY());
    EXPECT_GT (ui.eqGraph->getHeight(), 40);
    // The box has a fixed height of 80, so a knob that outgrew it would be cut off; each knob's
    // bounds must lie wholly within the box.
    for (auto* knob : ui.eqBandControls->getChildren())
        EXPECT_TRUE (ui.eqBandControls->getLocalBounds().contains (knob->getBounds())) << knob->getName();
    EXPECT_FALSE (ui.midByMidButton.isVisible());
    EXPECT_TRUE (ui.stereoModeButton.getButtonText().startsWith ("Left"));

    // Mid/side mode swaps controls: the stereo link knob disappears and the routing buttons take
    // effect. They have to be showing before the clicks below.
    click (ui.stereoModeButton);
    EXPECT_TRUE (world.processor.useMidSideMode.load());
    EXPECT_TRUE (ui.stereoModeButton.getButtonText().startsWith ("Mid"));
    EXPECT_FALSE (ui.slider (C::stereoLinkIndex).isVisible());
    ASSERT_TRUE (ui.midByMidButton.isShowing());
    EXPECT_TRUE (ui.midByMidButton.getToggleState()) << "mid compresses by mid at first";

    // Each row stores what drives its compression as a number. In the mid row 1 stands for side
    // and 2 for an empty row; in the side row 0 stands for mid. A row has at most one lit button,
    // so lighting side puts mid out.
    click (ui.midBySideButton);
    EXPECT_EQ (world.processor.midCompBy.load(), 1);
    EXPECT_FALSE (ui.midByMidButton.getToggleState());
    click (ui.midBySideButton);
    EXPECT_EQ (world.processor.midCompBy.load(), 2) << "a lit button clicked again leaves the row empty";
    EXPECT_FALSE (ui.midByMidButton.getToggleState());
    EXPECT_FALSE (ui.midBySideButton.getToggleState());
    click (ui.sideByMidButton);
    EXPECT_EQ (world.processor.sideCompBy.load(), 0);

    // The box's ids run one ahead of the parameter, since JUCE keeps id 0 for no selection: id 2
    // becomes value 1.
    ui.sideChainBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (world.processor.getParam (C::sidechainIndex).getValue(), 1.0f);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "compressor-input").existsAsFile());
}

TEST (CompressorPanel, ANewPanelShowsTheAuditionTheProcessorStillRuns)
{
    CompPanel world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    click (world.panel->inputButton);
    click (world.panel->auditionButton);
    EXPECT_TRUE (world.processor.audition.load());

    ASSERT_TRUE (world.reopen());
    EXPECT_TRUE (world.processor.audition.load()) << "closing the panel leaves the processor auditioning";
    // The new button has to take its state from the processor. If it came up unlit, the click
    // below would ask for audition again instead of ending it, and the user would have no direct
    // way to stop it.
    EXPECT_TRUE (world.panel->auditionButton.getToggleState());
    click (world.panel->auditionButton);
    EXPECT_FALSE (world.processor.audition.load());
}

TEST (CompressorPanel, AutoReleaseAndAutoMakeupDisableTheirKnobs)
{
    CompPanel world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    auto& ui = *world.panel;
    EXPECT_TRUE (ui.slider (C::releaseIndex).isEnabled());
    // The parameter is changed from outside, as a host would do it. The synchronous change message
    // then makes the panel refresh before the call returns, so the knob can be checked at once.
    world.processor.getParam (C::autoReleaseIndex).setValueNotifyingHost (1.0f);
    world.processor.sendSynchronousChangeMessage();
    EXPECT_FALSE (ui.slider (C::releaseIndex).isEnabled());

    // The meter may come without a slider, so the pointer is checked before it is used.
    ASSERT_NE (ui.outMeter->getSlider(), nullptr);
    EXPECT_TRUE (ui.outMeter->getSlider()->isEnabled());
    world.processor.getParam (C::autoMakeupIndex).setValueNotifyingHost (1.0f);
    world.processor.sendSynchronousChangeMessage();
    EXPECT_FALSE (ui.outMeter->getSlider()->isEnabled());
}

TEST (CompressorPanel, TheHistoryViewPlacesTheFourKnobsOnTheGraphsLowerEdge)
{
    CompPanel world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    auto& ui = *world.panel;
    // 715 x 520: side columns of 59.6 px, knobs 520 / 12 = 43 px high and 64 px wide (the width of their longest
    // caption) from y = 473 around x = 357.5.
    EXPECT_EQ (ui.histGraph.getBounds(), R (60, 0, 596, 520));
    // Four knobs of 64 px centred on x = 357.5 start at 229.5, 293.5, 357.5 and 421.5. Bounds are
    // whole pixels, so half a pixel of difference is allowed. Attack and release are 10 px shorter
    // than the other two but share their top edge.
    const std::tuple<int, float, int> knobs[] = {{C::thresholdIndex, 357.5f - 128.0f, 43},
                                                 {C::ratioIndex, 357.5f - 64.0f, 43},
                                                 {C::attackIndex, 357.5f, 33},
                                                 {C::releaseIndex, 357.5f + 64.0f, 33}};
    for (const auto& [index, x, height] : knobs)
    {
        const auto b = ui.slider (index).getBounds();
        EXPECT_NEAR ((float) b.getX(), x, 0.5f) << index;
        EXPECT_EQ (b.getY(), 473) << index;
        EXPECT_EQ (b.getWidth(), 64) << index;
        EXPECT_EQ (b.getHeight(), height) << index;
    }
    EXPECT_EQ (ui.inMeter->getBounds(), R (10, 4, 40, 260));
    // The two view buttons are stacked without a gap, 476 + 20 = 496, and end at 516, level with
    // the bottom of the taller knobs at 473 + 43.
    EXPECT_EQ (ui.responseButton.getBounds(), R (30, 476, 25, 20));
    EXPECT_EQ (ui.inputButton.getBounds(), R (30, 496, 25, 20));
}

TEST (CompressorPanel, AtSevenHundredByFiveHundredOnlyTheHistoryAndTheCurveShow)
{
    // The panel alone, as another effect's panel embeds it at a small size.
    widgets_test::StyleScope style;
    C processor;
    CompressorUI ui (&processor);
    ui.setSize (700, 500);
    // The history starts 17 px left of the panel and is 717 px wide, so its right edge falls
    // exactly on the panel's edge at 700.
    EXPECT_EQ (ui.histGraph.getBounds(), R (-17, 0, 717, 500));
    // The curve covers the level region, which starts 10 px below the separator as in the scale
    // test above, and runs to the bottom of the panel.
    const auto top = (int) (ui.histGraph.getSeparatorProportion() * 500.0f + 10.0f);
    EXPECT_EQ (ui.transferCurve->getBounds(), R (0, top, 700, 500 - top));
    EXPECT_TRUE (ui.transferCurve->isVisible());

    // Nothing of the full layout shows through the history's edges or takes a click: every point of the panel
    // belongs to the history or the curve over it (the Out meter, the knob row and the view buttons stood at
    // these points in the full layout).
    for (auto* child : ui.getChildren())
    {
        if (child != &ui.histGraph && child != ui.transferCurve.get())
        {
            EXPECT_FALSE (child->isVisible()) << child->getName();
        }
    }
    // A JUCE component starts out invisible, and getComponentAt finds nothing in an invisible one.
    ui.setVisible (true);
    for (auto p : {juce::Point<int> (5, 5),
                   {350, 100},
                   {690, 490},
                   {20, 400},
                   {600, 250},
                   {685, 100},
                   {690, 280},
                   {40, 485},
                   {350, 485}})
    {
        auto* hit = ui.getComponentAt (p);
        // A hit can be a nested child, so the loop climbs to the panel's direct child. If the
        // panel itself was hit it has no parent here, the pointer ends as null, and the point
        // counts as uncovered.
        while (hit != nullptr && hit->getParentComponent() != &ui)
            hit = hit->getParentComponent();
        EXPECT_TRUE (hit == &ui.histGraph || hit == ui.transferCurve.get())
            << p.toString() << ": " << (hit != nullptr ? hit->getName() : juce::String ("nothing"));
    }
    Shown shown (ui, {40, 40, 700, 500});
    // No skip at this place: only the screenshot needs a display, and the checks after it must run
    // in any case.
    if (shown.ok)
    {
        cantrel::test::pumpFor (300);
        EXPECT_TRUE (cantrel::test::saveScreenshot (ui, "compressor-compact").existsAsFile());
    }

    // Back at its nominal size the history view's controls return.
    ui.setSize (715, 520);
    for (juce::Component* c :
         {(juce::Component*) ui.inMeter.get(), (juce::Component*) ui.outMeter.get(),
          (juce::Component*) &ui.responseButton, (juce::Component*) &ui.inputButton,
          (juce::Component*) &ui.slider (C::thresholdIndex), (juce::Component*) &ui.slider (C::mixIndex)})
        EXPECT_TRUE (c->isVisible()) << c->getName();
    EXPECT_FALSE (ui.transferCurve->isVisible());
    EXPECT_FALSE (ui.eqGraph->isVisible());
}

TEST (CompressorPanel, TheCompressorHandsOutItsCurveForOtherPanels)
{
    widgets_test::StyleScope style;
    C processor;
    // The caller owns the component that createGraph returns. It is declared after the processor,
    // so it is destroyed while the processor its curve points to still exists.
    std::unique_ptr<juce::Component> graph (processor.createGraph());
    // The graph is handed out as a plain component, so the cast confirms the actual type and gives
    // null for any other.
    auto* curve = dynamic_cast<TransferCurve*> (graph.get());
    ASSERT_NE (curve, nullptr);
    EXPECT_EQ (curve->processor, &processor);
}
