/*
 * Tests the Sablewick panel: where its parts lie, how gestures move the separator, the zoom, the
 * curve's nodes and the crossovers, and how the graphs take in what the processor measures. The
 * helpers change the curve banks under their lock and build mouse events, so the curve tests call
 * the editor's handlers directly and need no display. Gestures on the other parts use a shown
 * window and are skipped without one. After nodes are replaced from outside, refreshCurve() has to
 * run before the editor's positions or path are read.
 */
#include "PanelMouse.h"
#include "effects/SablewickAP.h"
#include "panels/SablewickUI.h"

#include <cmath>
#include <cstdlib>

using namespace panels_test;

namespace
{
using S = SablewickAP;
using Shaper = PanelWorld<SablewickAP, SablewickUI>;

// Counts under the curve's lock, so a change made under the same lock is never seen half done.
int nodeCount (SablewickAP& p, int bank)
{
    const juce::ScopedLock sl (p.curves[bank].getLock());
    return p.curves[bank].nodes.size();
}

// Holds the lock from the clearing to the last node, so other users of the lock never meet a
// partly filled curve. The points are stored in the order given, and the editor is not told:
// callers run refreshCurve() themselves.
void setNodes (SablewickAP& p, int bank, std::initializer_list<std::pair<float, float>> points)
{
    auto& curve = p.curves[bank];
    const juce::ScopedLock sl (curve.getLock());
    curve.nodes.clear();
    for (const auto& [x, y] : points)
    {
        auto* node = curve.nodes.add (new Curve::ControlNode());
        node->x = x;
        node->y = y;
    }
}

// Without a down point the press is taken to be at p. A negative down.x is the sign for that, so a
// press left of the component cannot be expressed, while p itself may be negative, as in the drags
// beyond the edges.
juce::MouseEvent at (juce::Component& c, juce::Point<float> p, int clicks = 1, bool dragged = false,
                     juce::Point<float> down = {-1.0f, -1.0f})
{
    return widgets_test::mouseEvent (c, p, down.x < 0.0f ? p : down,
                                     juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), dragged, clicks);
}
} // namespace

TEST (SablewickPanel, TheFullLayoutFillsTheMainAreaAndTheRightColumn)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_EQ (ui.getWidth(), 700);
    EXPECT_EQ (ui.getHeight(), 450);
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);
    EXPECT_EQ (ui.bandSelector.getBounds(), R (0, 0, 636, 30));
    EXPECT_EQ (ui.speakerButton.getBounds(), R (660, 5, 20, 20));
    EXPECT_EQ (ui.historyGraph.getBounds(), R (0, 38, 640, 416));
    EXPECT_EQ (ui.inputMeter.getBounds(), R (640, 42, 30, 205));
    EXPECT_EQ (ui.outputMeter.getBounds(), R (670, 42, 30, 205));
    EXPECT_EQ (ui.autoMakeupButton.getBounds(), R (670, 251, 30, 15));
    EXPECT_EQ (ui.knobs[S::mixIndex]->getBounds(), R (640, 270, 60, 50));
    EXPECT_EQ (ui.limiterStrip.getBounds(), R (640, 324, 60, 126));

    // The curve editor spans the history's 0 to -60 dB region: 0.15 x 416 + 10 = 72.4 down to 416 - 10.
    EXPECT_EQ (ui.curveEditor.getBounds(), R (20, 38 + 72, 426, 333));
    EXPECT_NEAR (ui.historyGraph.levelY (0.0f), 72.4f, 1e-3f);
    EXPECT_NEAR (ui.historyGraph.levelY (-60.0f), 406.0f, 1e-3f);
    // Depth grows with the power 2/3 of the level's share of -60 dB, which gives loud levels more
    // room: -30 dB, half the range, lies at 0.63 of the height, 72.4 + 210.2 = 282.6.
    EXPECT_NEAR (ui.historyGraph.levelY (-30.0f), 72.4f + 333.6f * std::pow (0.5f, 2.0f / 3.0f), 1e-3f);

    EXPECT_EQ (ui.morph.getBounds(), R (226, 371, 120, 75));
    EXPECT_EQ (ui.controls.getBounds(), R (354, 371, 200, 75));
    EXPECT_EQ (ui.morph.getSelectedBank(), 0);
    EXPECT_EQ (ui.curveEditor.getSelectedBank(), 0);
}

TEST (SablewickPanel, BelowSevenHundredByFourHundredOnlyTheTwoGraphsAreLaidOut)
{
    widgets_test::StyleScope style;
    SablewickAP processor;
    SablewickUI ui (&processor);
    ui.setSize (699, 450);
    EXPECT_EQ (ui.historyGraph.getBounds(), R (-17, 0, 716, 450));
    // The history overhangs the left edge by 17 (-17 + 716 = 699). The editor starts at 0.15 x 450
    // + 10 = 77.5, cut to 77, and here runs down to the panel's bottom, 77 + 373 = 450.
    EXPECT_EQ (ui.curveEditor.getBounds(), R (0, 77, 699, 373));
    EXPECT_EQ (ui.bandSelector.getBounds(), R (0, 0, 636, 30)) << "nothing else moves";

    ui.setSize (700, 400);
    EXPECT_EQ (ui.historyGraph.getBounds(), R (0, 38, 640, 366));
    EXPECT_EQ (ui.bandSelector.getBounds(), R (0, 0, 636, 30));
}

TEST (SablewickPanel, TheSeparatorStopsAtATenthAndSevenTenthsAndTheCurveEditorFollows)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    auto& history = ui.historyGraph;
    history.infoButton.setToggleState (true, juce::dontSendNotification);
    if (!world.show())
        GTEST_SKIP() << "needs a display";

    const auto grip = (int) (history.separator * (float) history.getHeight());
    // The last point lies far above the graph, so it is the limit and not the mouse that ends the
    // move at 0.1.
    realDrag (history, {{10, grip}, {10, grip - 30}, {10, -200}});
    EXPECT_FLOAT_EQ (history.separator, 0.1f);
    EXPECT_EQ (ui.curveEditor.getY(), history.getY() + (int) history.levelY (0.0f));

    // Computed anew, because the first drag left the grip at 0.1 x 416 = 41.6, cut to 41.
    const auto top = (int) (history.separator * (float) history.getHeight());
    realDrag (history, {{12, top}, {12, top + 100}, {12, 2000}});
    EXPECT_FLOAT_EQ (history.separator, 0.7f);
    EXPECT_EQ (ui.curveEditor.getY(), history.getY() + (int) history.levelY (0.0f));
    // Top and height are cut to whole pixels separately, and the sum has to do the same: at 0.7
    // the top is 38 + 301 = 339 and the height 406 - 301.2 = 104.8, cut to 104, so the bottom is
    // 443 and not 444.
    EXPECT_EQ (ui.curveEditor.getBottom(),
               history.getY() + (int) history.levelY (0.0f) + (int) (history.levelY (-60.0f) - history.levelY (0.0f)));

    // Away from the grip a drag moves nothing.
    realDrag (history, {{200, 100}, {200, 20}});
    EXPECT_FLOAT_EQ (history.separator, 0.7f);
}

TEST (SablewickPanel, TheZoomStaysBetween20And2000)
{
    // A pixel to the right adds 50 and a pixel down takes 50 off: 600 + 10 * 50 = 1100 and 600 - 4
    // * 50 = 400. The last two calls run past the range and stop at its ends.
    EXPECT_FLOAT_EQ (HistoryGraph::ZoomButton::zoomFor (600.0f, 10.0f, 0.0f), 1100.0f);
    EXPECT_FLOAT_EQ (HistoryGraph::ZoomButton::zoomFor (600.0f, 0.0f, 4.0f), 400.0f);
    EXPECT_FLOAT_EQ (HistoryGraph::ZoomButton::zoomFor (600.0f, 500.0f, 0.0f), 2000.0f);
    EXPECT_FLOAT_EQ (HistoryGraph::ZoomButton::zoomFor (600.0f, -20.0f, 300.0f), 20.0f);

    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& zoom = world.panel->historyGraph.zoomButton;
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    realDrag (zoom, {{10, 10}, {40, 10}, {300, -200}});
    EXPECT_FLOAT_EQ (world.processor.historyZoom.load(), 2000.0f);
    realDrag (zoom, {{10, 10}, {10, 200}, {-100, 400}});
    EXPECT_FLOAT_EQ (world.processor.historyZoom.load(), 20.0f);
}

TEST (SablewickPanel, ADoubleClickAddsANodeAndDeleteNeverLeavesFewerThanTwo)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& editor = world.panel->curveEditor;
    auto& p = world.processor;
    const auto before = nodeCount (p, 0);

    const juce::Point<float> empty (editor.getWidth() * 0.5f, editor.getHeight() * 0.9f);
    // The press before a double-click decides what it does: with no node grabbed it adds one, with
    // one grabbed it deletes that node.
    editor.mouseDown (at (editor, empty));
    editor.mouseDoubleClick (at (editor, empty, 2));
    ASSERT_EQ (nodeCount (p, 0), before + 1);
    ASSERT_NE (editor.grabbedNode, nullptr);
    // Nodes store -60 to 0 dB as 0 to 1, so x * 60 - 60 turns 0.5 into -30 dB.
    EXPECT_NEAR (editor.grabbedNode->x * 60.0f - 60.0f, editor.levelForX (empty.x), 1e-3f);
    EXPECT_NEAR (editor.grabbedNode->y * 60.0f - 60.0f, editor.levelForY (empty.y), 1e-3f);

    for (int round = 0; round < 10; ++round)
    {
        // Read again in each round, because after a deletion node 0 is another node in another
        // place. Rounds that find just two nodes must delete nothing.
        const juce::Point<float> node (editor.get_control_x (0), editor.get_control_y (0));
        editor.mouseDown (at (editor, node));
        editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &editor);
    }
    EXPECT_EQ (nodeCount (p, 0), 2);

    // A double-click on a grabbed node deletes it, but not one of the last two.
    const juce::Point<float> last (editor.get_control_x (1), editor.get_control_y (1));
    editor.mouseDown (at (editor, last));
    editor.mouseDoubleClick (at (editor, last, 2));
    EXPECT_EQ (nodeCount (p, 0), 2);

    // The round trip through a saved scene shows that both nodes also reach a fresh processor.
    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    S restored;
    restored.loadScene (scene);
    EXPECT_EQ (nodeCount (restored, 0), 2);
}

TEST (SablewickPanel, DraggingANodeMovesItAndBeyondTheEdgesItStopsAtTheEnds)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& editor = world.panel->curveEditor;
    setNodes (world.processor, 0, {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    editor.refreshCurve();

    const juce::Point<float> middle (editor.get_control_x (1), editor.get_control_y (1));
    editor.mouseDown (at (editor, middle));
    ASSERT_NE (editor.grabbedNode, nullptr);
    // Screen y grows downwards and node y upwards, so the point far left and below gives 0, 0 and
    // the opposite one 1, 1. The checks follow the grabbed node and not an index, so they hold
    // wherever it ends up in the list.
    editor.mouseDrag (at (editor, {-500.0f, 5000.0f}, 1, true, middle));
    EXPECT_FLOAT_EQ (editor.grabbedNode->x, 0.0f);
    EXPECT_FLOAT_EQ (editor.grabbedNode->y, 0.0f);
    editor.mouseDrag (at (editor, {5000.0f, -500.0f}, 1, true, middle));
    EXPECT_FLOAT_EQ (editor.grabbedNode->x, 1.0f);
    EXPECT_FLOAT_EQ (editor.grabbedNode->y, 1.0f);
}

TEST (SablewickPanel, ABendBetweenNodesOfEqualHeightIsSkippedAndNoInvalidNumberReachesTheSound)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& editor = world.panel->curveEditor;
    auto& p = world.processor;
    // Segment 0 to 1 is flat and 1 to 2 rises. A bend is the pointer's height as a share of the
    // height between the two nodes, which on the flat segment would mean dividing by zero.
    setNodes (p, 0, {{0.0f, 0.5f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    editor.refreshCurve();

    const juce::Point<float> flat ((editor.get_control_x (0) + editor.get_control_x (1)) / 2.0f,
                                   editor.get_control_y (0));
    editor.mouseDown (at (editor, flat));
    EXPECT_EQ (editor.grabbedNode, nullptr);
    editor.mouseDrag (at (editor, flat + juce::Point<float> (0.0f, 40.0f), 1, true, flat));
    EXPECT_FLOAT_EQ (p.curves[0].nodes[0]->curve_y, 0.5f);
    for (int i = 0; i <= 20; ++i)
        EXPECT_TRUE (std::isfinite (p.curves[0].getValueAt ((float) i / 20.0f, false))) << i;
    for (const auto level : {0.001f, 0.01f, 0.1f, 0.5f, 1.0f})
        EXPECT_TRUE (std::isfinite (p.getGainTargetFor (level, 0.0f))) << level;

    // A rising segment bends: the drag's height between the two nodes becomes the bend.
    const auto xi = editor.get_control_x (1), xj = editor.get_control_x (2);
    const auto yi = editor.get_control_y (1), yj = editor.get_control_y (2);
    const juce::Point<float> rise ((xi + xj) / 2.0f, (yi + yj) / 2.0f + 30.0f);
    editor.mouseDown (at (editor, rise));
    ASSERT_EQ (editor.grabbedNode, nullptr);
    // A quarter of the way from node 1 to node 2 gives a bend of 0.25. It is stored in the
    // segment's left node, and curve_x stays 0.5 because the pointer is midway between the two.
    editor.mouseDrag (at (editor, {rise.x, yi + 0.25f * (yj - yi)}, 1, true, rise));
    EXPECT_NEAR (p.curves[0].nodes[1]->curve_y, 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ (p.curves[0].nodes[1]->curve_x, 0.5f);
}

TEST (SablewickPanel, ABandDragKeepsTheEdgesAHundredthApart)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& band = world.panel->bandSelector;
    auto* lo = world.processor.params[S::loCrossoverIndex];
    auto* hi = world.processor.params[S::hiCrossoverIndex];
    lo->updateValue (0.3f, true, 0.0);
    hi->updateValue (0.6f, true, 0.0);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    const auto w = band.getWidth();

    const auto xLo = (int) (w * lo->getParamValueProp());
    // The low edge is dragged to the far right but stops at 0.6 - 0.01 = 0.59 and does not push
    // the high edge.
    realDrag (band, {{xLo, 15}, {xLo + 50, 15}, {w, 15}});
    EXPECT_NEAR (lo->getValue(), hi->getValue() - 0.01f, 1e-4f);
    EXPECT_NEAR (hi->getValue(), 0.6f, 1e-4f);

    // Puts the low edge back from 0.59, so that the high edge has room to move down to 0.31.
    lo->updateValue (0.3f, true, 0.0);
    const auto xHi = (int) (w * hi->getParamValueProp());
    realDrag (band, {{xHi, 15}, {xHi - 50, 15}, {0, 15}});
    EXPECT_NEAR (hi->getValue(), 0.31f, 1e-4f);
    EXPECT_NEAR (lo->getValue(), 0.3f, 1e-4f);

    // Inside the band a drag moves both edges; up narrows the band.
    hi->updateValue (0.6f, true, 0.0);
    // 0.45 is midway between 0.3 and 0.6, away from both edges, so the press takes hold of the
    // whole band.
    const auto inside = (int) (w * 0.45f);
    realDrag (band, {{inside, 15}, {inside + w / 10, 15}});
    EXPECT_NEAR (lo->getValue(), 0.4f, 0.01f);
    EXPECT_NEAR (hi->getValue(), 0.7f, 0.01f);
    // Pressed where the last drag ended, since the band moved along with it. Going up 40 pixels
    // takes 0.2 off the width of 0.3.
    realDrag (band, {{inside + w / 10, 15}, {inside + w / 10, 15 - 40}});
    EXPECT_NEAR (hi->getValue() - lo->getValue(), 0.3f - 0.2f, 0.01f);
}

TEST (SablewickPanel, TheBandSelectorAsksForTheShortAnalysisAgainAfterEveryPrepare)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& analyser = world.processor.analyser;
    // 0.006 s at 48000 Hz is 288 samples, and the next power of two is 512.
    const auto shortSize = juce::nextPowerOfTwo ((int) (0.006 * 48000.0));
    EXPECT_EQ (analyser.getFFTSize(), shortSize);
    EXPECT_EQ (world.panel->bandSelector.spectrum.size(), 636 / 6);

    world.processor.prepareToPlay (48000.0, 512);
    // Has to be read before any pumping, because the band selector's request would then put the
    // short length back.
    EXPECT_GT (analyser.getFFTSize(), shortSize) << "a prepare puts the analyser back to its own length";
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return analyser.getFFTSize() == shortSize; }, 2000));
}

TEST (SablewickPanel, WhileTheShaperPlaysTheHistoryScrollsAndTheCurveEditorShowsTheLevelTrail)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    world.processor.params[S::loCrossoverIndex]->updateValue (0.2f, true, 0.0);
    world.processor.params[S::hiCrossoverIndex]->updateValue (0.8f, true, 0.0);
    if (!world.show())
        GTEST_SKIP() << "needs a display";

    world.player.playFor (300, 440.0, 0.3f);
    const auto index = ui.historyGraph.writeIndex;

    // About -10.5 dB of input (a 0.3 sine): its bin lies where the scale puts that level.
    const auto expected =
        (int) (59.0f * (1.0f - ui.curveEditor.depthOf (20.0f * std::log10 (0.3f / std::sqrt (2.0f)))));
    // Gives the first bin with the highest value, or bin 0 if all are equal.
    const auto brightestBin = [&]
    {
        auto brightest = 0;
        for (int k = 0; k < ui.curveEditor.inBins.size(); ++k)
            if (ui.curveEditor.inBins[k] > ui.curveEditor.inBins[brightest])
                brightest = k;
        return brightest;
    };
    // The frames come when the message thread gets to paint: on a loaded machine the first ones may show only
    // the level's rise, so the tone plays on until a frame has shown it steady and drawn its level dots (or a
    // generous deadline passes).
    world.player.playFor (1200, 440.0, 0.3f);
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // The tone goes on while any of the three signs is missing. If the deadline passes, the loop
    // ends and the expectations below report what is missing, instead of the test hanging.
    while ((ui.historyGraph.writeIndex == index || std::abs (brightestBin() - expected) > 4
            || !anyVisible (ui.curveEditor.trailImage))
           && juce::Time::getMillisecondCounter() < deadline)
        world.player.playFor (100, 440.0, 0.3f);

    EXPECT_NE (ui.historyGraph.writeIndex, index) << "new history steps arrived";
    EXPECT_TRUE (anyVisible (ui.historyGraph.historyImage));
    auto lit = 0.0f;
    for (const auto b : ui.curveEditor.inBins)
        lit = juce::jmax (lit, b);
    EXPECT_GT (lit, 0.5f) << "the edge strip marks where the input sits";
    EXPECT_TRUE (anyVisible (ui.curveEditor.trailImage)) << "level dots";
    // The expected bin comes from the sine's RMS, 0.3 / sqrt (2) = 0.21 or about -13.5 dB; the
    // -10.5 dB is its peak. Bin 59 is the top of the strip and bin 0 the bottom.
    EXPECT_NEAR (brightestBin(), expected, 4);

    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "sablewick").existsAsFile());

    // Stopped, the history stands still.
    world.player.transport.setPlaying (false);
    // Gives values still queued from before the stop time to reach the graph, so that the index is
    // taken at rest.
    world.player.playFor (200, 440.0, 0.3f);
    const auto stopped = ui.historyGraph.writeIndex;
    world.player.playFor (400, 440.0, 0.3f);
    EXPECT_EQ (ui.historyGraph.writeIndex, stopped);
}

TEST (SablewickPanel, WithMorphingOffTheBanksAreLockedToAAndSwitchingItOnFreesThem)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    ui.refreshUI();
    EXPECT_FALSE (ui.morph.aButton.isEnabled());
    EXPECT_FALSE (ui.morph.bButton.isEnabled());
    EXPECT_TRUE (ui.morph.aButton.getToggleState());
    EXPECT_FALSE (ui.peakButton.isVisible());

    editor_test::realClick (ui.morph.enabledButton, {9, 9});
    // A missing property would read as the default false, so true proves that the click stored it.
    EXPECT_TRUE ((bool) world.processor.getPresetProperty ("morphEnabled", false));
    EXPECT_TRUE (world.processor.params[S::morphIndex]->isEnabled());
    EXPECT_TRUE (ui.morph.bButton.isEnabled());

    editor_test::realClick (ui.morph.bButton, {10, 10});
    EXPECT_TRUE (ui.morph.bButton.getToggleState());
    EXPECT_FALSE (ui.morph.aButton.getToggleState());
    EXPECT_TRUE (world.processor.bankB.load());
    // The buttons have changed by the end of the click, but the curve editor may follow later with
    // bank 1, which is B, so this is polled.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return ui.curveEditor.getSelectedBank() == 1; }, 2000));

    editor_test::realClick (ui.speakerButton, {10, 10});
    EXPECT_TRUE (world.processor.bandOnly.load());
}

TEST (SablewickPanel, TheHistoryReadsOnlyTenOrMoreValuesAndAdvancesByTheSmallestCount)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& history = world.panel->historyGraph;
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    // A silent start and one refresh get the full redraw out of the way, so that what follows
    // tests the step by step path.
    world.player.play (1, 440.0, 0.0f);
    history.refreshGraph();
    ASSERT_FALSE (history.needsFullRedraw);

    auto& p = world.processor;
    for (auto* queue : {p.inHistoryQueue.get(), p.gainHistoryQueue.get(), p.outHistoryQueue.get()})
        queue->fifo->reset();
    const auto write = [] (LockFreeQueue& queue, int n, float value)
    {
        for (int i = 0; i < n; ++i)
            queue.writeSample (value);
    };
    write (*p.inHistoryQueue, 5, -20.0f);
    write (*p.gainHistoryQueue, 5, -3.0f);
    write (*p.outHistoryQueue, 5, -23.0f);
    const auto start = history.writeIndex;
    history.refreshGraph();
    EXPECT_EQ (history.writeIndex, start) << "five values wait for more";

    // The first five values are still waiting, so the queues now hold 25, 20 and 17, and the graph
    // takes the 17 that all three can give.
    write (*p.inHistoryQueue, 20, -20.0f);
    write (*p.gainHistoryQueue, 15, -3.0f);
    write (*p.outHistoryQueue, 12, -23.0f);
    history.refreshGraph();
    EXPECT_EQ (history.writeIndex, (start + 17) % history.historyLength);
    // writeIndex is the next slot to fill, so the newest value lies one before it, at start + 16;
    // the modulo covers the wrap at the end of the history.
    EXPECT_FLOAT_EQ (history.inHistory[(start + 16) % history.historyLength], -20.0f);
    EXPECT_FLOAT_EQ (history.outHistory[(start + 16) % history.historyLength], -23.0f);
    EXPECT_FLOAT_EQ (history.gainHistory[(start + 16) % history.historyLength], -3.0f);
}

TEST (SablewickPanel, TheCurveEditorsStripsMarkFullScaleAtTheTopAndSilenceAtTheBottom)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& editor = world.panel->curveEditor;
    // Painting the editor takes these values from the queues, and the snapshot below forces a
    // paint without a display.
    world.processor.inLevelQueue->writeSample (1.0f);
    world.processor.outLevelQueue->writeSample (0.0f);
    (void) editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_FLOAT_EQ (editor.inBins[59], 1.0f);
    EXPECT_FLOAT_EQ (editor.outBins[0], 1.0f);
    EXPECT_FLOAT_EQ (editor.inBins[0], 0.0f);
    EXPECT_EQ (editor.levelIndex, 1);
}

TEST (SablewickPanel, ABankWithoutNodesDrawsNoCurve)
{
    Shaper world;
    ASSERT_NE (world.panel, nullptr);
    auto& editor = world.panel->curveEditor;
    setNodes (world.processor, 0, {});
    editor.refreshCurve();
    int lines = 0;
    for (juce::Path::Iterator it (editor.curvePath); it.next();)
        lines += it.elementType == juce::Path::Iterator::lineTo ? 1 : 0;
    EXPECT_EQ (lines, 0);
    // The path is not simply empty: its bounds still span the whole editor although it holds no
    // line.
    EXPECT_EQ (editor.curvePath.getBounds(), editor.getLocalBounds().toFloat());
}
