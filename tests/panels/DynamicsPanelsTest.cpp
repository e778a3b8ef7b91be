/*
 * Checks the panels of a multiband compressor and an envelope follower against the processors
 * behind them. The compressor tests set parameters and compare pixels, or drag on the strip and
 * read the parameters back. The follower tests write values into the processor's queues, let the
 * graph read them into its rings, and walk the paths it builds from those. Tests that need real
 * mouse input or a playing host skip themselves when no window can be shown.
 */
#include "PanelMouse.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "panels/EnvFollowerUI.h"
#include "panels/MBandCompressorUI.h"

using namespace panels_test;

namespace
{
using MBand = PanelWorld<MBandCompressorProcessor, MBandCompressorUI>;

// Matches either the plain or the display name and returns the first hit. An unknown name fails
// the test, yet still yields the first parameter, because a reference has to refer to something;
// the plugin must therefore have at least one parameter.
MidiParam& named (InternalPlugin& p, const juce::String& name)
{
    for (auto* param : p.params)
        if (param->getName (100) == name || param->getDisplayName() == name)
            return *param;
    // ADD_FAILURE is not fatal: the test is marked as failed and runs on with the fallback below.
    ADD_FAILURE() << name;
    return *p.params[0];
}

// Sums the differences of the three colour channels and ignores alpha, so the result runs from 0
// to 765. For example (10, 20, 30) against (12, 20, 27) gives 2 + 0 + 3 = 5, which the tolerance
// of 6 used below still accepts as equal.
int differing (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue());
}
} // namespace

TEST (MultibandCompressorPanel, TheKnobsStandLeftOfTheStripAndReadTheirParameters)
{
    MBand world;
    // An ASSERT, since the next line dereferences the panel; an EXPECT would carry on into a null
    // pointer.
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_EQ (ui.getWidth(), 400);
    EXPECT_EQ (ui.getHeight(), 200);
    // The width of 260 is the divisor in the drag test below, and the height of 120 gives three
    // rows of 40.
    EXPECT_EQ (ui.strip.getBounds(), R (50, 20, 260, 120));
    EXPECT_EQ (ui.first->getBounds(), R (10, 20, 35, 35));
    EXPECT_EQ (ui.second->getBounds(), R (10, 60, 35, 35));
    EXPECT_EQ (ui.third->getBounds(), R (10, 100, 35, 35));
    // From top to bottom the knobs run Mid, Hi, Lo, whereas the strip's rows run Hi, Mid, Lo.
    EXPECT_EQ (ui.first->getName(), "Mid Mix");
    EXPECT_EQ (ui.second->getName(), "Hi Mix");
    EXPECT_EQ (ui.third->getName(), "Lo Ratio");
    EXPECT_TRUE (ui.strip.isTimerRunning());
}

TEST (MultibandCompressorPanel, AThresholdAtZeroDrawsNoBarAndAtMinus60FillsTheRow)
{
    MBand world;
    ASSERT_NE (world.panel, nullptr);
    auto& strip = world.panel->strip;
    // updateValue takes the normalised value here: 1.0 is the 0 dB end, as the check on the
    // compressor's own parameter confirms, and 0.0 is the opposite end.
    named (world.processor, "Hi Threshold").updateValue (1.0f, true, 0.0);
    named (world.processor, "Mid Threshold").updateValue (0.5f, true, 0.0);
    named (world.processor, "Lo Threshold").updateValue (0.0f, true, 0.0);
    EXPECT_FLOAT_EQ (world.processor.hiCompressor.getParam (CompressorProcessor::thresholdIndex).getParamValue(), 0.0f);

    const auto image = strip.createComponentSnapshot (strip.getLocalBounds());
    const auto rowY = [] (int row) { return BandedAudioLevelIndicators::rowTop (row) + 15; };
    // Between the rows the strip shows its own background; a row without a bar shows the same.
    for (const auto x : {20, 130, 240})
    {
        const auto gap = image.getPixelAt (x, 40);
        // Three columns spread over the width show that the top row is empty and the bottom row
        // filled along its length, not just at one end.
        EXPECT_LT (differing (image.getPixelAt (x, rowY (0)), gap), 6) << x;
        EXPECT_GT (differing (image.getPixelAt (x, rowY (2)), gap), 6) << x;
    }
    // Half way: the bar starts at the middle of the row.
    EXPECT_LT (differing (image.getPixelAt (100, rowY (1)), image.getPixelAt (100, 40)), 6);
    // The middle of the 260 pixel strip is x = 130, so 100 lies before the start of the bar and
    // 160 inside it.
    EXPECT_GT (differing (image.getPixelAt (160, rowY (1)), image.getPixelAt (160, 40)), 6);
}

TEST (MultibandCompressorPanel, ADragSetsTheThresholdOfTheRowItCrossesAndAClickNothing)
{
    MBand world;
    ASSERT_NE (world.panel, nullptr);
    auto& strip = world.panel->strip;
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    auto& hi = named (world.processor, "Hi Threshold");
    auto& mid = named (world.processor, "Mid Threshold");
    auto& lo = named (world.processor, "Lo Threshold");
    // The starting values are kept so that each drag can also be shown to leave the other bands
    // alone.
    const auto hiBefore = hi.getValue(), midBefore = mid.getValue(), loBefore = lo.getValue();

    editor_test::realClick (strip, {65, 20});
    EXPECT_FLOAT_EQ (hi.getValue(), hiBefore) << "a click without movement";

    // The last position decides: x = 130 of 260 gives 0.5. All points have y = 20, which is inside
    // the top row (0 to 39).
    realDrag (strip, {{100, 20}, {120, 20}, {130, 20}});
    EXPECT_NEAR (hi.getValue(), 130.0f / 260.0f, 0.005f);
    EXPECT_FLOAT_EQ (mid.getValue(), midBefore);
    EXPECT_FLOAT_EQ (lo.getValue(), loBefore);

    // y = 100 is in the bottom row, and 208 / 260 = 0.8. The value must reach the low band's
    // compressor too, not just the plugin's parameter.
    realDrag (strip, {{100, 100}, {200, 100}, {208, 100}});
    EXPECT_NEAR (lo.getValue(), 0.8f, 0.005f);
    EXPECT_NEAR (world.processor.loCompressor.getParam (CompressorProcessor::thresholdIndex).getValue(), 0.8f, 0.005f);
    // Dragging to the left works the same way: y = 60 is the middle row and 52 / 260 = 0.2.
    realDrag (strip, {{100, 60}, {52, 60}});
    EXPECT_NEAR (mid.getValue(), 0.2f, 0.005f);

    // Drags that run below the strip or well above it reach no band; nothing changes, nothing breaks.
    const auto hiNow = hi.getValue(), midNow = mid.getValue(), loNow = lo.getValue();
    // The strip is 120 high, so y = 125 and y = 170 are outside. The last point, y = 119, is the
    // bottom row's last line, and its x sets 50 / 260, about 0.192.
    realDrag (strip, {{30, 110}, {30, 125}, {40, 170}, {50, 119}});
    EXPECT_NEAR (lo.getValue(), 50.0f / 260.0f, 0.005f) << "back inside the bottom row";
    // The move to (40, 12) sets 40 / 260, about 0.154. The two points above the strip follow with
    // other x positions or the same one, and x = 60 would show as 0.231 if it counted.
    realDrag (strip, {{30, 10}, {40, 12}, {40, -60}, {60, -30}});
    EXPECT_FLOAT_EQ (mid.getValue(), midNow);
    EXPECT_NEAR (hi.getValue(), 40.0f / 260.0f, 0.005f) << "the first move is still in the top row";
    (void) hiNow;
    (void) loNow;

    cantrel::test::pumpFor (120);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "multiband-compressor").existsAsFile());
}

TEST (MultibandCompressorPanel, OnlyTheThreeRowsHaveABand)
{
    struct Case
    {
        int y, band;
    };
    // Each row is tested at its first and last line. The -1 matters because integer division
    // rounds towards zero: -1 / 40 is 0, so a division without a sign check would place it in the
    // top row.
    const Case cases[] = {{0, 0},   {39, 0},   {40, 1},   {79, 1},  {80, 2},
                          {119, 2}, {120, -1}, {500, -1}, {-1, -1}, {-45, -1}};
    for (const auto& c : cases)
        EXPECT_EQ (BandedAudioLevelIndicators::bandAt (c.y, 120), c.band) << c.y;
    // Three rows in a height of 2 leave 2 / 3 = 0 whole pixels per row, a height that cannot serve
    // as a divisor.
    EXPECT_EQ (BandedAudioLevelIndicators::bandAt (5, 2), -1) << "a strip too low for rows";
}

//==============================================================================
namespace
{
using Env = PanelWorld<EnvFollowerProcessor, EnvFollowerUI>;
} // namespace

TEST (EnvelopeFollowerPanel, TheGraphTakesTheUpperHalfAndTheKnobsShareTheLower)
{
    Env world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_EQ (ui.getWidth(), 500);
    EXPECT_EQ (ui.getHeight(), 200);
    EXPECT_EQ (ui.graph.getBounds(), R (0, 0, 500, 100));
    // The loop below indexes eight knobs, so a wrong count has to end the test here.
    ASSERT_EQ (ui.knobs.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        // 500 / 8 is 62.5, cut to 62; the eight knobs cover 496 pixels and leave 4 free at the
        // right.
        EXPECT_EQ (ui.knobs[i]->getBounds(), R (62 * i, 100, 62, 100)) << i;
        EXPECT_EQ (ui.knobs[i]->getMidiParam(), world.processor.params[i]);
    }
}

TEST (EnvelopeFollowerPanel, OnlyTheNewest300ValuesShowOldestFirst)
{
    Env world;
    ASSERT_NE (world.panel, nullptr);
    auto& graph = world.panel->graph;
    for (int i = 0; i < 350; ++i)
    {
        // Each value encodes its own index, so a point in the path tells which sample it came
        // from. With 350 samples for 300 places, the ones numbered 0 to 49 must drop out.
        world.processor.levelQueue->writeSample (-(float) i / 10.0f);
        world.processor.envelopeQueue->writeSample ((float) i / 1000.0f);
    }
    graph.readQueues();

    juce::Path level, envelope;
    graph.buildPaths (level, envelope);
    std::vector<float> levels, envelopes;
    // Counting lineTo elements skips the point at which the path starts. Elements that close the
    // shape come after the values, which is why the sizes are checked with "at least".
    for (juce::Path::Iterator it (level); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            levels.push_back (it.y1);
    for (juce::Path::Iterator it (envelope); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            envelopes.push_back (it.y1);
    ASSERT_GE (levels.size(), 300u);
    ASSERT_GE (envelopes.size(), 300u);
    // The level path is upside down: a level of -5 dB sits at 5.
    EXPECT_FLOAT_EQ (levels[0], 5.0f);
    // The last sample is number 349: 349 / 10 = 34.9 here and 349 / 1000 = 0.349 for the envelope.
    EXPECT_FLOAT_EQ (levels[299], 34.9f);
    EXPECT_FLOAT_EQ (envelopes[0], 0.05f);
    EXPECT_FLOAT_EQ (envelopes[299], 0.349f);
    // A strict rise over all 300 points also rules out a jump at the place where the ring wraps.
    for (size_t i = 1; i < 300; ++i)
        EXPECT_GT (envelopes[i], envelopes[i - 1]) << i;
}

TEST (EnvelopeFollowerPanel, AZeroEnvelopeDrawsAtTheTopOfItsBandAndClicksChangeNothingWithoutAParameter)
{
    Env world;
    ASSERT_NE (world.panel, nullptr);
    auto& graph = world.panel->graph;
    for (int i = 0; i < 300; ++i)
    {
        world.processor.levelQueue->writeSample (-50.0f);
        world.processor.envelopeQueue->writeSample (0.0f);
    }
    const auto shade = graph.findColour (StyleColourIds::shade);
    const auto image = graph.createComponentSnapshot (graph.getLocalBounds());
    const auto x = graph.getWidth() / 2;
    std::vector<int> rows;
    // Scans one column through the middle, from y = 0 to 34 for a graph 100 high, and collects the
    // lines that stand out from the background shade.
    for (int y = 0; y < graph.getHeight() / 3 + 2; ++y)
        if (differing (image.getPixelAt (x, y), shade) > 20)
            rows.push_back (y);
    ASSERT_FALSE (rows.empty());
    // The first marked line must be at 8, give or take one, and the last no lower than 9, so the
    // trace is thin and nothing else is drawn in this range.
    EXPECT_NEAR (rows.front(), 8, 1);
    EXPECT_LE (rows.back(), 9);

    const auto before = world.processor.params[EnvFollowerProcessor::thresholdIndex]->getValue();
    widgets_test::pressDragRelease (graph, {10.0f, 10.0f}, {20.0f, 60.0f});
    EXPECT_FLOAT_EQ (world.processor.params[EnvFollowerProcessor::thresholdIndex]->getValue(), before);
}

TEST (EnvelopeFollowerPanel, ABoundThresholdFloorsTheLevelsAndFollowsTheMouse)
{
    widgets_test::StyleScope style;
    EnvFollowerProcessor processor;
    auto* threshold = processor.params[EnvFollowerProcessor::thresholdIndex];
    EnvGraph graph (&processor, threshold);
    graph.setSize (300, 90);

    widgets_test::click (graph, {50.0f, 30.0f});
    // The value falls from top to bottom: y = 30 of 90 gives 1 - 1/3, about 0.667.
    EXPECT_NEAR (threshold->getValue(), 1.0f - 30.0f / 90.0f, 1e-5f);

    // The level trace (drawn upside down, in dB) stops 15 dB below the threshold, and never below -100 dB: a
    // level under that floor is drawn on it, one above it where it is. Without a bound threshold the floor is
    // -100 dB.
    struct Case
    {
        bool bound;
        float thresholdDb, levelDb, drawnAt, floorAt;
    };
    // With the threshold at -40 dB the floor is -55 dB, so -80 is drawn at 55 but -30 at 30. At
    // -90 dB the sum would be -105, and the limit of -100 applies instead.
    const Case cases[] = {
        {true, -40.0f, -80.0f, 55.0f, 55.0f},    {true, -40.0f, -30.0f, 30.0f, 55.0f},
        {true, -6.0f, -25.0f, 21.0f, 21.0f},     {true, -6.0f, -10.0f, 10.0f, 21.0f},
        {true, -90.0f, -100.0f, 100.0f, 100.0f}, {true, -90.0f, -96.0f, 96.0f, 100.0f},
        {false, -6.0f, -80.0f, 80.0f, 100.0f},   {false, -6.0f, -100.0f, 100.0f, 100.0f},
    };
    for (const auto& c : cases)
    {
        // The parameter is set for the unbound cases as well: a graph that wrongly used -6 dB
        // would have its floor at 21 instead of 100.
        threshold->setParamValue (c.thresholdDb);
        EnvGraph shown (&processor, c.bound ? threshold : nullptr);
        // Filling the ring directly bypasses the queues, and with equal entries the write index
        // has no influence on the result.
        for (int i = 0; i < EnvGraph::historyLength; ++i)
            shown.levelHistory.set (i, c.levelDb);

        juce::Path level, envelope;
        shown.buildPaths (level, envelope);
        std::vector<float> drawn;
        for (juce::Path::Iterator it (level); it.next();)
            if (it.elementType == juce::Path::Iterator::lineTo)
                drawn.push_back (it.y1);
        // One point per history entry, then the closing corner on the floor.
        ASSERT_EQ (drawn.size(), (size_t) EnvGraph::historyLength + 1);
        for (int i = 0; i < EnvGraph::historyLength; ++i)
            ASSERT_NEAR (drawn[(size_t) i], c.drawnAt, 1.0e-3f)
                << "threshold " << c.thresholdDb << " level " << c.levelDb << " point " << i;
        EXPECT_NEAR (drawn.back(), c.floorAt, 1.0e-3f) << "threshold " << c.thresholdDb;
    }
}

TEST (EnvelopeFollowerPanel, TheProcessorGivesAGraphOfItsOwnQueuesBoundToNoParameter)
{
    widgets_test::StyleScope style;
    EnvFollowerProcessor processor;
    // The caller owns the graph. It is declared after the processor it points to, so it is
    // destroyed first.
    std::unique_ptr<EnvGraph> graph (processor.getGraph());
    ASSERT_NE (graph, nullptr);
    EXPECT_EQ (graph->processor, &processor);
    EXPECT_EQ (graph->parameter, nullptr);

    // It reads the processor's queues: what they carry reaches its rings.
    for (int i = 0; i < 5; ++i)
    {
        processor.levelQueue->writeSample (-40.0f - (float) i);
        processor.envelopeQueue->writeSample (0.1f * (float) i);
    }
    graph->readQueues();
    // The write index names the next free slot: after five samples it is 5, and the newest value
    // sits at 4.
    EXPECT_EQ (graph->levelWriteIndex, 5);
    EXPECT_EQ (graph->envelopeWriteIndex, 5);
    EXPECT_FLOAT_EQ (graph->levelHistory[4], -44.0f);
    EXPECT_FLOAT_EQ (graph->envelopeHistory[4], 0.4f);

    // Without a parameter a press sets nothing.
    graph->setSize (300, 90);
    const auto before = processor.params[EnvFollowerProcessor::thresholdIndex]->getValue();
    widgets_test::click (*graph, {50.0f, 30.0f});
    EXPECT_FLOAT_EQ (processor.params[EnvFollowerProcessor::thresholdIndex]->getValue(), before);
}

TEST (EnvelopeFollowerPanel, WhileTheHostPlaysTheGraphScrollsAndStopsWithIt)
{
    Env world;
    ASSERT_NE (world.panel, nullptr);
    auto& graph = world.panel->graph;
    world.processor.params[EnvFollowerProcessor::thresholdIndex]->updateValue (0.3f, true, 0.0);
    if (!world.show())
        GTEST_SKIP() << "needs a display";

    world.player.playFor (600, 220.0, 0.5f);
    world.player.playFor (600, 220.0, 0.0f);
    // The follower sends a level per block the player runs, and a loaded machine runs fewer blocks in the same
    // time: the last stretch of tone goes on until the graph holds well over the thirty values checked below
    // (6 s at most).
    const auto stretchStart = graph.levelWriteIndex;
    // Adding the length keeps the difference from going negative after a wrap. In a ring of 300, a
    // start of 290 and an index of 20 give (20 - 290 + 300) % 300 = 30 values.
    const auto written = [&]
    { return (graph.levelWriteIndex - stretchStart + EnvGraph::historyLength) % EnvGraph::historyLength; };
    world.player.playFor (600, 220.0, 0.5f);
    for (int i = 0; i < 60 && written() < 40; ++i)
        world.player.playFor (100, 220.0, 0.5f);
    cantrel::test::pumpFor (100);
    // The newest values come from the last stretch of tone: a sine of amplitude 0.5 has an RMS of -9 dB.
    const auto newest = [&] (int back)
    {
        // Counts back from the newest slot, one before the write index. The added multiple of the
        // length keeps the left side of % positive, as a negative remainder would index outside
        // the ring.
        return graph
            .levelHistory[(graph.levelWriteIndex - 1 - back + 3 * EnvGraph::historyLength) % EnvGraph::historyLength];
    };
    for (int back = 0; back < 30; ++back)
        EXPECT_NEAR (newest (back), -9.03f, 0.5f) << back;
    // The silent stretch before it reads the floor.
    auto lowest = 0.0f;
    // The silence has to be in the ring still; a tone long enough to fill every slot would
    // overwrite it.
    for (const auto v : graph.levelHistory)
        lowest = juce::jmin (lowest, v);
    EXPECT_FLOAT_EQ (lowest, -100.0f);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "envelope-follower").existsAsFile());

    world.player.transport.setPlaying (false);
    // This first run after the stop lets values already on their way arrive before the index is
    // noted; the second run must then add none.
    world.player.playFor (300, 220.0, 0.0f);
    const auto index = graph.levelWriteIndex;
    world.player.playFor (300, 220.0, 0.0f);
    cantrel::test::pumpFor (100);
    EXPECT_EQ (graph.levelWriteIndex, index) << "stopped, nothing new arrives";
}
