#include "core/SafeImageLoading.h"
#include "support/TestHelpers.h"
#include "support/TestImages.h"
#include "ui/ImageBox.h"

#include <gtest/gtest.h>

namespace
{
using cantrel::test::quarters;

juce::MemoryBlock encoded (const juce::Image& image, juce::ImageFileFormat&& format)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A small JPEG whose frame header claims width x height, as a few hundred hostile bytes do. */
juce::MemoryBlock jpegClaiming (int width, int height)
{
    auto bytes = encoded (quarters (8, 8), juce::JPEGImageFormat());
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    for (size_t i = 0; i + 9 < bytes.getSize(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc0)
        {
            b[i + 5] = (juce::uint8) (height >> 8);
            b[i + 6] = (juce::uint8) (height & 0xff);
            b[i + 7] = (juce::uint8) (width >> 8);
            b[i + 8] = (juce::uint8) (width & 0xff);
            break;
        }
    return bytes;
}

juce::File write (const juce::MemoryBlock& bytes, const juce::String& name)
{
    const auto file = cantrel::test::testHome().getChildFile ("pictures").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

bool near (juce::Colour c, juce::Colour expected, int tolerance = 40)
{
    return std::abs (c.getRed() - expected.getRed()) <= tolerance
           && std::abs (c.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (c.getBlue() - expected.getBlue()) <= tolerance;
}

/** The colour at the centre of each quarter of the picture, in the order red, green, blue, yellow. */
bool showsQuarters (const juce::Image& image)
{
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
    if (ImageBox::viewPixels (box) != juce::Point<int> (200, 100))
        GTEST_SKIP() << "a display scale other than 1";

    box.setImageURL (write (encoded (quarters (1600, 800), juce::PNGImageFormat()), "wide.png").getFullPathName());
    ASSERT_TRUE (box.getImage().isValid());
    EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (200, 100));
    EXPECT_TRUE (showsQuarters (box.getImage()));

    box.setSize (400, 300);
    EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (600, 300));
    EXPECT_TRUE (showsQuarters (box.getImage()));
    EXPECT_EQ (box.getScaledImage().getBounds(), juce::Rectangle<int> (600, 300));

    // A header claiming 8192 x 8192 shows nothing, and the box goes on working.
    box.setImageURL (write (jpegClaiming (8192, 8192), "huge.jpg").getFullPathName());
    EXPECT_FALSE (box.getImage().isValid());
    EXPECT_FALSE (box.getScaledImage().isValid());
    box.setImageURL (write (encoded (quarters (64, 64), juce::PNGImageFormat()), "small.png").getFullPathName());
    EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (64, 64));
}
