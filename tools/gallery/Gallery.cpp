/*
 * Renders the style sheet's widgets page by page into one tall image and saves it as a PNG, with
 * the logo as an optional second file. The main function starts JUCE, installs the default style
 * sheet and then hands each page a strip cut from the top of a shared rectangle, so the order of
 * the calls is the order on the picture. The pages use the section and component helpers defined
 * here. The exit code is 2 without an output path and 1 when the gallery image cannot be written.
 */
#include "Gallery.h"

#include <iostream>

namespace gallery
{
// The area is a copy, so the caller's rectangle stays as it was unless the result is assigned
// back. An area 530 high comes back 506 high, 24 pixels having gone to the title.
juce::Rectangle<int> section (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                              StyleSheet& sheet)
{
    g.setColour (sheet.findColour (StyleColourIds::accent));
    g.setFont (StyleSheet::getFont (juce::FontOptions (16.0f), 0.075f));
    g.drawText (title, area.removeFromTop (24), juce::Justification::centredLeft);
    return area;
}

void renderComponent (juce::Graphics& g, juce::Component& c, juce::Rectangle<int> where)
{
    c.setBounds (where);
    juce::Graphics::ScopedSaveState state (g);
    // The origin moves before the clip is set, so the clip is given in the component's own
    // coordinates, starting at (0, 0). The saved state undoes both on return.
    g.setOrigin (where.getPosition());
    g.reduceClipRegion (where.withZeroOrigin());
    c.paintEntireComponent (g, true);
}

juce::Image drawLogo (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const auto s = (float) size;
    const auto centre = juce::Point<float> (s / 2.0f, s / 2.0f);

    juce::ColourGradient ringFill (juce::Colour (0xff5fd3c6), 0.0f, 0.0f, juce::Colour (0xff3a5bd9), s, s, false);
    juce::Path ring;
    ring.addEllipse (s * 0.08f, s * 0.08f, s * 0.84f, s * 0.84f);
    ring.addEllipse (s * 0.2f, s * 0.2f, s * 0.6f, s * 0.6f);
    // Even-odd filling makes the inner ellipse a hole; with non-zero winding both ellipses would
    // fill. At size 100 the ring runs from 8 to 92 around a hole from 20 to 80, a band 12 pixels
    // wide.
    ring.setUsingNonZeroWinding (false);
    g.setGradientFill (ringFill);
    g.fillPath (ring);

    // The carrier: one sine period crossing the ring, as the ring modulator crosses two signals.
    juce::Path wave;
    for (int i = 0; i <= 100; ++i)
    {
        const auto x = s * 0.14f + s * 0.72f * (float) i / 100.0f;
        // The sine is subtracted because y grows downwards, so the first half-period rises. At
        // size 100, i = 25 gives x = 32 and y = 50 - 16 = 34.
        const auto y = centre.y - s * 0.16f * std::sin (juce::MathConstants<float>::twoPi * (float) i / 100.0f);
        if (i == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }
    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.strokePath (wave, juce::PathStrokeType (s * 0.05f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return image;
}
} // namespace gallery

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: cantrel-gallery OUT.png [--logo LOGO.png]\n";
        return 2;
    }

    // Must exist before the first component or look-and-feel, and as the earliest local object it
    // is also torn down last.
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto* sheet = new StyleSheet(); // the framework deletes it at shutdown
    juce::LookAndFeel::setDefaultLookAndFeel (sheet);
    sheet->buildColors (juce::Colours::teal.withBrightness (0.25f));

    // The option counts only as the second argument with a path behind it; anything else there is
    // ignored.
    if (argc >= 4 && juce::String (argv[2]) == "--logo")
    {
        juce::File logoFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
        // A juce FileOutputStream appends to an existing file, so an old picture has to go first.
        logoFile.deleteFile();
        juce::FileOutputStream out (logoFile);
        juce::PNGImageFormat().writeImageToStream (gallery::drawLogo (430), out);
    }

    // This comes to 4050, or 4018 inside the margins, and the strips below take 3980. A new page
    // must raise the height, since removeFromTop hands out no more than is left.
    const int width = 1400, height = 2050 + 400 + 530 + 340 + 420 + 310;
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        g.fillAll (sheet->findColour (StyleColourIds::background));
        auto area = juce::Rectangle<int> (0, 0, width, height).reduced (16);

        gallery::drawPalettes (g, area.removeFromTop (250), *sheet);
        gallery::drawIcons (g, area.removeFromTop (420), *sheet);
        gallery::drawWidgets (g, area.removeFromTop (330), *sheet);
        gallery::drawDirectDrawings (g, area.removeFromTop (260), *sheet);
        gallery::drawKnobs (g, area.removeFromTop (300), *sheet);
        // Two pages share this strip: 700 pixels for the panels and the remaining 668 for the
        // captions.
        auto bottom = area.removeFromTop (420);
        gallery::drawPanels (g, bottom.removeFromLeft (700), *sheet);
        gallery::drawCaptions (g, bottom, *sheet);
        gallery::drawParameterWidgets (g, area.removeFromTop (400), *sheet);
        gallery::drawGraphs (g, area.removeFromTop (530), *sheet);
        gallery::drawGenerators (g, area.removeFromTop (340), *sheet);
        gallery::drawModulation (g, area.removeFromTop (420), *sheet);
        gallery::drawKeyboardAndAbout (g, area.removeFromTop (310), *sheet);
    }

    juce::File outFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    outFile.deleteFile();
    juce::FileOutputStream out (outFile);
    if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
