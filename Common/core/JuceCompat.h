#pragma once

// The one place for what this code base uses from newer JUCE releases that JUCE 7.0.5 lacks.
// Each entry is the smallest equivalent of the newer API, so call sites read as they would there.

#include <juce_core/juce_core.h>

//==============================================================================
// Graphics and windowing: font options and a vertical blank that carries its time stamp.
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#if JUCE_MAJOR_VERSION < 8
namespace juce
{
/** The font description newer JUCE passes around instead of ad-hoc Font constructors.
    Converts to a Font, so `juce::Font (options)` reads as it does on newer JUCE. */
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float fontHeight)
        : height (fontHeight)
    {
    }
    FontOptions (const String& typefaceName, float fontHeight, int styleFlags)
        : name (typefaceName)
        , height (fontHeight)
        , flags (styleFlags)
    {
    }
    FontOptions (const String& typefaceName, const String& typefaceStyle, float fontHeight)
        : name (typefaceName)
        , style (typefaceStyle)
        , height (fontHeight)
    {
    }
    explicit FontOptions (Typeface::Ptr face)
        : typeface (std::move (face))
    {
    }

    [[nodiscard]] FontOptions withName (const String& x) const { return with (&FontOptions::name, x); }
    [[nodiscard]] FontOptions withStyle (const String& x) const { return with (&FontOptions::style, x); }
    [[nodiscard]] FontOptions withTypeface (Typeface::Ptr x) const { return with (&FontOptions::typeface, x); }
    [[nodiscard]] FontOptions withHeight (float x) const { return with (&FontOptions::height, x); }
    [[nodiscard]] FontOptions withKerningFactor (float x) const { return with (&FontOptions::kerning, x); }
    [[nodiscard]] FontOptions withHorizontalScale (float x) const { return with (&FontOptions::scale, x); }
    [[nodiscard]] FontOptions withUnderline (bool x = true) const { return with (&FontOptions::underline, x); }

    [[nodiscard]] String getName() const { return name; }
    [[nodiscard]] String getStyle() const { return style; }
    [[nodiscard]] Typeface::Ptr getTypeface() const { return typeface; }
    [[nodiscard]] float getHeight() const { return height; }
    [[nodiscard]] float getKerningFactor() const { return kerning; }
    [[nodiscard]] float getHorizontalScale() const { return scale; }
    [[nodiscard]] bool getUnderline() const { return underline; }

    operator Font() const // NOLINT: implicit on purpose, it stands in for Font's own constructor
    {
        Font font = typeface != nullptr ? Font (typeface)
                    : name.isEmpty()    ? Font (height, flags)
                    : style.isEmpty()   ? Font (name, height, flags)
                                        : Font (name, style, height);
        if (name.isEmpty() && style.isNotEmpty())
            font.setTypefaceStyle (style);
        font.setHeight (height);
        font.setExtraKerningFactor (kerning);
        font.setHorizontalScale (scale);
        if (underline)
            font.setUnderline (true);
        return font;
    }

private:
    template <typename Member, typename Value>
    FontOptions with (Member member, const Value& value) const
    {
        auto copy = *this;
        copy.*member = value;
        return copy;
    }

    String name, style;
    Typeface::Ptr typeface;
    float height = 14.0f, kerning = 0.0f, scale = 1.0f;
    int flags = Font::plain;
    bool underline = false;
};
} // namespace juce
#endif

namespace cantrel
{
/** Hands the toolkit the window-system events it has already read from the display but not handled, from a
    message of its own; does nothing when there are none (the usual case, and cheap to find out). JUCE 7 on
    Linux handles X events only when its connection has new data: any request that waits for a reply (a
    window's state or attributes, the pointer, the focus; the toolkit makes them, and so does a view that asks
    whether its window is minimised) reads every event sent before the reply into Xlib's own queue, where it
    waits until the next one arrives. A window at rest receives nothing more, so what such an event asks for
    (painting what a closed menu uncovered, the focus leaving a pop-up that then closes) would wait until the
    mouse next moved over the window. Message thread. */
void serveQueuedWindowEvents();

/** A vertical-blank attachment whose callback receives the blank's time in seconds, as newer JUCE
    passes it. JUCE 7 passes nothing, so the time is read from the high-resolution clock. Every blank first
    serves the window-system events left waiting (see serveQueuedWindowEvents): the blanks keep coming while
    a window is at rest, when nothing else would. */
inline juce::VBlankAttachment makeTimedVBlankAttachment (juce::Component* component,
                                                         std::function<void (double)> callback)
{
    return juce::VBlankAttachment (
        component,
        [cb = std::move (callback)]
        {
            serveQueuedWindowEvents();
            cb (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks()));
        });
}
} // namespace cantrel

//==============================================================================
// Networking: what a URL carries for upload.
namespace cantrel
{
/** One file or block attached to a URL with withFileToUpload or withDataToUpload. JUCE 7 keeps that list
    private to its own stream; a web client of its own reads it to send the same multipart body. `data` is
    null for a file, and points into the URL it was read from (which must outlive it). */
struct UrlUpload
{
    juce::String parameterName, filename, mimeType;
    juce::File file;
    const juce::MemoryBlock* data = nullptr;
};

/** The uploads attached to the URL, in the order they were added. */
std::vector<UrlUpload> uploadsOf (const juce::URL& url);
} // namespace cantrel
