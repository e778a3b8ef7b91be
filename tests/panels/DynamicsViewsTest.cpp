#include "PanelTestWorld.h"
#include "editors/LimiterControl.h"
#include "editors/TransferCurve.h"
#include "effects/CompressorProcessor.h"
#include "effects/SimpleLimiter.h"

using namespace panels_test;

namespace
{
using C = CompressorProcessor;

/** A limiter strip in a window of its own, at 44.1 kHz. */
struct StripWorld
{
    StripWorld()
    {
        shared->setInternalSampleRate (44100.0f);
        strip.setSize (80, 300);
    }

    widgets_test::StyleScope style;
    juce::SharedResourcePointer<MySharedData> shared;
    SimpleLimiter limiter;
    LimiterControl strip{&limiter};
};
} // namespace

TEST (LimiterStrip, TheKnobsSendMillisecondsAsSamplesAtTheInternalRate)
{
    StripWorld world;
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
    EXPECT_EQ (world.strip.thresholdSlider.getBounds(), R (0, 70, 20, 226));
    EXPECT_EQ (world.strip.attackSlider.getBounds(), R (43, 83, 33, 33));
    EXPECT_EQ (world.strip.releaseSlider.getBounds(), R (43, 193, 33, 33));

    world.strip.setSize (50, 200);
    EXPECT_EQ (world.strip.thresholdSlider.getBounds(), R (0, 70, 20, 126));
    EXPECT_EQ (world.strip.attackSlider.getBounds(), R (43, 83, 33, 33)) << "narrow: the knobs keep their place";
}

TEST (LimiterStrip, TheMeterIsFullAtNoGainAndEmptyAtUnity)
{
    EXPECT_FLOAT_EQ (LimiterControl::meterFraction (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (LimiterControl::meterFraction (1.0f), 0.0f);
    EXPECT_NEAR (LimiterControl::meterFraction (std::pow (10.0f, -12.0f / 20.0f)), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ (LimiterControl::meterFraction (std::pow (10.0f, -30.0f / 20.0f)), 1.0f);
    EXPECT_FLOAT_EQ (LimiterControl::meterFraction (2.0f), 0.0f);
}

TEST (LimiterStrip, OnScreenItShowsTheLimitersValuesAndWritesBackNothingItMerelyClamped)
{
    StripWorld world;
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
    EXPECT_FLOAT_EQ (world.limiter.getThreshold(), -20.0f);
    EXPECT_FLOAT_EQ (world.limiter.getAttack(), 44100.0f);

    world.limiter.setThreshold (0.0f);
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
    const std::pair<float, float> table[] = {{0.0f, 0.0f},     {-1.0f, 0.065f},  {-3.0f, 0.136f},  {-6.0f, 0.215f},
                                             {-12.0f, 0.342f}, {-20.0f, 0.481f}, {-30.0f, 0.630f}, {-48.0f, 0.862f},
                                             {-60.0f, 1.0f},   {6.0f, 0.0f},     {-90.0f, 1.0f}};
    for (const auto& [dB, prop] : table)
    {
        EXPECT_NEAR (graph.get_prop_for_db (dB), prop, 0.001f) << dB;
        EXPECT_NEAR (graph.get_Y_for_db (dB), 300.0f * prop, 0.3f) << dB;
        EXPECT_NEAR (graph.get_X_for_db (dB), 300.0f * (1.0f - prop), 0.3f) << dB;
    }
    EXPECT_NEAR (graph.get_dB_for_Y (150.0f), -21.213f, 0.01f);
}

TEST (TransferCurve, APressAndADragAtMidHeightBothSetMinus21Decibels)
{
    widgets_test::StyleScope style;
    C p;
    TransferCurve graph (&p);
    graph.setSize (300, 300);
    widgets_test::pressDragRelease (graph, {150.0f, 150.0f}, {200.0f, 150.0f});
    EXPECT_NEAR (p.getParam (C::thresholdIndex).getParamValue(), -21.213f, 0.01f);
    EXPECT_NEAR (p.getParam (C::ratioIndex).getValue(), 200.0f / 300.0f, 0.01f);
}
