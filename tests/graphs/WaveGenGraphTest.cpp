/*
 * Follows a wave graph's data from its source to the screen: values come from a display queue or,
 * without one, from the wave generator, fill a ring as long as the graph is wide, and become a
 * curve and then pixels. The WaveGraph fixture runs these steps singly through updateSamples(),
 * createCurvePath() and renderInto(), without a window. Further tests cover the wave chooser,
 * which sets the generator's wave type and follows its broadcasts, and what the graph shares with
 * a processor. Generator values are stored negated, because y grows downwards on the screen.
 */
#include "ui/WaveGenGraph.h"

#include "effects/WaveGenProcessor.h"

#include "GraphsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace cantrel::test;

/** The points of a path's first sub-path, in order. */
std::vector<juce::Point<float>> firstSubPath (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
    {
        // The first move starts the wanted sub-path and must pass, so only a move that finds
        // points already collected ends the loop.
        if (it.elementType == juce::Path::Iterator::startNewSubPath && !points.empty())
            break;
        // x1 and y1 are the end point of a move or a line. For a curve they would be a control
        // point, so this suits paths made of straight lines.
        points.push_back ({it.x1, it.y1});
    }
    return points;
}

// Counts the change messages it receives. It has to be removed from its broadcaster before it goes
// out of scope.
struct BoxChanges : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

struct WaveGraph : testing::Test
{
    WaveGraph()
    {
        styled.panel.addAndMakeVisible (graph);
        // Keeps the chooser's timer from firing while a test pumps messages.
        graph.waveCombo.stopTimer();
    }

    // The image takes the graph's size, so the bounds must be set first.
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true, juce::SoftwareImageType());
        graph.renderInto (image);
        return image;
    }

    StyledPanel styled;
    std::shared_ptr<WaveGenerator> generator = std::make_shared<WaveGenerator>();
    WaveGeneratorGraph graph{generator};
};

TEST_F (WaveGraph, StartsWithAnEmptyRingAHiddenChooserAndTheOpenHand)
{
    EXPECT_TRUE (graph.displaySamples.isEmpty());
    EXPECT_EQ (graph.ringSize, 512);
    EXPECT_EQ (graph.writeIndex, 0);
    EXPECT_EQ (graph.displayQueue, nullptr);
    EXPECT_FALSE (graph.waveCombo.isVisible());
    EXPECT_EQ (graph.waveCombo.getParentComponent(), &graph);
    EXPECT_EQ (graph.waveCombo.getName(), "wave");
    EXPECT_EQ (graph.waveCombo.getWaveGenerator(), generator.get());
    EXPECT_EQ (graph.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    EXPECT_EQ (graph.xParam.get(), nullptr);
    EXPECT_EQ (graph.yParam.get(), nullptr);

    // Before the first layout only the two empty sub-paths are drawn.
    const auto curve = graph.createCurvePath();
    // Whatever is not a move counts as a line, so a count of 0 rules out curves and closed shapes
    // as well.
    int moves = 0, lines = 0;
    for (juce::Path::Iterator it (curve); it.next();)
        (it.elementType == juce::Path::Iterator::startNewSubPath ? moves : lines)++;
    EXPECT_EQ (moves, 2);
    EXPECT_EQ (lines, 0);
}

TEST_F (WaveGraph, RingFollowsTheWidthAndTinySizesAreIgnored)
{
    graph.setBounds (0, 0, 300, 100);
    EXPECT_EQ (graph.ringSize, 300);
    ASSERT_EQ (graph.displaySamples.size(), 300);
    for (auto v : graph.displaySamples)
        ASSERT_EQ (v, 0.0f);
    // The chooser is given (268, 2, 30, 17) and keeps its height to half its width.
    EXPECT_EQ (graph.waveCombo.getBounds(), juce::Rectangle<int> (268, 2, 30, 15));
    EXPECT_EQ (graph.canvas->getBounds(), juce::Rectangle<int> (0, 0, 300, 100));

    // A width of 8 is refused as a whole: ring, chooser and canvas all stay as the last accepted
    // layout left them.
    graph.setBounds (0, 0, 8, 100);
    EXPECT_EQ (graph.ringSize, 300);
    EXPECT_EQ (graph.displaySamples.size(), 300);
    EXPECT_EQ (graph.waveCombo.getBounds(), juce::Rectangle<int> (268, 2, 30, 15));
    EXPECT_EQ (graph.canvas->getBounds(), juce::Rectangle<int> (0, 0, 300, 100));

    // The height alone can rule a layout out: 120 is wide enough, 10 is too low.
    graph.setBounds (0, 0, 120, 10);
    EXPECT_EQ (graph.ringSize, 300);
}

TEST_F (WaveGraph, QueueValuesWrapAroundTheRing)
{
    graph.setBounds (0, 0, 300, 100);
    graph.displayQueue = new LockFreeQueue();
    graph.displayQueue->setTotalSize (1024);
    // Starting 10 places before the end makes the 20 values split: ten go to 290 to 299, ten to 0
    // to 9, and the index stops at 10.
    graph.writeIndex = 290;

    float values[20];
    for (int i = 0; i < 20; ++i)
        values[i] = (float) (i + 1) / 100.0f;
    graph.displayQueue->writeTo (values, 20);

    graph.updateSamples();

    EXPECT_EQ (graph.writeIndex, 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_FLOAT_EQ (graph.displaySamples[290 + i], values[i]) << i;
        EXPECT_FLOAT_EQ (graph.displaySamples[i], values[10 + i]) << i;
    }
    // The places next to both ends of the written stretch must be untouched.
    EXPECT_EQ (graph.displaySamples[10], 0.0f);
    EXPECT_EQ (graph.displaySamples[289], 0.0f);

    // The curve reads the ring from the write index on: its first point is the oldest value (ring 10).
    const auto points = firstSubPath (graph.createCurvePath());
    ASSERT_EQ (points.size(), 300u);
    // 84 is the height of 100 less a margin of 8 above and below. The range of -1.2 to 1.2 leaves
    // headroom: 0 lands on 50 and 1 on 85.
    const auto yOf = [] (float v) { return (v + 1.2f) / 2.4f * 84.0f + 8.0f; };
    EXPECT_FLOAT_EQ (points[0].y, yOf (0.0f));
    // Point 280 is ring place (10 + 280) mod 300 = 290, the first value written; point 299 is
    // place 9, the last one.
    EXPECT_FLOAT_EQ (points[280].x, 280.0f);
    EXPECT_FLOAT_EQ (points[280].y, yOf (values[0]));
    EXPECT_FLOAT_EQ (points[299].y, yOf (values[19]));

    // A narrower graph starts its ring, and the index, afresh.
    graph.setBounds (0, 0, 200, 100);
    EXPECT_EQ (graph.writeIndex, 0);
    EXPECT_EQ (graph.displaySamples.size(), 200);
}

TEST_F (WaveGraph, WithoutAQueueTheWindowSpansAHundredSamplesPerColumnAroundThePhase)
{
    graph.setBounds (0, 0, 300, 100);
    generator->waveType = WaveType::sine;
    generator->effectiveFreq = 0.001f;
    generator->phase = 1.0f;

    graph.updateSamples();

    // 300 columns x 100 samples x 0.001 rad = 30 rad, centred on the phase: from -14 to 16 rad.
    for (int i : {0, 1, 74, 150, 222, 298, 299})
    {
        // Divided by 299, not 300, so that the first and last columns lie exactly on the ends of
        // the window. Neighbouring columns are about 0.1 rad apart.
        const auto angle = 1.0 - 15.0 + 30.0 * i / 299.0;
        EXPECT_NEAR (graph.displaySamples[i], -std::sin (angle), 0.02) << i;
    }
}

TEST_F (WaveGraph, EachWaveTypeIsDrawnFromItsOwnTable)
{
    auto manager = WavetableManager::getInstance();
    for (int type = 0; type < 5; ++type)
        manager->loadAlgorithmicWave (type);
    // The tables become available in their own time, so messages are pumped until each of the five
    // types has its grid.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            for (int type = 0; type < 5; ++type)
                if (!manager->hasGrid (WavetableManager::getAlgorithmicGridName (type)))
                    return false;
            return true;
        },
        240000));

    constexpr auto pi = juce::MathConstants<double>::pi;
    // Brings an angle into 0 to 2 pi, negative ones too, because floor rounds down: -14 / (2 pi)
    // is about -2.23, floor gives -3, and -14 + 6 pi is about 4.85.
    auto wrap = [&] (double a) { return a - 2.0 * pi * std::floor (a / (2.0 * pi)); };

    // The tables' shapes at phase phi: the ramps jump at pi, the triangle peaks at pi / 2.
    auto expected = [&] (int type, double phi)
    {
        switch (type)
        {
            case WaveType::sawDown:
                return -(wrap (phi + pi) / pi - 1.0);
            case WaveType::sawUp:
                // Shifting by pi puts the jump there: the ramp is 0 at phi = 0, climbs towards 1
                // just before pi and starts again from -1.
                return wrap (phi + pi) / pi - 1.0;
            case WaveType::triangle:
            {
                // Shifting by a quarter turn puts the lowest point at u = 0. phi = 0 gives u =
                // 0.25 and the value 0; phi = pi / 2 gives u = 0.5 and the peak of 1.
                const auto u = wrap (phi + pi / 2.0) / (2.0 * pi);
                return 2.0 * ((u < 0.5 ? 2.0 * u : 1.0 - 2.0 * (u - 0.5)) - 0.5);
            }
            case WaveType::square:
                // Holds only for a phase already wrapped into 0 to 2 pi, which the caller below
                // sees to.
                return phi < pi ? 1.0 : -1.0;
            default:
                return std::sin (phi);
        }
    };

    graph.setBounds (0, 0, 300, 100);
    generator->effectiveFreq = 0.001f;
    generator->phase = 1.0f;
    for (int type = 0; type < 5; ++type)
    {
        generator->waveType = type;
        graph.updateSamples();

        int checked = 0;
        for (int i = 0; i < 300; ++i)
        {
            const auto angle = 1.0 - 15.0 + 30.0 * i / 299.0;
            const auto phi = wrap (angle);

            // Away from jumps and corners, where the band limit rounds the shape.
            const auto quarter = pi / 2.0;
            // Distance to the nearest multiple of pi / 2. For phi = 1.8 the quotient is about
            // 1.146, so the distance is 0.146 x 1.571 = 0.23 and the column is skipped.
            const auto fromCorner = std::abs (phi / quarter - std::round (phi / quarter)) * quarter;
            if (fromCorner < 0.4)
                continue;
            EXPECT_NEAR (graph.displaySamples[i], -expected (type, phi), 0.1) << "type " << type << " column " << i;
            ++checked;
        }
        // Skipping 0.4 rad on both sides of each multiple leaves about half of the 300 columns.
        // The count shows that the loop really compared something.
        EXPECT_GT (checked, 80);
    }
}

TEST_F (WaveGraph, PickingAWaveSetsTheGeneratorAndItsBroadcastKeepsTheChoice)
{
    graph.setBounds (0, 0, 200, 80);
    ASSERT_EQ (graph.getChooserWaveType(), 0);

    // The menu's result ids are item index + 1.
    HM_IconComboBox::myMenuCallback (4, &graph.waveCombo);
    // The pick may reach the generator through the message loop, so the result is waited for.
    EXPECT_TRUE (pumpUntil ([&] { return generator->waveType.load() == 3; }, 2000));

    // Added after the pick has arrived, so only what the next broadcast causes is counted.
    BoxChanges boxChanges;
    graph.waveCombo.addChangeListener (&boxChanges);
    generator->sendChangeMessage();
    pumpFor (50);
    EXPECT_EQ (graph.getChooserWaveType(), 3);
    // The chooser already shows wave 3, so the broadcast must not make it announce a change of its
    // own.
    EXPECT_EQ (boxChanges.changes, 0);

    // A wave set elsewhere reaches the chooser through the generator's broadcast.
    generator->waveType = WaveType::square;
    generator->sendChangeMessage();
    EXPECT_TRUE (pumpUntil ([&] { return graph.getChooserWaveType() == 4; }, 2000));
    // Gives the chooser time to answer the broadcast; an answer carrying the earlier choice would
    // overwrite the square wave.
    pumpFor (50);
    EXPECT_EQ (generator->waveType.load(), (int) WaveType::square);
    // The listener is a local and the chooser belongs to the fixture, which lives longer.
    graph.waveCombo.removeChangeListener (&boxChanges);
}

TEST_F (WaveGraph, ANewGeneratorBringsItsWaveToTheChooser)
{
    auto squareWave = std::make_shared<WaveGenerator>();
    squareWave->waveType = WaveType::square;
    // Here the wave arrives through the constructor, further down through setWaveGenerator();
    // neither needs a broadcast.
    WaveGeneratorGraph fresh (squareWave);
    fresh.waveCombo.stopTimer();
    EXPECT_EQ (fresh.getChooserWaveType(), 4);

    auto other = std::make_shared<WaveGenerator>();
    other->waveType = WaveType::sawUp;
    graph.setWaveGenerator (other);
    EXPECT_EQ (graph.getChooserWaveType(), 2);
    EXPECT_EQ (graph.waveCombo.getWaveGenerator(), other.get());

    // The old generator no longer steers the chooser.
    generator->waveType = WaveType::triangle;
    // The fixture still owns the old generator, so the message really is sent. There is no event
    // to wait for when nothing should happen, hence the fixed pause.
    generator->sendChangeMessage();
    pumpFor (50);
    EXPECT_EQ (graph.getChooserWaveType(), 2);
}

TEST_F (WaveGraph, LinkedAmplitudeScalesTheCurveAboutTheCentreLine)
{
    graph.setBounds (0, 0, 100, 100);
    // Alternating -1 and 1 makes one curve touch both extremes.
    for (int i = 0; i < 100; ++i)
        graph.displaySamples.set (i, i % 2 == 0 ? -1.0f : 1.0f);

    auto extremes = [&]
    {
        const auto points = firstSubPath (graph.createCurvePath());
        float lo = 1e9f, hi = -1e9f;
        for (auto p : points)
        {
            lo = juce::jmin (lo, p.y);
            hi = juce::jmax (hi, p.y);
        }
        return std::pair<float, float> (lo, hi);
    };

    // y(v) = (v k + 1.2) / 2.4 (h - 16) + 8; with h = 100 the centre line is at 50.
    const auto [fullLo, fullHi] = extremes();
    // (-1 + 1.2) / 2.4 x 84 + 8 = 15, and the same with +1 gives 85.
    EXPECT_FLOAT_EQ (fullLo, 15.0f);
    EXPECT_FLOAT_EQ (fullHi, 85.0f);

    MidiParam freq ("Freq", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam amp ("Amp", juce::NormalisableRange<float> (0.0f, 1.0f));
    amp.setParamValue (0.5f);
    graph.linkXY (&freq, &amp);
    const auto [halfLo, halfHi] = extremes();
    // At half amplitude the value is -0.5: (-0.5 + 1.2) / 2.4 x 84 + 8 = 32.5, half as far from 50
    // as before.
    EXPECT_FLOAT_EQ (halfLo, 32.5f);
    EXPECT_FLOAT_EQ (halfHi, 67.5f);
    EXPECT_FLOAT_EQ (50.0f - halfLo, (50.0f - fullLo) / 2.0f);
}

TEST_F (WaveGraph, FillAndGlowNeedTwentyPixelsOfWidth)
{
    // A constant wave value of 1 (stored negated) draws the curve at y = 15 of 100, above the centre line.
    auto drawFlat = [&] (int width)
    {
        graph.setBounds (0, 0, width, 100);
        // Has to follow setBounds(), because a new width starts the ring afresh with zeros.
        graph.displaySamples.fill (-1.0f);
        return render();
    };

    const auto wide = drawFlat (20);
    const auto narrow = drawFlat (19);

    // The line is drawn in both; in the middle of the graph its gradient is opaque.
    EXPECT_GT (wide.getPixelAt (10, 15).getAlpha(), 100);
    EXPECT_GT (narrow.getPixelAt (9, 15).getAlpha(), 100);

    // Between the curve and the centre line only the wide graph is filled.
    EXPECT_GT (wide.getPixelAt (10, 25).getAlpha(), 0);
    EXPECT_EQ (narrow.getPixelAt (9, 25).getAlpha(), 0);

    // Below the centre line nothing is filled.
    EXPECT_EQ (wide.getPixelAt (10, 70).getAlpha(), 0);
}

TEST_F (WaveGraph, RenderClearsWhatWasThereBefore)
{
    graph.setBounds (0, 0, 100, 60);
    juce::Image image (juce::Image::ARGB, 100, 60, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colours::red);
    graph.renderInto (image);
    // The zeros in the ring draw a line at 0.5 x 44 + 8 = 30, well away from row 58, so colour
    // found there would be left over from the red.
    EXPECT_EQ (image.getPixelAt (50, 58).getAlpha(), 0);
}

TEST_F (WaveGraph, ChooserFadesInOnEnterAndOutOnExit)
{
    graph.setBounds (0, 0, 200, 80);
    graph.mouseEnter (mouseAt (graph, {50.0f, 40.0f}));
    EXPECT_TRUE (graph.waveCombo.isVisible());
    // The chooser becomes visible at once but its alpha climbs over time, so only the alpha is
    // waited for.
    EXPECT_TRUE (pumpUntil ([&] { return graph.waveCombo.getAlpha() == 1.0f; }, 3000));

    // No real pointer is over the graph here, so leaving hides the chooser.
    graph.mouseExit (mouseAt (graph, {250.0f, 40.0f}));
    EXPECT_FALSE (graph.waveCombo.isVisible());
}

TEST_F (WaveGraph, NothingIsDrawnOffScreen)
{
    graph.setBounds (0, 0, 200, 80);
    EXPECT_FALSE (graph.isShowingOnDisplay());
    // Rendering clears its image first, so a red pixel that survives shows that nothing was
    // rendered into this buffer.
    graph.backBuffers[1].clear (graph.backBuffers[1].getBounds(), juce::Colours::red);
    graph.refreshGraph();
    EXPECT_EQ (graph.backBuffers[1].getPixelAt (100, 40), juce::Colours::red);
}

//==============================================================================
TEST (WaveGraphFromProcessor, SharesGeneratorAndQueueAndLinksFreqAndAmp)
{
    // Declared outside the block so that they outlive the processor.
    std::unique_ptr<WaveGeneratorGraph> graph;
    std::shared_ptr<WaveGenerator> generator;
    LockFreeQueue::Ptr queue;
    {
        WaveGenProcessor processor;
        // getGraph() hands over a plain pointer, and the test takes ownership of it here.
        graph.reset (processor.getGraph());
        ASSERT_NE (graph, nullptr);
        EXPECT_EQ (graph->waveGenerator, processor.waveGenerator);
        EXPECT_EQ (graph->displayQueue, processor.displayQueue);
        EXPECT_EQ (graph->xParam.get(), &processor.getWaveParam (freqParam));
        EXPECT_EQ (graph->yParam.get(), &processor.getWaveParam (ampParam));
        EXPECT_EQ (graph->xParam->getName (20), "Freq");
        EXPECT_EQ (graph->yParam->getName (20), "Amp");
        generator = processor.waveGenerator;
        queue = processor.displayQueue;
    }

    // The processor is gone; the graph still holds what it draws.
    EXPECT_EQ (graph->waveGenerator, generator);
    EXPECT_EQ (graph->displayQueue, queue);
    // The generator and the queue are kept alive by shared ownership, whereas the parameter link
    // does not own its target and turns null with the processor. The calls below must therefore
    // work without an amplitude.
    EXPECT_EQ (graph->yParam.get(), nullptr);
    graph->setSize (100, 50);
    graph->updateSamples();
    EXPECT_EQ (graph->createCurvePath().isEmpty(), false);
}

TEST (WaveGraphWindow, DrawsFramesOnAWindowOnceAnInterfaceHasPainted)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->uiPainted = true;

    auto generator = std::make_shared<WaveGenerator>();
    // 200 columns x 100 samples x 0.002 rad = 40 rad, a little over six cycles across the graph.
    generator->effectiveFreq = 0.002f;
    WaveGeneratorGraph graph (generator);
    graph.waveCombo.stopTimer();
    graph.setSize (200, 100);

    TestWindow window (graph, 200, 100);
    // refreshGraph() draws nothing off screen, so the window has to be showing first.
    EXPECT_TRUE (pumpUntil ([&] { return graph.isShowingOnDisplay(); }, 5000));
    graph.refreshGraph();

    int drawn = 0;
    // Chosen after the refresh, since currentBuffer tells which of the two buffers to look at.
    const auto& frame = graph.backBuffers[(size_t) (1 - graph.currentBuffer)];
    for (int x = 0; x < frame.getWidth(); x += 2)
        for (int y = 0; y < frame.getHeight(); ++y)
            drawn += frame.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    // 100 columns are read over their full height. A curve across the whole width lights at least
    // one pixel in each, so 50 is a cautious limit.
    EXPECT_GT (drawn, 50);
}
} // namespace
