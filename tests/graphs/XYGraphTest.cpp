/*
 * Checks a graph whose two axes are bound to effect parameters: value mapping, mouse gestures,
 * double buffering and the indicators drawn on top. The Graph fixture builds a styled panel, an
 * effect and a 200 x 100 graph, so pixel positions follow easily from parameter values. Indicators
 * extends it by painting just the dot layer into a transparent image, where any alpha above zero
 * was put there by the indicators. The frequency grid and window tests set up their own graphs,
 * and the last one needs a real window before frames are rendered.
 */
#include "ui/XYGraph.h"

#include "GraphsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace cantrel::test;
namespace Colours = juce::Colours;

/** A graph that fills its next buffer with a new grey each frame and counts its frames. */
class CountingGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;

    // Draws into the buffer that is not current. The grey level steps by a tenth per frame and
    // wraps after ten, so two frames in a row never look the same: frame 1 is 0.1, frame 2 is 0.2,
    // frame 10 is 0.
    void refreshGraph() override
    {
        ++frames;
        backBuffers[(size_t) (1 - currentBuffer)].clear ({0, 0, 1000, 1000},
                                                         juce::Colour::greyLevel ((float) (frames % 10) / 10.0f));
    }

    int frames = 0;
};

/** An effect with two parameters, made before any graph binds to them. */
struct TwoParamEffect : GraphsTestEffect
{
    // The indicator tests rely on these start values: on a 200 x 100 graph they put the dot at
    // (40, 30).
    TwoParamEffect()
    {
        addTestParam ("Alpha", 0.2f);
        addTestParam ("Beta", 0.7f);
    }
};

struct Graph : testing::Test
{
    Graph()
    {
        styled.panel.addAndMakeVisible (graph);
        graph.setBounds (0, 0, 200, 100);
    }

    StyledPanel styled;
    TwoParamEffect effect;
    // Declared after the effect because it takes its address on construction, and so it is also
    // destroyed before it.
    CountingGraph graph{&effect, 0, 1};
};

TEST_F (Graph, AxesBindToTheParametersAtTheIndices)
{
    EXPECT_EQ (graph.xParam.get(), effect.params[0]);
    EXPECT_EQ (graph.yParam.get(), effect.params[1]);

    // An index past the end leaves the axis unbound, as does -1 further down. The size check shows
    // that looking it up did not grow the parameter list.
    CountingGraph outside (&effect, 0, 57);
    EXPECT_EQ (outside.yParam.get(), nullptr);
    EXPECT_EQ (effect.params.size(), 2); // no placeholders were made

    CountingGraph unbound (&effect, -1, 1);
    EXPECT_EQ (unbound.xParam.get(), nullptr);

    // Linking to no effect must drop the bindings made earlier, not keep them.
    graph.linkXY (nullptr, 0, 1);
    EXPECT_EQ (graph.xParam.get(), nullptr);
    EXPECT_EQ (graph.yParam.get(), nullptr);
}

TEST_F (Graph, PixelAndParameterMappingsWithTheYAxisPointingUp)
{
    struct Case
    {
        float pixel, xParam, yParam;
    };
    // 200 x 100 graph.
    const Case toParam[] = {{0.0f, 0.0f, 1.0f},   {50.0f, 0.25f, 0.5f}, {100.0f, 0.5f, 0.0f},
                            {200.0f, 1.0f, 0.0f}, {-20.0f, 0.0f, 1.0f}, {400.0f, 1.0f, 0.0f}};
    // The same pixel number goes through both mappings: 50 is 50 / 200 = 0.25 on X but 1 - 50 /
    // 100 = 0.5 on Y. Pixels outside the graph are clamped to 0 or 1.
    for (const auto& c : toParam)
    {
        EXPECT_FLOAT_EQ (graph.pixelXToParam (c.pixel), c.xParam) << c.pixel;
        EXPECT_FLOAT_EQ (graph.pixelYToParam (c.pixel), c.yParam) << c.pixel;
    }

    // Each entry is a parameter value with its expected X and Y pixel. 0.25 gives 0.25 * 200 = 50
    // and (1 - 0.25) * 100 = 75, while 1.5 and -1 are clamped to the ends first.
    const std::tuple<float, float, float> toPixel[] = {
        {0.0f, 0.0f, 100.0f}, {0.25f, 50.0f, 75.0f}, {1.0f, 200.0f, 0.0f}, {1.5f, 200.0f, 0.0f}, {-1.0f, 0.0f, 100.0f}};
    for (const auto& [p, x, y] : toPixel)
    {
        EXPECT_FLOAT_EQ (graph.paramToPixelX (p), x) << p;
        EXPECT_FLOAT_EQ (graph.paramToPixelY (p), y) << p;
    }
}

TEST_F (Graph, PressDragAndReleaseSetBothAxesInsideOneGesture)
{
    auto& x = *effect.params[0];
    auto& y = *effect.params[1];

    // The press alone already moves both values, to 50 / 200 = 0.25 and 1 - 25 / 100 = 0.75, and
    // opens the gesture that stays open until the release.
    graph.mouseDown (mouseAt (graph, {50.0f, 25.0f}));
    EXPECT_FLOAT_EQ (x.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (y.getValue(), 0.75f);
    EXPECT_TRUE (x.isGesturing());
    EXPECT_TRUE (y.isGesturing());

    graph.mouseDrag (mouseAt (graph, {150.0f, 90.0f}));
    EXPECT_FLOAT_EQ (x.getValue(), 0.75f);
    EXPECT_FLOAT_EQ (y.getValue(), 0.1f);
    EXPECT_EQ (graph.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));

    // Dragging beyond the right and top edges holds both values at 1.
    graph.mouseDrag (mouseAt (graph, {500.0f, -40.0f}));
    EXPECT_FLOAT_EQ (x.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (y.getValue(), 1.0f);

    graph.mouseUp (mouseAt (graph, {500.0f, -40.0f}));
    EXPECT_FALSE (x.isGesturing());
    EXPECT_FALSE (y.isGesturing());
    EXPECT_EQ (graph.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
}

TEST_F (Graph, GraphWithoutAxesIgnoresTheMouse)
{
    CountingGraph loose (nullptr, -1, -1);
    styled.panel.addAndMakeVisible (loose);
    loose.setBounds (0, 0, 100, 100);
    loose.mouseDown (mouseAt (loose, {10.0f, 10.0f}));
    loose.mouseUp (mouseAt (loose, {10.0f, 10.0f}));
    // The loose graph has no effect, so the fixture's parameter must keep its start value.
    EXPECT_FLOAT_EQ (effect.params[0]->getValue(), 0.2f);
}

TEST_F (Graph, EnabledStateFollowsComponentEffectSwitchAndAxes)
{
    EXPECT_TRUE (graph.isGraphEnabled());

    effect.enabledParam.setParamValue (0.0f);
    EXPECT_FALSE (graph.isGraphEnabled());
    // Each switch is turned back on before the next is tried, so that each check depends on a
    // single cause.
    effect.enabledParam.setParamValue (1.0f);
    EXPECT_TRUE (graph.isGraphEnabled());

    // One disabled axis is enough to disable the whole graph.
    effect.params[1]->setEnabled (false);
    EXPECT_FALSE (graph.isGraphEnabled());
    effect.params[1]->setEnabled (true);

    graph.setEnabled (false);
    EXPECT_FALSE (graph.isGraphEnabled());
}

TEST_F (Graph, DisabledGraphFreezesItsLastFrame)
{
    juce::Image out (juce::Image::ARGB, 200, 100, true, juce::SoftwareImageType());
    juce::Graphics g (out);

    graph.paintFrame (g, *graph.canvas);
    graph.paintFrame (g, *graph.canvas);
    EXPECT_EQ (graph.frames, 2);
    EXPECT_EQ (graph.currentBuffer, 0);

    // From here on painting must neither call refreshGraph() nor move the buffer index.
    graph.setEnabled (false);
    graph.paintFrame (g, *graph.canvas);
    graph.paintFrame (g, *graph.canvas);
    EXPECT_EQ (graph.frames, 2);
    EXPECT_EQ (graph.currentBuffer, 0);
    // The two live frames were painted in different greys, 0.1 and 0.2, so equal pixels mean that
    // both buffers now hold the same picture.
    EXPECT_EQ (graph.backBuffers[0].getPixelAt (10, 10), graph.backBuffers[1].getPixelAt (10, 10));
}

TEST_F (Graph, BuffersFollowTheSizeUpToTheLimit)
{
    // Width and height are limited separately: 2000 x 1000 becomes 1280 x 720, which does not keep
    // the 2:1 shape.
    graph.setBounds (0, 0, 2000, 1000);
    EXPECT_EQ (graph.backBuffers[0].getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));
    EXPECT_EQ (graph.backBuffers[1].getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));

    graph.setBounds (0, 0, 40, 300); // too narrow: buffers stay
    EXPECT_EQ (graph.backBuffers[0].getWidth(), 1280);
    EXPECT_EQ (graph.canvas->getBounds(), juce::Rectangle<int> (0, 0, 40, 300));
    EXPECT_EQ (graph.infoButton.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_FALSE (graph.infoButton.isVisible());
    // Both start as true, so the call has to clear them. Clicks then pass through the canvas to
    // the graph, which handles the mouse.
    bool self = true, children = true;
    graph.canvas->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

//==============================================================================
struct Indicators : Graph
{
    // Paints the indicators without the canvas, so its edge fade does not alter the pixels read by
    // the tests.
    juce::Image draw()
    {
        juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        graph.paint_XY_Indicators (g);
        return image;
    }

    // Offsets are in parameter units and add to the base value, so 0.1 on X moves the modulated
    // dot by 20 pixels.
    void setModOffsets (float x, float y)
    {
        effect.params[0]->getParam()->visualModValue = x;
        effect.params[1]->getParam()->visualModValue = y;
    }
};

TEST_F (Indicators, BaseDotSitsAtTheParameterPosition)
{
    graph.setColour (StyleColourIds::accent, Colours::red);
    const auto image = draw();
    // Alpha 0.2 across 200 pixels, 0.7 up 100 pixels: (40, 30).
    EXPECT_GT (image.getPixelAt (40, 30).getAlpha(), 100);
    EXPECT_GT (image.getPixelAt (40, 30).getRed(), 200);
    EXPECT_EQ (image.getPixelAt (60, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (40, 50).getAlpha(), 0);
}

TEST_F (Indicators, ADotAtAnAxisEndIsDrawnWholeInsideTheCanvasFade)
{
    // Returns the number of painted pixels and the smallest rectangle around them, so that both
    // the amount and the extent of a dot can be compared.
    const auto paintedPixels = [] (const juce::Image& image)
    {
        juce::Rectangle<int> painted;
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    ++count;
                    painted = count == 1 ? juce::Rectangle<int> (x, y, 1, 1)
                                         : painted.getUnion (juce::Rectangle<int> (x, y, 1, 1));
                }
        return std::pair<int, juce::Rectangle<int>> (count, painted);
    };

    effect.params[0]->setValue (0.5f);
    effect.params[1]->setValue (0.5f);
    // The dot in the middle of the graph is the reference, as no edge can cut it there.
    const auto [wholeCount, wholeArea] = paintedPixels (draw());
    ASSERT_GT (wholeCount, 0);

    // The canvas fades its outer pixels (a 200 x 100 graph: 3 of them); a dot in any corner stays clear of them
    // and is as large as it is in the middle.
    const auto fade = EdgeFadeFilter::cornerSize (200, 100, graph.canvas->edgeFadeFilter.fadeProportion);
    ASSERT_GT (fade, 0);
    const auto clear = graph.getLocalBounds().reduced (fade);
    // Y points up, so the first pair (1, 0) is the bottom right corner.
    for (const auto& [x, y] : {std::pair<float, float> (1.0f, 0.0f), {0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}})
    {
        effect.params[0]->setValue (x);
        effect.params[1]->setValue (y);
        const auto [count, area] = paintedPixels (draw());
        // Within the smoothing of the dot's edge at another sub-pixel position; a cut dot loses half of both.
        EXPECT_NEAR (count, wholeCount, wholeCount / 8) << x << ", " << y;
        EXPECT_NEAR (area.getWidth(), wholeArea.getWidth(), 1) << x << ", " << y;
        EXPECT_NEAR (area.getHeight(), wholeArea.getHeight(), 1) << x << ", " << y;
        EXPECT_TRUE (clear.contains (area)) << x << ", " << y << ": " << area.toString();
    }
}

TEST_F (Indicators, ModulatedDotWithoutLinkLineWhenThirteenPixelsApart)
{
    // 0.065 * 200 = 13, which puts the modulated dot at (53, 30). Column 46 is about halfway
    // between the two dots.
    setModOffsets (0.065f, 0.0f); // 13 pixels to the right
    const auto image = draw();
    EXPECT_GT (image.getPixelAt (53, 30).getAlpha(), 0); // modulated dot
    EXPECT_EQ (image.getPixelAt (46, 30).getAlpha(), 0); // between the dots: no line
}

TEST_F (Indicators, LinkLineJoinsDistantPoints)
{
    // 0.2 * 200 = 40 puts the modulated dot at (80, 30). Pixel (60, 30) is the middle of the line,
    // and (60, 36) shows that the line stays thin.
    setModOffsets (0.2f, 0.0f); // 40 pixels to the right
    const auto image = draw();
    EXPECT_GT (image.getPixelAt (60, 30).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (80, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (60, 36).getAlpha(), 0);
}

TEST_F (Indicators, TrailTakesTheColourOfTheOnlyAudioModulatedAxis)
{
    auto& xv = *effect.params[0]->getParam();
    auto& yv = *effect.params[1]->getParam();
    xv.modulationColour = Colours::red;
    yv.modulationColour = Colours::blue;

    // Half a block of audio-rate modulation on X: offset +0.3 (60 pixels to the right of the base point).
    xv.acceptsAudioRateModulation = true;
    xv.clearAudioModBuffer (64);
    juce::FloatVectorOperations::fill (xv.getAudioModBuffer(), 0.3f, 64);
    xv.rescaleAudioModArray (64);
    // The trail needs history on X, and the colour check below means something only while Y has
    // none.
    ASSERT_GT (xv.audioModHistoryCounter, 0);
    ASSERT_EQ (yv.audioModHistoryCounter, 0);

    const auto image = draw();
    // 0.2 + 0.3 = 0.5, which is column 100 of 200.
    const auto trail = image.getPixelAt (100, 30);
    EXPECT_GT (trail.getAlpha(), 0);
    EXPECT_GT (trail.getRed(), trail.getBlue());
    EXPECT_EQ (image.getPixelAt (100, 80).getAlpha(), 0);
}

TEST_F (Indicators, NothingWithoutAnXAxis)
{
    // Y stays bound, so this shows that a missing X axis alone is enough to draw nothing.
    graph.linkXY (nullptr, effect.params[1]);
    const auto image = draw();
    for (int x = 0; x < 200; x += 4)
        for (int y = 0; y < 100; y += 4)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

//==============================================================================
namespace
{
/** A graph whose information layer is the frequency grid, on an axis the test chooses. */
class GridGraph : public CountingGraph
{
public:
    using CountingGraph::CountingGraph;
    // Runs the grid with its last flag off and then on, over the same axis, so that both passes
    // place a frequency at the same X.
    void paintInfo (juce::Graphics& g) override
    {
        paintFrequencyGrid (g, xFor, Colours::white, false);
        paintFrequencyGrid (g, xFor, Colours::white, true);
    }
    // Turns a frequency in Hz into an X pixel. It must be set before paintInfo() runs, because
    // calling an empty std::function throws.
    std::function<float (float)> xFor;
};
} // namespace

TEST (FrequencyGrid, ALabelNearTheRightEdgeEndsBeforeTheCanvasFade)
{
    StyledPanel styled;
    TwoParamEffect effect;
    GridGraph graph{&effect, 0, 1};
    styled.panel.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 600, 400);
    const auto fade = EdgeFadeFilter::cornerSize (600, 400, graph.canvas->edgeFadeFilter.fadeProportion);
    ASSERT_GT (fade, 4);

    // 15 kHz inside the fade, 10 kHz well before it; the other lines are off the graph.
    graph.xFor = [&] (float hz) {
        // 15 kHz lands in the middle of the right fade and 10 kHz at column 520. Any other
        // frequency gets -1, left of the graph, so its label cannot be mistaken for one of these
        // two.
        return hz == 15000.0f ? 600.0f - 0.5f * (float) fade : hz == 10000.0f ? 520.0f : -1.0f;
    };
    juce::Image image (juce::Image::ARGB, 600, 400, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        graph.paintInfo (g);
    }

    // A label's pixels are far more opaque than the faint lines.
    const auto opaqueColumns = [&] (int from, int to)
    {
        int count = 0;
        for (int x = from; x < to; ++x)
            for (int y = 380; y < 400; ++y)
                count += image.getPixelAt (x, y).getAlpha() > 80 ? 1 : 0;
        return count;
    };
    EXPECT_EQ (opaqueColumns (600 - fade, 600), 0);
    EXPECT_GT (opaqueColumns (550, 600 - fade), 0) << "the 15k label is drawn, on the left of its line";
    EXPECT_GT (opaqueColumns (521, 545), 0) << "the 10k label is drawn on the right of its line";
}

//==============================================================================
TEST (GraphWindow, CanvasRendersFramesOnlyOnAWindow)
{
    GraphsTestEffect effect;
    CountingGraph graph (&effect, -1, -1);
    graph.setSize (200, 120);

    juce::Image image (juce::Image::ARGB, 200, 120, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // Painting into an image runs the normal paint path with no window behind it, so no frame
        // may be counted.
        graph.paintEntireComponent (g, true);
    }
    EXPECT_EQ (graph.frames, 0);

    // Declared after the graph, so the window is destroyed before the graph it shows.
    TestWindow window (graph, 200, 120);
    graph.canvas->repaint();
    // Frames are produced while the message loop runs, so the test pumps until two have been
    // counted or the limit is reached.
    EXPECT_TRUE (pumpUntil ([&] { return graph.frames >= 2; }, 5000));
    EXPECT_TRUE (graph.hasContent);
}
} // namespace
