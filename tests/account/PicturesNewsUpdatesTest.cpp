#include "AccountTestWorld.h"
#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserImageBox.h"
#include "core/SafeImageLoading.h"
#include "library/LibraryManager.h"
#include "online/DownloadPaths.h"
#include "support/LoopbackServer.h"
#include "support/TestImages.h"
#include "support/TestPhotos.h"
#include "ui/ImageBox.h"
#include "widgets/WidgetTestHelpers.h"

using namespace account_test;

namespace
{
using cantrel::test::quarters;

// A FileOutputStream opened on an existing file writes on from its end, so an older picture of
// that name is deleted first. The stream is flushed as it goes out of scope, so the caller gets a
// complete file.
juce::File writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = cantrel::test::testHome().getChildFile ("pictures").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

// The base64 alphabet has no character that JSON must escape, so the result can be pasted straight
// into a seed string.
juce::String pngBase64 (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return juce::Base64::toBase64 (out.getData(), out.getDataSize());
}

// Compares the three colour channels one by one and ignores alpha. The slack is needed because
// scaling and JPEG compression shift colours a little: with the default of 40, a channel of 215
// still passes for 255 and 214 does not.
bool near (juce::Colour c, juce::Colour expected, int tolerance = 40)
{
    return std::abs (c.getRed() - expected.getRed()) <= tolerance
           && std::abs (c.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (c.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace

class Pictures : public AccountWorld
{
};

TEST_F (Pictures, APickedPictureBecomesAnEightyPixelJpegOfItsCentredSquareAndIsUploaded)
{
    signInAnn();
    // 300 x 200: the centred 200 x 200 square is the band from x 50 to 250; paint it green and the sides red.
    juce::Image picked (juce::Image::RGB, 300, 200, true);
    {
        // The inner block ends the drawing context before the picture is written to its file.
        juce::Graphics g (picked);
        g.fillAll (juce::Colours::red);
        g.setColour (juce::Colour (0xff00ff00));
        g.fillRect (50, 0, 200, 200);
    }
    const auto file = writePng (picked, "me.png");
    int asked = 0;
    // Replaces the file dialog: the callback gets the file at once, within the click, so no window
    // opens and nothing has to be pumped.
    AccountPanels::setPictureChooser (
        [&] (std::function<void (const juce::File&)> done)
        {
            ++asked;
            done (file);
        });

    UserImageBox box;
    box.setSize (100, 100);
    // A click opens the chooser only on the signed-in user's own picture, so this has to hold
    // before the click means anything.
    ASSERT_TRUE (box.showsOwnPicture());
    widgets_test::click (box, {50.0f, 50.0f});
    EXPECT_EQ (asked, 1);

    const auto stored = box.getProfileImageFile();
    ASSERT_TRUE (stored.existsAsFile());
    juce::MemoryBlock bytes;
    stored.loadFileAsData (bytes);
    // Guards the reads of the first bytes below against an empty file.
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_EQ ((juce::uint8) bytes[0], 0xff);
    EXPECT_EQ ((juce::uint8) bytes[1], 0xd8) << "a JPEG";
    const auto written = juce::ImageFileFormat::loadFrom (stored);
    ASSERT_EQ (written.getWidth(), 80);
    ASSERT_EQ (written.getHeight(), 80);
    // The samples near the left and right edges show that the picture was cropped and not
    // squeezed. If all 300 pixels had been pressed into 80, each red side would be about 13 pixels
    // wide and x = 1 and x = 78 would be red.
    for (const auto& p :
         {juce::Point<int> (1, 1), juce::Point<int> (78, 1), juce::Point<int> (40, 40), juce::Point<int> (1, 78)})
        EXPECT_TRUE (near (written.getPixelAt (p.x, p.y), juce::Colour (0xff00ff00), 60)) << p.toString();

    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !box.isUploadingPicture(); }, 15000));
    const auto uploads = standIn.requestsTo ("registration/upload_profile_image/");
    ASSERT_EQ (uploads.size(), 1);
    const auto parts = uploads[0]["files"];
    ASSERT_EQ (parts.size(), 1);
    // Equal sizes show that the small JPEG was sent and not the PNG that was picked.
    EXPECT_EQ ((int) parts[0]["size"], (int) bytes.getSize());
    EXPECT_TRUE (getMessages().contains ("Profile Updated"));
}

TEST_F (Pictures, AnUploadLeavesTheMessageThreadFreeAndItsEndReachesTheBoxAfterwards)
{
    signInAnn();
    const auto file = writePng (quarters (120, 120), "q.png");
    // The store keeps the picture until the test lets it answer, or for a minute: a box that waited for the
    // store, with no deadline within reach to end its wait, gets the answer only then, before the posted call.
    const cantrel::test::ScopedExchangeDeadline farDeadline (10 * 60 * 1000);
    standIn.hold ("registration/upload_profile_image/", 60000);

    UserImageBox box;
    box.setSize (100, 100);
    ASSERT_TRUE (box.setImage (file));
    EXPECT_TRUE (box.isUploadingPicture());
    // Only when the request has reached the server is the upload known to be under way; before
    // that, the posted call below would prove nothing.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return standIn.requestsTo ("registration/upload_profile_image/").size() == 1; }, 10000));

    // While the picture is at the store, a call posted to the message thread runs before the upload's answer.
    bool ran = false, answeredWhenItRan = true;
    // The flag starts as true, so only the call itself, run before the answer, can turn it to
    // false.
    juce::MessageManager::callAsync (
        [&]
        {
            answeredWhenItRan = getMessages().contains ("Profile Updated");
            ran = true;
        });
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return ran; }, 10000));
    EXPECT_FALSE (answeredWhenItRan);
    // Without the release the server would keep the answer for up to a minute, longer than the 15
    // seconds allowed below.
    standIn.release();

    // The end reaches the box afterwards, and the store serves the picture.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !box.isUploadingPicture(); }, 15000));
    EXPECT_TRUE (getMessages().contains ("Profile Updated"));
    // Asks the server itself, so the check does not depend on what the box believes about its
    // upload.
    API_Adaptor adaptor;
    EXPECT_TRUE (adaptor.getUserInfo (annId, true).getProperty ("profile_image").toString().isNotEmpty());
}

TEST_F (Pictures, ABoxClosedWhileItsUploadWaitsEndsItWithoutAWord)
{
    signInAnn();
    const auto file = writePng (quarters (120, 120), "q.png");
    // Ten minutes are far more than the minute of the hold, so no deadline can end the upload in
    // place of the box.
    const cantrel::test::ScopedExchangeDeadline farDeadline (10 * 60 * 1000);
    standIn.hold ("registration/upload_profile_image/", 60000);

    // Held by pointer so that the box can be destroyed in the middle of its upload.
    auto box = std::make_unique<UserImageBox>();
    box->setSize (100, 100);
    ASSERT_TRUE (box->setImage (file));
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return standIn.requestsTo ("registration/upload_profile_image/").size() == 1; }, 10000));

    // The box goes with the picture at the store; the store's later answer reaches nobody, and the upload
    // that was ended neither reports a failure nor mails support (AddressSanitizer watches the box's memory).
    box.reset();
    standIn.release();
    API_Adaptor adaptor;
    // Waits until the server has stored the picture, which means it went on with the request after
    // the box was gone. Only then does the short pump that follows give a late answer the chance
    // to show up as a message.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return adaptor.getUserInfo (annId, true).getProperty ("profile_image").toString().isNotEmpty(); },
        15000));
    cantrel::test::pumpFor (200);
    EXPECT_TRUE (getMessages().isEmpty()) << getMessages().joinIntoString (" | ");
    EXPECT_TRUE (standIn.requestsTo ("send_error_email/").isEmpty());
}

TEST_F (Pictures, ABoxClosedWhileTheStoreStillAnswersEndsTheUploadAtOnce)
{
    signInAnn();
    const auto file = writePng (quarters (120, 120), "q.png");
    // The store takes the picture and answers at 200 bytes a second, the head of its reply included: more than
    // eight minutes for all of it. The upload is busy all along, so no stall limit of the client ends it: only
    // closing the box can.
    juce::MemoryBlock body (100000);
    // A MemoryBlock made with a size alone has undefined contents, so it is filled. At 200 bytes a
    // second, 100000 bytes take 500 seconds, which is still below the ten-minute deadline set
    // further down.
    body.fillWith (' ');
    cantrel::test::LoopbackServer trickle ("127.0.0.1", body, "application/json", 200);
    ASSERT_TRUE (trickle.isListening());
    const cantrel::test::ScopedExchangeDeadline farDeadline (10 * 60 * 1000);

    // The box asks the stand-in for the user's picture; the upload then goes to the trickling store.
    auto box = std::make_unique<UserImageBox>();
    box->setSize (100, 100);
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return !standIn.requestsTo ("registration/get_user_info/").isEmpty(); }, 10000));
    WebApiSettings::setRoots (trickle.root() + "API/", standIn.siteRoot());
    ASSERT_TRUE (box->setImage (file));
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return trickle.requests().size() == 1; }, 10000));
    EXPECT_TRUE (trickle.requests()[0].startsWith ("POST /API/registration/upload_profile_image/"));

    // The guard lets the store go only long after any slow machine: a box that waits for the answer needs it.
    cantrel::test::ReleaseGuard guard (trickle, 60000);
    // The destructor has to end the upload by itself. If it waited for the answer, the guard would
    // have to release the server after 60 seconds, which the next line would report.
    box.reset();
    EXPECT_FALSE (guard.wasNeeded()) << "the closing box waited for the store's answer";
    guard.done();
    cantrel::test::pumpFor (200);
    EXPECT_EQ (trickle.served(), 0);
    EXPECT_TRUE (getMessages().isEmpty()) << getMessages().joinIntoString (" | ");
    EXPECT_TRUE (standIn.requestsTo ("send_error_email/").isEmpty());
}

TEST_F (Pictures, ClickingAnotherUsersPictureOpensNothing)
{
    signInAnn();
    int asked = 0;
    // This chooser only counts and never calls back, so an unwanted click cannot start an upload
    // as well.
    AccountPanels::setPictureChooser ([&] (std::function<void (const juce::File&)>) { ++asked; });

    UserImageBox box;
    box.setSize (100, 100);
    box.setUserToDisplay (bobId);
    widgets_test::click (box, {50.0f, 50.0f});
    // The number is Ann's own, but it is shown as a producer here, and that does not make it her
    // picture.
    box.set_TN_ProducerToDisplay (annId);
    widgets_test::click (box, {50.0f, 50.0f});
    EXPECT_EQ (asked, 0);

    shared->logout();
    // Created after the logout, so there is no signed-in user whose picture it could offer to
    // change.
    UserImageBox nobody;
    nobody.setSize (100, 100);
    widgets_test::click (nobody, {50.0f, 50.0f});
    EXPECT_EQ (asked, 0);
}

TEST_F (Pictures, APictureThatDoesNotDecodeIsRefused)
{
    signInAnn();
    const auto bad = cantrel::test::testHome().getChildFile ("pictures").getChildFile ("bad.png");
    bad.getParentDirectory().createDirectory();
    // The name ends like a picture, so the refusal has to come from the contents.
    bad.replaceWithText ("this is not a picture");
    const auto text = cantrel::test::testHome().getChildFile ("pictures").getChildFile ("notes.txt");
    text.replaceWithText ("no");

    UserImageBox box;
    EXPECT_FALSE (box.setImage (bad));
    EXPECT_FALSE (box.setImage (text));
    EXPECT_FALSE (box.setImage ({}));
    // A refused file must leave no trace: a profile file written before the decoding was checked
    // would stay behind here.
    EXPECT_FALSE (box.getProfileImageFile().existsAsFile());
    EXPECT_TRUE (standIn.requestsTo ("registration/upload_profile_image/").isEmpty());
}

TEST_F (Pictures, AnUploadedPictureComesBackThroughTheUserInformation)
{
    signInAnn();
    const auto file = writePng (quarters (120, 120), "q.png");
    {
        // The block destroys the first box, so the picture shown later cannot be one that this box
        // kept in memory.
        UserImageBox box;
        ASSERT_TRUE (box.setImage (file));
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !box.isUploadingPicture(); }, 15000));
    }
    // A new box asks for Ann's information, whose picture address it downloads and shows.
    getLocalFileForDownload (juce::URL (standIn.apiRoot() + "Media/Users/" + juce::String (annId) + "/profile.jpg"))
        .deleteFile();
    // The local copy was deleted above, so this box can get the picture only through a download.
    UserImageBox box;
    box.setSize (80, 80);
    // The width alone could belong to some other picture, so the upper left quarter must also be
    // red, as it is in the uploaded one. The wide tolerance allows for a JPEG made from a scaled
    // picture.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] {
            return box.getPicture().getWidth() == 80
                   && near (box.getPicture().getPixelAt (5, 5), juce::Colours::red, 70);
        },
        10000));
}

TEST_F (Pictures, APictureAddressWithUserInformationIsNeverFetched)
{
    signInAnn();
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (quarters (8, 8), png);
    // A second server on another loopback address. It would serve a valid picture, so a connection
    // to it can only come from the box following the hostile address.
    cantrel::test::LoopbackServer elsewhere ("127.0.0.2", png.getMemoryBlock(), "image/png");
    ASSERT_TRUE (elsewhere.isListening());

    // Ann's information names a picture at the API's host and port, followed by '@' and another host.
    const auto hostile = "http://127.0.0.1:" + juce::String (standIn.getPort())
                         + "@127.0.0.2:" + juce::String (elsewhere.getPort()) + "/API/Media/Users/"
                         + juce::String (annId) + "/profile.png";
    // The raw objects pass to juce::var, which counts references and deletes them, so nothing is
    // freed by hand.
    auto* info = new juce::DynamicObject();
    info->setProperty ("id", annId);
    info->setProperty ("email", "ann@example.test");
    info->setProperty ("profile_image", hostile);
    auto* fault = new juce::DynamicObject();
    fault->setProperty ("path", "registration/get_user_info/");
    fault->setProperty ("kind", "reply");
    fault->setProperty ("body", juce::var (info));
    standIn.fault (juce::JSON::toString (juce::var (fault)));

    UserImageBox box;
    box.setSize (80, 80);
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return standIn.requestsTo ("registration/get_user_info/").size() > 0; }, 10000));
    // There is no event to wait for when nothing should happen, so the test leaves a wrong
    // download 1.5 seconds to connect.
    cantrel::test::pumpFor (1500);
    EXPECT_EQ (elsewhere.connections(), 0);
    EXPECT_FALSE (getLocalFileForDownload (juce::URL (hostile)).exists());
}

TEST_F (Pictures, AnImageBoxTilesItsPictureScaledToTheShorterSide)
{
    ImageBox box;
    box.setSize (200, 300);
    box.setImageURL (writePng (quarters (800, 400), "wide.png").getFullPathName());
    // The box is 200 x 300, so the picture's height of 400 is brought down to the shorter side,
    // 200. The same factor of one half makes 800 wide into 400.
    ASSERT_EQ (box.getScaledImage().getWidth(), 400);
    ASSERT_EQ (box.getScaledImage().getHeight(), 200);

    // The box shows the left half: red over blue, then the red rows again.
    const auto shot = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
    // In the scaled picture the quarters meet at x = 200 and y = 100, and the tile repeats from y
    // = 200, so y = 250 is row 50 of the second tile. The sample at x = 190 would be green if the
    // picture had been squeezed into the box's width.
    EXPECT_TRUE (near (shot.getPixelAt (100, 50), juce::Colours::red));
    EXPECT_TRUE (near (shot.getPixelAt (100, 150), juce::Colours::blue));
    EXPECT_TRUE (near (shot.getPixelAt (100, 250), juce::Colours::red));
    EXPECT_TRUE (near (shot.getPixelAt (190, 10), juce::Colours::red));

    box.setImageURL ("pictures/a.png");
    EXPECT_EQ (box.getScaledImage().getWidth(), 400) << "a relative path changes nothing";
    EXPECT_EQ (box.getImageURL(), "pictures/a.png");
    // Unlike the relative path, an empty address does clear the picture.
    box.setImageURL ("");
    EXPECT_FALSE (box.getImage().isValid());
}

TEST_F (Pictures, AnImageBoxDownloadsAMissingWebPictureAndShowsItByItself)
{
    standIn.seed (R"({"files":[{"path":"/API/Media/news/pic.PNG","content_b64":")" + pngBase64 (quarters (64, 64))
                  + R"("}]})");
    const auto address = standIn.apiRoot() + "Media/news/pic.PNG";
    // A copy left by an earlier run would be shown without any request, and the count below would
    // be zero.
    getLocalFileForDownload (juce::URL (address)).deleteFile();

    ImageBox box;
    box.setSize (64, 64);
    box.setImageURL (address);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return box.getImage().isValid(); }, 10000));
    EXPECT_EQ (box.getImage().getWidth(), 64);
    EXPECT_EQ (standIn.requestsTo ("Media/news/pic.PNG").size(), 1);

    // Known locally, it is shown at once and not fetched again.
    ImageBox again;
    again.setImageURL (address);
    // Checked before any pumping, so the picture must have been loaded during setImageURL, from
    // the local file.
    EXPECT_TRUE (again.getImage().isValid());
    cantrel::test::pumpFor (200);
    EXPECT_EQ (standIn.requestsTo ("Media/news/pic.PNG").size(), 1);
}

namespace
{
// Writes one PNG chunk: the length of the body, the four letters of the type, the body and a
// checksum. The length counts the body alone while the checksum covers type and body, hence the
// joined block.
void appendChunk (juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& body)
{
    out.writeIntBigEndian ((int) body.getSize());
    juce::MemoryBlock typed (type, 4);
    typed.append (body.getData(), body.getSize());
    out.write (typed.getData(), typed.getSize());
    // CRC-32 of type and body, bit by bit (the polynomial of the PNG standard).
    juce::uint32 c = 0xffffffffu;
    for (size_t i = 0; i < typed.getSize(); ++i)
    {
        // The cast matters: where char is signed, a byte from 0x80 up would be extended with ones
        // and spoil the upper bits of the checksum.
        c ^= (juce::uint8) typed[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    out.writeIntBigEndian ((int) (c ^ 0xffffffffu));
}

/** A 2 x 2 RGB PNG whose rows carry the given filter byte, with correct checksums. */
juce::MemoryBlock pngWithFilter (juce::uint8 filter)
{
    // Everything except the filter byte is valid, so a reader that refuses the result does so
    // because of that byte. Both rows carry the same filter.
    juce::MemoryOutputStream png;
    const juce::uint8 signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    png.write (signature, 8);
    juce::MemoryOutputStream header;
    header.writeIntBigEndian (2);
    header.writeIntBigEndian (2);
    const juce::uint8 rest[] = {8, 2, 0, 0, 0};
    header.write (rest, 5);
    appendChunk (png, "IHDR", header.getMemoryBlock());

    juce::MemoryOutputStream rows;
    {
        // The compressor writes the end of its stream when it is destroyed, so the inner block
        // must close before rows is read. Otherwise the data would be cut short.
        juce::GZIPCompressorOutputStream zip (rows);
        for (int r = 0; r < 2; ++r)
        {
            // Each row starts with its filter byte, followed by two pixels of three bytes, seven
            // bytes in all.
            const juce::uint8 row[] = {filter, 255, 0, 0, 0, 255, 0};
            zip.write (row, sizeof (row));
        }
    }
    appendChunk (png, "IDAT", rows.getMemoryBlock());
    appendChunk (png, "IEND", {});
    return png.getMemoryBlock();
}
} // namespace

TEST (SafeImages, DamagedPngFilesAreRefusedBeforeTheReaderSeesThem)
{
    juce::MemoryOutputStream good;
    juce::PNGImageFormat().writeImageToStream (quarters (40, 30), good);
    const auto bytes = good.getMemoryBlock();
    // The undamaged file must pass first; otherwise a check that refused everything would satisfy
    // the cases below.
    ASSERT_TRUE (cantrel::isReadablePng (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (cantrel::loadImageSafely (bytes.getData(), bytes.getSize()).getWidth(), 40);

    // A file built by the same helper with an existing filter is accepted, so the later refusal of
    // filter 7 is not caused by the way the helper builds files.
    const auto built = pngWithFilter (1);
    EXPECT_TRUE (cantrel::isReadablePng (built.getData(), built.getSize()));
    EXPECT_EQ (cantrel::loadImageSafely (built.getData(), built.getSize()).getWidth(), 2);

    auto flipped = bytes;
    // Exclusive-or with a value other than zero always changes the byte, whatever it was before.
    flipped[flipped.getSize() / 2] ^= 0x55;
    // The PNG standard defines the row filters 0 to 4, so 7 means nothing, although the checksums
    // of this file are right.
    const auto badFilter = pngWithFilter (7);
    // An empty IEND chunk takes 12 bytes: four of length, four of type and four of checksum.
    // Cutting exactly these off leaves a file whose picture data is whole and which lacks only its
    // end.
    const struct
    {
        const char* name;
        juce::MemoryBlock data;
    } cases[] = {{"cut in half", juce::MemoryBlock (bytes.getData(), bytes.getSize() / 2)},
                 {"no end chunk", juce::MemoryBlock (bytes.getData(), bytes.getSize() - 12)},
                 {"a damaged byte", flipped},
                 {"a row filter that does not exist", badFilter},
                 {"the signature alone", juce::MemoryBlock (bytes.getData(), 8)},
                 {"text", juce::MemoryBlock ("not a picture", 13)}};
    for (const auto& c : cases)
    {
        EXPECT_FALSE (cantrel::isReadablePng (c.data.getData(), c.data.getSize())) << c.name;
        EXPECT_FALSE (cantrel::loadImageSafely (c.data.getData(), c.data.getSize()).isValid()) << c.name;
    }
}

namespace
{
/** An 8 x 8 JPEG as the framework writes it, and the offset of its frame header's height (the width follows). */
std::pair<juce::MemoryBlock, size_t> smallJpeg()
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (quarters (8, 8), out);
    auto bytes = out.getMemoryBlock();
    // Searches for the marker FF C0 that opens a baseline frame header. The height follows two
    // bytes of marker, two of length and one of precision, hence i + 5. The condition i + 1 keeps
    // the second read inside the block.
    for (size_t i = 0; i + 1 < bytes.getSize(); ++i)
        if ((juce::uint8) bytes[i] == 0xff && (juce::uint8) bytes[i + 1] == 0xc0)
            return {bytes, i + 5};
    // Zero means that no frame header was found. Callers must check for it, because they subtract
    // from the offset.
    return {bytes, 0};
}

/** A 1 x 1 GIF of two colours: header, logical screen (width at 6), colour table, image descriptor (its width at
    23), one block of image data, trailer. */
juce::MemoryBlock smallGif()
{
    const juce::uint8 gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0, 0, 255, 255,
                               255, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1, 0, ';'};
    return {gif, sizeof (gif)};
}

// Returns a patched copy; the block is taken by value, so the caller's file stays valid for the
// next case. The flag picks the byte order and also the order of the fields: JPEG stores the
// height first and the high byte first, GIF the width first and the low byte first. For example,
// 16000 is 0x3E80 and is written as 3E 80 for JPEG and as 80 3E for GIF. Each field has two bytes,
// so values must stay below 65536.
juce::MemoryBlock withSizeAt (juce::MemoryBlock bytes, size_t at, int width, int height, bool bigEndian)
{
    const auto put = [&] (size_t i, int value)
    {
        bytes[i] = (char) (bigEndian ? value >> 8 : value & 0xff);
        bytes[i + 1] = (char) (bigEndian ? value & 0xff : value >> 8);
    };
    put (at, bigEndian ? height : width);
    put (at + 2, bigEndian ? width : height);
    return bytes;
}
} // namespace

TEST_F (Pictures, PatchedJpegAndGifHeadersAreRefusedBeforeTheDecoderAllocates)
{
    const auto [jpeg, frameSize] = smallJpeg();
    ASSERT_GT (frameSize, 0u);
    // The unpatched files load, so each refusal below is due to its patch.
    ASSERT_EQ (cantrel::loadImageSafely (jpeg.getData(), jpeg.getSize()).getWidth(), 8);
    const auto gif = smallGif();
    ASSERT_EQ (cantrel::loadImageSafely (gif.getData(), gif.getSize()).getWidth(), 1);

    // A few hundred bytes that claim 16000 or 40000 pixels a side: decoded, they would take gigabytes.
    auto jpegNoFrame = jpeg;
    // The frame header starts at frameSize - 5, so this is the second byte of its marker. The
    // header's own length stays right, so a reader can step over it as a comment.
    jpegNoFrame[frameSize - 4] = (char) 0xfe; // the frame header becomes a comment: a scan before any frame
    // Copies everything before the frame header. The next two lines add the header on its own and
    // then the rest of the file from the header on, so that it stands there twice. One header is
    // 19 bytes long: two of marker, two of length and fifteen of contents for three colour
    // components.
    auto jpegTwoFrames = juce::MemoryBlock (jpeg.getData(), frameSize - 5);
    jpegTwoFrames.append (static_cast<const char*> (jpeg.getData()) + frameSize - 5, 2 + 2 + 15);
    jpegTwoFrames.append (static_cast<const char*> (jpeg.getData()) + frameSize - 5, jpeg.getSize() - (frameSize - 5));
    // The JPEG sizes cover different limits: 8193 x 8 is only 65544 pixels, so its long side alone
    // must be enough for the refusal, and a width of 0 is no picture at all.
    const struct
    {
        const char* name;
        juce::MemoryBlock data;
    } cases[] = {{"JPEG 16000 x 16000", withSizeAt (jpeg, frameSize, 16000, 16000, true)},
                 {"JPEG 40000 x 40000", withSizeAt (jpeg, frameSize, 40000, 40000, true)},
                 {"JPEG 8193 x 8", withSizeAt (jpeg, frameSize, 8193, 8, true)},
                 {"JPEG 0 x 8", withSizeAt (jpeg, frameSize, 0, 8, true)},
                 {"JPEG without a frame header", jpegNoFrame},
                 {"JPEG with two frame headers", jpegTwoFrames},
                 {"GIF screen and image 16000 x 16000",
                  withSizeAt (withSizeAt (gif, 6, 16000, 16000, false), 23, 16000, 16000, false)},
                 {"GIF screen and image 40000 x 40000",
                  withSizeAt (withSizeAt (gif, 6, 40000, 40000, false), 23, 40000, 40000, false)},
                 {"GIF screen 40000 x 40000", withSizeAt (gif, 6, 40000, 40000, false)},
                 {"GIF image 40000 x 40000", withSizeAt (gif, 23, 40000, 40000, false)}};
    for (const auto& c : cases)
        EXPECT_FALSE (cantrel::loadImageSafely (c.data.getData(), c.data.getSize()).isValid()) << c.name;

    // A picture the user picks goes the same way.
    const auto file = cantrel::test::testHome().getChildFile ("pictures").getChildFile ("huge.jpg");
    file.getParentDirectory().createDirectory();
    // This takes the JPEG of 40000 x 40000 by its position in the table, so reordering the cases
    // changes what is tested here.
    ASSERT_TRUE (file.replaceWithData (cases[1].data.getData(), cases[1].data.getSize()));
    UserImageBox box;
    EXPECT_FALSE (box.setImage (file));
    EXPECT_TRUE (getMessages().contains ("The picture is too large"));
}

namespace
{
/** A grey PNG of one bit a pixel, all black, whose checksums and rows are whole: a few kilobytes that decode to
    width x height pixels. */
juce::MemoryBlock blackPng (int width, int height)
{
    // The same chunk layout as in the filter helper, but with one bit a pixel, so that a huge
    // picture stays a tiny file once it is compressed.
    juce::MemoryOutputStream png;
    const juce::uint8 signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    png.write (signature, 8);
    juce::MemoryOutputStream header;
    header.writeIntBigEndian (width);
    header.writeIntBigEndian (height);
    const juce::uint8 rest[] = {1, 0, 0, 0, 0};
    header.write (rest, 5);
    appendChunk (png, "IHDR", header.getMemoryBlock());

    juce::MemoryOutputStream rows;
    {
        juce::GZIPCompressorOutputStream zip (rows);
        // One filter byte, then the pixels rounded up to whole bytes: a width of 8192 needs 1 +
        // 1024 = 1025 bytes. The block is filled with zeros, which gives filter 0 and black
        // pixels, and it is used again for every row.
        juce::HeapBlock<char> row ((size_t) (1 + (width + 7) / 8), true);
        for (int r = 0; r < height; ++r)
            zip.write (row.get(), (size_t) (1 + (width + 7) / 8));
    }
    appendChunk (png, "IDAT", rows.getMemoryBlock());
    appendChunk (png, "IEND", {});
    return png.getMemoryBlock();
}
} // namespace

TEST_F (Pictures, AnOrdinaryPhotoBecomesThePictureAndSoDoesTheKeptProfileFile)
{
    // Photos as phones and cameras make them: far more pixels than a view of the picture's size could take whole.
    signInAnn();
    const auto folder = cantrel::test::testHome().getChildFile ("pictures");
    const auto jpegPhoto = folder.getChildFile ("landscape.jpg"), portrait = folder.getChildFile ("portrait.jpeg"),
               pngPhoto = folder.getChildFile ("photo.png"), blackFile = folder.getChildFile ("black.png");
    ASSERT_TRUE (cantrel::test::writeJpegPhoto (jpegPhoto, 6000, 4000, {24}));
    ASSERT_TRUE (cantrel::test::writeJpegPhoto (portrait, 4000, 6000, {24}));
    ASSERT_TRUE (cantrel::test::writePngPhoto (pngPhoto, 6000, 4000));
    // About 67 million pixels from a very small file: the decoded size and not the file size makes
    // this case hard.
    const auto black = blackPng (8192, 8192);
    ASSERT_TRUE (blackFile.replaceWithData (black.getData(), black.getSize()));

    // The shown size keeps the proportions within 80 x 80: 6000 x 4000 scaled by 80/6000 gives 80
    // x 53.3, so the height is 53. The portrait photo is the same the other way round.
    const struct
    {
        const juce::File& file;
        bool quarters;      // else all black
        int shownW, shownH; // the kept file as the box shows it: within 80 x 80
    } cases[] = {
        {jpegPhoto, true, 80, 53}, {portrait, true, 53, 80}, {pngPhoto, true, 80, 53}, {blackFile, false, 80, 80}};

    int uploads = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        UserImageBox box;
        // The messages of earlier rounds stay in the list, so the test compares its length before
        // and after instead of expecting it to be empty.
        const auto told = getMessages().size();
        ASSERT_TRUE (box.setImage (c.file));
        EXPECT_EQ (getMessages().size(), told) << "nothing refused";
        ++uploads;

        // The profile file: the photo's centred square at 80 x 80, its quarters where the photo's are.
        const auto written = juce::ImageFileFormat::loadFrom (box.getProfileImageFile());
        ASSERT_EQ (written.getBounds(), juce::Rectangle<int> (80, 80));
        const juce::Colour expected[] = {juce::Colours::red, juce::Colour (0xff00ff00), juce::Colours::blue,
                                         juce::Colours::yellow};
        // The index q walks the quarters row by row and samples the middle of each: 0 is (20, 20),
        // 1 is (60, 20), 2 is (20, 60) and 3 is (60, 60).
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE (near (written.getPixelAt (20 + 40 * (q % 2), 20 + 40 * (q / 2)),
                               c.quarters ? expected[q] : juce::Colours::black))
                << "quarter " << q;
        // The upload has to be over before the profile file is overwritten below and before the
        // box goes at the end of the round, since closing a box ends its upload.
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !box.isUploadingPicture(); }, 15000));

        // Kept as the profile file, the photo itself is shown, reduced to the box's size.
        ASSERT_TRUE (c.file.copyFileTo (box.getProfileImageFile()));
        // A new box, so the picture comes from the profile file and not from what the first box
        // still holds.
        UserImageBox shown;
        shown.readProfileImage();
        EXPECT_EQ (shown.getPicture().getWidth(), c.shownW);
        EXPECT_EQ (shown.getPicture().getHeight(), c.shownH);
        // Despite its name, this is the middle of the upper left quarter: for 80 x 53 the point is
        // (20, 13), which must be red.
        const auto centre = shown.getPicture().getPixelAt (c.shownW / 4, c.shownH / 4);
        EXPECT_TRUE (near (centre, c.quarters ? juce::Colours::red : juce::Colours::black)) << centre.toString();
        // Removes the copied photo so that the next round starts without a profile file.
        box.getProfileImageFile().deleteFile();
    }
    // Exactly one upload for each photo: reading the profile file back must not send it again.
    EXPECT_EQ (standIn.requestsTo ("registration/upload_profile_image/").size(), uploads);
    folder.deleteRecursively();
}

TEST_F (Pictures, AnOwnPictureWhoseDataDoesNotBackItsHeaderOrThatPassesThePhotoLimitsIsRefused)
{
    signInAnn();
    const auto [jpeg, frameSize] = smallJpeg();
    ASSERT_GT (frameSize, 0u);
    const auto folder = cantrel::test::testHome().getChildFile ("pictures");
    const auto photo = folder.getChildFile ("photo.jpg");
    // A real photo within the limits, so that the half file below fails for its missing data and
    // not for its size.
    ASSERT_TRUE (cantrel::test::writeJpegPhoto (photo, 3000, 2000, {24}));
    juce::MemoryBlock photoBytes;
    photo.loadFileAsData (photoBytes);

    // The first two cases claim an acceptable size but hold too little data, so the fault shows
    // only on reading. The last two are refused for their size: 16384 x 16384 is about 268 million
    // pixels, while 40000 x 8 is only 320000, so there the long side decides.
    const struct
    {
        const char* name;
        juce::MemoryBlock data;
        const char* told;
    } cases[] = {
        {"a JPEG of a few hundred bytes claiming 8192 x 8192", withSizeAt (jpeg, frameSize, 8192, 8192, true),
         "The picture could not be read"},
        {"a photo cut in half", juce::MemoryBlock (photoBytes.getData(), photoBytes.getSize() / 2),
         "The picture could not be read"},
        {"a JPEG claiming 16384 x 16384", withSizeAt (jpeg, frameSize, 16384, 16384, true), "The picture is too large"},
        {"a JPEG claiming 40000 x 8", withSizeAt (jpeg, frameSize, 40000, 8, true), "The picture is too large"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile ("hostile.jpg");
        ASSERT_TRUE (file.replaceWithData (c.data.getData(), c.data.getSize()));

        // Picked: refused, nothing written or uploaded, and the user told why.
        UserImageBox box;
        // The number of messages so far is also the index of the next one, so getMessages()[told]
        // below is the first message caused by this file.
        const auto told = getMessages().size();
        EXPECT_FALSE (box.setImage (file));
        EXPECT_EQ (getMessages()[told], juce::String (c.told));
        EXPECT_FALSE (box.getProfileImageFile().existsAsFile());
        // The box still shows its default picture, which is 200 wide. An accepted photo would be
        // at most 80 wide, so the width tells the two apart.
        EXPECT_EQ (box.getPicture().getWidth(), 200);

        // Kept as the profile file: not shown.
        ASSERT_TRUE (box.getProfileImageFile().replaceWithData (c.data.getData(), c.data.getSize()));
        // The same bytes placed directly as the profile file skip the checks of setImage, so
        // reading the file has to refuse them on its own.
        box.readProfileImage();
        EXPECT_EQ (box.getPicture().getWidth(), 200);
        // Without this the next round would find a profile file and its check that nothing was
        // written would fail.
        box.getProfileImageFile().deleteFile();
    }
    EXPECT_TRUE (standIn.requestsTo ("registration/upload_profile_image/").isEmpty());
    folder.deleteRecursively();
}

TEST (ImageBoxDots, TheLoadingDotsCycleWithinEachSecond)
{
    EXPECT_EQ (ImageBox::loadingDots (0), "..");
    EXPECT_EQ (ImageBox::loadingDots (400), "...");
    EXPECT_EQ (ImageBox::loadingDots (999), "....");
}

//==============================================================================
class News : public AccountWorld
{
protected:
    // Takes one entry or several joined by commas; the surrounding object and array are added
    // here.
    void seedNews (const juce::String& entries) { standIn.seed (R"({"items":[)" + entries + "]}"); }

    // The texts go into the JSON unescaped, so an action or address with a quote or backslash
    // would break the seed. Headline and body are the same for every entry apart from the number.
    static juce::String entry (int id, const juce::String& action, const juce::String& url)
    {
        return R"({"kind":"news","id":)" + juce::String (id) + R"(,"headline":"Headline )" + juce::String (id)
               + R"(","body":"Body text","action":")" + action + R"(","action_url":")" + url + "\"}";
    }
};

TEST_F (News, ThreeEntriesLayOutAsItemsOfAFifthOfTheWidth)
{
    seedNews (entry (1, "", "") + "," + entry (2, "Open", standIn.siteRoot() + "products/Cantrel") + ","
              + entry (3, "", ""));
    NewsList list;
    list.setSize (380, 300);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return list.items.size() == 3; }, 10000));

    // Items are 150 high and 2 apart, so each starts 152 below the one before: 2, 154, 306.
    const int ys[] = {2, 154, 306};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (list.items[i]->getBounds(), juce::Rectangle<int> (2, ys[i], 366, 150)) << i;
    EXPECT_EQ (list.getHeight(), 460);
    // The picture is a square with a margin of 8 on each side of the item: 150 - 2 * 8 = 134.
    EXPECT_EQ (list.items[0]->imageBox.getBounds(), juce::Rectangle<int> (8, 8, 134, 134));
    EXPECT_EQ (list.items[1]->actionButton.getBounds(), juce::Rectangle<int> (256, 120, 100, 25));

    const auto sent = standIn.requestsTo ("marketing/get_news/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "OS"), "OSX");
}

TEST_F (News, ActionsOpenOnlyTheServicesPagesAndArchivesGoToTheLibrary)
{
    const auto zip = standIn.apiRoot() + "Media/packs/Fresh_Pack.zip";
    // One page of the site itself, two foreign pages, a file address, a script address and an
    // archive from the API. The space in the first is there to show that the address is encoded
    // before it is opened.
    const juce::String urls[] = {standIn.siteRoot() + "products/Cantrel?x=a b",
                                 "http://foreign.example/page",
                                 "https://foreign.example/page",
                                 "file:///etc/passwd",
                                 "javascript:alert(1)",
                                 zip};
    juce::String entries;
    for (int i = 0; i < 6; ++i)
        entries << (i > 0 ? "," : "") << entry (i + 1, "Go", urls[i]);
    seedNews (entries);

    NewsList list;
    list.setSize (380, 300);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return list.items.size() == 6; }, 10000));
    // Clicks every button, the refused ones included. The clicks are only posted, so the pump
    // after the loop is what carries them out.
    for (auto* item : list.items)
        item->actionButton.triggerClick();
    cantrel::test::pumpFor (50);

    // Only the site's own page opens, encoded; the archive is fetched by the library, not opened.
    const auto opened = getOpened();
    ASSERT_EQ (opened.size(), 1) << opened.joinIntoString (" ");
    EXPECT_EQ (opened[0], standIn.siteRoot() + "products/Cantrel?x=a%20b");
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return standIn.requestsTo ("Media/packs/Fresh_Pack.zip").size() == 1; }, 10000));
    for (const auto& request : standIn.requests())
        EXPECT_FALSE (request["path"].toString().contains ("foreign")) << request["path"].toString();
}

TEST_F (News, ADeeplyNestedReplyShowsNothingAndFetchesNothing)
{
    // The reply nests 10000 levels deep. A reader that calls itself for each level could run out
    // of stack, so surviving this reply is part of the test.
    standIn.fault (R"({"path":"marketing/get_news/","kind":"deep","depth":10000})");
    NewsList list;
    list.setSize (380, 300);
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("marketing/get_news/").size() == 1; }, 10000));
    cantrel::test::pumpFor (500);
    // If the reply did produce items, their buttons are pressed too, so that an action hidden in
    // them would show up as an opened page or a further request.
    for (auto* item : list.items)
        item->actionButton.triggerClick();
    EXPECT_TRUE (getOpened().isEmpty());
    EXPECT_EQ (standIn.requests().size(), 1);
}

//==============================================================================
class Updates : public AccountWorld
{
protected:
    // Records a product as installed by adding a child to the user data. The name becomes the type
    // of the tree, so it is given without spaces or signs: "FooBar2" stands for "Foo Bar 2!". The
    // version may be a number or a text, and the tests use both.
    void installed (const char* product, const juce::var& version)
    {
        juce::ValueTree child (product);
        child.setProperty ("version", version, nullptr);
        shared->getUserData().appendChild (child, nullptr);
    }
};

TEST_F (Updates, RowsTellTheStateOfEachProduct)
{
    standIn.seed (
        R"({"items":[)"
        R"({"kind":"version","id":1,"name":"Foo Bar 2!","version":"1.5","download":"https://dl.example/a/FooBar2.pkg"},)"
        R"({"kind":"version","id":2,"name":"Alpha","version":"1.50","download":"https://dl.example/Alpha.pkg"},)"
        R"({"kind":"version","id":3,"name":"Beta","version":"2","download":"https://dl.example/x/Beta%20Setup.pkg"},)"
        R"({"kind":"version","id":4,"name":"Gamma","version":"3"}]})");
    // Together with the files below this sets up one product for each caption. Foo Bar 2! has 1.2
    // where 1.5 is offered, and no installer; Alpha has 1.5, which equals the offered 1.50 as a
    // number though not as text; Beta is not installed but its installer is there; Gamma has
    // neither.
    installed ("FooBar2", 1.2);
    installed ("Alpha", "1.5");
    updateDir().createDirectory();
    updateDir().getChildFile ("Alpha.pkg").replaceWithText ("old installer");
    // The download address has %20 in this name, so the panel must decode it to find the file.
    updateDir().getChildFile ("Beta Setup.pkg").replaceWithText ("installer");

    UpdatePanel panel (shared->getUserData());
    ASSERT_EQ (panel.getWidth(), 500);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return panel.rowButtons.size() == 4; }, 10000));

    const char* captions[] = {"Get Update", "Up To Date", "Install", "Download"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (panel.rowButtons[i]->getButtonText(), captions[i]) << i;
        // Rows are 20 high and 22 apart, starting at 34: 34, 56, 78 and 100.
        EXPECT_EQ (panel.rowButtons[i]->getBounds(), juce::Rectangle<int> (365, 34 + 22 * i, 113, 20)) << i;
        EXPECT_EQ (panel.productLinks[i]->getBounds(), juce::Rectangle<int> (20, 34 + 22 * i, 113, 20)) << i;
    }
    EXPECT_FALSE (panel.rowButtons[1]->isEnabled());
    EXPECT_FALSE (updateDir().getChildFile ("Alpha.pkg").exists()) << "the installer of the version in use goes";
    EXPECT_TRUE (updateDir().getChildFile ("Beta Setup.pkg").exists());
    EXPECT_EQ (panel.productLinks[0]->getURL().toString (false), WebApiSettings::siteRoot() + "products/FooBar2");
    EXPECT_TRUE (panel.isInstalled ("Foo Bar 2!"));
    EXPECT_FLOAT_EQ (panel.getInstalledVersion ("Foo Bar 2!"), 1.2f);

    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
    panel.rowButtons[0]->triggerClick();
    // The click is only posted; the page opens and the panel hides once the loop runs.
    cantrel::test::pumpFor (50);
    EXPECT_EQ (getOpened(), juce::StringArray (standIn.siteRoot() + "products/FooBar2"));
    EXPECT_FALSE (panel.isVisible());
}

TEST_F (Updates, InstallerNamesStayInsideTheUpdatesFolderAndNoFolderIsDeleted)
{
    // The file name is the last part of the address after decoding. The dots written as %2E%2E and
    // the colon written as %3A therefore have to be refused just like plain ones, and an address
    // without a last part names no file.
    const struct
    {
        const char* url;
        const char* name; // empty: no file
    } cases[] = {{"https://dl.example/a/b/Setup.pkg", "Setup.pkg"},
                 {"https://dl.example/a/My%20Setup.pkg", "My Setup.pkg"},
                 {"https://dl.example/..", ""},
                 {"https://dl.example/a/%2E%2E", ""},
                 {"https://dl.example/a/.", ""},
                 {"https://dl.example/", ""},
                 {"https://dl.example/a/b%3Ac.pkg", ""}};
    for (const auto& c : cases)
    {
        const auto file = UpdatePanel::getUpdateFileForURL (juce::URL (c.url));
        if (juce::String (c.name).isEmpty())
            EXPECT_EQ (file, juce::File()) << c.url;
        else
            EXPECT_EQ (file, updateDir().getChildFile (c.name)) << c.url;
    }

    // A folder where an installer would be is left alone, and so is the folder above.
    updateDir().getChildFile ("Kept.pkg").createDirectory();
    updateDir().getChildFile ("Kept.pkg").getChildFile ("inside.txt").replaceWithText ("x");
    standIn.seed (
        R"({"items":[{"kind":"version","id":1,"name":"Kept","version":"1","download":"https://dl.example/Kept.pkg"},)"
        R"({"kind":"version","id":2,"name":"Up","version":"1","download":"https://dl.example/.."}]})");
    // Both products are installed in the version on offer, the state in which an installer is
    // removed. One address leads to a folder and the other ends in "..", so a careless deletion
    // would hit the folder or its parent.
    installed ("Kept", 1);
    installed ("Up", 1);
    UpdatePanel panel (shared->getUserData());
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return panel.rowButtons.size() == 2; }, 10000));
    EXPECT_TRUE (updateDir().getChildFile ("Kept.pkg").getChildFile ("inside.txt").existsAsFile());
    EXPECT_TRUE (updateDir().isDirectory());
}

TEST_F (Updates, AServerThatIsDownIsAskedAgainOnlyAfterAPauseAndTheFailureShows)
{
    // The server drops up to 50 requests in a row, so a panel that asked again at once would fail
    // again and each try would be counted.
    standIn.fault (R"({"path":"updates/get_all_current_versions/","kind":"drop","count":50})");
    UpdatePanel panel (shared->getUserData());
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return panel.hasCheckFailed(); }, 10000));
    // The failure has already been reported. These 1.5 seconds would show repeated requests that
    // follow without a pause.
    cantrel::test::pumpFor (1500);
    EXPECT_EQ (standIn.requestsTo ("updates/get_all_current_versions/").size(), 1);
    EXPECT_TRUE (panel.hasCheckFailed());
    EXPECT_TRUE (panel.rowButtons.isEmpty());
}
