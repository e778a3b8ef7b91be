#pragma once

// Pictures from outside (downloads, files the user picks) are read through here. The framework's PNG reader,
// as built here, ends the process when libpng meets a damaged file (its error handler returns instead of
// jumping back), so a PNG is handed to it only after its structure has been checked: the signature, every
// chunk's length and checksum, a sane header, a palette where one is needed, the end chunk, and compressed
// data that inflates to whole rows with valid filter bytes. The JPEG and GIF readers fail softly, but allocate the
// size their headers state before they read any data, so that size is read from the header and checked first.
//
// A view decodes a picture for the pixels it shows: a picture whose header states far more pixels than that is
// refused before it is decoded (a few hundred bytes can claim a picture of hundreds of megabytes), and one
// larger than the view is kept reduced to the view's size, never at its full size.

#include <juce_graphics/juce_graphics.h>

namespace cantrel
{
/** The largest width or height of a picture that is read. */
inline constexpr int maxImageSide = 8192;

/** Whether the bytes form a PNG that libpng can read without an error. */
bool isReadablePng (const void* data, size_t size);

/** The picture in the bytes, or a null image when they are not a readable picture. */
juce::Image loadImageSafely (const void* data, size_t size);

/** The picture in the file (at most 64 MB), or a null image. */
juce::Image loadImageSafely (const juce::File& file);

/** The width and height a PNG, JPEG or GIF states in its header (for a GIF the larger of its screen and its first
    image), read without decoding anything; empty when the bytes hold no picture whose size can be read. */
juce::Rectangle<int> readImageSize (const void* data, size_t size);

/** The largest number of pixels a picture may hold to be shown in a view of width x height device pixels: 16
    times the view's (four times its width and height), and never fewer than a 4096 x 4096 picture holds. */
juce::int64 maxPixelsForView (int width, int height);

/** How a picture is shown in its view: whole within it, or filling it (cut at two edges). */
enum class ImageFit
{
    within,
    cover
};

/** The picture reduced, when larger, to the size a view of width x height device pixels needs by the fit, with its
    proportions kept; never enlarged. */
juce::Image reduceForView (const juce::Image& image, int width, int height, ImageFit fit);

/** A picture decoded for a view. */
struct ViewImage
{
    juce::Image image;     // null when unreadable or refused
    bool reduced = false;  // the picture holds more pixels than image: a larger view may load it again
    bool tooLarge = false; // refused from its header: fetching it again would bring the same
};

/** The picture for a view of width x height device pixels: refused from its header when it states more than
    maxPixelsForView pixels, else decoded and, when larger than the view needs by the fit, reduced to that size
    with its proportions kept; never enlarged. */
ViewImage loadImageForView (const void* data, size_t size, int width, int height, ImageFit fit);
ViewImage loadImageForView (const juce::File& file, int width, int height, ImageFit fit);
} // namespace cantrel
