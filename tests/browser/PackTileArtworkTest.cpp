/*
 * Checks the artwork of pack tiles, from a JPEG already in the downloads to the reduced picture
 * that a tile keeps. Each test pack gets a link and a file at the place that link maps to, so a
 * tile can load its picture without a request. Tiles are shown in a real window, and the tests are
 * skipped where none can be opened.
 */
#include "BrowserTestWorld.h"
#include "support/TestImages.h"

#include "browser/SearchCols.h"
#include "online/DownloadPaths.h"
#include "ui/DisplayWindow.h"
#include "ui/ImageBox.h"

using namespace browser_test;

namespace
{
using cantrel::test::quarters;

juce::MemoryBlock jpegOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A small JPEG whose frame header claims 8192 x 8192. */
juce::MemoryBlock hostileJpeg()
{
    auto bytes = jpegOf (quarters (8, 8));
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    // Finds the first frame header, FF C0, and overwrites its height at +5 and +6 and its width at
    // +7 and +8. Both are stored high byte first, so 0x20 0x00 reads as 8192. Testing i + 9
    // against the size keeps these writes inside the block.
    for (size_t i = 0; i + 9 < bytes.getSize(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc0)
        {
            b[i + 5] = 0x20;
            b[i + 6] = 0x00;
            b[i + 7] = 0x20;
            b[i + 8] = 0x00;
            break;
        }
    return bytes;
}

// Compares each channel with some slack, since JPEG compression and scaling shift colours
// slightly.
bool near (juce::Colour c, juce::Colour expected, int tolerance = 40)
{
    return std::abs (c.getRed() - expected.getRed()) <= tolerance
           && std::abs (c.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (c.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace

class PackTileArtwork : public BrowserWorld
{
protected:
    void SetUp() override
    {
        BrowserWorld::SetUp();
        if (!DisplayWindow::canShowWindows())
            GTEST_SKIP() << "no display";
        shared->uiPainted.store (true);
    }

    /** A pack whose artwork link maps to a file already in the downloads (the closed web root: nothing is fetched
        unless the tile asks for it). */
    static juce::ValueTree packWithArtwork (const juce::String& name, const juce::MemoryBlock& artwork)
    {
        const auto link = WebApiSettings::apiRoot() + "Media/1/Packs/" + name + ".jpg";
        // The file must lie exactly where the link maps to, or the tile would find no picture in
        // the downloads.
        const auto file = getLocalFileForDownload (juce::URL (link));
        file.getParentDirectory().createDirectory();
        file.replaceWithData (artwork.getData(), artwork.getSize());

        juce::ValueTree pack ("pack");
        pack.setProperty ("id", name.hashCode() & 0xffff, nullptr);
        pack.setProperty ("name", name, nullptr);
        pack.setProperty ("image_link", link, nullptr);
        return pack;
    }
};

TEST_F (PackTileArtwork, ATileKeepsItsArtworkAtTileSizeAndRefusesAHeaderClaimingFarMore)
{
    StyleScope style;
    API_Adaptor api;

    SearchCols::PackColumn::PackItem tile (packWithArtwork ("Photo", jpegOf (quarters (1600, 1200))));
    tile.api = &api;
    tile.setSize (120, 120);
    ASSERT_TRUE (showInWindow (tile));
    // The sizes expected below are in pixels and hold only when one unit of the tile is one pixel.
    if (ImageBox::viewPixels (tile) != juce::Point<int> (120, 120))
        GTEST_SKIP() << "a display scale other than 1";

    tile.refreshUI();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return tile.image.isValid(); }, 5000));
    // 1600 x 1200 is 4:3, so a width of 120 gives a height of 90. The two points read next lie in
    // the middle of the upper left and lower right quarters.
    EXPECT_EQ (tile.image.getBounds(), juce::Rectangle<int> (120, 90));
    EXPECT_TRUE (near (tile.image.getPixelAt (30, 22), juce::Colours::red));
    EXPECT_TRUE (near (tile.image.getPixelAt (90, 67), juce::Colours::yellow));
    cantrel::test::saveScreenshot (tile, "pack-tile-reduced-artwork");

    // Wider, the tile reads the picture again for its width; far narrower, it keeps a smaller copy.
    tile.setSize (240, 240);
    // No pumping comes before this check, so the new picture has to be in place when setSize
    // returns.
    EXPECT_EQ (tile.image.getBounds(), juce::Rectangle<int> (240, 180));
    tile.setSize (60, 60);
    EXPECT_EQ (tile.image.getBounds(), juce::Rectangle<int> (60, 45));

    // Five tiles of pictures that claim 8192 x 8192: none is decoded, none is fetched again, and each keeps its
    // outline in place of artwork.
    juce::OwnedArray<SearchCols::PackColumn::PackItem> hostile;
    for (int i = 0; i < 5; ++i)
    {
        auto* item = hostile.add (
            new SearchCols::PackColumn::PackItem (packWithArtwork ("Huge " + juce::String (i), hostileJpeg())));
        item->api = &api;
        item->setSize (120, 120);
        ASSERT_TRUE (showInWindow (*item));
        item->refreshUI();
    }
    cantrel::test::pumpFor (1200);
    for (auto* item : hostile)
    {
        EXPECT_FALSE (item->image.isValid()) << item->getTitle();
        // The refused file has to stay on disk; together with the empty queue checked below, this
        // shows that refusing a picture does not lead to another download.
        EXPECT_TRUE (item->imageFile.existsAsFile()) << item->getTitle();
    }
    EXPECT_EQ (api.getNumQueuedRequests(), 0);
    EXPECT_EQ (api.getNumRunningDownloads(), 0);
    cantrel::test::saveScreenshot (*hostile.getFirst(), "pack-tile-refused-artwork");
}
