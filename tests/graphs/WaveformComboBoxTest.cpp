/*
 * Checks a combo box that shows six waveform icons and redraws them when the bound generator's
 * values change. The fixture puts a new box on a styled panel, stops its timer and cuts it off
 * from the wavetable manager, so renders come from what the test itself does. Most tests bind the
 * fixture's generator, call timerCallback() by hand and compare getNumRenders() with a count taken
 * earlier. Background renders finish on a worker, so the message loop is pumped until the running
 * count is back at zero.
 */
#include "ui/WaveformComboBox.h"

#include "GraphsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace cantrel::test;

int countElements (const juce::Path& path)
{
    int n = 0;
    for (juce::Path::Iterator it (path); it.next();)
        ++n;
    return n;
}

// Needs a path with at least one element, because the result of next() is not looked at.
juce::Point<float> firstPoint (const juce::Path& path)
{
    juce::Path::Iterator it (path);
    it.next();
    return {it.x1, it.y1};
}

// Remembers the end of the latest straight line, so a close element after it does not count. A
// path without lines gives (0, 0).
juce::Point<float> lastPoint (const juce::Path& path)
{
    juce::Point<float> last;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            last = {it.x1, it.y1};
    return last;
}

// Change messages arrive asynchronously and several may be merged into one, so tests pump the
// message loop before they read the count.
struct GeneratorListener : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

/** The shared wavetable manager, held for the whole test process with every table of the box built, so no
    wavetable message redraws behind a test's back. */
std::shared_ptr<WavetableManager> builtManager()
{
    static auto manager = []
    {
        auto m = WavetableManager::getInstance();
        for (int type = 0; type < 6; ++type)
            m->loadAlgorithmicWave (type);
        // The loads above may still be running when they return, so this polls until the last of
        // the six grids exists.
        pumpUntil (
            [&]
            {
                for (int type = 0; type < 6; ++type)
                    if (!m->hasGrid (WavetableManager::getAlgorithmicGridName (type)))
                        return false;
                return true;
            },
            240000);
        pumpFor (50);
        return m;
    }();
    return manager;
}

struct WaveBox : testing::Test
{
    WaveBox()
    {
        // The timer is driven by hand.
        EXPECT_EQ (builtManager()->getNumQueuedJobs(), 0);

        box = std::make_unique<WaveformComboBox> ("wave");
        box->stopTimer();
        // A late wavetable message would otherwise reach the box and could add a render to the
        // counts.
        box->wavetableManager->removeChangeListener (box.get());
        // The box joins the styled panel before it gets a size, because the first size builds the
        // items and their noise icon comes from the style sheet.
        styled.panel.addAndMakeVisible (*box);
        box->setBounds (0, 0, 80, 40);
    }

    ~WaveBox() override
    {
        // Delete the box first, then let a render that outlives it finish and its messages drain,
        // so that nothing runs on into the next test. Resetting is harmless when the test has
        // already deleted the box.
        box.reset();
        pumpUntil ([] { return WaveformComboBox::getNumRendersRunning() == 0; }, 10000);
        pumpFor (20);
    }

    // Waits for both the process-wide count and the box's own flag. A failed ASSERT leaves just
    // this helper, not the test that called it.
    void waitForBackgroundRender()
    {
        ASSERT_TRUE (
            pumpUntil ([&] { return WaveformComboBox::getNumRendersRunning() == 0 && !box->renderInFlight; }, 10000));
    }

    StyledPanel styled;
    std::shared_ptr<WaveGenerator> generator = std::make_shared<WaveGenerator>();
    std::unique_ptr<WaveformComboBox> box;
};

TEST_F (WaveBox, NeverTallerThanHalfItsWidth)
{
    // The width of 40 allows a height of 20, so 30 is cut. The second size lies exactly on the
    // limit and is kept.
    box->setBounds (0, 0, 40, 30);
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (0, 0, 40, 20));
    box->setBounds (0, 0, 40, 20);
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (0, 0, 40, 20));
}

TEST_F (WaveBox, FirstSizeBuildsSixItemsWithIdsOneToSixAndNoTexts)
{
    ASSERT_EQ (box->getNumItems(), 6);
    EXPECT_EQ (box->ids, juce::Array<int> ({1, 2, 3, 4, 5, 6}));
    for (const auto& text : box->texts)
        EXPECT_TRUE (text.isEmpty());
    // Without a generator the five shapes are empty and the sixth is the style sheet's noise icon.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (box->icons[i]->getPath().isEmpty());
    EXPECT_EQ (box->icons[5]->getPath().getBounds(), styled.sheet.noiseIcon.getPath().getBounds());
    EXPECT_EQ (box->icons[5]->getStrokeType().getStrokeThickness(), 1.5f);
    EXPECT_EQ (box->icons[0]->getStrokeType().getStrokeThickness(), 2.0f);
}

TEST_F (WaveBox, SamplesPerIconAreTwicePerPixelButAtLeastSixtyFour)
{
    // The rule is max (64, 2 * width): width 32 lies on the border with 64 samples, and 33 is the
    // first to exceed it with 66.
    const std::pair<int, int> cases[] = {{20, 64}, {32, 64}, {33, 66}, {100, 200}};
    for (const auto& [width, samples] : cases)
    {
        juce::Path paths[5];
        renderWaveformPaths (generator.get(), width, 30, paths[0], paths[1], paths[2], paths[3], paths[4]);
        for (const auto& path : paths)
        {
            // One start, a line per sample after the first, and the closing line to the zero line.
            EXPECT_EQ (countElements (path), samples + 1) << width;
            EXPECT_EQ (firstPoint (path), juce::Point<float> (0.0f, 0.0f));
            EXPECT_EQ (lastPoint (path), juce::Point<float> ((float) width, 0.0f));
        }
    }
}

TEST_F (WaveBox, IconHeightFollowsTheWaveAmplitude)
{
    juce::Path paths[5];
    renderWaveformPaths (generator.get(), 100, 40, paths[0], paths[1], paths[2], paths[3], paths[4]);
    // A full-scale sine reaches 0.45 of the height above and below the zero line; the band-limited square
    // overshoots its edges a little.
    const auto sine = paths[0].getBounds();
    EXPECT_NEAR (sine.getY(), -0.45f * 40.0f, 1.0f);
    EXPECT_NEAR (sine.getBottom(), 0.45f * 40.0f, 1.0f);

    const auto square = paths[4].getBounds();
    // Y points down, so the top is negative. With a height of 40 the square's top must lie between
    // -22.5 and -17, which leaves room for the overshoot.
    EXPECT_LT (square.getY(), -0.45f * 40.0f + 1.0f);
    EXPECT_GT (square.getY(), -0.45f * 40.0f * 1.25f);
}

TEST_F (WaveBox, ZeroSizeOrNoGeneratorLeavesPathsEmpty)
{
    juce::Path paths[5];
    // Both calls get the same paths, which start empty, so one stray element from either call
    // fails the test.
    renderWaveformPaths (generator.get(), 0, 30, paths[0], paths[1], paths[2], paths[3], paths[4]);
    renderWaveformPaths (nullptr, 50, 30, paths[0], paths[1], paths[2], paths[3], paths[4]);
    for (const auto& path : paths)
        EXPECT_TRUE (path.isEmpty());
}

TEST_F (WaveBox, BindingRedrawsNowAndOnTheNextFiveTicks)
{
    const auto before = box->getNumRenders();
    box->setWaveGenerator (generator);
    EXPECT_EQ (box->getNumRenders(), before + 1);
    EXPECT_FALSE (box->icons[0]->getPath().isEmpty());

    for (int tick = 1; tick <= 5; ++tick)
    {
        box->timerCallback();
        EXPECT_EQ (box->getNumRenders(), before + 1 + tick);
    }
    // The sixth and seventh ticks find nothing left to redraw: 1 render at binding + 5 on ticks =
    // 6.
    box->timerCallback();
    box->timerCallback();
    EXPECT_EQ (box->getNumRenders(), before + 6);

    // Binding the same generator again changes nothing.
    box->setWaveGenerator (generator);
    EXPECT_EQ (box->getNumRenders(), before + 6);
}

TEST_F (WaveBox, ToneOffsetChangeSetsTheMultiplierRefreshesAndRendersOnceInTheBackground)
{
    box->setWaveGenerator (generator);
    // Use up the five redraws that follow binding, so that the count taken next belongs to an idle
    // box.
    for (int tick = 0; tick < 5; ++tick)
        box->timerCallback();
    const auto before = box->getNumRenders();

    GeneratorListener listener;
    generator->addChangeListener (&listener);
    // Written straight to the generator, past the box's setter, so the box has to notice it on its
    // tick. Twelve semitones up give 2^(12 / 12) = 2.
    generator->toneOffset = 12.0f;
    box->timerCallback();

    EXPECT_FLOAT_EQ (generator->toneMultiplier.load(), 2.0f);
    EXPECT_EQ (box->shownToneOffset, 12.0f);
    EXPECT_TRUE (box->renderInFlight);
    waitForBackgroundRender();
    pumpFor (30);
    EXPECT_EQ (box->getNumRenders(), before + 1);
    EXPECT_GE (listener.changes, 1);

    // The offset now equals the one shown, so another tick must not render again.
    box->timerCallback();
    pumpFor (30);
    EXPECT_EQ (box->getNumRenders(), before + 1);
    // The generator outlives this local listener, so it has to be removed before the test ends.
    generator->removeChangeListener (&listener);
}

TEST_F (WaveBox, ChangeDuringARenderIsRecordedButNotRendered)
{
    box->setWaveGenerator (generator);
    for (int tick = 0; tick < 5; ++tick)
        box->timerCallback();

    box->renderInFlight = true; // as if a worker were still busy
    const auto before = box->getNumRenders();
    generator->skew = 0.5f;
    box->timerCallback();

    // The tick takes over the new skew as shown even though it starts no render.
    EXPECT_EQ (box->shownSkew, 0.5f);
    pumpFor (50);
    EXPECT_EQ (box->getNumRenders(), before);
    EXPECT_EQ (WaveformComboBox::getNumRendersRunning(), 0);
}

TEST_F (WaveBox, MuteGeneratorIsRenderedDirectly)
{
    box->setWaveGenerator (generator);
    for (int tick = 0; tick < 5; ++tick)
        box->timerCallback();

    generator->volume = 0.0f;
    ASSERT_TRUE (generator->isMute());
    const auto before = box->getNumRenders();
    generator->blepOvertoneDepth = 20.0f;
    box->timerCallback();

    // Checked without pumping: the render is already counted when timerCallback() returns, and no
    // worker was started.
    EXPECT_EQ (box->getNumRenders(), before + 1);
    EXPECT_FALSE (box->renderInFlight);
    EXPECT_EQ (WaveformComboBox::getNumRendersRunning(), 0);
}

TEST_F (WaveBox, SwapsKeepTheSelectionAndTheSixItems)
{
    box->setWaveGenerator (generator);
    box->currentIndex = 3;
    for (int i = 0; i < 4; ++i)
        box->redrawIcons (0);

    EXPECT_EQ (box->currentIndex, 3);
    // Ids are the index plus one, so index 3 is id 4.
    EXPECT_EQ (box->getSelectedId(), 4);
    EXPECT_EQ (box->ids, juce::Array<int> ({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ (box->getNumItems(), 6);
}

TEST_F (WaveBox, ToneOffsetSetterSkipsAnUnchangedValue)
{
    box->setWaveGenerator (generator);
    GeneratorListener listener;
    generator->addChangeListener (&listener);

    box->setToneOffset (0.0f); // 12 log2 (1)
    pumpFor (30);
    EXPECT_EQ (listener.changes, 0);

    // An octave down gives 2^(-12 / 12) = 0.5, and this one real change sends one message.
    box->setToneOffset (-12.0f);
    pumpFor (30);
    EXPECT_FLOAT_EQ (generator->toneMultiplier.load(), 0.5f);
    EXPECT_EQ (generator->toneOffset.load(), -12.0f);
    EXPECT_EQ (listener.changes, 1);
    generator->removeChangeListener (&listener);
}

TEST_F (WaveBox, SettersDriveTheGenerator)
{
    box->setWaveGenerator (generator);
    box->setSkew (0.25f);
    box->setStereo (true);
    box->setHardSync (false);
    box->setPhase (1.0f);
    EXPECT_EQ (generator->skew.load(), 0.25f);
    EXPECT_TRUE (generator->stereo.load());
    EXPECT_FALSE (generator->hardSync.load());
    EXPECT_EQ (generator->phaseAngleTarget.load(), 1.0f);
}

TEST_F (WaveBox, BoxDeletedDuringABackgroundRenderIsNeverTouched)
{
    box->setWaveGenerator (generator);
    for (int tick = 0; tick < 5; ++tick)
        box->timerCallback();

    generator->skew = -0.5f;
    box->timerCallback();
    EXPECT_TRUE (box->renderInFlight);
    // The render is still marked as in flight here, so its completion must cope with a box that is
    // gone.
    box.reset();

    EXPECT_TRUE (pumpUntil ([] { return WaveformComboBox::getNumRendersRunning() == 0; }, 10000));
    pumpFor (50);
    // The fixture holds the one remaining reference, so both the deleted box and the finished
    // render have let go of the generator.
    EXPECT_EQ (generator.use_count(), 1);
}

TEST_F (WaveBox, ClosedBoxDrawsTheSelectedCurve)
{
    box->setWaveGenerator (generator);
    box->setBounds (0, 0, 100, 50);
    box->currentIndex = 4; // square

    const auto image = renderToImage (*box);
    // The stroke of a square wave runs along its top at about 6 + a little below; the middle row of the
    // first half is filled by the area under the curve, which fades out towards the zero line.
    int strokePixels = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 140)
                ++strokePixels;
    EXPECT_GT (strokePixels, 100);
    // Both pixels are in column 25, in the first half of the wave. Row 12 is nearer the top and
    // row 24 lies just above the zero line, so the fill must be weaker there.
    EXPECT_GT (image.getPixelAt (25, 12).getAlpha(), image.getPixelAt (25, 24).getAlpha());
}
} // namespace
