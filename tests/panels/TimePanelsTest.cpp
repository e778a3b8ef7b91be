/*
 * Checks the panels of the delay, reverb and convolution effects against their processors: where
 * controls sit to the pixel, what text they show, and whether graphs and parameters follow each
 * other. Most tests build an EffectEditorWorld and then work in one of two directions, either
 * acting on the panel and reading the processor's parameters, or changing a parameter or filter
 * and reading the panel or the drawn curve. Tests that need a real window skip when none can be
 * shown, so checks placed before that point still run without a display. Updates that arrive later
 * are waited for by pumping the message loop with a time limit.
 */
#include "EffectPanelWorld.h"
#include "core/SharedConstants.h"
#include "editor/AP_Editor.h"
#include "effects/ConvolutionProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/ReverbProcessor.h"
#include "modulation/MidiMod.h"
#include "panels/DelayUI.h"
#include "panels/FIRImpulseFilterUI.h"
#include "panels/Reverb_Editor.h"
#include "strip/MetaModPanel.h"
#include "strip/MidiModPanel.h"
#include "strip/ModRow.h"

using namespace panels_test;

namespace
{
using D = DelayProcessor;
using V = ReverbProcessor;
} // namespace

TEST (DelayPanel, LaysTwoTapColumnsWithTheirGraphsAndShowsNoOffsetControls)
{
    EffectEditorWorld<D, DelayUI> world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    auto& ui = *world.panel;
    ASSERT_EQ (ui.getWidth(), 880);
    ASSERT_EQ (ui.getHeight(), 400);
    // One slider per processor parameter, so a parameter index from D::indexOf is also a valid
    // index into the sliders below.
    ASSERT_EQ (ui.sliders.size(), world.processor.params.size());

    for (int tap = 0; tap < 2; ++tap)
    {
        // A tap column is two 207-pixel sliders wide, 414 in all. The second starts 5 pixels after
        // the first, at 419, and ends at 833, which leaves another 5 before the dry slider at 838.
        const auto x = tap == 0 ? 0 : 419;
        auto at = [&] (D::TapParam p) { return ui.sliders[D::indexOf (tap, p)]->getBounds(); };
        EXPECT_EQ (at (D::tapGain), R (x, 0, 207, 20)) << tap;
        EXPECT_EQ (at (D::tapFeedback), R (x + 207, 0, 207, 20)) << tap;
        EXPECT_EQ (at (D::tapPan), R (x, 20, 207, 20)) << tap;
        EXPECT_EQ (at (D::tapTime), R (x + 207, 20, 207, 20)) << tap;
        // The graph fills the space between the two slider rows above it and the two below: 40 +
        // 320 = 360, where the sweep row begins, and the last row ends at the panel height of 400.
        EXPECT_EQ (ui.graphs[tap]->getBounds(), R (x, 40, 414, 320)) << tap;
        EXPECT_EQ (at (D::tapSweep), R (x, 360, 207, 20)) << tap;
        EXPECT_EQ (at (D::tapRes), R (x + 207, 360, 207, 20)) << tap;
        EXPECT_EQ (at (D::tapFilterGain), R (x, 380, 207, 20)) << tap;
        EXPECT_EQ (at (D::tapFilterShape), R (x + 207, 380, 207, 20)) << tap;
        // The offset slider still exists, because sliders match parameters one to one, but the
        // layout gives it no area.
        EXPECT_TRUE (at (D::tapOffset).isEmpty()) << tap;

        // The loop index is cast to TapParam, so the captions must stay in the order of the first
        // five enum values. Offset is named here although it is not laid out.
        const char* captions[] = {"Mix", "Feedback", "Time", "Offset", "Pan"};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (ui.sliders[D::indexOf (tap, (D::TapParam) k)]->getName(), captions[k]) << tap << " " << k;
    }
    EXPECT_TRUE (ui.sliders[D::enabledIndex]->getBounds().isEmpty());
    EXPECT_EQ (ui.sliders[D::dryIndex]->getBounds(), R (838, 40, 20, 320));
    EXPECT_EQ (ui.sliders[D::wetIndex]->getBounds(), R (858, 40, 20, 320));
    EXPECT_EQ (ui.sliders[D::dryIndex]->getName(), "Dry");
    EXPECT_EQ (ui.sliders[D::wetIndex]->getName(), "Wet");

    cantrel::test::pumpFor (200);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "delay-panel").existsAsFile());

    // Too small a panel keeps the layout it had.
    ui.setSize (99, 400);
    // Only the width is too small here, and only the height in the next resize, so each limit is
    // tested alone. The bounds expected are still those of the 880 by 400 layout.
    EXPECT_EQ (ui.graphs[1]->getBounds(), R (419, 40, 414, 320));
    ui.setSize (880, 199);
    EXPECT_EQ (ui.graphs[1]->getBounds(), R (419, 40, 414, 320));
}

TEST (DelayPanel, TheEditorOpensWithTheModulationStripAndItsMidiPanelInView)
{
    // The taps' filters are swept by LFOs: a fresh editor shows their strip, and the strip its MIDI panel.
    EffectEditorWorld<D, DelayUI> world;
    auto* editor = dynamic_cast<AP_Editor*> (world.editor.get());
    ASSERT_NE (editor, nullptr);
    auto& layout = editor->getLayout();
    // These checks come before the window is shown, so the strip's initial state is tested on
    // machines without a display too.
    EXPECT_TRUE (layout.automationButton.getToggleState());
    auto* row = layout.getModRow();
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->isVisible());
    EXPECT_FALSE (row->getBounds().isEmpty());

    if (!world.show())
        GTEST_SKIP() << "needs a display";
    cantrel::test::pumpFor (450); // the strip's first rebuild is posted

    ASSERT_EQ (world.processor.midiMods.size(), MidiMod::numMidiTypes);
    auto& midi = row->getMidiPanel();
    EXPECT_TRUE (midi.isShowing());
    EXPECT_EQ (midi.getNumSourceButtons(), MidiMod::numMidiTypes);
    EXPECT_NE (midi.getCurveEditor(), nullptr);
    EXPECT_TRUE (row->getMetaPanel().isShowing());
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "delay-editor-strip").existsAsFile());
}

TEST (DelayPanel, ATopologyChosenInTapTwosGraphRelabelsOnlyTapTwosFilterKnobs)
{
    EffectEditorWorld<D, DelayUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    // Reads four neighbouring sliders starting at the sweep, which relies on the tap's four filter
    // parameters having consecutive indices.
    auto names = [&] (int tap)
    {
        juce::StringArray shown;
        for (int k = 0; k < 4; ++k)
            shown.add (ui.sliders[D::indexOf (tap, D::tapSweep) + k]->getName());
        return shown;
    };
    // The same four names taken from the tap's filter itself, as the reference the slider names
    // must match.
    auto metaNames = [&] (int tap)
    {
        juce::StringArray expected;
        for (int k = 0; k < 4; ++k)
            expected.add (world.processor.getTap (tap).filter.filter.getParamMeta (k).name);
        return expected;
    };
    // Kept from before the change, so the end of the test can show that tap one was left alone.
    const auto tapOneBefore = names (0);
    EXPECT_EQ (tapOneBefore, metaNames (0));

    // A topology whose names differ from tap 1's; the filter takes it over at its next block.
    auto& tapFilter = world.processor.getTap (1).filter;
    int chosen = -1;
    // Stops at the first topology whose four names are not identical to tap one's. The filter type
    // is held at its current value because the names depend on type and topology together.
    for (int t = 0; t < FilterTopologies::count && chosen < 0; ++t)
    {
        juce::StringArray candidate;
        for (int k = 0; k < 4; ++k)
            candidate.add (CreativeFilter::getParamMetaForType (k, t, tapFilter.filter.getFilterType()).name);
        if (candidate != tapOneBefore)
            chosen = t;
    }
    // Without a topology that changes the names, the waits below could not tell a relabelled tap
    // from an untouched one.
    ASSERT_GE (chosen, 0);
    tapFilter.setTopology (chosen);
    // First wait for the filter: audio has to keep playing inside the condition, since the new
    // topology is only taken over while blocks are processed.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            world.player.play (1, 220.0, 0.1f);
            return metaNames (1) != metaNames (0);
        }));
    // Second wait for the panel, which picks up the new names some time after the filter has them.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return names (1) == metaNames (1); }));
    EXPECT_EQ (names (0), tapOneBefore);
    // Tooltips are compared only where the filter offers a help text; knobs without one are passed
    // over.
    for (int k = 0; k < 4; ++k)
        if (const auto help = world.processor.getTap (1).filter.filter.getParamMeta (k).helpText; help.isNotEmpty())
        {
            EXPECT_EQ (ui.sliders[D::indexOf (1, D::tapSweep) + k]->getTooltip(), help) << k;
        }
}

TEST (DelayPanel, DraggingInATapsGraphMovesThatTapsSweepAndResonance)
{
    EffectEditorWorld<D, DelayUI> world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    auto& params = world.processor.params;
    // Both values start away from the ends of their range, so the drag has room to move them.
    params[D::indexOf (1, D::tapSweep)]->setValue (0.2f);
    params[D::indexOf (1, D::tapRes)]->setValue (0.5f);
    // The values are read back rather than taken as the numbers just set, so the comparisons hold
    // even if a parameter rounds what it stores.
    const auto sweep1 = params[D::indexOf (0, D::tapSweep)]->getValue();
    const auto sweep2 = params[D::indexOf (1, D::tapSweep)]->getValue();
    const auto res2 = params[D::indexOf (1, D::tapRes)]->getValue();

    auto& graph = *world.panel->graphs[1];
    // The drag runs right and up, from (200, 160) to (380, 40). The sweep must rise with it, while
    // the resonance only has to change, in either direction.
    modeditors_test::realDrag (graph, {200, 160}, {{260, 120}, {380, 40}});
    EXPECT_GT (params[D::indexOf (1, D::tapSweep)]->getValue(), sweep2);
    EXPECT_NE (params[D::indexOf (1, D::tapRes)]->getValue(), res2);
    EXPECT_FLOAT_EQ (params[D::indexOf (0, D::tapSweep)]->getValue(), sweep1);
}

TEST (ReverbPanel, PlacesItsKnobBlockAndGraphsAtFourHundredByTwoHundred)
{
    EffectEditorWorld<V, Reverb_Editor> world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    auto& ui = *world.panel;
    ASSERT_EQ (ui.getWidth(), 400);
    ASSERT_EQ (ui.getHeight(), 200);
    ASSERT_EQ (ui.knobs.size(), world.processor.params.size() - 1);

    const std::pair<int, R> placed[] = {
        {V::mixIndex, {33, 0, 66, 66}},         {V::sizeIndex, {99, 0, 66, 66}},
        {V::widthIndex, {0, 59, 66, 66}},       {V::dampingIndex, {66, 59, 66, 66}},
        {V::preDelayIndex, {132, 59, 66, 66}},  {V::filterFreqIndex, {0, 150, 50, 50}},
        {V::filterResIndex, {50, 150, 50, 50}}, {V::lfoFreqIndex, {100, 150, 50, 50}},
        {V::lfoAmpIndex, {150, 150, 50, 50}},
    };
    for (const auto& [index, bounds] : placed)
        EXPECT_EQ (ui.knobs[index]->getBounds(), bounds) << index;
    // These knobs are created along with the others but have no place in the layout, so their
    // bounds stay empty.
    for (int index : {5, 6, 7, 10, 13, 14, 15})
        EXPECT_TRUE (ui.knobs[index]->getBounds().isEmpty()) << index;

    EXPECT_EQ (ui.filterButton.getBounds(), R (0, 135, 15, 15));
    // The two graphs share the right side and fill it exactly: 202 + 198 = 400 across, and 150 +
    // 50 = 200 down.
    EXPECT_EQ (ui.filterGraph.getBounds(), R (202, 0, 198, 150));
    EXPECT_EQ (ui.lfoGraph->getBounds(), R (202, 150, 198, 50));

    // A knob of the filter row shows its parameter's short caption, under the strip that reads "Filter".
    EXPECT_TRUE (world.processor.params[V::filterFreqIndex]->getName (10).startsWith ("Filter "));
    EXPECT_EQ (ui.knobs[V::filterFreqIndex]->getName(), "Freq");

    world.player.playFor (300, 440.0, 0.3f);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "reverb-panel").existsAsFile());

    // The decibel labels run down the left edge; the one that would lie under the info button (18 dB in this
    // window) is left out, while the labels below it are drawn. In white, a label is far more opaque than the
    // faint grid lines that cross the same pixels.
    auto& graph = ui.filterGraph;
    ASSERT_TRUE (graph.infoButton.isVisible());
    graph.setColour (StyleColourIds::text, juce::Colours::white);
    // The image starts fully transparent, so any alpha found later was painted by the two calls
    // below.
    juce::Image info (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true, juce::SoftwareImageType());
    {
        // The inner scope ends the Graphics object before the pixels are read.
        juce::Graphics g (info);
        graph.paintInfo (g);
        graph.paintLabels (g);
    }
    // Counts the pixels with an alpha above 80 out of 255, the level that separates label text
    // from grid lines.
    const auto opaqueIn = [&] (R area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += info.getPixelAt (x, y).getAlpha() > 80 ? 1 : 0;
        return count;
    };
    const auto button = graph.infoButton.getBounds();
    // Looks at the label column, up to x = 24, just right of the button and over its height: a
    // label drawn beneath the button would stick out here.
    EXPECT_EQ (opaqueIn (R (button.getRight(), 0, 24 - button.getRight(), button.getBottom())), 0);
    // The same column from 4 pixels below the button to 16 above the graph's bottom edge, which is
    // y = 134 in this graph of height 150. It proves that labels are drawn at all, so the zero
    // above means something.
    EXPECT_GT (opaqueIn (R (0, button.getBottom() + 4, 24, graph.getHeight() - button.getBottom() - 20)), 0);
}

TEST (ReverbPanel, DraggingTheLfoPadMovesTheLfoRateAndAmount)
{
    EffectEditorWorld<V, Reverb_Editor> world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    auto& rate = *world.processor.params[V::lfoFreqIndex];
    auto& amount = *world.processor.params[V::lfoAmpIndex];
    // Both start at 0.2, so passing 0.5 can only come from the drag.
    rate.setValue (0.2f);
    amount.setValue (0.2f);

    // The path ends at (170, 5), near the top right corner of the 198 by 50 pad, so both
    // parameters should finish in the upper half of their range.
    modeditors_test::realDrag (*world.panel->lfoGraph, {40, 40}, {{100, 30}, {170, 5}});
    EXPECT_GT (rate.getValue(), 0.5f);
    EXPECT_GT (amount.getValue(), 0.5f);
}

TEST (ReverbPanel, AFilterStageSwitchedOffDisablesBothGraphsUntilTheSwitchTurnsItOn)
{
    EffectEditorWorld<V, Reverb_Editor> world;
    ASSERT_NE (world.panel, nullptr);
    world.processor.filterStage.enabledParam.setParamValue (0.0f);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    auto& ui = *world.panel;
    // Brings the panel in line with the parameter at once instead of waiting for a later update.
    ui.refreshUI();
    EXPECT_FALSE (ui.filterGraph.isEnabled());
    EXPECT_FALSE (ui.lfoGraph->isEnabled());

    editor_test::realClick (ui.filterButton, {7, 7});
    EXPECT_NE (world.processor.filterStage.enabledParam.getValue(), 0.0f);
    // No refreshUI call comes before this: the click alone has to bring the graphs back.
    EXPECT_TRUE (ui.filterGraph.isEnabled());
    EXPECT_TRUE (ui.lfoGraph->isEnabled());
}

TEST (ConvolutionPanel, ShowsOneVerticalSliderAtTheTopLeftAndTheResponseViewAlongTheBottom)
{
    EffectEditorWorld<ConvolutionProcessor, FIRImpulseFilterUI> world;
    ASSERT_NE (world.panel, nullptr);
    ASSERT_EQ (world.processor.params.size(), 1);
    // A second panel on the same processor, outside the editor, so its own default size and layout
    // can be checked without a window.
    FIRImpulseFilterUI ui (&world.processor);
    ASSERT_EQ (ui.getWidth(), 300);
    ASSERT_EQ (ui.getHeight(), 120);
    ASSERT_EQ (ui.sliders.size(), 1);
    EXPECT_EQ (ui.sliders[0]->getBounds(), R (10, 10, 20, 100));
    EXPECT_EQ (ui.histogram.getBounds(), R (10, 48, 280, 70));
    // The load button is a member of the panel but is not added to it, so it cannot appear.
    EXPECT_EQ (ui.loadButton.getParentComponent(), nullptr);

    if (!world.show())
        GTEST_SKIP() << "needs a display";
    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "convolution-panel").existsAsFile());
}

TEST (ConvolutionPanel, TheResponseViewStaysBlankAtSevenPixelsAndBrightensWithFocus)
{
    widgets_test::StyleScope style;
    ConvolutionProcessor processor;
    // The processor hands over a raw pointer, and the test takes ownership of it.
    std::unique_ptr<juce::Component> view (processor.createIRGraph());
    ASSERT_NE (dynamic_cast<IR_Histogram*> (view.get()), nullptr);

    // Each size has one side of 7 and one of 50, so either side alone must be enough to keep the
    // view blank.
    for (const auto size : {juce::Point<int> (7, 50), juce::Point<int> (50, 7)})
    {
        view->setSize (size.x, size.y);
        EXPECT_FALSE (anyVisible (widgets_test::render (*view))) << size.toString();
    }

    view->setSize (60, 40);
    // A point on the left edge, halfway down the 40-pixel height, measured without focus as the
    // baseline for the last check.
    const auto plain = widgets_test::render (*view).getPixelAt (0, 20).getBrightness();
    // A component that does not want keyboard focus would not take it in the loop below.
    view->setWantsKeyboardFocus (true);
    juce::Component parent;
    parent.setSize (100, 100);
    parent.addAndMakeVisible (*view);
    if (!editor_test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    Shown shown (parent, {30, 30, 100, 100});
    ASSERT_TRUE (shown.ok);
    // A loaded machine's window manager may take a while to hand the new window the focus: ask again now and
    // then while waiting.
    for (int attempt = 0; attempt < 16 && !view->hasKeyboardFocus (false); ++attempt)
    {
        parent.toFront (true);
        view->grabKeyboardFocus();
        // Returns as soon as the focus arrives; at most 16 attempts of 500 ms make the longest
        // wait about 8 seconds.
        cantrel::test::pumpUntil ([&] { return view->hasKeyboardFocus (false); }, 500);
    }
    if (!view->hasKeyboardFocus (false))
        GTEST_SKIP() << "the window manager gave no focus";
    EXPECT_GT (widgets_test::render (*view).getPixelAt (0, 20).getBrightness(), plain);
}

//==============================================================================
namespace
{
/** The frequency of the least attenuated point of a filter stage's drawn response. */
float responsePeakHz (BrookwellProcessor& filter)
{
    constexpr int points = 240;
    // The curve is recomputed on every call, so a caller that polls sees the filter's present
    // state.
    filter.refreshResponseCurve (points);
    const auto& values = filter.getResponseValues();
    int best = 0;
    for (int i = 1; i < values.size(); ++i)
        if (values[i] < values[best])
            best = i;
    // Point i stands for position (i + 1) / size on the mel scale: index 119 of 240 is 0.5, and
    // the last index is 1.0.
    return AudioSpectrumMel.convertFrom0to1 ((float) (best + 1) / (float) values.size());
}

/** The drawn attenuation (dB) of a filter stage's response nearest to a frequency. */
double responseAttenuationAt (BrookwellProcessor& filter, float hz)
{
    constexpr int points = 240;
    filter.refreshResponseCurve (points);
    const auto& values = filter.getResponseValues();
    // The reverse of the mapping above: position 0.5 gives 120 - 1 = 119. A frequency at the very
    // bottom would give -1, so the index is clamped to the list.
    const auto i =
        juce::jlimit (0, values.size() - 1, juce::roundToInt (AudioSpectrumMel.convertTo0to1 (hz) * points) - 1);
    return values[i];
}
} // namespace

TEST (DelayPanel, EachTapsCurvePeaksAtItsSweepFromTheStartAndAfterEveryMove)
{
    EffectEditorWorld<D, DelayUI> world;
    // prepareToPlay does not store the rate and block size in the JUCE base class, so they are set
    // there first.
    world.processor.setRateAndBufferSizeDetails (48000.0, 512);
    world.processor.prepareToPlay (48000.0, 512);

    // The taps' band-pass filters peak at their sweep frequency; "0" keeps the value the delay starts with.
    const struct
    {
        int tap;
        float sweepHz;
    } rows[] = {{0, 0.0f}, {1, 0.0f}, {0, 500.0f}, {1, 8000.0f}, {0, 12000.0f}, {1, 250.0f}};
    // The order matters: the first two rows read the starting sweeps and must run before later
    // rows move them.
    for (const auto& row : rows)
    {
        auto& sweep = *world.processor.params[D::indexOf (row.tap, D::tapSweep)];
        if (row.sweepHz > 0.0f)
            sweep.setParamValue (row.sweepHz);
        const auto wanted = sweep.getParamValue();
        auto& filter = world.processor.getTap (row.tap).filter;
        // The distance is measured in octaves, so the tolerance is the same ratio at any
        // frequency: 0.15 octave is about 11 percent, or roughly 451 to 555 Hz around 500. A
        // timeout is not checked here, because the expectation below then fails with the tap and
        // frequency.
        cantrel::test::pumpUntil ([&] { return std::abs (std::log2 (responsePeakHz (filter) / wanted)) < 0.15f; },
                                  2000);
        EXPECT_NEAR (std::log2 (responsePeakHz (filter) / wanted), 0.0f, 0.15f)
            << "tap " << row.tap << " at " << wanted << " Hz";
    }
    world.processor.releaseResources();
}

TEST (ReverbPanel, TheFilterCurveFollowsTheFilterFrequencyKnob)
{
    EffectEditorWorld<V, Reverb_Editor> world;
    world.processor.setRateAndBufferSizeDetails (48000.0, 512);
    world.processor.prepareToPlay (48000.0, 512);
    auto& filter = world.processor.filterStage;
    auto& freq = *world.processor.params[V::filterFreqIndex];

    // The stage is a low-pass: two octaves under its cutoff it passes, two octaves over it cuts.
    for (const auto hz : {300.0f, 5000.0f, 1200.0f})
    {
        // The knob goes up from 300 to 5000 Hz and back down to 1200, so the curve has to follow
        // in both directions. At 1200 Hz it is read at 300 and 4800 Hz.
        freq.setParamValue (hz);
        const auto cutoff = freq.getParamValue();
        // Both sides must hold at once: a curve still at an old cutoff could satisfy one of them
        // by itself.
        const auto settled = [&] {
            return responseAttenuationAt (filter, cutoff / 4.0f) < 3.0
                   && responseAttenuationAt (filter, cutoff * 4.0f) > 12.0;
        };
        // The result is ignored on purpose: after a timeout the two expectations below report
        // which side is off, and by how much.
        cantrel::test::pumpUntil (settled, 2000);
        EXPECT_LT (responseAttenuationAt (filter, cutoff / 4.0f), 3.0) << cutoff << " Hz";
        EXPECT_GT (responseAttenuationAt (filter, cutoff * 4.0f), 12.0) << cutoff << " Hz";
    }
    world.processor.releaseResources();
}
