/*
 * Feeds sample pairs into the two queues of a stereo scope and checks the pixels, sizes and fields
 * that one frame leaves behind. The Scope fixture puts a 200 x 200 scope under a style sheet and
 * fills the queues directly, so its tests call renderNextFrame() by hand and need no window. The
 * picture is then read from the back buffer that currentBuffer does not select. The last test puts
 * a scope in a window instead, where refreshGraph() and the canvas decide when the queues are
 * read.
 */
#include "ui/Goniometer.h"

#include "GraphsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace cantrel::test;

struct Scope : testing::Test
{
    Scope()
    {
        // 8192 leaves room for the largest push here, 5000 samples, so nothing is lost before a
        // frame reads it.
        left->setTotalSize (8192);
        right->setTotalSize (8192);
        styled.panel.addAndMakeVisible (scope);
        scope.setBounds (0, 0, 200, 200);
    }

    // The queues are filled one after the other, so both vectors need the same length for the
    // samples to pair up.
    void push (const std::vector<float>& l, const std::vector<float>& r)
    {
        left->writeTo (l.data(), (int) l.size());
        right->writeTo (r.data(), (int) r.size());
    }

    void pushConstant (float l, float r, int n)
    {
        push (std::vector<float> ((size_t) n, l), std::vector<float> ((size_t) n, r));
    }

    /** Empties both buffers, so only the new frame's drawing shows in the target. */
    void clearBuffers()
    {
        for (auto& b : scope.backBuffers)
            b.clear (b.getBounds(), juce::Colours::transparentBlack);
    }

    // Worked out from currentBuffer at each call, so ask for it after the frame has been rendered.
    const juce::Image& target() const { return scope.backBuffers[(size_t) (1 - scope.currentBuffer)]; }

    // The order of these members matters: the scope is built from the two queues and, being last,
    // is destroyed while its parent panel and the style sheet still exist.
    StyledPanel styled;
    LockFreeQueue::Ptr left = new LockFreeQueue(), right = new LockFreeQueue();
    Goniometer scope{left, right};
};

TEST_F (Scope, SamplesMapLeftAcrossAndRightDown)
{
    struct Case
    {
        float l, r;
        int x, y;
    };
    // 200 x 200: centre (100, 100), full scale a quarter of the size (50 pixels) from it.
    const Case cases[] = {{0.0f, 0.0f, 100, 100},   {1.0f, 0.0f, 150, 100},   {0.0f, 1.0f, 100, 150},
                          {-1.0f, 0.0f, 50, 100},   {0.5f, 0.5f, 125, 125},   {-0.5f, 0.5f, 75, 125},
                          {0.03f, -0.03f, 101, 99}, {-0.01f, 0.01f, 100, 100}};
    // The last two rows pin the rounding: the offset loses its fraction before the centre is
    // added. 0.03 x 50 = 1.5 becomes 1 on either side, giving 101 and 99, and -0.01 x 50 = -0.5
    // becomes 0.
    for (const auto& c : cases)
        EXPECT_EQ (Goniometer::samplePosition (c.l, c.r, 200, 200), juce::Point<int> (c.x, c.y)) << c.l << " " << c.r;

    // Each axis scales by its own size: 200 + 400 / 4 = 300 across, 60 + 120 / 4 = 90 down.
    EXPECT_EQ (Goniometer::samplePosition (1.0f, 1.0f, 400, 120), juce::Point<int> (300, 90));
}

TEST_F (Scope, ConstantPairLightsItsPixelInTheLevelsColour)
{
    clearBuffers();
    pushConstant (0.5f, -0.5f, 100);
    ASSERT_TRUE (scope.renderNextFrame());

    // Level 0.5: A = (20 log10 0.5 + 100) / 100; hue turned by A / 2, saturation sqrt(A) 0.6 + 0.4.
    const auto a = (20.0f * std::log10 (0.5f) + 100.0f) / 100.0f;
    const auto text = scope.findColour (StyleColourIds::text);
    const auto expected = text.withRotatedHue (0.5f * a).withSaturation (std::sqrt (a) * 0.6f + 0.4f).withAlpha (1.0f);

    // 100 + 0.5 x 50 = 125 across and 100 - 0.5 x 50 = 75 down.
    const auto pixel = target().getPixelAt (125, 75);
    EXPECT_EQ (pixel.getAlpha(), 255);
    EXPECT_NEAR (pixel.getRed(), expected.getRed(), 3);
    EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 3);
    EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 3);

    // Reads every second pixel each way and leaves out the 7 x 7 block around the dot, which may
    // be wider than one pixel.
    for (int x = 0; x < 200; x += 2)
    {
        for (int y = 0; y < 200; y += 2)
        {
            if (std::abs (x - 125) > 3 || std::abs (y - 75) > 3)
            {
                ASSERT_EQ (target().getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
            }
        }
    }
}

TEST_F (Scope, MonoSignalRunsFromUpperLeftToLowerRight)
{
    clearBuffers();
    std::vector<float> wave;
    // Four cycles of 100 samples: sample 25 reaches +0.8 and sample 75 reaches -0.8, so both ends
    // of the diagonal are drawn.
    for (int i = 0; i < 400; ++i)
        wave.push_back (0.8f * std::sin (juce::MathConstants<float>::twoPi * (float) i / 100.0f));
    push (wave, wave);
    ASSERT_TRUE (scope.renderNextFrame());

    // Counted because an empty picture would pass the distance check below.
    int lit = 0;
    for (int x = 0; x < 200; ++x)
    {
        for (int y = 0; y < 200; ++y)
        {
            if (target().getPixelAt (x, y).getAlpha() > 0)
            {
                ++lit;
                ASSERT_LE (std::abs ((x - 100) - (y - 100)), 3) << x << "," << y;
            }
        }
    }
    // 0.8 of full scale reaches 40 pixels either side of the centre along the diagonal.
    EXPECT_GT (lit, 80);
    // Two neighbours are added up because a peak just short of 40 pixels is cut to 39 and lands
    // one pixel nearer the centre.
    EXPECT_GT (target().getPixelAt (139, 139).getAlpha() + target().getPixelAt (140, 140).getAlpha(), 0);
    EXPECT_GT (target().getPixelAt (60, 60).getAlpha() + target().getPixelAt (61, 61).getAlpha(), 0);
}

TEST_F (Scope, FewerThanTwentySamplesDrawNothing)
{
    pushConstant (0.5f, 0.5f, 19);
    EXPECT_FALSE (scope.renderNextFrame());
    EXPECT_EQ (left->fifo->getNumReady(), 19);

    // The refused frame left its 19 samples queued, so one more makes 20 and the next frame takes
    // them all.
    pushConstant (0.5f, 0.5f, 1);
    EXPECT_TRUE (scope.renderNextFrame());
    EXPECT_EQ (left->fifo->getNumReady(), 0);
}

TEST_F (Scope, ArraysGrowToWhatIsQueued)
{
    EXPECT_EQ (scope.leftSamples.size(), 200);
    // One frame has to take all 5000 pairs; element 4999 shows that the copy reached the end.
    pushConstant (0.1f, 0.2f, 5000);
    ASSERT_TRUE (scope.renderNextFrame());
    EXPECT_EQ (scope.leftSamples.size(), 5000);
    EXPECT_EQ (scope.rightSamples.size(), 5000);
    EXPECT_EQ (scope.rightSamples[4999], 0.2f);
    EXPECT_EQ (right->fifo->getNumReady(), 0);
}

TEST_F (Scope, SilenceLetsTheSmoothedLevelDecay)
{
    scope.smoothedLevel = 0.5f;
    pushConstant (0.0f, 0.0f, 100);
    ASSERT_TRUE (scope.renderNextFrame());
    // The level is multiplied by 0.996 once per sample: 0.5 x 0.996^100 is about 0.335.
    EXPECT_NEAR (scope.smoothedLevel, 0.5f * std::pow (0.996f, 100.0f), 1.0e-4f);
}

TEST_F (Scope, WithoutATimeSignatureTheSwirlDriftsEveryFrameWithinItsBounds)
{
    for (int frame = 0; frame < 200; ++frame)
    {
        const auto before = std::make_tuple (scope.rotation, scope.zoom, scope.decay);
        // 20 samples are the fewest that make a frame draw.
        pushConstant (0.1f, 0.1f, 20);
        ASSERT_TRUE (scope.renderNextFrame());
        // The tuples are compared whole, so it is enough that one of the three values moved.
        EXPECT_NE (before, std::make_tuple (scope.rotation, scope.zoom, scope.decay));
        ASSERT_TRUE (scope.rotation >= -0.05f && scope.rotation <= 0.05f);
        ASSERT_TRUE (scope.zoom >= 0.95f && scope.zoom <= 1.5f);
        ASSERT_TRUE (scope.decay >= 0.5f && scope.decay <= 0.99f);
    }
}

TEST_F (Scope, OlderPictureFadesByTheDecay)
{
    auto& t = scope.backBuffers[(size_t) (1 - scope.currentBuffer)];
    // With one buffer white and the other transparent, the alpha left at (10, 10) comes from the
    // old picture alone; silence draws at the centre, far from there.
    t.clear (t.getBounds(), juce::Colours::white);
    scope.backBuffers[scope.currentBuffer].clear (t.getBounds(), juce::Colours::transparentBlack);
    scope.decay = 0.5f;

    pushConstant (0.0f, 0.0f, 20);
    ASSERT_TRUE (scope.renderNextFrame());
    // The swirl drifts before the fade, so the frame used the decay as it stands afterwards.
    EXPECT_NEAR (t.getPixelAt (10, 10).getFloatAlpha(), scope.decay, 0.02f);
}

TEST_F (Scope, SmallScopeKeepsItsBuffers)
{
    scope.setBounds (0, 0, 300, 300);
    EXPECT_EQ (scope.backBuffers[0].getWidth(), 300);
    scope.setBounds (0, 0, 99, 300);
    EXPECT_EQ (scope.backBuffers[0].getWidth(), 300);
    EXPECT_EQ (scope.canvas->getWidth(), 300);
}

TEST_F (Scope, LinkedAxesFollowTheMouse)
{
    MidiParam x ("X", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam y ("Y", juce::NormalisableRange<float> (0.0f, 1.0f));
    scope.linkXY (&x, &y);

    // The vertical axis points up: 50 of 200 from the top gives 1 - 0.25 = 0.75.
    scope.mouseDown (mouseAt (scope, {50.0f, 50.0f}));
    EXPECT_FLOAT_EQ (x.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (y.getValue(), 0.75f);
    EXPECT_TRUE (x.isGesturing());

    // Left of the scope x would be -0.15 and is held at 0.
    scope.mouseDrag (mouseAt (scope, {-30.0f, 150.0f}));
    EXPECT_FLOAT_EQ (x.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (y.getValue(), 0.25f);

    scope.mouseUp (mouseAt (scope, {-30.0f, 150.0f}));
    EXPECT_FALSE (x.isGesturing());
    EXPECT_FALSE (y.isGesturing());
}

TEST_F (Scope, PaintFillsWithTheShade)
{
    scope.setColour (StyleColourIds::shade, juce::Colours::darkblue);
    juce::Image image (juce::Image::ARGB, 200, 200, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Calling paint() directly leaves child components out, so this is the scope's own fill. An
    // opaque component has to cover its whole area itself.
    scope.paint (g);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::darkblue);
    EXPECT_TRUE (scope.isOpaque());
}

//==============================================================================
TEST (ScopeWindow, RefreshDrawsOnlyOnScreenOnceTheInterfaceIsPainted)
{
    LockFreeQueue::Ptr left = new LockFreeQueue(), right = new LockFreeQueue();
    Goniometer scope (left, right);
    scope.setSize (200, 200);
    const std::vector<float> samples (100, 0.5f);

    // Off screen nothing is read.
    left->writeTo (samples.data(), 100);
    right->writeTo (samples.data(), 100);
    scope.refreshGraph();
    EXPECT_EQ (left->fifo->getNumReady(), 100);

    TestWindow window (scope, 200, 200);
    // The pointer leads to one object shared by its holders, so the flag set here is the one they
    // read.
    juce::SharedResourcePointer<MySharedData> shared;
    shared->uiPainted = true;
    scope.refreshGraph();
    EXPECT_EQ (left->fifo->getNumReady(), 0);

    // The canvas keeps drawing frames from the vertical blank.
    left->writeTo (samples.data(), 100);
    right->writeTo (samples.data(), 100);
    // refreshGraph() is not called this time: pumping messages has to be enough to empty the
    // queue.
    EXPECT_TRUE (pumpUntil ([&] { return left->fifo->getNumReady() == 0; }, 5000));
}
} // namespace
