#pragma once

// The user's own photos (a picture they pick, or the one kept as their profile picture) come from phones and
// cameras: tens of megapixels, far more than the small view that shows them. Decoded whole they would take hundreds
// of megabytes, so they are never decoded whole. A JPEG is decoded at the fraction of its size (1/8 to 1) that still
// covers the view, which its decoder does without ever holding the whole picture; a PNG is decoded row by row, and
// each block of rows is averaged into the reduced picture as it passes. Memory follows the view, not the photo.
//
// A header still decides nothing before the data backs it: decoding stops, and the photo is refused, as soon as
// the data ends (or a JPEG's image data breaks off) before the picture it states does. The stated size itself is
// limited too, so that the time to decode stays bounded.

#include "core/SafeImageLoading.h"

namespace cantrel
{
/** The most pixels a photo may state (a 16384 x 8192 picture holds them) and the longest side it may have. */
inline constexpr juce::int64 maxPhotoPixels = (juce::int64) 16384 * 8192;
inline constexpr int maxPhotoSide = 32768;

/** The most memory the JPEG decoder may take. A JPEG stored in a single pass needs a few rows of blocks; one stored
    in several (progressive) keeps its coefficients whole, about 3 bytes a pixel for a colour photo with halved
    colour resolution, so this admits such a photo up to about 60 megapixels. */
inline constexpr long maxPhotoDecoderBytes = 192L * 1024 * 1024;

/** The largest photo file that is read. */
inline constexpr juce::int64 maxPhotoFileBytes = (juce::int64) 256 * 1024 * 1024;

/** The photo in the file (JPEG or PNG; any other picture is read as loadImageForView reads it) for a view of
    width x height device pixels, reduced to the size the fit needs there; never enlarged. tooLarge when the file,
    its stated size or a JPEG decoder's memory passes the limits above; a null image when it cannot be read. Any
    thread. */
ViewImage loadPhotoForView (const juce::File& file, int width, int height, ImageFit fit);

/** The same for a photo read from a stream (from its current position). */
ViewImage loadPhotoForView (juce::InputStream& in, int width, int height, ImageFit fit);
} // namespace cantrel
