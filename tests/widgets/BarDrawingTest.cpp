#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "ui/BarDrawing.h"
#include "ui/HM_Slider.h"

using namespace widgets_test;

namespace
{
struct BarFixture : ::testing::Test
{
    BarFixture() { param.setName ("Amount", true); }

    /** Renders the knob alone (its caption hidden) so pixels show the painter only. */
    juce::Image paintKnob (HM_Slider& knob)
    {
        knob.hideLabels();
        return render (knob);
    }

    StyleScope style;
    MidiParam param{"Amount", juce::NormalisableRange<float> (0.0f, 1.0f)};
};
} // namespace

TEST_F (BarFixture, AHorizontalBarFillsFromTheLeftUpToItsValue)
{
    HM_Slider knob (&param);
    knob.setSize (200, 20);

    param.updateValue (0.0f, false, 0.0);
    const auto empty = paintKnob (knob);
    EXPECT_GT (empty.getPixelAt (0, 10).getAlpha(), 0); // the frame is drawn at value 0 too
    EXPECT_EQ (empty.getPixelAt (60, 10), empty.getPixelAt (150, 10));

    param.updateValue (0.5f, false, 0.0);
    auto image = paintKnob (knob);
    EXPECT_NE (image.getPixelAt (50, 10), empty.getPixelAt (50, 10));
    EXPECT_EQ (image.getPixelAt (150, 10), empty.getPixelAt (150, 10));

    param.updateValue (1.0f, false, 0.0);
    image = paintKnob (knob);
    EXPECT_NE (image.getPixelAt (195, 10), empty.getPixelAt (195, 10));
}

TEST_F (BarFixture, AVerticalBarFillsFromTheBottomOrWhenInvertedFromTheTop)
{
    HM_Slider knob (&param);
    knob.setSize (20, 200);
    param.updateValue (0.0f, false, 0.0);
    const auto empty = paintKnob (knob);

    param.updateValue (0.25f, false, 0.0);
    auto image = paintKnob (knob);
    EXPECT_NE (image.getPixelAt (10, 190), empty.getPixelAt (10, 190));
    EXPECT_EQ (image.getPixelAt (10, 10), empty.getPixelAt (10, 10));

    knob.invertDisplay = true;
    image = paintKnob (knob);
    EXPECT_NE (image.getPixelAt (10, 10), empty.getPixelAt (10, 10));
    EXPECT_EQ (image.getPixelAt (10, 190), empty.getPixelAt (10, 190));
}

TEST_F (BarFixture, FaderThumbHeightAndTravelFollowTheFaderHeight)
{
    const std::pair<int, int> heights[] = {{219, 10}, {220, 11}, {400, 20}, {100, 10}};
    for (const auto& [h, c] : heights)
        EXPECT_EQ (SliderPainters::faderThumbHeight (h), c) << h;

    // The thumb stays on the track: at 1 its centre sits just under the caption, at 0 just above the bottom.
    EXPECT_FLOAT_EQ (SliderPainters::faderThumbCentre (1.0f, 220, 15), 15.0f + 5.5f + 1.0f);
    EXPECT_FLOAT_EQ (SliderPainters::faderThumbCentre (0.0f, 220, 15), 220.0f - 5.5f - 1.0f);
    EXPECT_FLOAT_EQ (SliderPainters::faderThumbCentre (0.5f, 220, 15), 0.5f * (220.0f - 4.0f - 15.0f) + 17.0f);
}

TEST_F (BarFixture, AVerticalFaderBelowTwentyEightPixelsDrawsNothing)
{
    HM_Slider knob (&param);
    knob.style = juce::Slider::LinearVertical;
    knob.setSize (20, 27);
    auto image = paintKnob (knob);
    EXPECT_EQ (countOpaquePixels (image, image.getBounds()), 0);

    knob.setSize (20, 120);
    param.updateValue (1.0f, false, 0.0);
    image = paintKnob (knob);
    const auto thumbCentre = juce::roundToInt (SliderPainters::faderThumbCentre (1.0f, 120, knob.label.getHeight()));
    EXPECT_GT (image.getPixelAt (3, thumbCentre).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (3, 100).getAlpha(), 0); // only the track is in the middle column below
}

TEST_F (BarFixture, ASwitchShowsItsNameFromTwentyFivePixelsAndTheOnIconOnlyAtOne)
{
    param.getParam()->integerRounding = true;
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    param.getParam()->setIconPath (square);
    param.getParam()->setOnIconPath (square);
    param.getParam()->iconFill = juce::FillType (juce::Colours::red);
    param.getParam()->onIconFill = juce::FillType (juce::Colours::lime);

    HM_Slider knob (&param);
    ASSERT_TRUE (knob.isButtonMode());

    knob.setSize (40, 24);
    auto image = paintKnob (knob);
    EXPECT_EQ (countOpaquePixels (image, {0, 0, 40, 6}), 0);

    knob.setSize (40, 25);
    image = paintKnob (knob);
    EXPECT_GT (countOpaquePixels (image, {0, 0, 40, 6}), 0);

    knob.setSize (40, 40);
    param.updateValue (1.0f, false, 0.0);
    image = paintKnob (knob);
    const auto on = image.getPixelAt (20, 26);
    EXPECT_GT (on.getGreen(), on.getRed());

    param.getParam()->setValue (0.999f, false);
    param.getParam()->normalisedValue = 0.999f;
    image = paintKnob (knob);
    const auto off = image.getPixelAt (20, 26);
    EXPECT_GT (off.getRed(), off.getGreen());
}

TEST_F (BarFixture, ARotaryKnobBelowTwentySixPixelsDrawsNoRotaryPart)
{
    HM_Slider knob (&param);
    knob.setSize (25, 25);
    param.updateValue (0.8f, false, 0.0);
    auto image = paintKnob (knob);
    EXPECT_EQ (countOpaquePixels (image, image.getBounds()), 0);

    knob.setSize (60, 80);
    image = paintKnob (knob);
    EXPECT_GT (countOpaquePixels (image, image.getBounds()), 200);
}
