/*
 * Checks the palette computed from one seed colour, its publication as colour ids and the fonts
 * the style sheet hands out. buildPalette is static and returns an indexed list; buildColors
 * stores the same entries in the sheet, where findColour reads them. The tests compare the two, so
 * the order of the palette entries and the numbering of the ids must change together.
 */
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;

// About three steps of 1/255, enough for rounding on the way to RGB and back.
constexpr float tolerance = 0.012f; // colours are stored as 8-bit channels

struct SeedCase
{
    const char* name;
    Colour seed;
    // The expected backgrounds lie on two lines. Dark seeds follow 0.1 + 0.3 x brightness, so 0.2
    // gives 0.16 and 0.3 gives 0.19. Light seeds follow 0.5 + 0.33 x (brightness - 0.5), so 1.0
    // gives 0.665. saturationOfSeed is the factor by which the tone saturations are scaled.
    float background, saturationOfSeed;
    float minAccentSaturation = 0.35f; // black has no hue left to saturate, so its accent stays pale
};

class PaletteFromSeed : public testing::TestWithParam<SeedCase>
{
};

TEST_P (PaletteFromSeed, BackgroundBrightnessAndToneSaturations)
{
    const auto& c = GetParam();
    const auto p = StyleSheet::buildPalette (c.seed);
    const auto s = c.saturationOfSeed;

    EXPECT_NEAR (p[2].getBrightness(), c.background, tolerance);
    // The shade is darker than the background for dark seeds too, unlike the tones, which turn
    // brighter there.
    EXPECT_LT (p[3].getBrightness(), p[2].getBrightness());
    EXPECT_NEAR (p[2].getSaturation(), 0.6f * s, tolerance);
    EXPECT_NEAR (p[3].getSaturation(), 0.6f * s, tolerance);
    EXPECT_NEAR (p[4].getSaturation(), 0.8f * s, tolerance);
    EXPECT_NEAR (p[5].getSaturation(), 0.8f * s, tolerance);
    EXPECT_NEAR (p[6].getSaturation(), s, tolerance);
    EXPECT_GE (p[7].getSaturation(), c.minAccentSaturation);
    // Some entries are deliberate repeats: 0 and 1 match, 13 is the text colour again and 14 is
    // the second tone. Code that reads by index depends on this.
    EXPECT_EQ (p[0], p[1]);
    EXPECT_EQ (p[13], p[8]);
    EXPECT_EQ (p[14], p[5]);
    EXPECT_NEAR (p[8].getFloatAlpha(), 0.9f, 0.005f);
    EXPECT_GT (p[8].getPerceivedBrightness(), 0.85f);
}

// Rows that leave out the last field get its default of 0.35. The lambda turns spaces into
// underscores because GoogleTest does not accept spaces in test names.
INSTANTIATE_TEST_SUITE_P (
    Seeds, PaletteFromSeed,
    testing::Values (SeedCase{"black", Colours::black, 0.1f, 0.0f, 0.1f},
                     SeedCase{"white", Colours::white, 0.665f, 0.0f},
                     SeedCase{"grey", Colour::fromFloatRGBA (0.5f, 0.5f, 0.5f, 1.0f), 0.5f, 0.0f},
                     SeedCase{"dark grey", Colour::fromFloatRGBA (0.2f, 0.2f, 0.2f, 1.0f), 0.16f, 0.0f},
                     SeedCase{"saturated red", Colours::red, 0.665f, 1.0f},
                     SeedCase{"dark saturated blue", Colour::fromHSV (0.6f, 1.0f, 0.3f, 1.0f), 0.19f, 1.0f}),
    [] (const auto& testInfo) { return juce::String (testInfo.param.name).replaceCharacter (' ', '_').toStdString(); });

// Tones move away from the background towards the side with room: down from a light one, up from a
// dark one. Entry 3, the shade, is outside this sequence.
TEST (Palette, LightSeedTonesDarkenAndDarkSeedTonesBrighten)
{
    const auto light = StyleSheet::buildPalette (Colours::white);
    EXPECT_LT (light[4].getBrightness(), light[2].getBrightness());
    EXPECT_LT (light[5].getBrightness(), light[4].getBrightness());
    EXPECT_LT (light[6].getBrightness(), light[5].getBrightness());

    const auto dark = StyleSheet::buildPalette (Colours::black);
    EXPECT_GT (dark[4].getBrightness(), dark[2].getBrightness());
    EXPECT_GT (dark[5].getBrightness(), dark[4].getBrightness());
    EXPECT_GT (dark[6].getBrightness(), dark[5].getBrightness());
}

TEST (Palette, BrightnessOfExactlyHalfTakesTheLightBranch)
{
    const auto p = StyleSheet::buildPalette (Colour::fromHSV (0.3f, 0.5f, 0.5f, 1.0f));
    // The line for dark seeds would give 0.1 + 0.3 x 0.5 = 0.25 here, so a background of 0.5 shows
    // which branch was taken.
    EXPECT_NEAR (p[2].getBrightness(), 0.5f, tolerance);
    EXPECT_NEAR (p[3].getBrightness(), 0.15f, tolerance); // 0.3 of the background
}

TEST (Palette, TranslucentSeedStillGivesOpaqueTones)
{
    // The seed's alpha of 0.3 is dropped for entries 0 to 7. Entry 8, the text colour, is
    // translucent by its own 0.9 and not because of the seed.
    const auto p = StyleSheet::buildPalette (Colours::orange.withAlpha (0.3f));
    for (size_t i = 0; i <= 7; ++i)
        EXPECT_TRUE (p[i].isOpaque()) << "entry " << i;
    EXPECT_FALSE (p[8].isOpaque());
}

TEST (Palette, AccentSitsOppositeTheSeedHue)
{
    const auto seed = Colour::fromHSV (0.0f, 1.0f, 0.5f, 1.0f); // red
    // The channels are compared instead of the hue, because the pull towards goldenrod moves the
    // accent off exact cyan.
    const auto accent = StyleSheet::buildPalette (seed)[7];
    // Cyan, pulled a little towards goldenrod: green and blue well above red.
    EXPECT_GT (accent.getFloatGreen(), accent.getFloatRed());
    EXPECT_GT (accent.getFloatBlue(), accent.getFloatRed());
}

TEST (StyleColours, PaletteIsPublishedAsStyleIds)
{
    StyleSheet sheet;
    sheet.buildColors (Colours::darkcyan);
    const auto p = StyleSheet::buildPalette (Colours::darkcyan);

    EXPECT_EQ (sheet.findColour (StyleColourIds::seed), p[1]);
    EXPECT_EQ (sheet.findColour (StyleColourIds::background), p[2]);
    EXPECT_EQ (sheet.findColour (StyleColourIds::shade), p[3]);
    EXPECT_EQ (sheet.findColour (StyleColourIds::tone1), p[4]);
    EXPECT_EQ (sheet.findColour (StyleColourIds::tone2), p[5]);
    EXPECT_EQ (sheet.findColour (StyleColourIds::tone3), p[6]);
    // The ids from accent to textAccent75 run in palette order starting at entry 7, so accent + 4
    // is entry 11. An id inserted between them would shift the ones after it.
    for (int id = StyleColourIds::accent; id <= StyleColourIds::textAccent75; ++id)
        EXPECT_EQ (sheet.findColour (id), p[(size_t) (id - StyleColourIds::accent + 7)]) << id;
    EXPECT_EQ (sheet.findColour (StyleColourIds::accentWash), p[10].withAlpha (0.15f));
    EXPECT_EQ (sheet.findColour (StyleColourIds::tone1Dark), p[4].darker (0.4f));
    EXPECT_EQ (sheet.findColour (juce::Label::textColourId), p[8]);
    EXPECT_EQ (sheet.findColour (juce::HyperlinkButton::textColourId), sheet.findColour (StyleColourIds::hyperlink));
}

TEST (StyleColours, FixedSignalColoursDoNotFollowTheSeed)
{
    const std::pair<int, Colour> fixed[] = {
        {10024, Colours::red},    {10025, Colours::green},     {10026, Colours::blue},      {10027, Colours::grey},
        {10028, Colours::yellow}, {10029, Colours::lightblue}, {10030, Colours::orangered}, {10033, Colours::white},
    };

    StyleSheet sheet;
    // One sheet is rebuilt for each seed, so a signal colour that picked up anything from an
    // earlier build would show here too.
    for (auto seed : {Colours::black, Colours::white, Colours::hotpink})
    {
        sheet.buildColors (seed);
        for (const auto& [id, colour] : fixed)
            EXPECT_EQ (sheet.findColour (id), colour) << id;
    }
}

TEST (StyleColours, SameSeedTwiceGivesIdenticalColours)
{
    StyleSheet sheet;
    sheet.buildColors (Colours::olive);
    const std::vector<int> ids = {10000, 10001, 10002, 10005, 10006, 10007, 10008, 10009, 10010, 10017, 10020, 10021,
                                  10023, 10024, 10025, 10026, 10027, 10028, 10029, 10030, 10031, 10032, 10033, 10034};
    std::vector<Colour> first;
    for (auto id : ids)
        first.push_back (sheet.findColour (id));
    const auto pauseStroke = sheet.pauseIcon.getStrokeFill().colour;

    // Building again must start from the seed and not from the colours already stored, or they
    // would drift with each call. The pause icon keeps its stroke colour outside the colour ids,
    // so it is compared separately.
    sheet.buildColors (Colours::olive);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (sheet.findColour (ids[i]), first[i]) << ids[i];
    EXPECT_EQ (sheet.pauseIcon.getStrokeFill().colour, pauseStroke);
}

TEST (StyleFonts, TextButtonFontFollowsHeightUpToSixteen)
{
    StyleSheet sheet;
    juce::TextButton button;
    // Both results fit 0.7 times the button height with a limit of 16: 30 would give 21 and is
    // capped, 10 gives 7.
    EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, 30).getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, 10).getHeight(), 7.0f);
}

TEST (StyleFonts, StandardSmallFontHasExtraKerning)
{
    StyleSheet sheet;
    const auto font = sheet.getPopupMenuFont();
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    // JUCE takes this factor as a share of the font height, so 0.075 x 12 adds 0.9 to each
    // character's advance.
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.075f);
}

TEST (StyleFonts, EveryFontResolvesToTheEmbeddedFaces)
{
    auto* sheet = new StyleSheet(); // owned by the framework's shutdown list
    ASSERT_NE (sheet->typefaces->regular, nullptr);
    ASSERT_NE (sheet->typefaces->italic, nullptr);
    EXPECT_NE (sheet->typefaces->regular, sheet->typefaces->italic);

    // JUCE resolves a font's typeface through the default LookAndFeel, so the sheet has to be
    // installed before getTypefacePtr is called. The family name plays no part, even for "Arial";
    // the italic flag alone picks the face.
    juce::LookAndFeel::setDefaultLookAndFeel (sheet);
    const juce::Font plain (juce::FontOptions ("Some Family That Does Not Exist", 14.0f, juce::Font::plain));
    const juce::Font italic (juce::FontOptions ("Arial", 14.0f, juce::Font::italic));
    EXPECT_EQ (plain.getTypefacePtr(), sheet->typefaces->regular);
    EXPECT_EQ (italic.getTypefacePtr(), sheet->typefaces->italic);
    EXPECT_GT (plain.getStringWidthFloat ("Cantrel"), 10.0f);
    // Puts JUCE's own default back, so later tests do not pick up this sheet.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (StyleFonts, SheetsShareOneTypefacePair)
{
    StyleSheet a, b;
    EXPECT_EQ (a.typefaces->regular, b.typefaces->regular);
}
} // namespace
