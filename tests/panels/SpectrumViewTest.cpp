/*
 * Tests of the spectrum view, from its image sizes and peak fall to its gradients and its render
 * thread. Most tests drive the view by hand: a tone or silence goes into the analyser,
 * renderPass() turns it into a new front image and outline, and the test reads those back. Plotted
 * y grows downwards, so a loud band has a small y. A new size shows in the getters at once but in
 * the front image only after a pass. The last two tests let the view's own thread run, which needs
 * the message loop to be pumped first.
 */
#include "PanelTestWorld.h"
#include "core/SharedConstants.h"
#include "effects/FFTProcessor.h"
#include "panels/FFTGraphView.h"

#include <atomic>
#include <limits>
#include <thread>
#include <tuple>

using namespace panels_test;

namespace
{
/** An analyser prepared at 48 kHz with a view on it; the test's thread runs the view's passes. */
struct ViewWorld
{
    // Gives images of 300 x 150, the numbers the tests below work with unless they resize the
    // view.
    ViewWorld() { view.setSize (600, 300); }

    /** Enough new samples for one pass (a quarter of the analysis size), then the pass. */
    void pass (double hertz, float level)
    {
        // The integer division drops a remainder, so one block more keeps the total at or above a
        // quarter of the window.
        player.play (analyser.getFFTSize() / 4 / 512 + 1, hertz, level);
        view.renderPass();
    }

    // The order of the members matters: the player and the view are built on the analyser, and
    // being declared after it they are also destroyed before it.
    widgets_test::StyleScope style;
    FFTProcessor analyser;
    TonePlayer player{analyser, 48000.0, 512};
    FFTGraphView view{&analyser};
};

float lowestPoint (const std::vector<juce::Point<float>>& points)
{
    // Starts above any plotted y, so the first point replaces it; an empty list returns this
    // maximum. The result is the smallest y, which is the topmost point on screen.
    auto y = std::numeric_limits<float>::max();
    for (const auto& p : points)
        y = juce::jmin (y, p.y);
    return y;
}

float highestPoint (const std::vector<juce::Point<float>>& points)
{
    // lowest() is the most negative float, where min() would be the smallest positive one. The
    // result is the largest y, nearest the bottom.
    auto y = std::numeric_limits<float>::lowest();
    for (const auto& p : points)
        y = juce::jmax (y, p.y);
    return y;
}

/** The plotted point with the smallest y (the loudest band). */
juce::Point<float> loudest (const std::vector<juce::Point<float>>& points)
{
    // The list must not be empty, as front() has no meaning then. Among equal points the first one
    // stays.
    auto best = points.front();
    for (const auto& p : points)
        if (p.y < best.y)
            best = p;
    return best;
}
} // namespace

TEST (SpectrumView, ImagesAreHalfTheDisplayWithinLimitsAndTheBandsFollowTheImageWidth)
{
    ViewWorld world;
    struct Case
    {
        int width, height, imageWidth, imageHeight, bands;
    };
    // Halves are cut to whole pixels and held within 20 to 1024: 30 gives 15, raised to 20; 41
    // gives 20; 2100 gives 1050, lowered to 1024. The bands equal the image width held within 128
    // to 512, so 300 stays 300 and 20 becomes 128.
    const Case cases[] = {{30, 500, 20, 250, 128},
                          {3000, 3000, 1024, 1024, 512},
                          {600, 300, 300, 150, 300},
                          {39, 41, 20, 20, 128},
                          {2100, 90, 1024, 45, 512}};

    for (const auto& c : cases)
    {
        world.view.setSize (c.width, c.height);
        EXPECT_EQ (world.view.getImageWidth(), c.imageWidth) << c.width;
        EXPECT_EQ (world.view.getImageHeight(), c.imageHeight) << c.height;
        EXPECT_EQ (world.view.getBandCount(), c.bands) << c.width;

        // The render thread re-makes its images at the start of its next pass.
        world.pass (1000.0, 0.5f);
        const auto image = world.view.getFrontImage();
        EXPECT_EQ (image.getWidth(), c.imageWidth);
        EXPECT_EQ (image.getHeight(), c.imageHeight);
    }
}

TEST (SpectrumView, BeforeAnySizeNothingIsRenderedAndNothingIsPainted)
{
    // Built by hand, since ViewWorld would give the view a size.
    widgets_test::StyleScope style;
    FFTProcessor analyser;
    TonePlayer player (analyser, 48000.0, 512);
    FFTGraphView view (&analyser);
    EXPECT_EQ (view.getBandCount(), 0);

    player.play (16, 1000.0, 0.5f);
    view.renderPass();
    EXPECT_FALSE (view.getFrontImage().isValid());
    EXPECT_TRUE (view.getFrontOutline().isEmpty());
}

TEST (SpectrumView, ADisplayUnderFiftyPixelsEitherWayPaintsNothing)
{
    ViewWorld world;
    // One side of 49 is enough to stop the painting, whichever side it is; 50 is the first size
    // that draws.
    for (const auto& [w, h, drawn] : {std::tuple{49, 300, false}, {300, 49, false}, {50, 50, true}, {300, 300, true}})
    {
        world.view.setSize (w, h);
        world.pass (1000.0, 0.5f);
        world.pass (1000.0, 0.5f);

        // Starts fully transparent, so a visible pixel can come only from paintOn().
        juce::Image canvas (juce::Image::ARGB, 300, 300, true);
        {
            // The inner scope ends the Graphics before the canvas is read, so all drawing has
            // reached the image.
            juce::Graphics g (canvas);
            world.view.paintOn (g);
        }
        EXPECT_EQ (anyVisible (canvas), drawn) << w << " x " << h;
    }
}

TEST (SpectrumView, PeaksFallAQuarterPerFrameTowardsZeroAndNeverCrossIt)
{
    struct Case
    {
        float current, held;
        bool difference;
        float expected;
    };
    // Without the difference flag the larger value wins: 1 over 2 gives 2 - 0.25 = 1.75, and 0.1
    // stops at 0 instead of reaching -0.15. With it the larger magnitude wins and the sign is
    // kept: -30 replaces 20, while 5 under -20 leaves -19.75.
    const Case cases[] = {{3.0f, 2.0f, false, 3.0f},     {1.0f, 2.0f, false, 1.75f},    {-10.0f, 0.1f, false, 0.0f},
                          {-10.0f, 0.0f, false, 0.0f},   {-30.0f, 20.0f, true, -30.0f}, {5.0f, 20.0f, true, 19.75f},
                          {5.0f, -20.0f, true, -19.75f}, {0.0f, -0.1f, true, 0.0f},     {0.0f, 0.0f, true, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (FFTGraphView::holdPeak (c.current, c.held, c.difference), c.expected)
            << c.current << " over " << c.held << (c.difference ? " (difference)" : "");
}

TEST (SpectrumView, ASilencedToneSinksByAThirtySecondOfTheHeightPerFrameDownToTheFloor)
{
    ViewWorld world;
    world.pass (1000.0, 0.5f);
    world.pass (1000.0, 0.5f);
    const auto h = (float) world.view.getImageHeight();
    const auto w = (float) world.view.getImageWidth();
    ASSERT_LT (loudest (outlinePoints (world.view.getFrontOutline(), w)).y, 0.9f * h) << "the tone stands out";

    // Once the analysis window holds silence alone, a held peak falls 0.25 a frame: 0.25 / 8 of the height.
    for (int i = 0; i < 5; ++i)
        world.pass (1000.0, 0.0f);
    const auto before = loudest (outlinePoints (world.view.getFrontOutline(), w));
    ASSERT_LT (before.y, 0.9f * h) << "the peak is still held";
    world.pass (1000.0, 0.0f);
    // Guards the check in the loop: if no point shared the old peak's x, nothing would be compared
    // and the test would pass emptily.
    auto moved = false;
    for (const auto& p : outlinePoints (world.view.getFrontOutline(), w))
        if (std::abs (p.x - before.x) < 0.01f)
        {
            // With a height of 150 one frame is 150 / 32 = 4.6875 pixels down.
            EXPECT_NEAR (p.y, before.y + h / 32.0f, 1e-3f);
            moved = true;
        }
    EXPECT_TRUE (moved);

    for (int i = 0; i < 60; ++i)
        world.pass (1000.0, 0.0f);
    // A fall over the whole height takes 32 frames, so 60 more are enough from wherever the peak
    // stood.
    const auto floor = outlinePoints (world.view.getFrontOutline(), w);
    ASSERT_FALSE (floor.empty());
    EXPECT_NEAR (highestPoint (floor), 0.99f * h, 1e-3f);
    // Both extremes at 0.99 of the height, 148.5 of 150, mean that the whole outline lies flat on
    // the floor.
    EXPECT_NEAR (lowestPoint (floor), 0.99f * h, 1e-3f);
}

TEST (SpectrumView, InDifferenceModePlus24DecibelsIsTheTopAndMinus24TheBottom)
{
    ViewWorld world;
    world.view.differenceMode.store (true);
    const auto h = (float) world.view.getImageHeight();
    const auto w = (float) world.view.getImageWidth();
    const auto n = world.analyser.getFFTSize();

    // The input pipe takes b and the output pipe a: b at 24 dB over a shows +24 dB, and the other way round -24.
    const auto ratio = std::pow (10.0f, 24.0f / 20.0f);
    // 24 dB is a factor of about 15.85, so the quieter pipe peaks near 0.032 against 0.5.
    for (const auto inputLouder : {true, false})
    {
        juce::AudioBuffer<float> a (2, 512), b (2, 512);
        // Two full windows of tone, so nothing fed earlier is left in the analysis.
        for (int block = 0; block < 2 * n / 512; ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                // The index runs on across blocks to keep the sine unbroken; a jump at each block
                // edge would spread energy into other bands. 0.131 radians a sample is about 1 kHz
                // at 48 kHz.
                const auto v = 0.5f * std::sin (0.131f * (float) (block * 512 + i));
                for (int ch = 0; ch < 2; ++ch)
                {
                    b.setSample (ch, i, inputLouder ? v : v / ratio);
                    a.setSample (ch, i, inputLouder ? v / ratio : v);
                }
            }
            world.analyser.process_difference (a, b);
        }
        world.view.renderPass();

        const auto points = outlinePoints (world.view.getFrontOutline(), w);
        ASSERT_FALSE (points.empty());
        if (inputLouder)
            EXPECT_NEAR (lowestPoint (points), 0.0f, 0.05f * h);
        else
            EXPECT_NEAR (highestPoint (points), h, 0.05f * h);

        // The loud bands' peaks have to fall back to 0 dB (mid-height) before the other sign can show.
        for (int i = 0; i < 120; ++i)
        {
            // Each round feeds the quarter window one pass needs. At 0.25 a frame, 120 rounds can
            // take 30 off a held peak, more than the 24 needed even after the first few rounds
            // flush the tone out.
            juce::AudioBuffer<float> silence (2, n / 4);
            silence.clear();
            world.analyser.process_difference (silence, silence);
            world.view.renderPass();
        }
    }
}

TEST (SpectrumView, GradientsSpreadOverTheirWidthsAndTheHighlightActsOnlyInHighlightMode)
{
    ViewWorld world;
    world.view.setSize (600, 300);

    auto render = world.view.getRenderGradient();
    auto display = world.view.getDisplayGradient();
    // The same gradient is laid out twice, over the image's 300 pixels and over the component's
    // 600.
    EXPECT_FLOAT_EQ (render.point2.x, 300.0f);
    EXPECT_FLOAT_EQ (display.point2.x, 600.0f);
    EXPECT_EQ (render.getNumColours(), 6);

    const auto red = juce::Colours::red;
    world.view.options.colourMode = 1;
    world.view.setHighlight (red, 0.5f, 0.1f);
    EXPECT_EQ (world.view.getRenderGradient().getNumColours(), 6) << "no highlight outside colour mode 2";

    world.view.options.colourMode = 2;
    world.view.setHighlight (red, 0.5f, 0.1f);
    render = world.view.getRenderGradient();
    display = world.view.getDisplayGradient();
    EXPECT_EQ (render.getNumColours(), 3);
    // Centre 0.5 and reach 0.1 give 0.4 to 0.6 of the width: 120 to 180 in the image, and from 240
    // on the display.
    EXPECT_NEAR (render.point1.x, 0.4f * 300.0f, 1e-3f);
    EXPECT_NEAR (render.point2.x, 0.6f * 300.0f, 1e-3f);
    EXPECT_NEAR (display.point1.x, 0.4f * 600.0f, 1e-3f);
    EXPECT_EQ (render.getColourAtPosition (0.5), red);
    const auto edge = render.getColour (0);
    // The ends are a duller form of the highlight colour; the tolerance leaves room for rounding
    // to 8-bit channels.
    EXPECT_NEAR (edge.getSaturation(), red.getSaturation() * 0.33f, 0.01f);
    EXPECT_NEAR (edge.getBrightness(), red.getBrightness() * 0.5f, 0.01f);
}

TEST (SpectrumView, TheThreadStartsOnTheNextMessageTurnAndNotForAViewAlreadyGone)
{
    widgets_test::StyleScope style;
    FFTProcessor analyser;
    // Lets work left over from earlier settle, so that the thread count taken next is a steady
    // baseline.
    cantrel::test::pumpFor (50);
    const auto before = threadCount();

    {
        // Built and destroyed with no message turn between, so its delayed start comes due only
        // after it is gone.
        FFTGraphView gone (&analyser);
    }
    cantrel::test::pumpFor (100);
    EXPECT_EQ (threadCount(), before);

    FFTGraphView view (&analyser);
    // Still false because no message has been handled since the view was made.
    EXPECT_FALSE (view.isThreadRunning());
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return view.isThreadRunning(); }, 2000));
    EXPECT_EQ (threadCount(), before + 1);
}

TEST (SpectrumView, ResizingRecolouringAndPaintingWhileTheThreadRendersStayWithinTheImages)
{
    widgets_test::StyleScope style;
    FFTProcessor analyser;
    TransportFeed transport ({120.0, 4, 4, true, 0.0}, 48000.0);
    transport.takeOverSharedTransport();
    analyser.setPlayHead (&transport);
    analyser.setRateAndBufferSizeDetails (48000.0, 512);
    analyser.prepareToPlay (48000.0, 512);

    FFTGraphView view (&analyser);
    view.setSize (600, 300);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return view.isThreadRunning(); }, 2000));

    // A stand-in audio thread keeps the analyser fed while the message thread resizes and paints.
    std::atomic<bool> done{false};
    // No ASSERT may stand between here and the join: it would return early, and destroying a
    // thread that is still joinable ends the whole program.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            int t = 0;
            while (!done.load())
            {
                for (int i = 0; i < 512; ++i, ++t)
                    for (int ch = 0; ch < 2; ++ch)
                        block.setSample (ch, i, 0.5f * std::sin (0.13f * (float) t));
                analyser.processBlock (block, midi);
                // A block lasts about 10.7 ms at 48 kHz, so this feeds the analyser faster than
                // real time.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    juce::Image canvas (juce::Image::ARGB, 1200, 800, true);
    // The fixed seed repeats the same sizes on each run.
    juce::Random random (7);
    for (int i = 0; i < 150; ++i)
    {
        // The range reaches past both image limits and below the 50 pixels needed for painting.
        view.setSize (random.nextInt ({10, 3000}), random.nextInt ({10, 3000}));
        view.options.colourMode = i % 3;
        view.setHighlight (juce::Colours::orange, random.nextFloat(), 0.1f);
        view.setGradient (buildSpectrumGradient());
        // With three colour modes and every fourth round in difference mode, the combinations
        // repeat after 12 rounds.
        view.differenceMode.store (i % 4 == 0);
        juce::Graphics g (canvas);
        view.paintOn (g);
        cantrel::test::pumpFor (3);
    }
    done.store (true);
    // The audio thread must have ended before the analyser releases its resources, and before the
    // locals it uses by reference go away.
    audio.join();

    view.setSize (600, 300);
    // An image of the new width can come only from a later pass, so this also shows that the
    // render thread survived the resizing.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return view.getFrontImage().getWidth() == 300; }, 3000));
    analyser.releaseResources();
}
