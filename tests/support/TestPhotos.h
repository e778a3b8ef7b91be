#pragma once

// Photos as large as a phone or camera makes them, written a row at a time through the system's libjpeg and
// libpng, so that a picture of a hundred megapixels is never held whole by the test or bench that makes it (the
// reading side's memory is what they measure). The picture is the four coloured quarters of quarters() (red,
// green; blue, yellow), with an optional grain over it: texture is what gives a photo its file size.

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace cantrel::test
{
struct PhotoOptions
{
    int grain = 0;            // the grain's amplitude in levels (0: flat quarters)
    int quality = 90;         // JPEG
    bool progressive = false; // JPEG stored in several scans
    bool interlaced = false;  // PNG stored in seven passes
    bool withAlpha = false;   // PNG: the right half half transparent
    int orientation = 0;      // JPEG: an Exif orientation (1 to 8) to store, as a phone does; 0 for none
};

/** The quarter colour at (x, y) of a width x height picture, as red, green and blue. */
inline void quarterColour (int x, int y, int width, int height, juce::uint8* rgb)
{
    static const juce::uint8 colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    const auto* c = colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
    rgb[0] = c[0];
    rgb[1] = c[1];
    rgb[2] = c[2];
}

/** One row of the picture, 3 (or 4 with alpha) bytes a pixel; the grain is a fixed pseudo-random pattern. */
inline void photoRow (std::vector<juce::uint8>& row, int y, int width, int height, const PhotoOptions& options,
                      int channels)
{
    juce::uint32 state = 2463534242u ^ (juce::uint32) (y * 2654435761u);
    for (int x = 0; x < width; ++x)
    {
        auto* p = row.data() + (size_t) x * (size_t) channels;
        quarterColour (x, y, width, height, p);
        if (options.grain > 0)
            for (int c = 0; c < 3; ++c)
            {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const int grain = (int) (state % (juce::uint32) (2 * options.grain + 1)) - options.grain;
                p[c] = (juce::uint8) juce::jlimit (0, 255, p[c] + grain);
            }
        if (channels == 4)
            p[3] = x < width / 2 ? 255 : 128;
    }
}

/** Writes a width x height JPEG photo; false when the file cannot be opened. */
inline bool writeJpegPhoto (const juce::File& file, int width, int height, const PhotoOptions& options = {})
{
    file.getParentDirectory().createDirectory();
    auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error (&errors);
    jpeg_create_compress (&info);
    jpeg_stdio_dest (&info, out);
    info.image_width = (JDIMENSION) width;
    info.image_height = (JDIMENSION) height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults (&info);
    jpeg_set_quality (&info, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression (&info);
    jpeg_start_compress (&info, TRUE);
    if (options.orientation > 0)
    {
        // "Exif", then a big-endian TIFF header and one directory of one entry: the orientation, a short.
        const JOCTET exif[] = {'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
                               8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, (JOCTET) options.orientation,
                               0,   0,   0,   0,    0,    0};
        jpeg_write_marker (&info, JPEG_APP0 + 1, exif, (unsigned int) sizeof (exif));
    }

    std::vector<juce::uint8> row ((size_t) width * 3);
    while (info.next_scanline < info.image_height)
    {
        photoRow (row, (int) info.next_scanline, width, height, options, 3);
        auto* rowPointer = row.data();
        jpeg_write_scanlines (&info, &rowPointer, 1);
    }
    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);
    return std::fclose (out) == 0;
}

/** Writes a width x height PNG photo (fast compression); false when the file cannot be written. */
inline bool writePngPhoto (const juce::File& file, int width, int height, const PhotoOptions& options = {})
{
    file.getParentDirectory().createDirectory();
    auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;

    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    if (setjmp (png_jmpbuf (png)) != 0)
    {
        png_destroy_write_struct (&png, &info);
        std::fclose (out);
        return false;
    }
    png_init_io (png, out);
    png_set_compression_level (png, 1);
    const int channels = options.withAlpha ? 4 : 3;
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8,
                  options.withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                  options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                  PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);
    std::vector<juce::uint8> row ((size_t) width * (size_t) channels);
    const int passes = options.interlaced ? png_set_interlace_handling (png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
        {
            // With interlacing, libpng picks each pass's pixels out of the whole rows it is given.
            photoRow (row, y, width, height, options, channels);
            png_write_row (png, row.data());
        }
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return std::fclose (out) == 0;
}
} // namespace cantrel::test
