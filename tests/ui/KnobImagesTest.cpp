/*
 * Checks how a knob value becomes an angle and then one of the pre-rotated body frames, and how
 * that frame is sized and tinted for a single knob. The frames sit in a cache shared by the knobs,
 * while the tinted layers belong to each KnobImages. refreshSVGs comes before painting or reading
 * the cache.
 */
#include "ui/KnobImages.h"

#include <gtest/gtest.h>

namespace
{
namespace Colours = juce::Colours;
using juce::Colour;

TEST (KnobFrames, ValueMapsToFrameByNearestOf127)
{
    // The value is scaled by 127 and rounded to the nearest frame: 0.25 gives 31.75 and so 32, 0.1
    // gives 12.7 and so 13. Values outside 0 to 1 stop at the end frames.
    const std::pair<float, int> cases[] = {{0.0f, 0}, {1.0f, 127}, {0.25f, 32}, {0.5f, 64}, {0.1f, 13}};
    for (const auto& [value, frame] : cases)
        EXPECT_EQ (KnobImages::frameIndexFor (KnobImages::angleFor (value)), frame) << value;

    EXPECT_EQ (KnobImages::frameIndexFor (KnobImages::angleFor (-0.5f)), 0);
    EXPECT_EQ (KnobImages::frameIndexFor (KnobImages::angleFor (1.5f)), 127);
}

TEST (KnobFrames, GeometryFollowsTheKnobSize)
{
    const auto square = KnobImages::knobSquare (60, 80);
    EXPECT_EQ (square, juce::Rectangle<float> (30.0f - 26.0f, 4.0f, 52.0f, 52.0f));
    // The inner square is 0.75 of the outer one, 39 of 52, which leaves (52 - 39) / 2 = 6.5 on
    // each side.
    const auto inner = KnobImages::innerSquare (60, 80);
    EXPECT_FLOAT_EQ (inner.getWidth(), 39.0f);
    EXPECT_FLOAT_EQ (inner.getX(), square.getX() + 6.5f);
}

TEST (KnobFrames, DrawingsParseAndTheSharedCacheHoldsRotatedBodies)
{
    KnobImages images;
    images.refreshSVGs (false);
    for (const auto& layer : images.layers)
        ASSERT_NE (layer.drawable, nullptr);

    ASSERT_TRUE (images.cache->built);
    const auto& upright = images.cache->frames[64]; // value 0.5: the pointer at twelve o'clock
    const auto& atStart = images.cache->frames[0];  // value 0: the pointer at half past seven
    ASSERT_EQ (upright.getWidth(), 80);
    ASSERT_EQ (upright.getHeight(), 80);

    EXPECT_GT (upright.getPixelAt (40, 5).getBrightness(), 0.7f);
    EXPECT_LT (atStart.getPixelAt (40, 5).getBrightness(), upright.getPixelAt (40, 5).getBrightness() - 0.2f);
    EXPECT_GT (atStart.getPixelAt (13, 67).getBrightness(), 0.7f); // 225 degrees from twelve o'clock
}

// Samples the tinted body layer and not the canvas, so highlights painted over it cannot alter the
// result. The centre is in knob coordinates, so the inner square's origin is subtracted: at 60
// wide, 30 less 10.5 is near the middle of a 39-pixel layer.
juce::Colour bodyColourOf (KnobImages& images, juce::Colour colour, int w = 115, int h = 125)
{
    juce::Image canvas (juce::Image::ARGB, w, h, true);
    juce::Graphics g (canvas);
    images.paintBodyAndHighlights (g, w, h, 0.3f, colour, 0.0f);
    const auto centre = KnobImages::innerSquare (w, h).getCentre().roundToInt();
    return images.layers[KnobImages::body].tinted.getPixelAt (
        centre.x - juce::roundToInt (KnobImages::innerSquare (w, h).getX()),
        centre.y - juce::roundToInt (KnobImages::innerSquare (w, h).getY()));
}

TEST (KnobFrames, TwoKnobsShareTheCacheAndKeepTheirOwnColours)
{
    KnobImages a, b;
    a.refreshSVGs (false);
    b.refreshSVGs (false);
    EXPECT_EQ (&a.cache.get(), &b.cache.get());

    const auto red = bodyColourOf (a, Colour::fromHSV (0.0f, 0.9f, 0.75f, 1.0f));
    const auto blue = bodyColourOf (b, Colour::fromHSV (0.6f, 0.9f, 0.75f, 1.0f));
    EXPECT_NEAR (red.getHue(), 0.0f, 0.02f);
    EXPECT_NEAR (blue.getHue(), 0.6f, 0.02f);
}

TEST (KnobFrames, EightyPixelBodyIsCopiedAndOtherSizesRescaled)
{
    KnobImages images;
    images.refreshSVGs (false);
    bodyColourOf (images, Colours::orange, 115, 125); // d = 107, body nearest(80.25) = 80
    EXPECT_EQ (images.layers[KnobImages::body].tinted.getWidth(), 80);
    bodyColourOf (images, Colours::orange, 60, 80); // d = 52, body 39
    EXPECT_EQ (images.layers[KnobImages::body].tinted.getWidth(), 39);
}

TEST (KnobFrames, TintKeepsBrightnessAndAlphaButTakesTheHue)
{
    juce::Image image (juce::Image::ARGB, 2, 1, true);
    image.setPixelAt (0, 0, Colour::fromFloatRGBA (0.5f, 0.5f, 0.5f, 1.0f));
    // Grey has no saturation, so the hue found afterwards can only come from the tint colour. The
    // second pixel was never set and stays clear.
    KnobImages::tint (image, Colours::blue);

    const auto tinted = image.getPixelAt (0, 0);
    EXPECT_NEAR (tinted.getBrightness(), 0.5f, 0.01f);
    EXPECT_NEAR (tinted.getHue(), Colours::blue.getHue(), 0.01f);
    EXPECT_EQ (image.getPixelAt (1, 0).getAlpha(), 0); // transparent pixels stay transparent
}

} // namespace
