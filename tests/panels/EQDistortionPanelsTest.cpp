/*
 * Checks the panels of four effects, the two equalizers, the distortion and the overdrive, from
 * their pixel layout to what real mouse input and live audio do to them. Layout tests read bounds
 * straight from a panel that was never put on screen. Tests that click, drag or wait for a drawn
 * spectrum first put the editor on the test display, and are skipped where there is none. In
 * those, input goes through the window into the panel and is read back from the processor's
 * parameters, while a tone played block by block from the test's thread feeds the scopes and
 * spectra.
 */
#include "PanelMouse.h"
#include "core/SharedConstants.h"
#include "effects/GraphicEQProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ZestrelProcessor.h"
#include "panels/GraphicEQUI.h"
#include "panels/MultiBandEQ_UI.h"
#include "panels/OverdriveUI.h"
#include "panels/PanelHeader.h"
#include "panels/TransferCurve.h"
#include "panels/ZestrelProcessorUI.h"

using namespace panels_test;

namespace
{
// The value in the parameter's own unit, decibels for an EQ band, whereas getValue() gives the
// position in the range from 0 to 1.
float dBOf (MidiParam* p) { return p->getParamValue(); }
} // namespace

TEST (MultiBandEQPanel, TheScopeTakesTheTopAndTheFourKnobsAQuarterEachFromTheLowestBand)
{
    PanelWorld<MultiBandEQProcessor, MultiBandEQ_UI> world;
    // The search for the panel yields null when the editor does not contain one; the assertion
    // ends the test before the next line dereferences it.
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_EQ (ui.getName(), "MultiBand EQ");
    EXPECT_EQ (ui.getWidth(), 450);
    EXPECT_EQ (ui.getHeight(), 250);
    EXPECT_EQ (ui.scope.getBounds(), R (0, 0, 450, 137));
    // A quarter of 450 in whole pixels is 112, so the four cells end at 448 and two pixels remain.
    // The row starts 4 pixels below the scope, at 137 + 4 = 141.
    EXPECT_EQ (ui.lowKnob.getBounds(), R (0, 141, 112, 108));
    EXPECT_EQ (ui.midKnob.getBounds(), R (112, 141, 112, 108));
    EXPECT_EQ (ui.midHiKnob.getBounds(), R (224, 141, 112, 108));
    EXPECT_EQ (ui.hiKnob.getBounds(), R (336, 141, 112, 108));
    EXPECT_EQ (ui.lowKnob.getMidiParam(), world.processor.params[MultiBandEQProcessor::lowIndex]);
    EXPECT_EQ (ui.hiKnob.getMidiParam(), world.processor.params[MultiBandEQProcessor::hiIndex]);

    // 451 / 4 is still 112, so the extra pixel joins the unused strip and no knob moves.
    ui.setSize (451, 250);
    EXPECT_EQ (ui.hiKnob.getBounds(), R (336, 141, 112, 108)) << "the odd pixels stay empty at the right";
    ui.setSize (450, 250);
}

TEST (MultiBandEQPanel, TheScopeDrawsTheSpectrumOfTheOutputWhileFed)
{
    PanelWorld<MultiBandEQProcessor, MultiBandEQ_UI> world;
    ASSERT_NE (world.panel, nullptr);
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    auto& view = world.panel->scope.view;
    EXPECT_TRUE (view.getFrontOutline().isEmpty()) << "nothing before any audio";

    // The scope's own thread draws the outline; a loaded machine (or a sanitizer build) draws its first frame
    // later, so play on until one has arrived (7 s at most).
    world.player.playFor (1000, 1000.0, 0.5f);
    const auto width = (float) view.getImageWidth();
    for (int i = 0; i < 60 && outlinePoints (view.getFrontOutline(), width).empty(); ++i)
        world.player.playFor (100, 1000.0, 0.5f);
    const auto points = outlinePoints (view.getFrontOutline(), width);
    // Has to stop the test when it fails, since front() on an empty vector is undefined.
    ASSERT_FALSE (points.empty());
    // y grows downwards, so the strongest frequency is the point with the smallest y.
    auto peak = points.front();
    for (const auto& p : points)
        if (p.y < peak.y)
            peak = p;
    // Dividing by the image width turns the peak into a fraction of the axis, which is what the
    // mel range returns for 1000 Hz. The tolerance is 2 % of the width.
    EXPECT_NEAR (peak.x / width, AudioSpectrumMel.convertTo0to1 (1000.0f), 0.02f);

    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "multiband-eq").existsAsFile());
}

TEST (GraphicEQPanel, BarsFillTheFrameAndAZeroDecibelBandIsHalfHigh)
{
    // Declared first so that it is destroyed last, after the panel; the processor likewise
    // outlives the panel that points to it.
    widgets_test::StyleScope style;
    GraphicEQProcessor processor (31);
    GraphicEQUI ui (&processor);
    EXPECT_EQ (ui.getWidth(), 450);
    EXPECT_EQ (ui.getHeight(), 150);
    // 31 bands plus Mix and Q, which come first: band k is bar k + 2. Those two have sliders but
    // are given no room in the row.
    ASSERT_EQ (ui.bars.size(), 33);
    EXPECT_TRUE (ui.bars[0]->getBounds().isEmpty()) << "Mix";
    EXPECT_TRUE (ui.bars[1]->getBounds().isEmpty()) << "Q";
    EXPECT_EQ (ui.bars[2]->getBounds(), R (4, 4, 14, 142));
    // The bars share 450 - 2 * 4 = 442 pixels, about 14.26 each. The last one starts at 4 + 30 *
    // 14.26 = 431.7, cut to 431; rounded steps of 14 would put it at 424.
    EXPECT_EQ (ui.bars[32]->getBounds(), R (431, 4, 14, 142));

    // 0 dB lies at the middle of the range: the bar's outline starts half way down.
    auto& bar = *ui.bars[10];
    EXPECT_FLOAT_EQ (bar.getMidiParam()->getValue(), 0.5f);
    const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
    // The bar is 142 pixels high, so a value of 0.5 leaves 71 transparent rows above the outline.
    // The column in the middle of the bar keeps clear of its side edges.
    EXPECT_EQ (firstDrawnRow (image, bar.getWidth() / 2), 71);
    EXPECT_FLOAT_EQ (EQSlider::barTop (1.0f, 142.0f), 0.0f);
    EXPECT_FLOAT_EQ (EQSlider::barTop (0.0f, 142.0f), 140.0f) << "an empty band keeps a line at the bottom";
}

TEST (GraphicEQPanel, ClicksAndDragsSetTheBandUnderThePointerFromItsHeight)
{
    PanelWorld<GraphicEQProcessor, GraphicEQUI> world (31);
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    // A drag on a component without a window does nothing, so without a display the expectations
    // below would fail for no fault of the panel.
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    // Takes a band number counted from 0, while the bars used for the positions are offset by 2.
    const auto band = [&] (int k) { return world.processor.params[GraphicEQProcessor::firstBandParam + k]; };

    // The click goes to the panel, not to the bar, at its topmost row; bar 7 is band 5.
    editor_test::realClick (ui, {ui.bars[7]->getBounds().getCentreX(), 0});
    EXPECT_NEAR (dBOf (band (5)), 20.0f, 0.01f) << "the top is the largest gain";

    // Pressed inside the bar and released far below the panel: the drag goes on outside and the
    // value stops at the end of the range.
    realDrag (ui, {{ui.bars[12]->getBounds().getCentreX(), 75}, {ui.bars[12]->getBounds().getCentreX(), 600}});
    EXPECT_NEAR (dBOf (band (10)), -100.0f, 0.01f) << "below the panel the smallest gain";

    // The window may give the panel more height than its own; the full height spans the gain range.
    const auto h = ui.getHeight();
    editor_test::realClick (ui, {1, h / 2});
    EXPECT_NEAR (band (0)->getValue(), 0.5f, 0.01f) << "left of the bars: the first band";
    // A fifth of the way down leaves four fifths of the height below the pointer, hence 0.8.
    editor_test::realClick (ui, {1, h / 5});
    EXPECT_NEAR (band (0)->getValue(), 0.8f, 0.01f);
    editor_test::realClick (ui, {ui.getWidth() - 1, h / 5});
    EXPECT_NEAR (band (30)->getValue(), 0.8f, 0.01f) << "right of the bars: the last band";

    // A drag across the row sets each band it passes over; the Q knob is never touched.
    const auto q = world.processor.params[1]->getValue();
    std::vector<juce::Point<int>> across;
    // Rising steps over neighbouring bands: at a height of 150, band 15 is hit at y = 135 for 0.1
    // and band 20 at y = 60 for 0.6. The expectation repeats the same integer division, so
    // rounding does not count as an error.
    for (int k = 15; k <= 20; ++k)
        across.push_back ({ui.bars[2 + k]->getBounds().getCentreX(), h - h * (k - 14) / 10});
    realDrag (ui, across);
    for (int k = 15; k <= 20; ++k)
        EXPECT_NEAR (band (k)->getValue(), (float) (h * (k - 14) / 10) / (float) h, 0.01f) << k;
    EXPECT_FLOAT_EQ (world.processor.params[1]->getValue(), q);

    world.player.playFor (600, 1000.0, 0.5f);
    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "graphic-eq").existsAsFile());
}

TEST (GraphicEQPanel, TheBandIndexFollowsThePointerAndClampsToTheRow)
{
    struct Case
    {
        float x;
        // An index into the sliders, Mix and Q included, so the bands run from 2 to 32.
        int position;
    };
    // 33 sliders, 31 bands over 442 pixels from x 4.
    const Case cases[] = {{-50.0f, 2}, {0.0f, 2}, {4.0f, 2}, {18.0f, 2}, {18.3f, 3}, {445.0f, 32}, {900.0f, 32}};
    // One band is 442 / 31 = 14.26 pixels wide, so the first ends at about x = 18.26: 18.0 still
    // gives 2 and 18.3 gives 3. Positions outside the row give its first or last band, never Mix
    // or Q.
    for (const auto& c : cases)
        EXPECT_EQ (GraphicEQUI::bandPositionAt (c.x, 450, 33), c.position) << c.x;
}

TEST (ZestrelPanel, TheGraphicEQFillsTheLeftAndTheColumnHoldsSwitchesAndKnobs)
{
    PanelWorld<ZestrelProcessor, ZestrelProcessorUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_EQ (ui.getWidth(), 670);
    EXPECT_EQ (ui.getHeight(), 280);
    EXPECT_NE (dynamic_cast<GraphicEQUI*> (ui.eqEditor.get()), nullptr);
    // The EQ ends at 612, then come a gap of 4, the column of 50 and a margin of 4, which makes
    // 670.
    EXPECT_EQ (ui.eqEditor->getBounds(), R (0, 4, 612, 276));
    EXPECT_EQ (ui.limitSwitch.getBounds(), R (616, 4, 50, 22));
    EXPECT_EQ (ui.filterSwitch.getBounds(), R (616, 26, 50, 22));
    EXPECT_EQ (ui.limitSwitch.getBottom(), ui.filterSwitch.getY()) << "the switches meet";
    EXPECT_EQ (ui.knobs[ZestrelProcessor::qIndex]->getBounds(), R (616, 52, 50, 80));
    EXPECT_EQ (ui.knobs[ZestrelProcessor::mixIndex]->getBounds(), R (616, 136, 50, 80));
    // These parameters have knob objects too, but the layout leaves them with empty bounds; the
    // same goes for the transfer curve below.
    for (const auto hidden : {0, 2, 4, 5, 35})
        EXPECT_TRUE (ui.knobs[hidden]->getBounds().isEmpty()) << hidden;
    EXPECT_TRUE (ui.transferCurve->getBounds().isEmpty());
}

TEST (ZestrelPanel, TheSwitchesToggleTheirStagesAndTheEmbeddedEQEditsTheBands)
{
    PanelWorld<ZestrelProcessor, ZestrelProcessorUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    if (!world.show())
        GTEST_SKIP() << "needs a display";

    auto* limit = world.processor.params[ZestrelProcessor::limitIndex];
    // Compared with its earlier value, so the test does not depend on whether the limiter starts
    // on or off.
    const auto before = limit->getValue();
    editor_test::realClick (ui.limitSwitch, {25, 11});
    EXPECT_NE (limit->getValue(), before);

    auto& eq = *dynamic_cast<GraphicEQUI*> (ui.eqEditor.get());
    // Two different offsets lead to band 3: the embedded EQ's bars start after its Mix and Q, the
    // distortion's parameters at its own first band index. A quarter down from the top is 0.75.
    editor_test::realClick (eq, {eq.bars[2 + 3]->getBounds().getCentreX(), eq.getHeight() / 4});
    EXPECT_NEAR (world.processor.params[ZestrelProcessor::firstBandIndex + 3]->getValue(), 0.75f, 0.01f)
        << "the distortion's own reference follows its EQ's band";

    world.player.playFor (600, 220.0, 0.5f);
    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "zestrel").existsAsFile());
}

TEST (OverdrivePanel, TheThreeSectionsAndMetersSitWhereTheLayoutPutsThem)
{
    PanelWorld<OverdriveProcessor, OverdriveUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    using P = OverdriveProcessor;
    EXPECT_EQ (ui.getWidth(), 600);
    EXPECT_EQ (ui.getHeight(), 210);
    EXPECT_EQ (ui.inputMeter.getBounds(), R (0, 0, 35, 210));
    // The sections stand 4 pixels apart: 39 + 240 + 4 = 283, 283 + 90 + 4 = 377, 377 + 184 + 4 =
    // 565, where the output meter begins.
    EXPECT_EQ (ui.oscilloscope.getBounds(), R (39, 12, 240, 126));
    EXPECT_EQ (ui.spectrum.getBounds(), R (283, 12, 90, 126));
    EXPECT_EQ (ui.transferCurve->getBounds(), R (377, 12, 184, 126));
    EXPECT_EQ (ui.outputMeter.getBounds(), R (565, 0, 35, 142));
    EXPECT_EQ (ui.knobs[P::mixIndex]->getBounds(), R (565, 146, 35, 60));

    // The first knob stands apart by 9 pixels; the other four follow each other in steps of 46 and
    // end at 278, within the scope's right edge at 279.
    const int distX[] = {39, 94, 140, 186, 232};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (ui.knobs[P::fattenIndex + i]->getBounds(), R (distX[i], 142, 46, 68)) << i;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (ui.knobs[P::loIndex + k]->getBounds(), R (283 + 22 * k, 142, 22, 64)) << k;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (ui.knobs[P::thresholdIndex + k]->getBounds(), R (377 + 46 * k, 142, 46, 68)) << k;
    for (const auto hidden : {P::enabledIndex, P::driveIndex, P::postGainIndex})
        EXPECT_TRUE (ui.knobs[hidden]->getBounds().isEmpty()) << hidden;

    // Drive and Post Gain are the meters' faders; the distortion knobs stay knobs, the narrow EQ cells faders.
    ASSERT_NE (ui.inputMeter.getSlider(), nullptr);
    // Comparing the parameter pointers shows that the fader edits the processor's own Drive, not a
    // copy.
    EXPECT_EQ (ui.inputMeter.getSlider()->getMidiParam(), world.processor.params[P::driveIndex]);
    EXPECT_EQ (ui.outputMeter.getSlider()->getMidiParam(), world.processor.params[P::postGainIndex]);
    EXPECT_FLOAT_EQ (ui.inputMeter.minDb, -80.0f);
    EXPECT_FLOAT_EQ (ui.outputMeter.maxDb, 0.0f);
    for (const auto knob : {P::mixIndex, P::fattenIndex, P::distBIndex, P::distEIndex})
        EXPECT_TRUE (ui.knobs[knob]->drawAsKnob) << knob;
    EXPECT_FALSE (ui.knobs[P::loIndex]->drawAsKnob);
}

TEST (OverdrivePanel, TheTitlesAreUpperCaseAndTheCompressorKnobsReadLevelRatioAR)
{
    PanelWorld<OverdriveProcessor, OverdriveUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    using P = OverdriveProcessor;
    // Texts are recognised by their glyph numbers, so this has to be a font that gives the same
    // glyphs as the one the headers are painted with.
    const juce::Font font (10.0f, juce::Font::italic);
    for (const auto* title : {"DISTORTION", "EQUALIZER", "COMPRESSOR"})
        EXPECT_TRUE (paintDrawsText (ui, title, font)) << title;
    // Upper and lower case letters have different glyphs, so this fails if the title is painted as
    // written.
    EXPECT_FALSE (paintDrawsText (ui, "Distortion", font));

    const char* captions[] = {"Level", "Ratio", "A", "R"};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (ui.knobs[P::thresholdIndex + k]->getName(), captions[k]) << k;
}

TEST (OverdrivePanel, ANarrowSectionGetsNoTitle)
{
    widgets_test::StyleScope style;
    struct Painter : juce::Component
    {
        void paint (juce::Graphics& g) override { paintHeader (g, *this, "Distortion", {0, 0, getWidth(), 10}); }
    } painter;
    const juce::Font font (10.0f, juce::Font::italic);
    painter.setSize (19, 12);
    // Looks for the first letter alone: a title that was merely shortened to fit would still draw
    // it.
    EXPECT_FALSE (paintDrawsText (painter, "D", font));
    painter.setSize (200, 12);
    EXPECT_TRUE (paintDrawsText (painter, "DISTORTION", font));
}

TEST (OverdrivePanel, PlayingShowsTheScopeSpectrumAndCurveAndTheMeterFaderSetsDrive)
{
    PanelWorld<OverdriveProcessor, OverdriveUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    world.processor.params[OverdriveProcessor::enabledIndex]->updateValue (1.0f, true, 0.0);
    world.processor.params[OverdriveProcessor::distBIndex]->updateValue (0.6f, true, 0.0);
    if (!world.show())
        GTEST_SKIP() << "needs a display";

    // The spectrum's own thread draws the outline; a loaded machine (or a sanitizer build) draws its first
    // frame later, so play on until one has arrived (7 s at most).
    world.player.playFor (1200, 220.0, 0.5f);
    const auto width = (float) ui.spectrum.view.getImageWidth();
    for (int i = 0; i < 60 && outlinePoints (ui.spectrum.view.getFrontOutline(), width).empty(); ++i)
        world.player.playFor (100, 220.0, 0.5f);
    auto largest = 0.0f;
    // The samples swing around zero, so the largest magnitude is taken rather than the largest
    // value.
    for (const auto s : ui.oscilloscope.getSamples())
        largest = juce::jmax (largest, std::abs (s));
    EXPECT_GT (largest, 0.1f) << "the scope shows the effect's output";
    EXPECT_FALSE (outlinePoints (ui.spectrum.view.getFrontOutline(), width).empty());

    // The curve on screen is the overdrive's own compressor's, and the screen has painted it (only a paint
    // builds the curve).
    auto* curve = dynamic_cast<TransferCurve*> (ui.transferCurve.get());
    ASSERT_NE (curve, nullptr);
    // The same object, not an equal one: a curve on another compressor would not follow this
    // effect's settings.
    EXPECT_EQ (curve->processor, &world.processor.compressor);
    EXPECT_TRUE (curve->isShowing());
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !curve->getCurve().isEmpty(); }, 3000));
    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "overdrive").existsAsFile());

    // The input meter's fader is Drive: dragged near its top it raises Drive near its maximum, near its bottom
    // it lowers it near its minimum.
    auto& drive = *world.processor.params[OverdriveProcessor::driveIndex];
    auto* fader = ui.inputMeter.getSlider();
    ASSERT_NE (fader, nullptr);
    ASSERT_TRUE (fader->isShowing());
    const auto centre = fader->getLocalBounds().getCentre();
    // A twentieth of the height inside either end, so the points stay on the fader; the limits of
    // 0.85 and 0.15 allow for that distance.
    const auto nearTop = juce::Point<int> (centre.x, fader->getHeight() / 20);
    const auto nearBottom = juce::Point<int> (centre.x, fader->getHeight() - fader->getHeight() / 20);
    // Starts from the middle, so the upward drag has to move the value to pass.
    drive.updateValue (0.5f, true, 0.0);
    realDrag (*fader, {centre, nearTop});
    EXPECT_GT (drive.getValue(), 0.85f);
    // Pressed where the first drag ended, then taken through the centre to the other end.
    realDrag (*fader, {nearTop, centre, nearBottom});
    EXPECT_LT (drive.getValue(), 0.15f);
}
