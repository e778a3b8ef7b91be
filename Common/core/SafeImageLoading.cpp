/*
 * Checks the headers of PNG, JPEG and GIF data before a JUCE decoder sees it, then shrinks the
 * decoded picture to the view that shows it. loadImageForView reads the stated size, refuses more
 * pixels than maxPixelsForView allows, and passes the rest to loadImageSafely and reduceForView.
 * loadImageSafely finds the format, runs that format's own check and only then decodes. The
 * overloads that take a file compare its size with maxFileBytes before they read it into memory.
 */
#include "core/SafeImageLoading.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>

namespace
{
constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

juce::uint32 readBigEndian (const juce::uint8* p)
{
    // Each byte is widened to unsigned first: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

// The CRC-32 that PNG chunks carry, computed a byte at a time. The table is built on the first
// call and shared by later ones.
juce::uint32 crc32 (const juce::uint8* data, size_t size)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t{};
        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();

    juce::uint32 c = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// Samples per pixel for a PNG colour type. A palette picture (3) counts as one, since each pixel
// stores just an index.
int channelsOf (int colourType)
{
    switch (colourType)
    {
        case 0:
            return 1;
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 0;
    }
}

bool depthAllowed (int colourType, int depth)
{
    switch (colourType)
    {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}
// An empty rectangle has sides of 0 and fails here, so a header walk that gives up also refuses
// the picture.
bool withinLimit (int width, int height)
{
    return width > 0 && height > 0 && width <= cantrel::maxImageSide && height <= cantrel::maxImageSide;
}

/** Walks a JPEG's markers as the decoder reads them before its image data: a frame header (SOFn) gives the size
    that the decoder allocates in full, whatever data follows. The size of the one frame header that comes
    before the first scan; empty when there is none, or more than one. */
juce::Rectangle<int> jpegFrameSize (const juce::uint8* bytes, size_t size)
{
    if (size < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return {};

    juce::Rectangle<int> frame;
    bool sawFrame = false;
    for (size_t pos = 2; pos < size;)
    {
        // The decoder skips anything up to the next 0xff, then fill bytes; 0xff 0x00 is no marker.
        if (bytes[pos] != 0xff)
        {
            ++pos;
            continue;
        }
        while (pos < size && bytes[pos] == 0xff)
            ++pos;
        if (pos >= size)
            return {};
        const auto marker = bytes[pos++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // no length follows
        if (marker == 0xd8 || marker == 0xd9)
            return {}; // a second start, or the end before any scan
        if (marker == 0xda)
            return frame;

        if (size - pos < 2)
            return {};
        // The length counts its own two bytes, so less than 2 is malformed, and adding it to pos
        // lands just after the segment.
        const auto length = (size_t) ((bytes[pos] << 8) | bytes[pos + 1]);
        if (length < 2 || length > size - pos)
            return {};

        // 0xc4, 0xc8 and 0xcc lie within the range of the frame headers but mark other segments,
        // so their bytes must not be read as a size.
        const bool isFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (isFrame)
        {
            if (sawFrame || length < 8)
                return {};
            sawFrame = true;
            // The length of at least 8 covers these reads. One precision byte follows the length,
            // then height comes before width: 0x04 0x38 is 1080.
            const auto height = (bytes[pos + 3] << 8) | bytes[pos + 4];
            const auto width = (bytes[pos + 5] << 8) | bytes[pos + 6];
            frame = {0, 0, width, height};
        }
        pos += length;
    }
    return {};
}

bool jpegSizeWithinLimit (const juce::uint8* bytes, size_t size)
{
    const auto frame = jpegFrameSize (bytes, size);
    return withinLimit (frame.getWidth(), frame.getHeight());
}

/** The logical screen of a GIF and its first image descriptor's size (empty when the walk does not reach one). */
struct GifSizes
{
    bool isGif = false, sawImage = false;
    juce::Rectangle<int> screen, image;
};

/** Walks a GIF as the framework's decoder does up to the image it allocates: the logical screen and then the
    first image descriptor, past colour tables and extension blocks. */
GifSizes gifSizes (const juce::uint8* bytes, size_t size)
{
    GifSizes sizes;
    if (size < 13 || (std::memcmp (bytes, "GIF87a", 6) != 0 && std::memcmp (bytes, "GIF89a", 6) != 0))
        return sizes;
    const auto littleEndian = [bytes] (size_t at) { return bytes[at] | (bytes[at + 1] << 8); };
    sizes.isGif = true;
    sizes.screen = {0, 0, littleEndian (6), littleEndian (8)};

    size_t pos = 13;
    // The low three bits give the colour table's size: 7 means 2 << 7 = 256 entries of 3 bytes, so
    // 768 bytes are skipped. Should that pass the end, the loop below does not run.
    if ((bytes[10] & 0x80) != 0)
        pos += 3 * (size_t) (2 << (bytes[10] & 7));

    // A data block: a length byte and that many bytes; the decoder reads its length, 0 ending a run of them.
    const auto block = [&]() -> int
    {
        if (pos >= size)
            return -1;
        const int length = bytes[pos++];
        if (length > 0 && size - pos < (size_t) length)
        {
            pos = size;
            return -1;
        }
        pos += (size_t) length;
        return length;
    };

    while (pos < size)
    {
        const auto introducer = bytes[pos++];
        if (introducer == ';')
            return sizes;
        if (introducer == '!')
        {
            if (pos >= size)
                return sizes;
            const auto label = bytes[pos++];
            // block fails only with pos at the end of the data, so this continue ends the walk
            // with the sizes known so far.
            if (label == 0xf9 && block() < 0)
                continue;
            int length = 0;
            do
                length = block();
            while (length > 0);
            if (length < 0)
                return sizes;
            continue;
        }
        if (introducer != ',')
            continue;
        // A descriptor is 9 bytes: left, top, width and height in two bytes each, then flags. One
        // cut short counts as no image.
        sizes.sawImage = size - pos >= 9;
        if (sizes.sawImage)
            sizes.image = {0, 0, littleEndian (pos + 4), littleEndian (pos + 6)};
        return sizes;
    }
    return sizes;
}

/** True when the GIF's screen and first image (when the walk reaches one) are within the limit. */
bool gifSizeWithinLimit (const juce::uint8* bytes, size_t size)
{
    const auto sizes = gifSizes (bytes, size);
    if (!sizes.isGif || !withinLimit (sizes.screen.getWidth(), sizes.screen.getHeight()))
        return false;
    return !sizes.sawImage || withinLimit (sizes.image.getWidth(), sizes.image.getHeight());
}

/** The size in a PNG's header chunk, which must come first. */
juce::Rectangle<int> pngHeaderSize (const juce::uint8* bytes, size_t size)
{
    static const juce::uint8 signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // The signature takes 8 bytes, the chunk's length and type 8 more, and the header body 13, so
    // every read below stays inside the data.
    if (size < 8 + 8 + 13 || std::memcmp (bytes, signature, 8) != 0 || readBigEndian (bytes + 8) != 13
        || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return {};
    const auto width = readBigEndian (bytes + 16), height = readBigEndian (bytes + 20);
    // A larger value would turn negative in the cast to int.
    if (width > (juce::uint32) std::numeric_limits<int>::max()
        || height > (juce::uint32) std::numeric_limits<int>::max())
        return {};
    return {0, 0, (int) width, (int) height};
}

} // namespace

namespace cantrel
{
// Tests a whole PNG in two stages. The first walks the chunks, checks their checksums and order,
// and joins the IDAT bodies. The second inflates the joined data to prove that it holds every row
// the header states, keeping one row in memory at a time.
bool isReadablePng (const void* data, size_t size)
{
    static const juce::uint8 signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (data == nullptr || size < 8 || std::memcmp (bytes, signature, 8) != 0)
        return false;

    juce::MemoryBlock compressed;
    int width = 0, height = 0, depth = 0, colourType = -1, interlace = 0;
    bool sawHeader = false, sawPalette = false, sawEnd = false;

    for (size_t pos = 8; pos < size && !sawEnd;)
    {
        if (size - pos < 12)
            return false;
        const auto length = (size_t) readBigEndian (bytes + pos);
        // The 12 bytes are length, type and checksum, already known to be present, so the
        // subtraction cannot wrap. Comparing this way also avoids adding to a length that may be
        // huge.
        if (length > size - pos - 12)
            return false;
        const auto* type = bytes + pos + 4;
        const auto* body = bytes + pos + 8;
        // The checksum covers the type and the body but not the length field, hence length + 4
        // bytes starting at the type.
        if (crc32 (type, length + 4) != readBigEndian (body + length))
            return false;

        const std::string name ((const char*) type, 4);
        if (!sawHeader && name != "IHDR")
            return false;
        if (name == "IHDR")
        {
            if (sawHeader || length != 13)
                return false;
            sawHeader = true;
            width = (int) readBigEndian (body);
            height = (int) readBigEndian (body + 4);
            depth = body[8];
            colourType = body[9];
            interlace = body[12];
            // A stated side above the int range has become negative by now and is refused with the
            // zero sizes.
            if (width <= 0 || height <= 0 || width > maxImageSide || height > maxImageSide
                || !depthAllowed (colourType, depth) || body[10] != 0 || body[11] != 0 || interlace > 1)
                return false;
        }
        else if (name == "PLTE")
        {
            sawPalette = length > 0 && length % 3 == 0 && length <= 768;
            if (!sawPalette)
                return false;
        }
        else if (name == "IDAT")
        {
            if (colourType == 3 && !sawPalette)
                return false;
            compressed.append (body, length);
        }
        else if (name == "IEND")
        {
            sawEnd = true;
        }
        else if ((type[0] & 0x20) == 0)
        {
            // Bit 0x20 is clear in a capital letter, and a capital first letter marks a critical
            // chunk. Others, such as tEXt, are stepped over.
            return false; // an unknown chunk that a reader must understand
        }
        pos += length + 12;
    }

    if (!sawEnd || compressed.isEmpty())
        return false;

    // The rows, pass by pass for an interlaced picture: each a filter byte (0 to 4) and its packed samples.
    const auto bitsPerPixel = (juce::int64) channelsOf (colourType) * depth;
    // One pass over the picture: the first pixel it holds and the steps to the next column and
    // row.
    struct Pass
    {
        int x0, y0, dx, dy;
    };
    const Pass plain[] = {{0, 0, 1, 1}};
    const Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const auto* passes = interlace == 1 ? adam7 : plain;
    const int numPasses = interlace == 1 ? 7 : 1;

    juce::MemoryInputStream source (compressed, false);
    juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::HeapBlock<juce::uint8> row;
    for (int p = 0; p < numPasses; ++p)
    {
        const auto& pass = passes[p];
        // Rounds up, so a partly filled last step still counts. For the pass starting at x0 = 4
        // with step 8, a width of 5 gives (5 - 4 + 7) / 8 = 1 column, and a width of 4 gives none.
        const auto columns = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        const auto rows = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        // An empty pass stores nothing, not even filter bytes; reading a row for it would use up
        // data of the next pass.
        if (columns == 0 || rows == 0)
            continue;
        // Bits are rounded up to whole bytes, plus one for the filter: 10 columns of 1 bit take 2
        // + 1 = 3 bytes.
        const auto rowBytes = (int) ((columns * bitsPerPixel + 7) / 8) + 1;
        row.realloc ((size_t) rowBytes);
        for (int r = 0; r < rows; ++r)
            if (inflater.read (row.get(), rowBytes) != rowBytes || row[0] > 4)
                return false;
    }
    return true;
}

juce::Image loadImageSafely (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    juce::MemoryInputStream in (data, size, false);
    auto* format = juce::ImageFileFormat::findImageFormatForStream (in);
    if (format == nullptr)
        return {};
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (dynamic_cast<juce::PNGImageFormat*> (format) != nullptr && !isReadablePng (data, size))
        return {};
    // The decoders allocate the size their headers state before they look at the data: read it first.
    if (dynamic_cast<juce::JPEGImageFormat*> (format) != nullptr && !jpegSizeWithinLimit (bytes, size))
        return {};
    if (dynamic_cast<juce::GIFImageFormat*> (format) != nullptr && !gifSizeWithinLimit (bytes, size))
        return {};

    // The decoder must start at the first byte, wherever the format search left the stream.
    in.setPosition (0);
    auto image = format->decodeImage (in);
    // Catches formats that have no header check above, once their size is known from the decoded
    // picture.
    if (image.isValid() && (image.getWidth() > maxImageSide || image.getHeight() > maxImageSide))
        return {};
    return image;
}

juce::Image loadImageSafely (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() > maxFileBytes)
        return {};
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return {};
    return loadImageSafely (bytes.getData(), bytes.getSize());
}

juce::Rectangle<int> readImageSize (const void* data, size_t size)
{
    if (data == nullptr)
        return {};
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (const auto png = pngHeaderSize (bytes, size); !png.isEmpty())
        return png;
    if (const auto jpeg = jpegFrameSize (bytes, size); !jpeg.isEmpty())
        return jpeg;
    // Takes the larger side on each axis: a 10 x 10 screen with a 300 x 20 image counts as 300 x
    // 20.
    if (const auto gif = gifSizes (bytes, size); gif.isGif)
        return {0, 0, juce::jmax (gif.screen.getWidth(), gif.image.getWidth()),
                juce::jmax (gif.screen.getHeight(), gif.image.getHeight())};
    return {};
}

juce::Image reduceForView (const juce::Image& image, int width, int height, ImageFit fit)
{
    if (!image.isValid() || width <= 0 || height <= 0)
        return image;

    const auto sx = (double) width / image.getWidth(), sy = (double) height / image.getHeight();
    // Cover needs the larger scale so that no part of the view stays bare; otherwise the whole
    // picture must fit. For 4000 x 2000 in a 400 x 400 view the scales are 0.1 and 0.2, giving 800
    // x 400 for cover and 400 x 200 otherwise.
    const auto scale = fit == ImageFit::cover ? juce::jmax (sx, sy) : juce::jmin (sx, sy);
    if (scale >= 1.0)
        return image;

    // A very thin picture would round to nothing: a height of 1 at scale 0.1 becomes 0, so each
    // side is kept at 1 or more.
    const auto w = juce::jmax (1, juce::roundToInt (image.getWidth() * scale));
    const auto h = juce::jmax (1, juce::roundToInt (image.getHeight() * scale));
    return image.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
}

juce::int64 maxPixelsForView (int width, int height)
{
    constexpr juce::int64 margin = 16, leastPixels = (juce::int64) 4096 * 4096;
    // Allows 16 picture pixels per view pixel, but never less than 4096 x 4096 (16,777,216). A
    // 1000 x 1000 view comes to 16,000,000 and gets that minimum; 2000 x 1000 gets 32,000,000. The
    // 64-bit margin comes first, so the product is not computed in int.
    return juce::jmax (leastPixels, margin * juce::jmax (1, width) * juce::jmax (1, height));
}

ViewImage loadImageForView (const void* data, size_t size, int width, int height, ImageFit fit)
{
    ViewImage result;
    const auto stated = readImageSize (data, size);
    if (stated.isEmpty())
        return result;
    // Decided from the header alone, before any pixels are decoded. tooLarge lets the caller tell
    // this refusal from an unreadable picture.
    if ((juce::int64) stated.getWidth() * stated.getHeight() > maxPixelsForView (width, height))
    {
        result.tooLarge = true;
        return result;
    }

    const auto decoded = loadImageSafely (data, size);
    result.image = reduceForView (decoded, width, height, fit);
    // A failed decode passes through reduceForView unchanged as an invalid image, so it is not
    // reported as reduced.
    result.reduced = result.image.isValid() && result.image.getWidth() < decoded.getWidth();
    return result;
}

ViewImage loadImageForView (const juce::File& file, int width, int height, ImageFit fit)
{
    if (!file.existsAsFile() || file.getSize() > maxFileBytes)
        return {};
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return {};
    return loadImageForView (bytes.getData(), bytes.getSize(), width, height, fit);
}
} // namespace cantrel
