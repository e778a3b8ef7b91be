#pragma once

#include "PanelTestWorld.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace panels_test
{
/** A real press, a drag through the given points and a release, through the window's peer as the windowing
    system delivers them (points in the target's coordinates; the first is the press). */
inline void realDrag (juce::Component& target, const std::vector<juce::Point<int>>& points)
{
    static juce::int64 time = juce::Time::currentTimeMillis() + 500000;
    time += 1000;
    auto* peer = target.getPeer();
    if (peer == nullptr || points.empty())
        return;
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    const auto pressure = juce::MouseInputSource::defaultPressure;
    const auto at = [&] (juce::Point<int> p) { return peer->getComponent().getLocalPoint (&target, p).toFloat(); };
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    peer->handleMouseEvent (type, at (points.front()), {}, pressure, 0.0f, time);
    for (const auto& p : points)
        peer->handleMouseEvent (type, at (p), held, pressure, 0.0f, ++time);
    peer->handleMouseEvent (type, at (points.back()), {}, pressure, 0.0f, ++time);
}

/** A graphics context that records the glyphs it draws, in order, so a test can read the texts a paint drew. */
struct GlyphRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    explicit GlyphRecorder (const juce::Image& image)
        : juce::LowLevelGraphicsSoftwareRenderer (image)
    {
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        glyphs.push_back (glyphNumber);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<int> glyphs;
};

/** Whether a paint of the component drew the text in that font (its glyphs in a row, in order). */
inline bool paintDrawsText (juce::Component& c, const juce::String& text, const juce::Font& font)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    GlyphRecorder recorder (image);
    juce::Graphics g (recorder);
    c.paint (g);

    juce::Array<int> wanted;
    juce::Array<float> offsets;
    font.getGlyphPositions (text.removeCharacters (" "), wanted, offsets);
    if (wanted.isEmpty())
        return false;
    const auto& got = recorder.glyphs;
    for (size_t start = 0; start + (size_t) wanted.size() <= got.size(); ++start)
    {
        bool all = true;
        for (int i = 0; i < wanted.size() && all; ++i)
            all = got[start + (size_t) i] == wanted[i];
        if (all)
            return true;
    }
    return false;
}

/** An effect's editor with its own panel, the effect prepared under a playing transport. */
template <typename Processor, typename Panel>
struct PanelWorld
{
    template <typename... Args>
    explicit PanelWorld (Args&&... args)
        : processor (std::forward<Args> (args)...)
    {
        open();
    }
    ~PanelWorld()
    {
        shown.reset();
        editor.reset();
    }

    /** Opens a new editor on the processor and finds its panel. */
    void open()
    {
        editor.reset (processor.createEditor());
        panel = findIn<Panel> (editor.get());
    }

    /** Puts the editor on the test display; false without one. */
    bool show()
    {
        shown = std::make_unique<Shown> (*editor, R (40, 40, editor->getWidth(), editor->getHeight()));
        return shown->ok;
    }

    /** Puts the editor on the test display and refreshes the panel at once instead of at its timer's tick. */
    bool showRefreshed()
    {
        if (!show())
            return false;
        panel->refreshUI();
        return true;
    }

    /** Takes the window and the editor down and shows a new editor on the same processor, refreshed. */
    bool reopen()
    {
        shown.reset();
        editor.reset();
        open();
        return panel != nullptr && showRefreshed();
    }

    widgets_test::StyleScope style;
    Processor processor;
    TonePlayer player{processor, 48000.0, 512};
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Panel* panel = nullptr;
    std::unique_ptr<Shown> shown;
};

/** The first row from the top in a column whose pixel is not transparent; -1 when none. */
inline int firstDrawnRow (const juce::Image& image, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() > 0)
            return y;
    return -1;
}
} // namespace panels_test
