/*
 * Checks a limiter's control strip and a compressor's transfer curve against numbers worked out
 * apart from the widgets. The strip tests move its sliders and read the limiter, or change the
 * limiter and look at the sliders, including values outside a slider's range. The curve tests
 * check the decibel scale first, then the mouse, which relies on that scale, and last the drawn
 * path, for which the parameters are set before refreshCurve and getCurve.
 */
#include "PanelTestWorld.h"
#include "audio/SimpleLimiter.h"
#include "effects/CompressorProcessor.h"
#include "panels/LimiterControl.h"
#include "panels/TransferCurve.h"
#include "support/CompressorLaw.h"

using namespace panels_test;

namespace
{
using C = CompressorProcessor;

/** A limiter strip in a window of its own, at 44.1 kHz. */
struct StripWorld
{
    StripWorld()
    {
        // At this rate one millisecond is 44.1 samples, the factor behind the attack and release
        // numbers in the tests.
        shared->setInternalSampleRate (44100.0f);
        strip.setSize (80, 300);
    }

    widgets_test::StyleScope style;
    juce::SharedResourcePointer<MySharedData> shared;
    // Has to stay above the strip, which takes its address: members are built in this order and
    // destroyed in reverse, so the limiter outlives the strip.
    SimpleLimiter limiter;
    LimiterControl strip{&limiter};
};

/** A software renderer that also notes each glyph it draws. */
struct GlyphRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        // Notes the glyph number alone, in drawing order, then passes the call on so that the
        // picture is still drawn.
        glyphs.add (glyph);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }
    juce::Array<int> glyphs;
};
} // namespace

TEST (LimiterStrip, TheKnobsSendMillisecondsAsSamplesAtTheInternalRate)
{
    StripWorld world;
    // The synchronous notification runs the listeners before setValue returns, so the limiter can
    // be read on the next line: 10 ms x 44.1 = 441 samples.
    world.strip.attackSlider.setValue (10.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (world.limiter.getAttack(), 441.0f);
    world.strip.releaseSlider.setValue (500.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (world.limiter.getRelease(), 22050.0f);
    world.strip.thresholdSlider.setValue (-7.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (world.limiter.getThreshold(), -7.5f);
}

TEST (LimiterStrip, TheLayoutPlacesButtonBarAndKnobsOnlyWhenWide)
{
    StripWorld world;
    EXPECT_EQ (world.strip.enableButton.getBounds(), R (0, 0, 20, 20));
    // The bar takes the strip's height less 74: 300 gives 226, and 200 further down gives 126.
    EXPECT_EQ (world.strip.thresholdSlider.getBounds(), R (0, 70, 20, 226));
    EXPECT_EQ (world.strip.attackSlider.getBounds(), R (43, 83, 33, 33));
    EXPECT_EQ (world.strip.releaseSlider.getBounds(), R (43, 193, 33, 33));

    // At a width of 50 the knobs, which reach to x = 76, no longer fit and are left where the
    // wider layout put them.
    world.strip.setSize (50, 200);
    EXPECT_EQ (world.strip.thresholdSlider.getBounds(), R (0, 70, 20, 126));
    EXPECT_EQ (world.strip.attackSlider.getBounds(), R (43, 83, 33, 33)) << "narrow: the knobs keep their place";
}

TEST (LimiterStrip, EachKnobShowsItsWholeValue)
{
    StripWorld world;
    const std::pair<juce::Slider*, double> cases[] = {
        {&world.strip.attackSlider, 20.0},
        {&world.strip.releaseSlider, 226.8},
        {&world.strip.releaseSlider, 2500.0},
    };
    for (const auto& [knob, value] : cases)
    {
        knob->setValue (value, juce::dontSendNotification);
        // Reads the value back from the knob, so the text matches what the slider made of it by
        // its range and step.
        const auto text = knob->getTextFromValue (knob->getValue());

        juce::Image image (juce::Image::ARGB, knob->getWidth(), knob->getHeight(), true, juce::SoftwareImageType());
        GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            knob->paintEntireComponent (g, true);
        }

        // The value is the last text the knob draws: every glyph of it, none cut off for an ellipsis.
        juce::Array<int> expected;
        juce::Array<float> offsets;
        // Yields the glyph numbers of the complete text; the offsets are a second output that the
        // test doesn't use.
        juce::Font().getGlyphPositions (text, expected, offsets);
        ASSERT_FALSE (expected.isEmpty()) << text;
        // Fewer drawn glyphs than expected would make the start index below negative.
        ASSERT_GE (recorder.glyphs.size(), expected.size()) << text;
        const auto list = [] (const juce::Array<int>& glyphs, int from)
        {
            juce::StringArray numbers;
            for (int i = from; i < glyphs.size(); ++i)
                numbers.add (juce::String (glyphs[i]));
            return numbers.joinIntoString (" ").toStdString();
        };
        // Compares the tail of the recording, as other text may be drawn earlier. Joined into
        // strings, both sequences appear in full when the test fails.
        EXPECT_EQ (list (recorder.glyphs, recorder.glyphs.size() - expected.size()), list (expected, 0)) << text;
    }
}

TEST (LimiterStrip, TheMeterIsFullAtNoGainAndEmptyAtUnity)
{
    EXPECT_FLOAT_EQ (LimiterControl::meterFraction (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (LimiterControl::meterFraction (1.0f), 0.0f);
    // The meter works on decibels: a gain of -12 dB fills half. Gains of -30 dB and of 2.0, about
    // +6 dB, lie beyond the two ends and are clamped to full and empty.
    EXPECT_NEAR (LimiterControl::meterFraction (std::pow (10.0f, -12.0f / 20.0f)), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ (LimiterControl::meterFraction (std::pow (10.0f, -30.0f / 20.0f)), 1.0f);
    EXPECT_FLOAT_EQ (LimiterControl::meterFraction (2.0f), 0.0f);
}

TEST (LimiterStrip, OnScreenItShowsTheLimitersValuesAndWritesBackNothingItMerelyClamped)
{
    StripWorld world;
    // Two of the three values are beyond their sliders: -20 dB is under the lowest threshold of
    // -12, and 44100 samples are 1000 ms against a longest attack of 20. The release fits: 10000 /
    // 44.1 = 226.8 ms.
    world.limiter.setThreshold (-20.0f);
    world.limiter.setRelease (10000.0f);
    world.limiter.setAttack (44100.0f);
    world.strip.refreshUI();
    EXPECT_DOUBLE_EQ (world.strip.thresholdSlider.getValue(), -3.0) << "nothing before the strip is on screen";

    Shown shown (world.strip, {40, 40, 80, 300});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";
    world.strip.refreshUI();
    cantrel::test::pumpFor (50);
    EXPECT_DOUBLE_EQ (world.strip.thresholdSlider.getValue(), -12.0);
    EXPECT_NEAR (world.strip.releaseSlider.getValue(), 226.8, 0.1);
    EXPECT_DOUBLE_EQ (world.strip.attackSlider.getValue(), 20.0);
    // A refresh that notified the listeners would write the clamped values back, -12 dB and 20 x
    // 44.1 = 882 samples, and so alter the limiter merely by showing it.
    EXPECT_FLOAT_EQ (world.limiter.getThreshold(), -20.0f);
    EXPECT_FLOAT_EQ (world.limiter.getAttack(), 44100.0f);

    world.limiter.setThreshold (0.0f);
    // The synchronous message calls the listeners before it returns, so the slider can be checked
    // without pumping messages. 0 dB is above its range and shows as -3.
    world.limiter.sendSynchronousChangeMessage();
    EXPECT_DOUBLE_EQ (world.strip.thresholdSlider.getValue(), -3.0);
    EXPECT_FLOAT_EQ (world.limiter.getThreshold(), 0.0f);

    editor_test::realClick (world.strip.enableButton, {10, 10});
    EXPECT_FALSE (world.limiter.useLimiter.load());
    EXPECT_TRUE (cantrel::test::saveScreenshot (world.strip, "limiter-strip").existsAsFile());
}

TEST (TransferCurve, TheCurvedScaleMapsTheSpecifiedLevels)
{
    widgets_test::StyleScope style;
    C p;
    TransferCurve graph (&p);
    graph.setSize (300, 300);
    // The proportion is (dB / -60)^(1 / 1.5): -12 dB gives 0.2^0.667 = 0.342. Levels above 0 or
    // below -60 dB stick to the ends. Y grows downwards from 0 dB while X grows towards it, hence
    // the 1 - prop.
    const std::pair<float, float> table[] = {{0.0f, 0.0f},     {-1.0f, 0.065f},  {-3.0f, 0.136f},  {-6.0f, 0.215f},
                                             {-12.0f, 0.342f}, {-20.0f, 0.481f}, {-30.0f, 0.630f}, {-48.0f, 0.862f},
                                             {-60.0f, 1.0f},   {6.0f, 0.0f},     {-90.0f, 1.0f}};
    for (const auto& [dB, prop] : table)
    {
        EXPECT_NEAR (graph.get_prop_for_db (dB), prop, 0.001f) << dB;
        EXPECT_NEAR (graph.get_Y_for_db (dB), 300.0f * prop, 0.3f) << dB;
        EXPECT_NEAR (graph.get_X_for_db (dB), 300.0f * (1.0f - prop), 0.3f) << dB;
    }
    // The way back: half the height is -60 x 0.5^1.5 = -21.213 dB.
    EXPECT_NEAR (graph.get_dB_for_Y (150.0f), -21.213f, 0.01f);
}

TEST (TransferCurve, APressAndADragAtMidHeightBothSetMinus21Decibels)
{
    widgets_test::StyleScope style;
    C p;
    TransferCurve graph (&p);
    graph.setSize (300, 300);
    // The height sets the threshold and stays at 150 throughout; x sets the ratio, and the drag's
    // end at 200 of 300 gives 0.667.
    widgets_test::pressDragRelease (graph, {150.0f, 150.0f}, {200.0f, 150.0f});
    EXPECT_NEAR (p.getParam (C::thresholdIndex).getParamValue(), -21.213f, 0.01f);
    EXPECT_NEAR (p.getParam (C::ratioIndex).getValue(), 200.0f / 300.0f, 0.01f);
}

TEST (TransferCurve, TheCurveDrawsTheOutputAsTheInputLessTheGainReductionInEveryMode)
{
    widgets_test::StyleScope style;
    C p;
    TransferCurve graph (&p);
    const int size = 240;
    graph.setSize (size, size);

    // Worked out from the scale alone: column x is the input -60 (1 - x / w)^1.5 dB, and a level's height is
    // h (dB / -60)^(1 / 1.5), clamped to the graph.
    const auto heightOf = [&] (double dB) {
        return dB >= 0.0 ? 0.0 : dB <= -60.0 ? (double) size : size * std::pow (dB / -60.0, 1.0 / 1.5);
    };

    struct Case
    {
        int mode;
        float threshold, ratio, knee;
    };
    // Every mode comes with two settings. A ratio of 1.0 and knees of 0 and 0.5 are among them.
    const Case cases[] = {{0, -20.0f, 0.5f, 0.0f}, {0, -30.0f, 1.0f, 0.5f}, {1, -20.0f, 0.5f, 0.0f},
                          {1, -40.0f, 0.3f, 0.5f}, {2, -20.0f, 0.5f, 0.0f}, {2, -30.0f, 1.0f, 0.0f},
                          {3, -20.0f, 0.5f, 0.5f}, {3, -10.0f, 0.7f, 0.0f}};
    for (const auto& c : cases)
    {
        p.setMode ((CompressorMode) c.mode);
        p.getParam (C::thresholdIndex).setParamValue (c.threshold);
        p.getParam (C::ratioIndex).setParamValue (c.ratio);
        p.getParam (C::kneeIndex).setParamValue (c.knee);
        // Rebuilds the path from the parameters just set; getCurve is read after this.
        graph.refreshCurve();

        std::vector<juce::Point<float>> points;
        for (juce::Path::Iterator it (graph.getCurve()); it.next();)
            if (it.elementType == juce::Path::Iterator::lineTo)
                points.push_back ({it.x1, it.y1});
        // The path needs one point per column, since the loop below uses x as the index.
        ASSERT_EQ (points.size(), (size_t) size) << "mode " << c.mode;

        double worst = 0.0, worstInput = 0.0;
        for (int x = 0; x < size; ++x)
        {
            // Column 0 is -60 dB and column 120 is -21.2 dB; the last one, 239, comes to about
            // -0.016 dB, just short of 0.
            const auto in = -60.0 * std::pow (1.0 - (double) x / size, 1.5);
            const auto out = in - cantrel::test::expectedCutDb (c.mode, in, c.threshold, c.ratio, c.knee);
            // Adds the horizontal and vertical distance in pixels, so a point in the wrong column
            // counts as well as one at the wrong height.
            const auto error = std::abs (points[(size_t) x].x - x) + std::abs (points[(size_t) x].y - heightOf (out));
            // Keeping the largest error and its input gives one message per case that says where
            // the curve is furthest off, instead of up to 240.
            if (error > worst)
            {
                worst = error;
                worstInput = in;
            }
        }
        EXPECT_LT (worst, 0.05) << "mode " << c.mode << " threshold " << c.threshold << " ratio " << c.ratio << " knee "
                                << c.knee << ": worst at an input of " << worstInput << " dB";
    }
}
