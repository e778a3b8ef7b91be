#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
namespace Colours = juce::Colours;
using juce::Colour;

// Every test draws with its own style sheet, set on the widget under test.
struct Drawing : testing::Test
{
    Drawing() { sheet.buildColors (Colours::darkslateblue); }

    juce::Image render (juce::Component& c, int w, int h)
    {
        c.setLookAndFeel (&sheet);
        c.setBounds (0, 0, w, h);
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        c.setLookAndFeel (nullptr);
        return image;
    }

    static bool isBlank (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }

    static bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    StyleSheet sheet;
};

TEST_F (Drawing, NarrowButtonGetsNoFaceAndSmallButtonGetsAFace)
{
    juce::TextButton narrow ("Go"), small;
    EXPECT_TRUE (isBlank (render (narrow, 9, 40)));
    EXPECT_FALSE (isBlank (render (small, 11, 11)));
}

TEST_F (Drawing, AlwaysOnButtonShowsTheOnColourWhileOff)
{
    juce::TextButton on, alwaysOn;
    on.setToggleState (true, juce::dontSendNotification);
    alwaysOn.getProperties().set ("alwaysOn", true);
    for (auto* b : {&on, &alwaysOn})
    {
        b->setColour (juce::TextButton::buttonOnColourId, Colours::orange);
        b->setColour (juce::TextButton::buttonColourId, Colours::grey);
    }

    const auto a = render (on, 60, 30), b = render (alwaysOn, 60, 30);
    EXPECT_EQ (a.getPixelAt (30, 4), b.getPixelAt (30, 4));
    EXPECT_GT (b.getPixelAt (30, 4).getSaturation(), 0.5f);
}

TEST_F (Drawing, SquarePropertyChoosesTheCornerShape)
{
    juce::TextButton square, rounded, roundedByFalse;
    square.getProperties().set ("square", true);
    roundedByFalse.getProperties().set ("square", false);

    EXPECT_GT (render (square, 60, 40).getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (render (rounded, 60, 40).getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (render (roundedByFalse, 60, 40).getPixelAt (1, 1).getAlpha(), 0);
}

TEST_F (Drawing, BrightFaceIsAtMostHalfOpaqueAtTheTopAndFadesOut)
{
    juce::TextButton button;
    button.setToggleState (true, juce::dontSendNotification);
    button.setColour (juce::TextButton::buttonOnColourId, Colours::white);
    const auto image = render (button, 80, 40);

    EXPECT_LE (image.getPixelAt (40, 1).getAlpha(), (int) (0.45f * 255.0f) + 1);
    EXPECT_GT (image.getPixelAt (40, 1).getAlpha(), 100);
    EXPECT_LT (image.getPixelAt (40, 38).getAlpha(), 10);
}

TEST_F (Drawing, BipolarSliderFillsFromItsZeroPoint)
{
    const std::tuple<double, int, int> cases[] = {
        {0.5, 120, 80},  // from the centre to three quarters: 120 filled, 80 not
        {-0.5, 80, 120}, // from one quarter to the centre
    };
    for (const auto& [value, filledX, emptyX] : cases)
    {
        juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
        slider.setRange (-1.0, 1.0);
        slider.setValue (value);
        slider.setColour (juce::Slider::backgroundColourId, Colours::blue);
        slider.setColour (juce::Slider::trackColourId, Colours::red);
        const auto image = render (slider, 200, 40);
        EXPECT_EQ (image.getPixelAt (filledX, 15), Colours::red) << value;
        EXPECT_EQ (image.getPixelAt (emptyX, 15), Colours::blue) << value;
    }
}

TEST_F (Drawing, DisabledSliderIsDrawnHalfTransparent)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setEnabled (false);
    render (slider, 100, 30);
    EXPECT_NEAR (slider.getAlpha(), 0.5f, 0.01f);
}

TEST_F (Drawing, PasswordLabelsShowStarsUnlessTheTextIsTheWord)
{
    juce::Label secret ("password", "abc"), stars ("plain", "***");
    EXPECT_TRUE (sameImage (render (secret, 100, 24), render (stars, 100, 24)));

    juce::Label placeholder ("password", "Password"), plain ("plain", "Password");
    EXPECT_TRUE (sameImage (render (placeholder, 100, 24), render (plain, 100, 24)));
}

TEST_F (Drawing, TableColumnNamesAreCapitalised)
{
    const std::pair<const char*, const char*> cases[] = {{"x", "X"}, {"user_name", "User"}, {"level", "Level"}};
    juce::TableHeaderComponent header;
    auto draw = [&] (const char* name)
    {
        juce::Image image (juce::Image::ARGB, 120, 24, true);
        juce::Graphics g (image);
        sheet.drawTableHeaderColumn (g, header, name, 1, 120, 24, false, false, 0);
        return image;
    };
    for (const auto& [given, shown] : cases)
        EXPECT_TRUE (sameImage (draw (given), draw (shown))) << given;
}

TEST_F (Drawing, TooltipNearTheRightEdgeIsPushedInside)
{
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const auto bounds = sheet.getTooltipBounds ("A fairly long tooltip text", {990, 100}, parent);
    EXPECT_LE (bounds.getRight(), 1000);
    EXPECT_EQ (bounds.getY(), 120);

    const auto free = sheet.getTooltipBounds ("Short", {100, 100}, parent);
    EXPECT_EQ (free.getPosition(), juce::Point<int> (112, 120));
}

TEST_F (Drawing, ComboBoxTextIsCentred)
{
    juce::ComboBox box;
    box.setJustificationType (juce::Justification::left);
    render (box, 120, 24);
    EXPECT_EQ (box.getJustificationType(), juce::Justification::centred);
}

//==============================================================================
TEST (Icons, PaletteIconsFollowTheSeedAndFixedOnesDoNot)
{
    StyleSheet sheet;
    sheet.buildColors (Colours::darkred);
    const auto mute = sheet.muteIcon.getStrokeFill().colour;

    sheet.buildColors (Colours::lightyellow);
    const auto p8 = sheet.getPalette()[8];
    EXPECT_EQ (sheet.pauseIcon.getStrokeFill().colour, p8);
    EXPECT_EQ (sheet.clearIcon.getStrokeFill().colour, p8);
    EXPECT_EQ (sheet.muteIcon.getStrokeFill().colour, mute);
    EXPECT_EQ (sheet.muteIcon.getStrokeFill().colour, Colours::red);
    ASSERT_TRUE (sheet.peakIcon.getStrokeFill().isGradient());
    const auto middle = sheet.peakIcon.getStrokeFill().gradient->getColourAtPosition (0.5);
    EXPECT_NEAR (middle.getFloatRed(), p8.getFloatRed(), 0.02f);
    EXPECT_NEAR (middle.getFloatGreen(), p8.getFloatGreen(), 0.02f);
    EXPECT_NEAR (middle.getFloatBlue(), p8.getFloatBlue(), 0.02f);
}

TEST (Icons, RebuildingChangesOnlyTheRandomIcons)
{
    StyleSheet sheet;
    const auto gear = sheet.gearIcon.getPath().toString();
    const auto noise = sheet.noiseIcon.getPath().toString();
    sheet.buildIcons();
    EXPECT_EQ (sheet.gearIcon.getPath().toString(), gear);
    EXPECT_NE (sheet.noiseIcon.getPath().toString(), noise);
}

TEST (Icons, FilterTypesPickTheirIcons)
{
    StyleSheet sheet;
    EXPECT_EQ (sheet.getFilterIcon (1), &sheet.lowPassIcon);
    EXPECT_EQ (sheet.getFilterIcon (7), &sheet.peakIcon);
    EXPECT_EQ (sheet.getFilterIcon (10), &sheet.notchWideIcon);
    EXPECT_EQ (sheet.getFilterIcon (11), &sheet.peakWideIcon);
    EXPECT_EQ (sheet.getFilterIcon (8), nullptr);
}

TEST (Icons, EverySetHas105NamedIconsWithShapes)
{
    StyleSheet sheet;
    const auto icons = sheet.getAllIcons();
    EXPECT_EQ (icons.size(), 105u);
    for (const auto& [name, icon] : icons)
        EXPECT_FALSE (icon->getPath().getBounds().isEmpty()) << name;
}
} // namespace
