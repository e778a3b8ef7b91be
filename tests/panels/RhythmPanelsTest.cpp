/*
 * Checks layout, mouse handling and drawing of the step, glitch, stutter, grain and bit crusher
 * panels against the processors behind them. Some tests build a bare component under a StyleScope,
 * hand it made-up mouse events and read back the sequencer, the parameters or a rendered image.
 * The others use an EffectEditorWorld, which holds processor, panel, editor and player together.
 * They stop with a skip when show() fails, so what stands before that call is checked even on a
 * machine without a display.
 */
#include "EffectPanelWorld.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/GrainProcessor.h"
#include "effects/JitterboxProcessor.h"
#include "effects/StutterProcessor.h"
#include "panels/BitCrusherUI.h"
#include "panels/ChanceSequenceUI.h"
#include "panels/GaterMachineUI.h"
#include "panels/JitterboxUI.h"
#include "panels/StutterUI.h"

using namespace panels_test;

// The width is shared evenly by 16 steps and the height gives the value. At 320 x 100 a step is 20
// pixels wide, so x = 19 is step 0 and x = 20 is step 1, and y = 25 gives 1 - 25 / 100 = 0.75.
TEST (ChanceSequenceView, ClicksAndDragsPaintTheStepUnderThePointerFromItsHeight)
{
    // Declared first, so it is destroyed last and outlives the view.
    widgets_test::StyleScope style;
    ProbabilitySequencer sequencer (7);
    sequencer.setAllSteps (0.5f);
    ChanceSequenceUI view (&sequencer);
    view.setSize (320, 100);

    struct Case
    {
        float x, y;
        int step;
        float expected;
    };
    // x = w still selects the last step; y saturates above and below the view.
    const Case clicks[] = {{0.0f, 0.0f, 0, 1.0f},     {19.0f, 100.0f, 0, 0.0f},  {20.0f, 25.0f, 1, 0.75f},
                           {320.0f, 50.0f, 15, 0.5f}, {319.0f, 10.0f, 15, 0.9f}, {100.0f, -40.0f, 5, 1.0f},
                           {100.0f, 140.0f, 5, 0.0f}};
    // The cases share one sequencer and run in order. They leave step 0 at 0 and step 15 at 0.9,
    // and the checks after the loop rely on both.
    for (const auto& c : clicks)
    {
        view.mouseDown (widgets_test::mouseEvent (view, {c.x, c.y}, {c.x, c.y}));
        EXPECT_FLOAT_EQ (sequencer.getStep (c.step), c.expected) << c.x << ", " << c.y;
    }

    // Just right of the view nothing changes.
    view.mouseDown (widgets_test::mouseEvent (view, {321.0f, 80.0f}, {321.0f, 80.0f}));
    // At y = 80 an accepted press would have written 0.2, so the 0.9 left by the loop proves that
    // x = 321 was ignored. The same holds for the 0 in step 0 after the drag to x = -1.
    EXPECT_FLOAT_EQ (sequencer.getStep (15), 0.9f);
    view.mouseDrag (widgets_test::mouseEvent (view, {-1.0f, 80.0f}, {0.0f, 0.0f}, {}, true));
    EXPECT_FLOAT_EQ (sequencer.getStep (0), 0.0f);

    // The step comes from the pointer, not from the press: 45 / 20 gives step 2, although the
    // button went down at x = 20 in step 1.
    view.mouseDrag (widgets_test::mouseEvent (view, {45.0f, -10.0f}, {20.0f, 0.0f}, {}, true));
    EXPECT_FLOAT_EQ (sequencer.getStep (2), 1.0f);
}

// At 336 pixels the bars start 4 pixels in and repeat every (336 - 8) / 16 = 20.5 pixels, which is
// where the sampled columns come from: step 3 starts at 65.5, and 10 pixels further in is column
// 75.
TEST (ChanceSequenceView, ANarrowViewDrawsNothingAndAZeroStepStillDrawsItsBar)
{
    widgets_test::StyleScope style;
    ProbabilitySequencer sequencer (7);
    ChanceSequenceUI view (&sequencer);

    view.setSize (79, 60);
    EXPECT_FALSE (anyVisible (widgets_test::render (view)));

    // Steps of 0 with no step fired: each bar is one pixel at the bottom, in the bar colour, not the accent.
    view.setSize (336, 60);
    sequencer.currentStep = -1;
    const auto image = widgets_test::render (view);
    ASSERT_TRUE (anyVisible (image));
    // Both pixels lie in the column of step 0, one above the bar and one on it near the bottom of
    // the 60 pixel view, so they differ only if the bar is drawn.
    const auto above = image.getPixelAt (14, 50), bar = image.getPixelAt (14, 58);
    EXPECT_NE (above, bar);

    // The fired step takes the accent colour.
    sequencer.setStep (3, 1.0f);
    // With step 3 at full height, the pixel at y = 30 is inside its bar in both renders, so a
    // difference there comes from the fired state.
    sequencer.currentStep = 3;
    const auto lit = widgets_test::render (view);
    sequencer.currentStep = -1;
    const auto unlit = widgets_test::render (view);
    const auto x = (int) (3 * 20.5f + 4.0f + 10.0f);
    EXPECT_NE (lit.getPixelAt (x, 30), unlit.getPixelAt (x, 30));
}

TEST (GatePanel, TheStepViewTopsTwoSquareKnobsAndEditsTheGatesPattern)
{
    EffectEditorWorld<GaterProcessor, GaterMachineUI> world;
    // ASSERT leaves the test at once, which keeps the reference below from binding to a null
    // panel.
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_EQ (ui.getTooltip(), "Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    ASSERT_EQ (ui.knobs.size(), 2);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    ASSERT_EQ (ui.getWidth(), 450);
    ASSERT_EQ (ui.getHeight(), 200);
    EXPECT_EQ (ui.stepView.getBounds(), R (0, 0, 450, 100));
    // Square knob cells 5 pixels below the step view that end at the panel's bottom, so the captions show whole.
    EXPECT_EQ (ui.knobs[0]->getBounds(), R (0, 105, 95, 95));
    EXPECT_EQ (ui.knobs[1]->getBounds(), R (95, 105, 95, 95));

    world.processor.sequencer.setAllSteps (0.0f);
    editor_test::realClick (ui.stepView, {10, 0});
    EXPECT_FLOAT_EQ (world.processor.sequencer.getStep (0), 1.0f);
    // A step is 450 / 16 = 28.125 pixels wide, so the press at 30 paints step 1 and the moves to
    // 60 and 90 reach steps 2 and 3. At y = 75 of 100 the value is 0.25.
    modeditors_test::realDrag (ui.stepView, {30, 75}, {{60, 75}, {90, 75}});
    EXPECT_FLOAT_EQ (world.processor.sequencer.getStep (1), 0.25f);
    EXPECT_FLOAT_EQ (world.processor.sequencer.getStep (3), 0.25f);

    for (int i = 4; i < 16; ++i)
        world.processor.sequencer.setStep (i, (float) (i % 4 + 1) / 4.0f);
    world.player.playFor (400, 220.0, 0.3f);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "gate-panel").existsAsFile());
}

// The columns stand 4 pixels apart across 720: the dry meter ends at 40, the middle column runs
// from 44 to 465, the right one from 469 to 676, and the wet meter from 680 to 720.
TEST (GlitchPanel, LaysOutItsThreeColumnsAtSevenHundredTwentyByThreeHundred)
{
    using J = JitterboxProcessor;
    EffectEditorWorld<J, JitterboxUI> world;
    ASSERT_NE (world.panel, nullptr);
    EXPECT_EQ (world.panel->getWidth(), 900);
    EXPECT_EQ (world.panel->getHeight(), 380);
    if (!world.show())
        GTEST_SKIP() << "needs a display";

    // The editor keeps its panel at 900 x 380; a panel of its own is laid out at 720 x 300.
    JitterboxUI small (&world.processor);
    small.setSize (720, 300);
    {
        auto& ui = small;
        EXPECT_EQ (ui.dryMeter.getBounds(), R (0, 0, 40, 201));
        EXPECT_EQ (ui.wetMeter.getBounds(), R (680, 0, 40, 201));
        EXPECT_EQ (ui.timeline.getBounds(), R (44, 0, 421, 75));
        EXPECT_EQ (ui.stepView.getBounds(), R (44, 79, 421, 150));
        // Two runs of four knobs, each 52 wide: the first ends at 200 + 52 = 252 and the second
        // starts 4 pixels later at 256. From 308 to 361 is 53, so the left edges are listed and
        // not computed as multiples of 52.
        const std::pair<int, int> knobX[] = {{J::lengthIndex, 44},       {J::repeatsIndex, 96},
                                             {J::decayIndex, 148},       {J::panIndex, 200},
                                             {J::pitchChanceIndex, 256}, {J::pitchShiftIndex, 308},
                                             {J::pitchRampIndex, 361},   {J::reverseChanceIndex, 413}};
        for (const auto& [index, x] : knobX)
            EXPECT_EQ (ui.knobs[index]->getBounds(), R (x, 245, 52, 55)) << index;
        EXPECT_EQ (ui.envelopePanel.getBounds(), R (469, 0, 207, 75));
        EXPECT_EQ (ui.filterGraph.getBounds(), R (469, 79, 207, 150));
        const int filterX[] = {469, 511, 553, 595, 637};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (ui.knobs[J::filterFirstIndex + 1 + k]->getBounds(), R (filterX[k], 245, 38, 55)) << k;
        // These knobs exist but get no place in this layout, which leaves their bounds empty.
        for (int index : {0, 1, 2, 11, 17, 18, 19, 20, 21, 22, 23, 24, 25})
            EXPECT_TRUE (ui.knobs[index]->getBounds().isEmpty()) << index;
        EXPECT_EQ (ui.knobs[J::pitchChanceIndex]->getName(), "Chance");
        EXPECT_EQ (ui.knobs[J::lengthIndex]->getName(), world.processor.params[J::lengthIndex]->getName());
        EXPECT_EQ (ui.dryMeter.getSlider()->getName(), "Thru");
        EXPECT_EQ (ui.wetMeter.getSlider()->getName(), "Glitches");

        // Too small a panel keeps its layout.
        ui.setSize (49, 300);
        EXPECT_EQ (ui.timeline.getBounds(), R (44, 0, 421, 75));
    }

    // 5 and 16 share no factor, so (i * 5) % 16 gives each number from 0 to 15 once and the
    // pattern shows 16 different heights: step 1 gets 5 / 15 and step 3 gets 15 / 15 = 1.
    for (int i = 0; i < 16; ++i)
        world.processor.sequencer.setStep (i, (float) ((i * 5) % 16) / 15.0f);
    world.player.playFor (1500, 330.0, 0.5f);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "glitch-panel").existsAsFile());
}

// The renaming has two stages, waited for in turn: the filter takes over the topology while audio
// runs, and the panel's own update renames the knobs afterwards.
TEST (GlitchPanel, ATopologyChangeRenamesTheFilterKnobsAndAnEmptyRecordingDrawsAFlatLine)
{
    using J = JitterboxProcessor;
    EffectEditorWorld<J, JitterboxUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;

    // A null buffer stands for the empty recording; its outline must run along the middle, 80 / 2
    // = 40.
    const auto outline = ui.timeline.levelOutline (400, 80, nullptr);
    juce::Path::Iterator it (outline);
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::lineTo)
        {
            EXPECT_FLOAT_EQ (it.y1, 40.0f);
        }
    }

    if (!world.show())
        GTEST_SKIP() << "needs a display";
    // A topology whose names differ from the current ones; the filter takes it over at its next block.
    auto& filter = world.processor.filter.filter;
    juce::StringArray before;
    for (int k = 0; k < 4; ++k)
        before.add (filter.getParamMeta (k).name);
    // -1 means that no topology with other names has been found; the loop ends at the first one
    // that has them.
    int chosen = -1;
    for (int t = 0; t < FilterTopologies::count && chosen < 0; ++t)
    {
        juce::StringArray candidate;
        // The filter type stays the current one, so a difference in names comes from the topology
        // alone.
        for (int k = 0; k < 4; ++k)
            candidate.add (CreativeFilter::getParamMetaForType (k, t, filter.getFilterType()).name);
        if (candidate != before)
            chosen = t;
    }
    ASSERT_GE (chosen, 0);
    world.processor.filter.setTopology (chosen);
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            // The filter switches while it processes audio, so each try has to play; a wait
            // without sound would run out.
            world.player.play (1, 220.0, 0.1f);
            return filter.getParamMeta (0).name != before[0] || filter.getParamMeta (1).name != before[1]
                   || filter.getParamMeta (2).name != before[2] || filter.getParamMeta (3).name != before[3];
        }));
    // Some names are shared by both topologies: wait for the panel's update to have renamed every knob.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            for (int k = 0; k < 4; ++k)
                if (ui.knobs[J::filterFirstIndex + 2 + k]->getName() != filter.getParamMeta (k).name)
                    return false;
            return true;
        }));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (world.processor.params[J::filterFirstIndex + 2 + k]->getName(), filter.getParamMeta (k).name) << k;
        EXPECT_EQ (ui.knobs[J::filterFirstIndex + 2 + k]->getName(), filter.getParamMeta (k).name) << k;
    }
}

// The image has 300 columns, so one column stands for 88200 / 300 = 294 samples.
TEST (MeasureViewer, ColumnsOfAMeasureOfEightyEightThousandTwoHundredSpanTwoHundredNinetyFourSamples)
{
    widgets_test::StyleScope style;
    StutterProcessor processor;
    TonePlayer player (processor, 44100.0, 490);
    StutterUI::MeasureViewer viewer (&processor);
    ASSERT_EQ (processor.recordingView.getLength(), 88200);
    ASSERT_EQ (viewer.getImage().getWidth(), 300);

    // Two blocks of a constant 0.5 (in both channels): the columns they fill stand at half the image's height,
    // and about 980 samples end in column 980 / 294 = 3.
    juce::AudioBuffer<float> dc (2, 490);
    juce::MidiBuffer midi;
    for (int b = 0; b < 2; ++b)
    {
        // Refilled for each block, because processBlock writes its output into the same buffer.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.5f, 490);
        // The block is processed without the player's help, so the transport has to be stepped by
        // hand too, before and after it.
        player.transport.beforeBlock();
        processor.processBlock (dc, midi);
        player.transport.afterBlock (490);
    }
    const auto written = processor.writePosition.load();
    ASSERT_NEAR (written, 980, 1);
    // Called directly, so the test does not wait for the timer.
    viewer.timerCallback();
    EXPECT_EQ (viewer.lastDrawn, written);
    EXPECT_FLOAT_EQ (viewer.lastPoint.x, (float) (written / 294));
    const auto& image = viewer.getImage();
    // Column 1 covers samples 294 to 587, well inside what was recorded. A line between rows 24
    // and 25 may light either, so the brighter one counts; row 40 must stay dark.
    EXPECT_GT (juce::jmax (image.getPixelAt (1, 24).getBrightness(), image.getPixelAt (1, 25).getBrightness()), 0.7f);
    EXPECT_LT (image.getPixelAt (1, 40).getBrightness(), 0.05f);

    // Less than a column more: the next tick starts again from the measure's beginning.
    juce::AudioBuffer<float> few (2, 100);
    few.clear();
    player.transport.beforeBlock();
    processor.processBlock (few, midi);
    player.transport.afterBlock (100);
    // 980 + 100 = 1080 samples still end in column 3 (1080 / 294 = 3.67), so no new column is
    // complete and lastDrawn goes back to 0.
    viewer.timerCallback();
    EXPECT_EQ (viewer.lastDrawn, 0);
}

TEST (MeasureViewer, TheGrainBoxAndGridsFollowTheGrainAndWindowLengths)
{
    widgets_test::StyleScope style;
    StutterProcessor processor;
    TonePlayer player (processor, 48000.0, 512);
    StutterUI::MeasureViewer viewer (&processor);
    const auto length = (float) processor.recordingView.getLength();
    ASSERT_GT (length, 0.0f);

    // The stock grain is an eighth of the measure at rate 1.
    ASSERT_NEAR (processor.getAbsGrainLength(), length / 8.0f, 1.0f);
    EXPECT_NEAR (viewer.grainArea (400.0f, 100.0f).getWidth(), 50.0f, 0.01f);
    // The result pairs the blocks' left edges with their width: eight blocks of 50 pixels fill the
    // 400.
    const auto [grains, width] = viewer.gridBlocks (processor.getRelGrainLength(), 400.0f);
    ASSERT_EQ (grains.size(), 8u);
    EXPECT_NEAR (width - 2.0f, 48.0f, 0.01f);
    EXPECT_NEAR (grains[1], 50.0f, 0.01f);

    // A window of 4 pixels or less has no grid.
    EXPECT_TRUE (viewer.gridBlocks (length / 100.0f, 400.0f).first.empty());
    // At 400 pixels a hundredth of the measure is 4 pixels and has no grid, while a ninetieth is
    // 4.44 pixels and has one.
    EXPECT_FALSE (viewer.gridBlocks (length / 90.0f, 400.0f).first.empty());
}

// Across sets the grain's position, up and down its length: the press at x = 100 of 400 gives
// 0.25, and drags past the top and bottom edges stop at lengths 1 and 0.
TEST (MeasureViewer, PressesPlaceTheGrainAndOnlyTheGrainViewerStopsOnRelease)
{
    widgets_test::StyleScope style;
    StutterProcessor stutter;
    TonePlayer stutterPlayer (stutter, 48000.0, 512);
    StutterUI::MeasureViewer viewer (&stutter);
    viewer.setSize (400, 100);

    auto& length = *stutter.params[StutterProcessor::grainLengthIndex];
    auto& position = *stutter.params[StutterProcessor::grainPositionIndex];
    viewer.mouseDown (widgets_test::mouseEvent (viewer, {100.0f, 25.0f}, {100.0f, 25.0f}));
    EXPECT_NEAR (position.getValue(), 0.25f, 0.02f);
    EXPECT_TRUE (stutter.isTriggered());
    viewer.mouseDrag (widgets_test::mouseEvent (viewer, {200.0f, -30.0f}, {100.0f, 25.0f}, {}, true));
    EXPECT_FLOAT_EQ (length.getValue(), 1.0f);
    viewer.mouseDrag (widgets_test::mouseEvent (viewer, {200.0f, 130.0f}, {100.0f, 25.0f}, {}, true));
    EXPECT_FLOAT_EQ (length.getValue(), 0.0f);
    viewer.mouseUp (widgets_test::mouseEvent (viewer, {200.0f, 130.0f}, {100.0f, 25.0f}, {}, true));
    EXPECT_TRUE (stutter.isTriggered());

    GrainProcessor grain;
    TonePlayer grainPlayer (grain, 48000.0, 512);
    MeasureViewer grainViewer (&grain);
    grainViewer.setSize (400, 100);
    widgets_test::click (grainViewer, {50.0f, 50.0f});
    EXPECT_FALSE (grain.isTriggered());
}

TEST (StutterPanel, PlacesTheViewerMetersSwitchesAndGrainKnobs)
{
    EffectEditorWorld<StutterProcessor, StutterUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    ASSERT_EQ (ui.getWidth(), 700);
    ASSERT_EQ (ui.getHeight(), 250);
    // The viewer ends at 600; after a gap of 4 the two meters of 48 fill the rest, 604 + 48 = 652
    // and 652 + 48 = 700.
    EXPECT_EQ (ui.viewer.getBounds(), R (4, 4, 596, 117));
    EXPECT_EQ (ui.stuttersMeter.getBounds(), R (604, 0, 48, 187));
    EXPECT_EQ (ui.thruMeter.getBounds(), R (652, 0, 48, 187));
    EXPECT_EQ (ui.gateButton.getBounds(), R (4, 129, 100, 25));
    EXPECT_EQ (ui.dynamicsButton.getBounds(), R (4, 159, 100, 25));
    for (int i = 2; i <= 7; ++i)
        EXPECT_EQ (ui.sliders[i]->getBounds(), R (120 + 80 * (i - 2), 129, 80, 80)) << i;
    for (int i : {0, 1, 8, 9})
        EXPECT_TRUE (ui.sliders[i]->getBounds().isEmpty()) << i;

    editor_test::realClick (ui.dynamicsButton, {50, 12});
    EXPECT_TRUE (world.processor.dynamicsEnabled.load());
    editor_test::realClick (ui.gateButton, {50, 12});
    EXPECT_TRUE (world.processor.gateEnabled.load());
    EXPECT_FLOAT_EQ (world.processor.getGateTarget(), 1.0f);

    // Plays first, so that there is recorded sound when the click places the grain; the second
    // stretch plays with the grain in place.
    world.player.playFor (2200, 330.0, 0.5f);
    editor_test::realClick (ui.viewer, {200, 40});
    world.player.playFor (300, 330.0, 0.5f);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "stutter-panel").existsAsFile());
}

TEST (GrainPanel, TheViewerSpansTheWidthAndAReleaseInItSwitchesTheTriggerOff)
{
    EffectEditorWorld<GrainProcessor, GrainUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    // The caller owns the panel that clone() returns; the copy works on the same processor, not on
    // one of its own.
    std::unique_ptr<GrainUI> copy (ui.clone());
    EXPECT_EQ (copy->processor, &world.processor);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    EXPECT_EQ (ui.viewer.getBounds(), R (4, 4, 692, 117));
    for (int i = 2; i <= 7; ++i)
        EXPECT_EQ (ui.sliders[i]->getBounds(), R (150 + 80 * (i - 2), 129, 80, 80)) << i;

    world.player.playFor (2200, 330.0, 0.5f);
    // Press, one move and release all happen inside the viewer; the trigger must be off once the
    // button is up.
    modeditors_test::realDrag (ui.viewer, {300, 60}, {{320, 50}});
    EXPECT_FALSE (world.processor.isTriggered());
    editor_test::realClick (ui.gateButton, {50, 12});
    EXPECT_TRUE (world.processor.gateEnabled.load());
    world.player.playFor (200, 330.0, 0.5f);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "grain-panel").existsAsFile());
}

TEST (BitCrusherPanel, LaysOutTheScopeFilterAndLfoColumnsAndShowsTheScopeAloneWhenSmaller)
{
    using B = BitCrusherProcessor;
    EffectEditorWorld<B, BitCrusherUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    ui.setSize (620, 300);
    // Runs the update by hand, so the bounds read below do not depend on the message loop having
    // delivered it.
    ui.handleAsyncUpdate();

    // The filter's parameters follow filterFirstIndex in the filter's own order, so that offset
    // plus the filter's index finds the knob.
    const auto drive = (int) B::filterFirstIndex + (int) BrookwellProcessor::driveIndex;
    const int freq = B::filterFreqIndex;
    const int res = (int) B::filterFirstIndex + (int) BrookwellProcessor::resIndex;
    // The scope is a square of 285 with a 15 pixel strip for one knob at its left and another
    // below it, 300 in both directions.
    EXPECT_EQ (ui.goniometer.getBounds(), R (15, 0, 285, 285));
    EXPECT_EQ (ui.knobs[B::rateReductionIndex]->getBounds(), R (0, 0, 15, 285));
    EXPECT_EQ (ui.knobs[B::bitsIndex]->getBounds(), R (15, 285, 285, 15));
    EXPECT_EQ (ui.knobs[B::noiseIndex]->getBounds(), R (310, 25, 100, 100));
    EXPECT_EQ (ui.knobs[B::spreadIndex]->getBounds(), R (310, 175, 100, 100));
    EXPECT_EQ (ui.noiseButton.getBounds(), R (556, 0, 40, 25));
    EXPECT_EQ (ui.filterGraph->getBounds(), R (435, 27, 161, 160));
    EXPECT_EQ (ui.lfoGraph->getBounds(), R (435, 206, 161, 79));
    EXPECT_EQ (ui.knobs[B::lfoAmpIndex]->getBounds(), R (420, 206, 15, 79));
    // The three knobs share the graph's 161 pixels: a third is 53.67, so the left edges 488.67 and
    // 542.33 are cut to 488 and 542 and the widths to 53.
    EXPECT_EQ (ui.knobs[B::lfoFreqIndex]->getBounds(), R (435, 285, 53, 15));
    EXPECT_EQ (ui.knobs[B::lfoSkewIndex]->getBounds(), R (488, 285, 53, 15));
    EXPECT_EQ (ui.knobs[B::lfoPhaseIndex]->getBounds(), R (542, 285, 53, 15));
    EXPECT_EQ (ui.knobs[B::mixIndex]->getBounds(), R (600, 0, 20, 285));
    // The layout depends on whether the drive parameter is enabled. With it, drive takes the
    // upright strip and the other two halve the row below, 161 / 2 = 80.5 cut to 80. Without it,
    // resonance moves into the strip and frequency gets the whole row.
    if (world.processor.params[drive]->isEnabled())
    {
        EXPECT_EQ (ui.knobs[drive]->getBounds(), R (420, 27, 15, 160));
        EXPECT_EQ (ui.knobs[freq]->getBounds(), R (435, 187, 80, 15));
        EXPECT_EQ (ui.knobs[res]->getBounds(), R (515, 187, 80, 15));
    }
    else
    {
        EXPECT_FALSE (ui.knobs[drive]->isVisible());
        EXPECT_EQ (ui.knobs[res]->getBounds(), R (420, 27, 15, 160));
        EXPECT_EQ (ui.knobs[freq]->getBounds(), R (435, 187, 161, 15));
    }
    for (int i : {0, 5, 7, 8, 12, 17})
        EXPECT_TRUE (ui.knobs[i]->getBounds().isEmpty()) << i;

    world.player.playFor (500, 330.0, 0.6f);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "bitcrusher-panel").existsAsFile());

    BitCrusherUI small (&world.processor);
    small.setSize (619, 300);
    EXPECT_EQ (small.goniometer.getBounds(), R (0, 0, 619, 300));
    // The last child is drawn in front, so the scope covers any children still lying behind it.
    EXPECT_EQ (small.getIndexOfChildComponent (&small.goniometer), small.getNumChildComponents() - 1);
}

TEST (BitCrusherPanel, TheScopeIsAPadForBitsAndRateAndTheNoiseSwitchWritesNoiseMode)
{
    using B = BitCrusherProcessor;
    EffectEditorWorld<B, BitCrusherUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    ui.setSize (620, 300);
    auto& bits = *world.processor.params[B::bitsIndex];
    auto& rate = *world.processor.params[B::rateReductionIndex];
    bits.setValue (0.5f);
    rate.setValue (0.5f);

    // Across is "Bits", up is "Rate Reduction", each over its whole range from one edge of the scope to the
    // other: a drag along one axis leaves the other where the press put it. Both are whole numbers, so each
    // lands within a step of the value at the release point.
    struct Case
    {
        juce::Point<int> from, to;
    };
    const Case drags[] = {{{140, 140}, {250, 140}}, {{140, 140}, {140, 30}}, {{200, 60}, {40, 240}}};
    const auto w = (float) ui.goniometer.getWidth(), h = (float) ui.goniometer.getHeight();
    for (const auto& d : drags)
    {
        modeditors_test::realDrag (ui.goniometer, d.from, {d.to});
        EXPECT_NEAR (bits.getParamValue(), bits.getMaxRange().convertFrom0to1 ((float) d.to.x / w), 1.0f)
            << d.to.toString();
        // Pixel y grows downwards, so it is turned round: on a scope 285 high, y = 30 gives 1 - 30
        // / 285 = 0.895 of the range.
        EXPECT_NEAR (rate.getParamValue(), rate.getMaxRange().convertFrom0to1 (1.0f - (float) d.to.y / h), 1.0f)
            << d.to.toString();
    }

    // A new panel's switch shows the effect's mode before any update has run.
    auto& mode = *world.processor.params[B::noiseModeIndex];
    mode.setParamValue (1.0f);
    // The temporary panel lives only within this expression, so its switch state must come from
    // construction.
    EXPECT_TRUE (BitCrusherUI (&world.processor).noiseButton.getToggleState());

    // The switch mirrors the mode at the update that follows a change elsewhere; from there each click flips it.
    mode.setParamValue (0.0f);
    ui.handleAsyncUpdate();
    ASSERT_FALSE (ui.noiseButton.getToggleState());
    editor_test::realClick (ui.noiseButton, {20, 12});
    EXPECT_FLOAT_EQ (mode.getParamValue(), 1.0f);
    editor_test::realClick (ui.noiseButton, {20, 12});
    EXPECT_FLOAT_EQ (mode.getParamValue(), 0.0f);

    // Set elsewhere, the switch follows at the next update without a click.
    mode.setParamValue (1.0f);
    ui.handleAsyncUpdate();
    EXPECT_TRUE (ui.noiseButton.getToggleState());
    // Updating the switch must not count as a click, which would flip the mode back to 0.
    EXPECT_FLOAT_EQ (mode.getParamValue(), 1.0f);
}
