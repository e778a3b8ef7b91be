#include "core/PhotoLoading.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// The system's libjpeg and libpng, which the framework's own readers use too (it is built without its copies).
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

// Both libraries report a fatal error by calling a handler that must not return: here it jumps back to the
// function that started the decoding. Whatever that function holds across such a jump lives in its job (which
// outlives the jump), never in a local with a destructor.

namespace
{
/** The factor by which a picture of width x height is shown in the view by the fit; at most 1 (never enlarged). */
double viewScale (juce::int64 width, juce::int64 height, int viewWidth, int viewHeight, cantrel::ImageFit fit)
{
    if (viewWidth <= 0 || viewHeight <= 0)
        return 1.0;
    const auto sx = (double) viewWidth / (double) width, sy = (double) viewHeight / (double) height;
    return juce::jmin (1.0, fit == cantrel::ImageFit::cover ? juce::jmax (sx, sy) : juce::jmin (sx, sy));
}

/** The picture of width x height reduced to the size the fit needs in the view, worked out from the picture's own
    size (not from a reduced copy's, whose rounding would shift it by a pixel). */
juce::Image fittedToView (const juce::Image& decoded, juce::int64 width, juce::int64 height, int viewWidth,
                          int viewHeight, cantrel::ImageFit fit)
{
    const auto scale = viewScale (width, height, viewWidth, viewHeight, fit);
    const auto w = juce::jmax (1, (int) std::lround ((double) width * scale));
    const auto h = juce::jmax (1, (int) std::lround ((double) height * scale));
    if (!decoded.isValid() || (decoded.getWidth() == w && decoded.getHeight() == h))
        return decoded;
    return decoded.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
}

bool statesTooMuch (juce::int64 width, juce::int64 height)
{
    return width > cantrel::maxPhotoSide || height > cantrel::maxPhotoSide || width * height > cantrel::maxPhotoPixels;
}

/** Reads as much as asked unless the stream ends first; the count read. */
int readFully (juce::InputStream& in, void* destination, int size)
{
    int done = 0;
    while (done < size)
    {
        const auto got = in.read (static_cast<char*> (destination) + done, size - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

/** Where the rows of a software image are written. */
struct Pixels
{
    juce::uint8* data = nullptr;
    int lineStride = 0, pixelStride = 0;
};

Pixels pixelsOf (juce::Image& image)
{
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
    return {bits.data, bits.lineStride, bits.pixelStride};
}

//==============================================================================
// JPEG

struct JpegSource
{
    jpeg_source_mgr manager; // first: the decoder hands back a pointer to it
    juce::InputStream* in = nullptr;
    JOCTET buffer[65536];
};

struct JpegErrors
{
    jpeg_error_mgr manager; // first, as above
    std::jmp_buf jump;
    int code = 0;
};

struct JpegJob
{
    juce::InputStream* in = nullptr;
    int viewWidth = 0, viewHeight = 0;
    cantrel::ImageFit fit = cantrel::ImageFit::within;

    juce::Image image;
    Pixels pixels;
    bool tooLarge = false;
    int orientation = 1; // as its Exif block states: how the stored picture is turned to be seen upright

    jpeg_decompress_struct info{};
    JpegErrors errors{};
    JpegSource source{};
};

[[noreturn]] void jpegFail (j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*> (info->err);
    errors->code = info->err->msg_code;
    std::longjmp (errors->jump, 1);
}

void jpegMessage (j_common_ptr info, int level)
{
    // Image data that breaks off (the file ends, or a marker comes where data should) would be filled in grey to
    // the size the header states: that is a header the data does not back.
    const auto code = info->err->msg_code;
    if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF))
        jpegFail (info);
}

void jpegQuiet (j_common_ptr) {}

void jpegStart (j_decompress_ptr) {}

boolean jpegFill (j_decompress_ptr info)
{
    auto* source = reinterpret_cast<JpegSource*> (info->src);
    const auto got = readFully (*source->in, source->buffer, (int) sizeof (source->buffer));
    if (got <= 0)
        ERREXIT (info, JERR_INPUT_EOF);
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = (size_t) got;
    return TRUE;
}

void jpegSkip (j_decompress_ptr info, long count)
{
    auto& manager = *info->src;
    while (count > 0 && (size_t) count > manager.bytes_in_buffer)
    {
        count -= (long) manager.bytes_in_buffer;
        jpegFill (info);
    }
    if (count > 0)
    {
        manager.next_input_byte += count;
        manager.bytes_in_buffer -= (size_t) count;
    }
}

void jpegEnd (j_decompress_ptr) {}

/** The orientation (1 to 8) that an Exif block among the saved markers gives the picture; 1 when none does. */
int exifOrientation (const jpeg_decompress_struct& info)
{
    for (auto* marker = info.marker_list; marker != nullptr; marker = marker->next)
    {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 + 8
            || std::memcmp (marker->data, "Exif\0\0", 6) != 0)
            continue;
        const auto* tiff = marker->data + 6;
        const size_t size = marker->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
            continue;
        const auto u16 = [&] (size_t at) -> juce::uint32
        { return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1]; };
        const auto u32 = [&] (size_t at) -> juce::uint32
        { return little ? u16 (at) | (u16 (at + 2) << 16) : (u16 (at) << 16) | u16 (at + 2); };

        const size_t first = u32 (4);
        if (first > size - 2)
            continue;
        const auto entries = u16 (first);
        for (juce::uint32 i = 0; i < entries; ++i)
        {
            const auto entry = first + 2 + 12 * (size_t) i;
            if (entry + 12 > size)
                break;
            if (u16 (entry) == 0x0112 && u16 (entry + 2) == 3)
            {
                const auto value = (int) u16 (entry + 8);
                return value >= 1 && value <= 8 ? value : 1;
            }
        }
    }
    return 1;
}

bool turnsSideways (int orientation) { return orientation >= 5; }

/** The picture as it is seen upright: the stored one turned and mirrored as its Exif orientation says. */
juce::Image upright (const juce::Image& stored, int orientation)
{
    if (orientation <= 1 || orientation > 8 || !stored.isValid())
        return stored;
    const auto w = stored.getWidth(), h = stored.getHeight();
    const auto sideways = turnsSideways (orientation);
    juce::Image turned (stored.getFormat(), sideways ? h : w, sideways ? w : h, false, juce::SoftwareImageType());
    const juce::Image::BitmapData from (stored, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (turned, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < turned.getHeight(); ++y)
        for (int x = 0; x < turned.getWidth(); ++x)
        {
            // Where the pixel seen at (x, y) is stored, for each of the eight orientations.
            const juce::Point<int> source[] = {{x, y}, {w - 1 - x, y}, {w - 1 - x, h - 1 - y}, {x, h - 1 - y},
                                               {y, x}, {y, h - 1 - x}, {w - 1 - y, h - 1 - x}, {w - 1 - y, x}};
            const auto at = source[orientation - 1];
            std::memcpy (to.getPixelPointer (x, y), from.getPixelPointer (at.x, at.y), (size_t) from.pixelStride);
        }
    return turned;
}

/** Decodes the JPEG at the smallest eighth of its size that covers the view. Holds nothing with a destructor across
    the decoder's calls. */
[[gnu::noinline]] bool readJpeg (JpegJob& job)
{
    auto& info = job.info;
    jpeg_create_decompress (&info);
    // A decoder that needs more than this (a picture of many scans keeps them whole) fails rather than takes it.
    info.mem->max_memory_to_use = cantrel::maxPhotoDecoderBytes;

    job.source.in = job.in;
    job.source.manager.init_source = jpegStart;
    job.source.manager.fill_input_buffer = jpegFill;
    job.source.manager.skip_input_data = jpegSkip;
    job.source.manager.resync_to_restart = jpeg_resync_to_restart;
    job.source.manager.term_source = jpegEnd;
    info.src = &job.source.manager;
    // A phone stores a photo as its sensor saw it and says in the Exif block how to turn it.
    jpeg_save_markers (&info, JPEG_APP0 + 1, 0xffff);

    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    if (statesTooMuch (info.image_width, info.image_height))
    {
        job.tooLarge = true;
        jpeg_destroy_decompress (&info);
        return false;
    }

    job.orientation = exifOrientation (info);
    const auto sideways = turnsSideways (job.orientation);
    const auto scale =
        viewScale (sideways ? info.image_height : info.image_width, sideways ? info.image_width : info.image_height,
                   job.viewWidth, job.viewHeight, job.fit);
    info.scale_num = (unsigned int) juce::jlimit (1, 8, (int) std::ceil (scale * 8.0 - 1.0e-9));
    info.scale_denom = 8;
    info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions (&info);

    job.image = juce::Image (juce::Image::RGB, (int) info.output_width, (int) info.output_height, false,
                             juce::SoftwareImageType());
    job.pixels = pixelsOf (job.image);

    jpeg_start_decompress (&info);
    if (info.output_components != 3)
        ERREXIT (&info, JERR_BAD_PRECISION);
    auto rows =
        (*info.mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (&info), JPOOL_IMAGE, info.output_width * 3, 1);
    while (info.output_scanline < info.output_height)
    {
        const auto y = (int) info.output_scanline;
        if (jpeg_read_scanlines (&info, rows, 1) != 1)
            ERREXIT (&info, JERR_INPUT_EOF);
        const auto* in = rows[0];
        auto* line = job.pixels.data + (size_t) y * (size_t) job.pixels.lineStride;
        for (JDIMENSION x = 0; x < info.output_width; ++x, in += 3)
            reinterpret_cast<juce::PixelRGB*> (line + (size_t) x * (size_t) job.pixels.pixelStride)
                ->setARGB (0xff, in[0], in[1], in[2]);
    }

    // Whatever follows the picture's last row (the end marker among it) is not needed to show it.
    jpeg_destroy_decompress (&info);
    return true;
}

/** Where the decoder's failures land: everything the decoding holds is in the job, none of it in this frame. */
bool decodeJpeg (JpegJob& job)
{
    job.info.err = jpeg_std_error (&job.errors.manager);
    job.errors.manager.error_exit = jpegFail;
    job.errors.manager.emit_message = jpegMessage;
    job.errors.manager.output_message = jpegQuiet;
    if (setjmp (job.errors.jump) != 0)
    {
        jpeg_destroy_decompress (&job.info);
        job.tooLarge = job.errors.code == JERR_NO_BACKING_STORE || job.errors.code == JERR_OUT_OF_MEMORY;
        return false;
    }
    return readJpeg (job);
}

//==============================================================================
// PNG

struct PngJob
{
    juce::InputStream* in = nullptr;
    int viewWidth = 0, viewHeight = 0;
    cantrel::ImageFit fit = cantrel::ImageFit::within;

    bool tooLarge = false;
    bool hasAlpha = false;
    juce::int64 width = 0, height = 0;
    int factor = 1, outWidth = 0, outHeight = 0;
    std::vector<png_byte> row;
    std::vector<juce::uint64> sums; // per reduced pixel: premultiplied red, green, blue and alpha

    png_structp png = nullptr;
    png_infop info = nullptr;
};

[[noreturn]] void pngFail (png_structp png, png_const_charp) { png_longjmp (png, 1); }

void pngWarn (png_structp, png_const_charp) {}

void pngRead (png_structp png, png_bytep data, size_t length)
{
    auto* job = static_cast<PngJob*> (png_get_io_ptr (png));
    if (length > (size_t) std::numeric_limits<int>::max() || readFully (*job->in, data, (int) length) != (int) length)
        png_error (png, "the data ends before the picture does");
}

/** Adds one decoded row (RGBA, 8 bits a sample) of the pass to the sums of the reduced pixels it falls in. */
void addRow (PngJob& job, int pass, bool interlaced, juce::int64 passRow, juce::int64 columns)
{
    const auto y = interlaced ? (juce::int64) PNG_ROW_FROM_PASS_ROW (passRow, pass) : passRow;
    auto* cells = job.sums.data() + (size_t) (y / job.factor) * (size_t) job.outWidth * 4;
    const auto* in = job.row.data();
    for (juce::int64 c = 0; c < columns; ++c, in += 4)
    {
        const auto x = interlaced ? (juce::int64) PNG_COL_FROM_PASS_COL (c, pass) : c;
        auto* cell = cells + (size_t) (x / job.factor) * 4;
        const juce::uint32 a = in[3];
        cell[0] += (in[0] * a + 127) / 255;
        cell[1] += (in[1] * a + 127) / 255;
        cell[2] += (in[2] * a + 127) / 255;
        cell[3] += a;
    }
}

/** Decodes the PNG row by row (pass by pass for an interlaced one) into sums over squares of factor x factor
    pixels. Holds nothing with a destructor across libpng's calls. */
[[gnu::noinline]] bool readPng (PngJob& job)
{
    png_set_read_fn (job.png, &job, pngRead);
    png_set_chunk_malloc_max (job.png, 8 * 1024 * 1024);
    // The stated size is judged below, against the photo limits, so that a refusal can say why.
    png_set_user_limits (job.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info (job.png, job.info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR (job.png, job.info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    job.width = width;
    job.height = height;
    if (width == 0 || height == 0 || statesTooMuch (width, height))
    {
        job.tooLarge = width > 0 && height > 0;
        png_destroy_read_struct (&job.png, &job.info, nullptr);
        return false;
    }

    // Every row arrives as red, green, blue and alpha, 8 bits each.
    job.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid (job.png, job.info, PNG_INFO_tRNS) != 0;
    png_set_expand (job.png);
    png_set_scale_16 (job.png);
    png_set_gray_to_rgb (job.png);
    png_set_filler (job.png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info (job.png, job.info);
    if (png_get_rowbytes (job.png, job.info) != (size_t) width * 4)
        png_error (job.png, "unexpected row layout");

    const auto scale = viewScale (width, height, job.viewWidth, job.viewHeight, job.fit);
    job.factor = juce::jmax (1, (int) std::floor (1.0 / scale + 1.0e-9));
    job.outWidth = (int) ((width + (png_uint_32) job.factor - 1) / (png_uint_32) job.factor);
    job.outHeight = (int) ((height + (png_uint_32) job.factor - 1) / (png_uint_32) job.factor);
    job.row.assign ((size_t) width * 4, 0);
    job.sums.assign ((size_t) job.outWidth * (size_t) job.outHeight * 4, 0);

    // Without the library's interlace handling, an interlaced picture arrives as its seven reduced passes, one
    // after the other; each pixel still lands in the sum of the square it belongs to.
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    const int passes = interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass)
    {
        const auto rows = interlaced ? (juce::int64) PNG_PASS_ROWS (height, pass) : (juce::int64) height;
        const auto columns = interlaced ? (juce::int64) PNG_PASS_COLS (width, pass) : (juce::int64) width;
        if (rows == 0 || columns == 0)
            continue;
        for (juce::int64 r = 0; r < rows; ++r)
        {
            png_read_row (job.png, job.row.data(), nullptr);
            addRow (job, pass, interlaced, r, columns);
        }
    }

    // What follows the last row (the end chunk among it) is not needed to show the picture.
    png_destroy_read_struct (&job.png, &job.info, nullptr);
    return true;
}

/** Where libpng's failures land: everything the decoding holds is in the job, none of it in this frame. */
bool decodePng (PngJob& job)
{
    job.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &job, pngFail, pngWarn);
    if (job.png == nullptr)
        return false;
    job.info = png_create_info_struct (job.png);
    if (job.info == nullptr)
    {
        png_destroy_read_struct (&job.png, nullptr, nullptr);
        return false;
    }
    if (setjmp (png_jmpbuf (job.png)) != 0)
    {
        png_destroy_read_struct (&job.png, &job.info, nullptr);
        return false;
    }
    return readPng (job);
}

/** The reduced picture from the sums: each pixel the mean of its square. */
juce::Image averagedImage (PngJob& job)
{
    juce::Image image (job.hasAlpha ? juce::Image::ARGB : juce::Image::RGB, job.outWidth, job.outHeight, false,
                       juce::SoftwareImageType());
    const auto pixels = pixelsOf (image);
    for (int y = 0; y < job.outHeight; ++y)
    {
        const auto rowsIn = juce::jmin ((juce::int64) job.factor, job.height - (juce::int64) y * job.factor);
        auto* line = pixels.data + (size_t) y * (size_t) pixels.lineStride;
        const auto* cell = job.sums.data() + (size_t) y * (size_t) job.outWidth * 4;
        for (int x = 0; x < job.outWidth; ++x, cell += 4)
        {
            const auto columnsIn = juce::jmin ((juce::int64) job.factor, job.width - (juce::int64) x * job.factor);
            const auto count = (juce::uint64) (rowsIn * columnsIn);
            const auto mean = [&] (int i) { return (juce::uint8) ((cell[i] + count / 2) / count); };
            auto* pixel = line + (size_t) x * (size_t) pixels.pixelStride;
            if (job.hasAlpha)
                reinterpret_cast<juce::PixelARGB*> (pixel)->setARGB (mean (3), mean (0), mean (1), mean (2));
            else
                reinterpret_cast<juce::PixelRGB*> (pixel)->setARGB (0xff, mean (0), mean (1), mean (2));
        }
    }
    return image;
}

enum class Kind
{
    jpeg,
    png,
    other
};

Kind kindOf (const juce::uint8* head, int size)
{
    static const juce::uint8 pngSignature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (size >= 8 && std::memcmp (head, pngSignature, 8) == 0)
        return Kind::png;
    if (size >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
        return Kind::jpeg;
    return Kind::other;
}
} // namespace

namespace cantrel
{
ViewImage loadPhotoForView (juce::InputStream& in, int width, int height, ImageFit fit)
{
    ViewImage result;
    const auto start = in.getPosition();
    juce::uint8 head[8] = {};
    const auto kind = kindOf (head, readFully (in, head, (int) sizeof (head)));
    if (!in.setPosition (start))
        return result;

    if (kind == Kind::jpeg)
    {
        auto job = std::make_unique<JpegJob>();
        job->in = &in;
        job->viewWidth = width;
        job->viewHeight = height;
        job->fit = fit;
        const auto decoded = decodeJpeg (*job);
        result.tooLarge = job->tooLarge;
        if (!decoded)
            return result;
        const auto sideways = turnsSideways (job->orientation);
        const juce::int64 seenWidth = sideways ? job->info.image_height : job->info.image_width;
        const juce::int64 seenHeight = sideways ? job->info.image_width : job->info.image_height;
        result.image = fittedToView (upright (job->image, job->orientation), seenWidth, seenHeight, width, height, fit);
        result.reduced = seenWidth > result.image.getWidth();
        return result;
    }

    if (kind == Kind::png)
    {
        PngJob job;
        job.in = &in;
        job.viewWidth = width;
        job.viewHeight = height;
        job.fit = fit;
        const auto decoded = decodePng (job);
        result.tooLarge = job.tooLarge;
        if (!decoded)
            return result;
        result.image = fittedToView (averagedImage (job), job.width, job.height, width, height, fit);
        result.reduced = job.width > result.image.getWidth();
        return result;
    }

    // Any other picture is small by nature here (a GIF, say): it is read whole, as a picture from the web is.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, 64 * 1024 * 1024);
    return loadImageForView (bytes.getData(), bytes.getSize(), width, height, fit);
}

ViewImage loadPhotoForView (const juce::File& file, int width, int height, ImageFit fit)
{
    ViewImage result;
    if (!file.existsAsFile())
        return result;
    if (file.getSize() > maxPhotoFileBytes)
    {
        result.tooLarge = true;
        return result;
    }
    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return result;
    juce::BufferedInputStream in (stream, 1 << 16);
    return loadPhotoForView (in, width, height, fit);
}
} // namespace cantrel
