/*
 * Feeds encoded pictures, whole, cut short or with a false size in the header, to the image
 * loaders and to ImageBox, and checks the size, the colours and the refusals that come back.
 * loadImageForView refuses by pixel count, while loadPhotoForView takes much larger photos from a
 * file and reduces them to what the view needs. The pictures consist of four coloured quarters, so
 * showsQuarters can tell after scaling that the content survived. claimingSize rewrites only the
 * stated size, which separates what a header says from what the data holds.
 */
#include "core/PhotoLoading.h"
#include "core/SafeImageLoading.h"
#include "support/TestHelpers.h"
#include "support/TestImages.h"
#include "support/TestPhotos.h"
#include "ui/ImageBox.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace
{
using cantrel::test::quarters;

juce::MemoryBlock encoded (const juce::Image& image, juce::ImageFileFormat&& format)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** The bytes with their stated size (a JPEG's frame header, a PNG's header chunk with its checksum mended)
    changed to width x height. */
juce::MemoryBlock claimingSize (juce::MemoryBlock bytes, int width, int height)
{
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    // 0x89 is the first byte of the PNG signature; other input is treated as a JPEG. The block
    // must not be empty.
    if (b[0] == 0x89)
    {
        for (int i = 0; i < 4; ++i)
        {
            // Width starts at byte 16, after the 8-byte signature, the chunk's 4-byte length and
            // its 4-byte type; height follows at 20. Both are big-endian: 6000 = 0x1770 is written
            // as 00 00 17 70.
            b[16 + i] = (juce::uint8) ((juce::uint32) width >> (24 - 8 * i));
            b[20 + i] = (juce::uint8) ((juce::uint32) height >> (24 - 8 * i));
        }
        // The checksum covers the chunk's type and its 13 data bytes, 17 from byte 12, and is
        // stored right after them at 12 + 17 = 29. With the old value a decoder could reject the
        // picture before its size mattered.
        const auto crc = ::crc32 (0, b + 12, 17);
        for (int i = 0; i < 4; ++i)
            b[29 + i] = (juce::uint8) (crc >> (24 - 8 * i));
        return bytes;
    }
    // Looks for a frame header, 0xffc0 for baseline or 0xffc2 for progressive. The bound keeps b[i
    // + 8] inside the block, and adding on the left avoids the wrap that getSize() - 9 would have
    // on a shorter one.
    for (size_t i = 0; i + 9 < bytes.getSize(); ++i)
        if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc2))
        {
            // After the marker come 2 bytes of segment length and 1 of sample precision, so height
            // is at 5 and width at 7. Each has 16 bits: 8192 is written as 20 00, and 65535 is the
            // largest value that fits.
            b[i + 5] = (juce::uint8) (height >> 8);
            b[i + 6] = (juce::uint8) (height & 0xff);
            b[i + 7] = (juce::uint8) (width >> 8);
            b[i + 8] = (juce::uint8) (width & 0xff);
            break;
        }
    return bytes;
}

/** A small JPEG whose frame header claims width x height, as a few hundred hostile bytes do. */
juce::MemoryBlock jpegClaiming (int width, int height)
{
    return claimingSize (encoded (quarters (8, 8), juce::JPEGImageFormat()), width, height);
}

juce::File write (const juce::MemoryBlock& bytes, const juce::String& name)
{
    const auto file = cantrel::test::testHome().getChildFile ("pictures").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// The tolerance applies to each channel alone and absorbs JPEG loss and blending from scaling. Any
// two of the quarters' colours differ by 255 in at least one channel, so 40 cannot confuse them.
bool near (juce::Colour c, juce::Colour expected, int tolerance = 40)
{
    return std::abs (c.getRed() - expected.getRed()) <= tolerance
           && std::abs (c.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (c.getBlue() - expected.getBlue()) <= tolerance;
}

/** The colour at the centre of each quarter of the picture, in the order red, green, blue, yellow. */
bool showsQuarters (const juce::Image& image)
{
    // For 200 x 100 the samples are at (50, 25), (150, 25), (50, 75) and (150, 75), away from the
    // blended edges. Green is spelled 0xff00ff00 because juce::Colours::green is the darker
    // 0xff008000, outside the tolerance.
    const auto w = image.getWidth(), h = image.getHeight();
    return near (image.getPixelAt (w / 4, h / 4), juce::Colours::red)
           && near (image.getPixelAt (3 * w / 4, h / 4), juce::Colour (0xff00ff00))
           && near (image.getPixelAt (w / 4, 3 * h / 4), juce::Colours::blue)
           && near (image.getPixelAt (3 * w / 4, 3 * h / 4), juce::Colours::yellow);
}
} // namespace

TEST (ImageLoading, ThePictureSizeIsReadFromTheHeaderAlone)
{
    const juce::uint8 gif[] = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0x80, 0, 0, 0,    0, 0, 255, 255,
                               255, ',', 0,   0,   0,   0,   3, 0, 2, 0, 0,    2, 2, 0x44, 1, 0, ';'};
    const auto png = encoded (quarters (37, 21), juce::PNGImageFormat());
    // An unreadable header gives an empty rectangle. The PNG cut to 20 bytes still has its width,
    // at bytes 16 to 19, but not its height, so no size is reported. The JPEGs with false sizes
    // hold only 8 x 8 pixels of data.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::Rectangle<int> size;
    } cases[] = {{"PNG", png, {37, 21}},
                 {"JPEG", encoded (quarters (40, 30), juce::JPEGImageFormat()), {40, 30}},
                 {"GIF", juce::MemoryBlock (gif, sizeof (gif)), {3, 2}},
                 {"JPEG claiming 8192 x 8192", jpegClaiming (8192, 8192), {8192, 8192}},
                 {"JPEG claiming 65535 x 3", jpegClaiming (65535, 3), {65535, 3}},
                 {"the PNG's first 20 bytes", juce::MemoryBlock (png.getData(), 20), {}},
                 {"text", juce::MemoryBlock ("not a picture", 13), {}}};
    for (const auto& c : cases)
        EXPECT_EQ (cantrel::readImageSize (c.bytes.getData(), c.bytes.getSize()), c.size) << c.name;
}

TEST (ImageLoading, AViewTakesSixteenTimesItsPixelsAndAnyPictureOfAtMost4096Squared)
{
    // The result is the larger of 16 × width × height and 4096 × 4096 = 16,777,216. A 200 x 200
    // view gives 640,000 and takes the floor, 1024 x 1024 meets it exactly, and 2000 x 1000 gives
    // 32,000,000.
    const struct
    {
        int width, height;
        juce::int64 pixels;
    } cases[] = {{200, 200, 4096 * 4096},   {80, 80, 4096 * 4096},  {0, 0, 4096 * 4096},
                 {1024, 1024, 4096 * 4096}, {2000, 1000, 32000000}, {4000, 3000, 192000000}};
    for (const auto& c : cases)
        EXPECT_EQ (cantrel::maxPixelsForView (c.width, c.height), c.pixels) << c.width << " x " << c.height;
}

TEST (ImageLoading, AHeaderClaimingFarMoreThanTheViewShowsIsRefusedUndecoded)
{
    const auto hostile = jpegClaiming (8192, 8192);
    ASSERT_LT (hostile.getSize(), 1000u);

    // Even the largest of these views, 600 x 400, comes to only 16 × 240,000 = 3,840,000 pixels,
    // so all three get the floor of 16,777,216. The header claims 67,108,864.
    const struct
    {
        const char* view;
        int width, height;
    } views[] = {{"a pack tile", 200, 200}, {"a profile picture", 80, 80}, {"a news picture", 600, 400}};
    for (const auto& v : views)
    {
        const auto loaded = cantrel::loadImageForView (hostile.getData(), hostile.getSize(), v.width, v.height,
                                                       cantrel::ImageFit::within);
        EXPECT_TRUE (loaded.tooLarge) << v.view;
        EXPECT_FALSE (loaded.image.isValid()) << v.view;
    }

    // Just past the bound is refused; the same picture from a file too.
    const auto justPast = jpegClaiming (4097, 4096);
    // 4097 x 4096 is 16,781,312 pixels, 4096 more than the floor allows.
    EXPECT_TRUE (cantrel::loadImageForView (justPast.getData(), justPast.getSize(), 200, 200, cantrel::ImageFit::cover)
                     .tooLarge);
    const auto loaded = cantrel::loadImageForView (write (hostile, "huge.jpg"), 200, 200, cantrel::ImageFit::within);
    EXPECT_TRUE (loaded.tooLarge);
    EXPECT_FALSE (loaded.image.isValid());
}

TEST (ImageLoading, APictureIsKeptAtTheSizeItsViewShowsAndNeverEnlarged)
{
    using cantrel::ImageFit;
    const auto wide = encoded (quarters (800, 400), juce::PNGImageFormat());
    const auto photo = encoded (quarters (1600, 1200), juce::JPEGImageFormat());
    const auto small = encoded (quarters (64, 48), juce::PNGImageFormat());
    // The fit within a view takes the smaller of the two scales and the cover fit the larger, with
    // 1 as the ceiling. For 800 x 400 in 200 x 200 these are 0.25 and 0.5, giving 200 x 100 and an
    // uncropped 400 x 200. The bytes are references, so the three blocks above must outlive the
    // table.
    const struct
    {
        const char* name;
        const juce::MemoryBlock& bytes;
        int viewWidth, viewHeight;
        ImageFit fit;
        int width, height;
        bool reduced;
    } cases[] = {{"800 x 400 within 200 x 200", wide, 200, 200, ImageFit::within, 200, 100, true},
                 {"800 x 400 covering 200 x 200", wide, 200, 200, ImageFit::cover, 400, 200, true},
                 {"800 x 400 covering 200 x 300", wide, 200, 300, ImageFit::cover, 600, 300, true},
                 {"1600 x 1200 within 120 x 120", photo, 120, 120, ImageFit::within, 120, 90, true},
                 {"800 x 400 within 1000 x 1000", wide, 1000, 1000, ImageFit::within, 800, 400, false},
                 {"64 x 48 covering 200 x 200", small, 200, 200, ImageFit::cover, 64, 48, false}};
    for (const auto& c : cases)
    {
        const auto loaded =
            cantrel::loadImageForView (c.bytes.getData(), c.bytes.getSize(), c.viewWidth, c.viewHeight, c.fit);
        ASSERT_TRUE (loaded.image.isValid()) << c.name;
        EXPECT_FALSE (loaded.tooLarge) << c.name;
        EXPECT_EQ (loaded.image.getWidth(), c.width) << c.name;
        EXPECT_EQ (loaded.image.getHeight(), c.height) << c.name;
        EXPECT_EQ (loaded.reduced, c.reduced) << c.name;
        EXPECT_TRUE (showsQuarters (loaded.image)) << c.name;
    }
}

TEST (ImageLoading, AnImageBoxKeepsItsPictureAtItsOwnSizeAndReadsItAgainWhenItGrows)
{
    ImageBox box;
    box.setSize (200, 100);
    // The sizes below are in physical pixels and equal the component's own size only at a scale of
    // 1.
    if (ImageBox::viewPixels (box) != juce::Point<int> (200, 100))
        GTEST_SKIP() << "a display scale other than 1";

    box.setImageURL (write (encoded (quarters (1600, 800), juce::PNGImageFormat()), "wide.png").getFullPathName());
    ASSERT_TRUE (box.getImage().isValid());
    EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (200, 100));
    EXPECT_TRUE (showsQuarters (box.getImage()));

    box.setSize (400, 300);
    // Covering 400 x 300 needs max (400 / 1600, 300 / 800) = 0.375, hence 600 x 300. The 200 x 100
    // copy has too few pixels for that, so the box must go back to the file.
    EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (600, 300));
    EXPECT_TRUE (showsQuarters (box.getImage()));
    EXPECT_EQ (box.getScaledImage().getBounds(), juce::Rectangle<int> (600, 300));

    // A header claiming 8192 x 8192 shows nothing, and the box goes on working.
    box.setImageURL (write (jpegClaiming (8192, 8192), "huge.jpg").getFullPathName());
    // The picture shown before is gone too: a refused one does not leave its predecessor in place.
    EXPECT_FALSE (box.getImage().isValid());
    EXPECT_FALSE (box.getScaledImage().isValid());
    box.setImageURL (write (encoded (quarters (64, 64), juce::PNGImageFormat()), "small.png").getFullPathName());
    EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (64, 64));
}

namespace
{
juce::File photoFile (const juce::String& name)
{
    return cantrel::test::testHome().getChildFile ("photos").getChildFile (name);
}

/** The file's bytes with their stated size changed to width x height. */
juce::MemoryBlock claimingSize (const juce::File& file, int width, int height)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return claimingSize (std::move (bytes), width, height);
}
} // namespace

TEST (PhotoLoading, APhotoOfAnySizeIsReadAtTheSizeItsViewNeeds)
{
    using cantrel::ImageFit;
    using cantrel::test::PhotoOptions;
    struct Case
    {
        const char* name;
        bool png;
        int width, height;
        PhotoOptions options;
        int viewWidth, viewHeight;
        ImageFit fit;
        int expectedWidth, expectedHeight; // the picture's size scaled by the fit, never enlarged
    };
    // Sizes are rounded to the nearest pixel: 6000 x 4000 within 80 x 80 gives 4000 × 80 / 6000 =
    // 53.3, so 53, and 3001 x 1999 within 300 x 300 gives 199.8, so 200.
    const Case cases[] = {
        {"6000 x 4000 JPEG covering 80 x 80", false, 6000, 4000, {24}, 80, 80, ImageFit::cover, 120, 80},
        {"6000 x 4000 JPEG within 80 x 80", false, 6000, 4000, {24}, 80, 80, ImageFit::within, 80, 53},
        {"4000 x 6000 JPEG covering 80 x 80", false, 4000, 6000, {24}, 80, 80, ImageFit::cover, 80, 120},
        {"6000 x 4000 progressive JPEG", false, 6000, 4000, {8, 90, true}, 80, 80, ImageFit::cover, 120, 80},
        {"1000 x 600 JPEG within 1600 x 1600", false, 1000, 600, {}, 1600, 1600, ImageFit::within, 1000, 600},
        {"6000 x 4000 PNG covering 80 x 80", true, 6000, 4000, {}, 80, 80, ImageFit::cover, 120, 80},
        {"3001 x 1999 interlaced PNG within 300 x 300",
         true,
         3001,
         1999,
         {0, 90, false, true},
         300,
         300,
         ImageFit::within,
         300,
         200},
        {"2000 x 2000 PNG with alpha covering 90 x 90",
         true,
         2000,
         2000,
         {0, 90, false, false, true},
         90,
         90,
         ImageFit::cover,
         90,
         90},
        {"5000 x 3000 PNG within 100 x 100", true, 5000, 3000, {}, 100, 100, ImageFit::within, 100, 60}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = photoFile (c.png ? "photo.png" : "photo.jpg");
        ASSERT_TRUE (c.png ? cantrel::test::writePngPhoto (file, c.width, c.height, c.options)
                           : cantrel::test::writeJpegPhoto (file, c.width, c.height, c.options));
        const auto loaded = cantrel::loadPhotoForView (file, c.viewWidth, c.viewHeight, c.fit);
        ASSERT_TRUE (loaded.image.isValid());
        EXPECT_FALSE (loaded.tooLarge);
        EXPECT_EQ (loaded.image.getWidth(), c.expectedWidth);
        EXPECT_EQ (loaded.image.getHeight(), c.expectedHeight);
        EXPECT_EQ (loaded.reduced, c.expectedWidth < c.width);
        EXPECT_TRUE (showsQuarters (loaded.image));
        // Alpha needs its own check, because showsQuarters compares only the colour channels.
        if (c.options.withAlpha)
        {
            // The right half is half transparent; the left opaque.
            EXPECT_NEAR (loaded.image.getPixelAt (c.expectedWidth / 4, c.expectedHeight / 4).getAlpha(), 255, 2);
            EXPECT_NEAR (loaded.image.getPixelAt (3 * c.expectedWidth / 4, c.expectedHeight / 4).getAlpha(), 128, 2);
        }
        file.deleteFile();
    }
}

TEST (PhotoLoading, APhotoIsShownUprightAsItsExifOrientationSays)
{
    // Stored 3000 x 2000 with red, green over blue, yellow; each orientation says how it is turned to be seen.
    const auto red = juce::Colours::red, green = juce::Colour (0xff00ff00), blue = juce::Colours::blue,
               yellow = juce::Colours::yellow;
    // Orientations 5, 6 and 8 swap the sides, so 90 x 60 becomes 60 x 90. With 6 the stored
    // picture is turned a quarter clockwise: its bottom left, blue, moves to the top left and its
    // red to the top right. With 5 it is mirrored across the diagonal, so red and yellow stay and
    // the others change places.
    const struct
    {
        int orientation;
        int width, height;    // as seen, within 90 x 90
        juce::Colour seen[4]; // top left, top right, bottom left, bottom right as seen
    } cases[] = {{1, 90, 60, {red, green, blue, yellow}}, {2, 90, 60, {green, red, yellow, blue}},
                 {3, 90, 60, {yellow, blue, green, red}}, {6, 60, 90, {blue, red, yellow, green}},
                 {8, 60, 90, {green, yellow, red, blue}}, {5, 60, 90, {red, blue, green, yellow}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.orientation);
        cantrel::test::PhotoOptions options;
        options.orientation = c.orientation;
        const auto file = photoFile ("turned.jpg");
        ASSERT_TRUE (cantrel::test::writeJpegPhoto (file, 3000, 2000, options));
        const auto loaded = cantrel::loadPhotoForView (file, 90, 90, cantrel::ImageFit::within);
        ASSERT_EQ (loaded.image.getBounds(), juce::Rectangle<int> (c.width, c.height));
        for (int q = 0; q < 4; ++q)
        {
            // q % 2 is the column and q / 2 the row, and the factor is 1 or 3 quarters of the
            // side. For q = 1 in 60 x 90 that is (45, 22), the middle of the top right.
            const auto at = loaded.image.getPixelAt ((1 + 2 * (q % 2)) * c.width / 4, (1 + 2 * (q / 2)) * c.height / 4);
            EXPECT_TRUE (near (at, c.seen[q])) << "quarter " << q << ": " << at.toString();
        }
        file.deleteFile();
    }
}

TEST (PhotoLoading, AHeaderThatItsDataDoesNotBackOrThatPassesTheLimitsIsRefused)
{
    const auto jpeg = photoFile ("source.jpg"), progressive = photoFile ("source-p.jpg"),
               png = photoFile ("source.png"), interlaced = photoFile ("source-i.png");
    // The 600 x 400 sources hold 240,000 pixels, a hundredth of what the 6000 x 4000 claims below
    // state.
    ASSERT_TRUE (cantrel::test::writeJpegPhoto (jpeg, 600, 400, {24}));
    ASSERT_TRUE (cantrel::test::writeJpegPhoto (progressive, 600, 400, {24, 90, true}));
    ASSERT_TRUE (cantrel::test::writePngPhoto (png, 600, 400, {24}));
    ASSERT_TRUE (cantrel::test::writePngPhoto (interlaced, 600, 400, {24, 90, false, true}));
    const auto bytesOf = [] (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    };
    // Keeps the leading part of the file, so the header survives and the picture data runs out.
    const auto cut = [&] (const juce::File& f, double part)
    {
        const auto b = bytesOf (f);
        return juce::MemoryBlock (b.getData(), (size_t) ((double) b.getSize() * part));
    };

    // 8192 x 8192 and 6000 x 4000 are sizes this loader accepts, so those files fail for want of
    // data and tooLarge stays false. The sizes marked true pass a limit already in the header.
    // Pixel count is not the only limit: 40000 x 100 is 4,000,000 pixels and 2000000 x 1 only
    // 2,000,000, both fewer than 6000 x 4000, so the length of a side counts too.
    const struct
    {
        const char* name;
        juce::MemoryBlock data;
        bool tooLarge; // refused from its header, before any decoding
    } cases[] = {{"a JPEG of a few hundred bytes claiming 8192 x 8192", jpegClaiming (8192, 8192), false},
                 {"a JPEG photo claiming 6000 x 4000", claimingSize (jpeg, 6000, 4000), false},
                 {"a progressive JPEG claiming 6000 x 4000", claimingSize (progressive, 6000, 4000), false},
                 {"a JPEG photo cut in half", cut (jpeg, 0.5), false},
                 {"a progressive JPEG cut at nine tenths", cut (progressive, 0.9), false},
                 {"a PNG photo claiming 6000 x 4000", claimingSize (png, 6000, 4000), false},
                 {"an interlaced PNG claiming 6000 x 4000", claimingSize (interlaced, 6000, 4000), false},
                 {"a PNG photo cut in half", cut (png, 0.5), false},
                 {"a JPEG claiming 16384 x 16384", claimingSize (jpeg, 16384, 16384), true},
                 {"a JPEG claiming 40000 x 100", claimingSize (jpeg, 40000, 100), true},
                 {"a PNG claiming 20000 x 20000", claimingSize (png, 20000, 20000), true},
                 {"a PNG claiming 2000000 x 1", claimingSize (png, 2000000, 1), true},
                 {"text", juce::MemoryBlock ("not a picture", 13), false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = photoFile ("hostile.bin");
        // One neutral name serves JPEG and PNG alike, so the format has to be found from the
        // bytes.
        ASSERT_TRUE (file.replaceWithData (c.data.getData(), c.data.getSize()));
        const auto loaded = cantrel::loadPhotoForView (file, 80, 80, cantrel::ImageFit::cover);
        EXPECT_FALSE (loaded.image.isValid());
        EXPECT_EQ (loaded.tooLarge, c.tooLarge);
    }

    // The sources themselves are whole.
    for (const auto& f : {jpeg, progressive, png, interlaced})
        EXPECT_TRUE (showsQuarters (cantrel::loadPhotoForView (f, 80, 80, cantrel::ImageFit::cover).image))
            << f.getFileName();
    // Comes after the loop above, which still reads the four sources from disk.
    photoFile ({}).deleteRecursively();
}
