/*
 * Checks how panels derive colours from their parent, how the edge fade masks an image and how
 * repaints are held to forty a second. Colour refresh runs from the outside in: a panel reads its
 * parent's seed, so the outer one is refreshed before the inner one. Most repaint checks pass in
 * made-up times in seconds; the last opens a real window and counts paints. The flags in
 * MySharedData are shared between its users, so a test sets those it relies on.
 */
#include "ui/ColorShiftingComponent.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
namespace Colours = juce::Colours;
using juce::Colour;

// Signed step from a to b the short way round the hue circle, where 0 and 1 are the same hue. From
// 0.98 to 0.01 the plain difference is -0.97, and adding 1 gives 0.03 forwards.
float hueDistance (Colour a, Colour b)
{
    auto d = b.getHue() - a.getHue();
    if (d < -0.5f)
        d += 1.0f;
    if (d > 0.5f)
        d -= 1.0f;
    return d;
}

// A panel world: a plain top component using a seeded style sheet, an outer and an inner panel.
struct NestedPanels : testing::Test
{
    NestedPanels()
    {
        sheet.buildColors (Colour::fromHSV (0.3f, 0.6f, 0.4f, 1.0f));
        top.setLookAndFeel (&sheet);
        top.addAndMakeVisible (outer);
        outer.addAndMakeVisible (inner);
    }
    // The sheet is a member and dies after this body, so top lets go of it first; JUCE expects no
    // component to be using a LookAndFeel that is being destroyed.
    ~NestedPanels() override { top.setLookAndFeel (nullptr); }

    StyleSheet sheet;
    juce::Component top;
    ColorShiftingComponent outer, inner;
};

TEST_F (NestedPanels, EachLevelShiftsHueSaturationAndBrightnessOnceMore)
{
    outer.refreshColors();
    inner.refreshColors();

    const auto base = sheet.findColour (StyleColourIds::seed);
    const auto first = outer.findColour (StyleColourIds::seed);
    const auto second = inner.findColour (StyleColourIds::seed);

    EXPECT_NEAR (hueDistance (base, first), 0.02f, 0.006f);
    EXPECT_NEAR (hueDistance (first, second), 0.02f, 0.006f);
    EXPECT_NEAR (first.getBrightness(), base.getBrightness() * 0.95f, 0.006f);
    EXPECT_NEAR (second.getBrightness(), base.getBrightness() * 0.95f * 0.95f, 0.006f);
    EXPECT_NEAR (first.getSaturation(), base.getSaturation() * 1.01f, 0.01f);
    EXPECT_NEAR (second.getSaturation(), base.getSaturation() * 1.01f * 1.01f, 0.01f);

    // The framework's text colours follow the shifted text colour.
    EXPECT_EQ (inner.findColour (juce::Label::textColourId), inner.findColour (StyleColourIds::text));
    EXPECT_EQ (inner.findColour (juce::Label::outlineColourId), Colours::transparentBlack);
    EXPECT_EQ (inner.findColour (juce::TextEditor::backgroundColourId), inner.findColour (StyleColourIds::background));
}

// Without a parent there is no seed to shift, so refreshColors stores nothing on the panel and
// findColour falls through to the sheet.
TEST_F (NestedPanels, PanelWithoutParentKeepsTheLookAndFeelColours)
{
    ColorShiftingComponent lone;
    lone.setLookAndFeel (&sheet);
    lone.refreshColors();
    EXPECT_FALSE (lone.isColourSpecified (StyleColourIds::seed));
    EXPECT_EQ (lone.findColour (StyleColourIds::background), sheet.findColour (StyleColourIds::background));
    lone.setLookAndFeel (nullptr);
}

TEST_F (NestedPanels, NothingIsRederivedWhileTheParentSeedIsUnchanged)
{
    outer.refreshColors();
    inner.refreshColors();
    const auto before = inner.findColour (StyleColourIds::background);

    // The parent's background is not what the child watches: only the changed seed further down
    // makes it derive its colours again.
    outer.setColour (StyleColourIds::background, Colours::red);
    inner.refreshColors();
    EXPECT_EQ (inner.findColour (StyleColourIds::background), before);

    outer.setColour (StyleColourIds::seed, Colours::blue);
    inner.refreshColors();
    EXPECT_NE (inner.findColour (StyleColourIds::background), before);
}

TEST_F (NestedPanels, CopiedPaletteIsReplacedWhereRefreshDerivesButAccentBlendsStay)
{
    const auto palette = StyleSheet::buildPalette (Colours::orange);
    inner.copyPalette (palette);
    EXPECT_EQ (inner.findColour (StyleColourIds::tone1), palette[4]);
    EXPECT_EQ (inner.findColour (StyleColourIds::textAccent50), palette[11]);
    EXPECT_FALSE (inner.isColourSpecified (StyleColourIds::accent));

    // The refresh overwrites tone1 with a derived colour but leaves textAccent50 alone, so a
    // copied blend outlives it.
    outer.refreshColors();
    inner.refreshColors();
    EXPECT_NE (inner.findColour (StyleColourIds::tone1), palette[4]);
    EXPECT_EQ (inner.findColour (StyleColourIds::textAccent50), palette[11]);
}

TEST (ColorShifting, ShiftWithZeroAmountGreysButStillDims)
{
    ColorShiftingComponent c;
    // Red starts at full saturation and brightness. The zero multiplier removes the saturation,
    // while the 0.95 dimming applies regardless and leaves a light grey.
    const auto shifted = c.shiftColor (Colours::red, 0.0f, 0.0f);
    EXPECT_NEAR (shifted.getSaturation(), 0.0f, 0.005f);
    EXPECT_NEAR (shifted.getBrightness(), 0.95f, 0.006f);
}

TEST (ColorShifting, BaseShiftSetsSaturationAtOnceAndHueAtNextRefresh)
{
    ColorShiftingComponent c;
    c.setBaseColorShift (0.25f, 0.5f);
    EXPECT_FLOAT_EQ (c.saturationMultiplier, 0.5f);
    EXPECT_FLOAT_EQ (c.hueShift, 0.01f);
    c.refreshColors();
    EXPECT_FLOAT_EQ (c.hueShift, 0.25f);
}

//==============================================================================
TEST (EdgeFade, CornerSizeIsThreePercentOfTheShorterSideUpToForty)
{
    // The product is cut to a whole number, not rounded: 33 x 0.03 = 0.99 gives 0, and 34 x 0.03 =
    // 1.02 gives 1. For 2000 it would be 60, so the cap of 40 applies.
    const std::tuple<int, int, int> cases[] = {
        {1000, 300, 9}, {2000, 2000, 40}, {33, 500, 0}, {500, 33, 0}, {34, 1000, 1}, {400, 400, 12},
    };
    for (const auto& [w, h, expected] : cases)
        EXPECT_EQ (EdgeFadeFilter::cornerSize (w, h, 0.03f), expected) << w << " x " << h;
}

TEST (EdgeFade, EdgesFadeAndTheMiddleStaysWhole)
{
    EdgeFadeFilter filter;
    juce::Image source (juce::Image::ARGB, 400, 400, true);
    source.clear (source.getBounds(), Colours::white);

    juce::Image target (juce::Image::ARGB, 400, 400, true);
    {
        // The block ends the Graphics context before the pixels are read, so drawing into target
        // is finished by then.
        juce::Graphics g (target);
        filter.applyEffect (source, g, 1.0f, 1.0f);
    }

    EXPECT_LT (target.getPixelAt (0, 0).getAlpha(), 10);      // the outer border is transparent
    EXPECT_LT (target.getPixelAt (0, 200).getAlpha(), 40);    // the left edge fades
    EXPECT_EQ (target.getPixelAt (200, 200).getAlpha(), 255); // the middle is untouched
    EXPECT_EQ (target.getPixelAt (200, 200), Colours::white);
    EXPECT_EQ (target.getPixelAt (20, 200).getAlpha(), 255); // beyond the 12-pixel corner
}

TEST (EdgeFade, SameSizeCutsTheMaskOnce)
{
    EdgeFadeFilter filter;
    juce::Image source (juce::Image::ARGB, 120, 80, true);
    juce::Image target (juce::Image::ARGB, 120, 80, true);
    juce::Graphics g (target);

    filter.applyEffect (source, g, 1.0f, 1.0f);
    // The same pixel data pointer after a second pass shows that the mask was kept; one extra
    // pixel of width is enough to need a new one.
    const auto* first = filter.getMask().getPixelData();
    filter.applyEffect (source, g, 1.0f, 1.0f);
    EXPECT_EQ (filter.getMask().getPixelData(), first);

    juce::Image bigger (juce::Image::ARGB, 121, 80, true);
    filter.applyEffect (bigger, g, 1.0f, 1.0f);
    EXPECT_EQ (filter.getMask().getWidth(), 121);
}

//==============================================================================
int repaintsInOneSecond (SyncRepaintComponent& c, double blanksPerSecond)
{
    int count = 0;
    const auto start = 1000.0;
    for (int k = 0; k < (int) blanksPerSecond; ++k)
        count += c.repaintIfDue (start + (double) k / blanksPerSecond) ? 1 : 0;
    return count;
}

TEST (SyncRepaint, NoMoreThanFortyRepaintsASecondFromFasterBlanks)
{
    // A repaint can only fall on a blank, so even spacing gives a whole fraction of the rate: at
    // most 60 / 2 = 30 at 60 Hz and 144 / 4 = 36 at 144 Hz. The lower bounds leave some room below
    // that.
    const std::pair<double, int> cases[] = {{60.0, 20}, {120.0, 25}, {144.0, 30}, {1000.0, 38}};
    for (const auto& [rate, atLeast] : cases)
    {
        SyncRepaintComponent c;
        const auto count = repaintsInOneSecond (c, rate);
        EXPECT_LE (count, 40) << rate << " Hz";
        EXPECT_GE (count, atLeast) << rate << " Hz";
    }
}

TEST (SyncRepaint, DisabledComponentIsNotRepaintedButMarksTheInterfacePainted)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->uiPainted = false;

    SyncRepaintComponent c;
    c.setEnabled (false);
    c.vb_update (0.0);
    EXPECT_TRUE (shared->uiPainted.load());
    EXPECT_EQ (c.lastRepaintTime, 0.0);
}

TEST (SyncRepaint, EdgeFadeMakesTheComponentTranslucent)
{
    SyncRepaintComponent c;
    c.setOpaque (true);
    // An opaque component promises JUCE that nothing behind it needs drawing, which no longer
    // holds once its edges are see-through.
    c.setEdgeFadeEnabled (true);
    EXPECT_FALSE (c.isOpaque());
    EXPECT_EQ (c.getComponentEffect(), &c.edgeFadeFilter);
    c.setEdgeFadeEnabled (false);
    EXPECT_EQ (c.getComponentEffect(), nullptr);
}

TEST (SyncRepaint, ProxyStopsWhileGraphPaintingIsOff)
{
    juce::SharedResourcePointer<MySharedData> shared;
    juce::Component target;
    SyncRepaintProxy proxy (&target);

    shared->noGraphPainting = true;
    EXPECT_FALSE (proxy.update (10.0));
    shared->noGraphPainting = false;
    // The refused call must not record its time, or this one at the same time would be refused
    // too. Counted from 10.0, 10 ms is then too soon and 30 ms is enough.
    EXPECT_TRUE (proxy.update (10.0));
    EXPECT_FALSE (proxy.update (10.01));
    EXPECT_TRUE (proxy.update (10.03));
}

struct CountingScope : SyncRepaintComponent
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (Colours::darkblue);
    }
    int paints = 0;
};

TEST (SyncRepaint, RealWindowRepaintsFromTheVerticalBlankAtMostFortyTimesASecond)
{
    juce::SharedResourcePointer<MySharedData> shared;
    CountingScope scope;
    scope.setBounds (50, 50, 200, 120);
    scope.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    scope.setVisible (true);

    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return shared->uiPainted.load() && scope.paints > 0; }));
    const auto before = scope.paints;
    cantrel::test::pumpFor (2000);
    const auto perSecond = (scope.paints - before) / 2.0;

    EXPECT_GT (perSecond, 5.0);
    // Two seconds at forty a second can catch one extra repaint at the boundary: 81 / 2 = 40.5.
    EXPECT_LE (perSecond, 41.0);
    scope.removeFromDesktop();
    cantrel::test::pumpFor (100);
}
} // namespace
