#pragma once

// Pictures from outside (downloads, files the user picks) are read through here. The framework's PNG reader,
// as built here, ends the process when libpng meets a damaged file (its error handler returns instead of
// jumping back), so a PNG is handed to it only after its structure has been checked: the signature, every
// chunk's length and checksum, a sane header, a palette where one is needed, the end chunk, and compressed
// data that inflates to whole rows with valid filter bytes. The JPEG and GIF readers fail softly, but allocate the
// size their headers state before they read any data, so that size is read from the header and checked first.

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
} // namespace cantrel
