#pragma once

// A software renderer that notes every glyph it draws: as runs along one baseline (for cut texts), and as texts
// with their ink where the image shows it (for texts that collide).

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <map>
#include <vector>

namespace editor_test
{
class GlyphWatch : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    /** The characters a text can be told by (the renderer is not sent spaces): the printable ASCII ones and the
        few others the interface writes, such as the dot between "Left" and "Right". */
    static juce::String printableCharacters()
    {
        juce::String printable;
        for (juce::juce_wchar c = 33; c < 127; ++c)
            printable += juce::String::charToString (c);
        return printable + juce::String::fromUTF8 ("\xe2\x80\xa2\xc2\xb0\xc2\xb5");
    }

    struct Glyph
    {
        juce::Font font;
        int number;
        float x, y;
        bool cut;
        /** The glyph's ink in the image's pixels. */
        juce::Rectangle<float> ink;
        /** The text the glyph belongs to: one drawn string along one baseline. */
        int text;
        /** The spaces the string has between the last glyph and this one (the renderer is not sent spaces). */
        int spacesBefore;
        /** How many image pixels one unit of the font's height takes. */
        float pixelScale;
        /** The colour the glyph is filled with, its alpha taken down by the layers it is drawn in. */
        juce::Colour colour;
        /** The mean colour of the image under the glyph's ink just before it was drawn. */
        juce::Colour background;
    };
    /** Glyphs along one baseline, left to right (a squeezed text and the dots after it differ in font). */
    struct Run
    {
        std::vector<Glyph> glyphs;
    };

    explicit GlyphWatch (const juce::Image& imageToWatch)
        : juce::LowLevelGraphicsSoftwareRenderer (imageToWatch)
    {
        layers.push_back ({{}, imageToWatch, 1.0f});
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto& font = getFont();
        // The glyph's ink, placed as the renderer places it; a glyph that reaches more than a pixel past the
        // area being painted is cut.
        juce::Path outline;
        font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline);
        const auto toUser =
            juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                .followedBy (t);
        const auto ink = outline.getBoundsTransformed (toUser);
        const auto clip = getClipBounds().toFloat().expanded (1.0f);
        const bool cut = !ink.isEmpty() && !clip.contains (ink);
        Glyph glyph{font,
                    glyphNumber,
                    t.getTranslationX(),
                    t.getTranslationY(),
                    cut,
                    outline.getBoundsTransformed (stack->transform.getTransformWith (toUser))
                        + layers.back().offset.toFloat(),
                    0,
                    0,
                    std::sqrt (std::abs (stack->transform.getTransform().getDeterminant())),
                    fillColour(),
                    {}};
        glyph.background = backgroundUnder (glyph.ink);
        if (runs.empty() || std::abs (runs.back().glyphs.back().y - glyph.y) > 0.5f
            || runs.back().glyphs.back().x >= glyph.x)
            runs.push_back ({});
        const auto spaces = continuesText (glyph);
        glyph.text = spaces >= 0 ? glyphs.back().text : ++texts;
        glyph.spacesBefore = juce::jmax (0, spaces);
        textOpen = true;
        runs.back().glyphs.push_back (glyph);
        glyphs.push_back (glyph);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    // A component drawn with less than full opacity is drawn into a layer of its own, placed on the image when it
    // ends.
    void beginTransparencyLayer (float opacity) override
    {
        const auto bounds = stack->clip != nullptr ? stack->clip->getClipBounds() : juce::Rectangle<int>();
        const auto offset = layers.back().offset + bounds.getPosition();
        juce::LowLevelGraphicsSoftwareRenderer::beginTransparencyLayer (opacity);
        layers.push_back ({offset, stack->image, opacity});
    }
    void endTransparencyLayer() override
    {
        layers.pop_back();
        textOpen = false;
        juce::LowLevelGraphicsSoftwareRenderer::endTransparencyLayer();
    }

    std::vector<Run> runs;
    std::vector<Glyph> glyphs;

public:
    /** The character a glyph number of the font shows, or 0 (the renderer is not sent spaces). */
    juce::juce_wchar characterOf (const juce::Font& font, int number)
    {
        auto& table = characters[font.toString() + "/" + juce::String (font.getHorizontalScale())];
        if (table.empty())
        {
            const auto printable = printableCharacters();
            juce::Array<int> numbers;
            juce::Array<float> xs;
            font.getGlyphPositions (printable, numbers, xs);
            for (int i = numbers.size(); --i >= 0;)
                table[numbers[i]] = i < printable.length() ? printable[i] : 0;
            table[-1] = 0;
        }
        const auto found = table.find (number);
        return found == table.end() ? 0 : found->second;
    }

private:
    juce::Colour fillColour() const
    {
        const auto& fill = stack->fillType;
        const auto colour = fill.isColour()     ? fill.colour
                            : fill.isGradient() ? fill.gradient->getColourAtPosition (0.5)
                                                : juce::Colours::transparentBlack;
        auto opacity = fill.getOpacity();
        for (const auto& layer : layers)
            opacity *= layer.opacity;
        return colour.withMultipliedAlpha (opacity);
    }

    /** The mean colour the layers so far show over the area of the image, its alpha the share of it that
        anything was painted on. */
    juce::Colour backgroundUnder (juce::Rectangle<float> area) const
    {
        const auto box = area.getSmallestIntegerContainer().getIntersection (layers.front().image.getBounds());
        if (box.isEmpty())
            return juce::Colours::transparentBlack;
        float r = 0, g = 0, b = 0, a = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                auto shown = juce::Colours::transparentBlack;
                for (const auto& layer : layers)
                {
                    const auto p = juce::Point<int> (x, y) - layer.offset;
                    if (layer.image.getBounds().contains (p))
                        shown =
                            shown.overlaidWith (layer.image.getPixelAt (p.x, p.y).withMultipliedAlpha (layer.opacity));
                }
                r += shown.getFloatRed() * shown.getFloatAlpha();
                g += shown.getFloatGreen() * shown.getFloatAlpha();
                b += shown.getFloatBlue() * shown.getFloatAlpha();
                a += shown.getFloatAlpha();
            }
        const auto n = (float) box.getWidth() * (float) box.getHeight();
        if (a <= 0.0f)
            return juce::Colours::transparentBlack;
        return juce::Colour::fromFloatRGBA (r / a, g / a, b / a, a / n);
    }

    /** The spaces between the last glyph and this one where it follows the last in the same string (same
        baseline, placed where the last one's advance and those spaces end), or -1 where a second string starts
        wherever its box puts it. */
    int continuesText (const Glyph& glyph)
    {
        if (!textOpen || glyphs.empty())
            return -1;
        const auto& last = glyphs.back();
        if (std::abs (last.y - glyph.y) > 0.01f || last.x >= glyph.x)
            return -1;
        const auto a = characterOf (last.font, last.number);
        const auto b = characterOf (glyph.font, glyph.number);
        if (a == 0 || b == 0)
            return -1;
        // The string's own layout of the two characters with no, one or more spaces between them.
        for (int spaces = 0; spaces < 4; ++spaces)
        {
            juce::Array<int> numbers;
            juce::Array<float> xs;
            last.font.getGlyphPositions (juce::String::charToString (a) + juce::String::repeatedString (" ", spaces)
                                             + juce::String::charToString (b),
                                         numbers, xs);
            if (xs.size() > spaces + 1 && std::abs (glyph.x - last.x - (xs[spaces + 1] - xs[0])) < 0.05f)
                return spaces;
        }
        return -1;
    }

    /** Each open layer: where its pixels lie in the image, its pixels, and the opacity it is put back with. */
    struct Layer
    {
        juce::Point<int> offset;
        juce::Image image;
        float opacity;
    };
    std::vector<Layer> layers;
    bool textOpen = false;
    int texts = 0;
    std::map<juce::String, std::map<int, juce::juce_wchar>> characters;
};
} // namespace editor_test
