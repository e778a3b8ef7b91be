#include "account/UserImageBox.h"

#include "account/AccountPanelSupport.h"
#include "core/PhotoLoading.h"
#include "core/SharedConstants.h"
#include "core/ThreadNames.h"
#include "online/DownloadPaths.h"
#include "ui/ImageBox.h"
#include "ui/StyleSheet.h"

namespace
{
bool hasImageExtension (const juce::File& file)
{
    const auto ext = file.getFileExtension();
    return ext.equalsIgnoreCase (".jpg") || ext.equalsIgnoreCase (".jpeg") || ext.equalsIgnoreCase (".png");
}

/** A picture from the web, decoded for the pixels the box shows it in. */
juce::Image loadForBox (const juce::File& file, const juce::Component& box)
{
    const auto pixels = ImageBox::viewPixels (box);
    return cantrel::loadImageForView (file, pixels.x, pixels.y, cantrel::ImageFit::within).image;
}

/** A picture of the user's own (picked, or kept as the profile file): a photo of any phone or camera, decoded at
    the size a view of the profile picture's size needs by the fit, in memory that follows that size. */
cantrel::ViewImage loadOwnPicture (const juce::File& file, cantrel::ImageFit fit)
{
    return cantrel::loadPhotoForView (file, UserImageBox::profilePictureSize, UserImageBox::profilePictureSize, fit);
}

void clearTo (juce::Image& image, juce::Colour colour)
{
    if (!image.isValid())
        image = juce::Image (juce::Image::RGB, 200, 200, true);
    image.clear (image.getBounds(), colour);
}
} // namespace

UserImageBox::UserImageBox (int)
    : profileImageFile (settingsDir().getChildFile ("Profile Image.jpeg"))
{
    clearTo (picture, juce::Colours::darkgrey);
    api.addChangeListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setUserToDisplay (sharedData->getUserId());
    sharedData->getUserData().addListener (this);
}

UserImageBox::~UserImageBox()
{
    fileChooser.reset();
    uploadRun.reset();
    sharedData->getUserData().removeListener (this);
    api.removeChangeListener (this);
}

void UserImageBox::setUserToDisplay (int userId)
{
    if (displayMode == 0 && displayedId == userId)
        return;

    displayedId = userId;
    clearTo (picture, juce::Colours::darkgrey);
    displayMode = 0;
    api.getUserInfo (userId, false);
    repaint();
}

void UserImageBox::set_TN_ProducerToDisplay (int producerId)
{
    if (displayMode == 1 && displayedId == producerId)
        return;

    displayMode = 1;
    displayedId = producerId;
    picture = juce::Image (juce::Image::ARGB, 200, 200, true);
    api.getProducerImage (producerId);
    repaint();
}

void UserImageBox::readProfileImage()
{
    if (!profileImageFile.existsAsFile())
        return;
    const auto loaded = loadOwnPicture (profileImageFile, cantrel::ImageFit::within);
    if (loaded.image.isValid())
        picture = loaded.image;
}

bool UserImageBox::writeProfileImage()
{
    if (!picture.isValid())
        return false;

    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (profileImageFile);
    if (format == nullptr)
        return false;

    profileImageFile.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (profileImageFile);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (!out.openedOk() || !format->writeImageToStream (picture, out))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

bool UserImageBox::showsOwnPicture() const
{
    // The service reports the signed-in user's id as "id" (and some replies also as "userId").
    const auto userData = sharedData->getUserData();
    const int own = userData.hasProperty ("userId") ? (int) userData.getProperty ("userId") : sharedData->getUserId();
    return own > 0 && displayMode == 0 && displayedId == own;
}

bool UserImageBox::setImage (juce::File file)
{
    if (file == juce::File() || !hasImageExtension (file))
        return false;

    if (juce::ImageFileFormat::findImageFormatForFileExtension (file) == nullptr)
        return false;

    // Reduced no further than to cover the square it is cut to, so that the square keeps its detail.
    const auto loaded = loadOwnPicture (file, cantrel::ImageFit::cover);
    const auto& decoded = loaded.image;

    // A file that does not decode, or claims too many pixels, is refused: nothing is written or uploaded.
    if (loaded.tooLarge)
    {
        API_Adaptor::displayMessage ("The picture is too large");
        return false;
    }
    if (!decoded.isValid() || decoded.getWidth() <= 0 || decoded.getHeight() <= 0)
    {
        API_Adaptor::displayMessage ("The picture could not be read");
        return false;
    }

    const auto side = juce::jmin (decoded.getWidth(), decoded.getHeight());
    const auto square =
        decoded.getClippedImage ({(decoded.getWidth() - side) / 2, (decoded.getHeight() - side) / 2, side, side});
    auto small = square.rescaled (profilePictureSize, profilePictureSize, juce::Graphics::mediumResamplingQuality);
    picture = small;

    // A picture picked while the last one is still on its way replaces it: that upload ends before the file
    // it sends is written again.
    uploadRun.reset();
    if (!writeProfileImage())
        return false;

    uploadRun = std::make_unique<WebCallRun<UserImageBox, UploadEnded>> (
        *this, ThreadNames::pictureUpload,
        [file = profileImageFile] (API_Adaptor& adaptor)
        {
            adaptor.uploadProfileImage (file);
            return UploadEnded{};
        },
        [] (UserImageBox& box, const UploadEnded&)
        {
            box.uploadRun.reset();
            box.repaint();
        });
    return true;
}

void UserImageBox::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (juce::Colours::black.withAlpha (0.7f));

    if (displayedId != -1 && picture.isValid())
    {
        g.drawImageWithin (picture, 0, 0, w, h, juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (juce::Font (13.0f));
        g.drawText ("add image", 0, 0, w, h, juce::Justification::centred, true);
    }

    if (w < 8 || h < 8)
        return;

    ImageBox::paintGradientFrame (g, *this);
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    if (!showsOwnPicture())
        return;

    // A new click replaces the chooser of the last one.
    fileChooser = AccountPanels::choosePicture (
        *this, "Set Profile Image",
        [weakThis = juce::WeakReference<UserImageBox> (this)] (const juce::File& file)
        {
            auto* self = weakThis.get();
            if (self == nullptr)
                return;
            // The answered chooser goes once its answer is out, unless a newer one has taken its place by then.
            juce::MessageManager::callAsync (
                [weakThis, answered = self->fileChooser.get()]
                {
                    if (auto* box = weakThis.get(); box != nullptr && box->fileChooser.get() == answered)
                        box->fileChooser.reset();
                });
            self->setImage (file);
        });
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &api)
    {
        repaint();
        return;
    }

    for (const auto& reply : AccountPanels::newestReplies (api))
    {
        if (reply.isFileReply())
        {
            const juce::File file (reply.text);
            if (juce::File::isAbsolutePath (reply.text) && hasImageExtension (file))
            {
                const auto loaded = loadForBox (file, *this);
                if (loaded.isValid())
                    picture = loaded;
                api.removeResponse (reply);
            }
            continue;
        }

        if (reply.url.toString (false).endsWith ("registration/get_user_info/"))
        {
            const auto address = reply.tree.getProperty ("profile_image").toString();
            if (address.isEmpty())
                continue;
            const auto local = getLocalFileForDownload (juce::URL (address));
            if (local != juce::File() && local.existsAsFile())
            {
                const auto loaded = loadForBox (local, *this);
                if (loaded.isValid())
                    picture = loaded;
            }
            else if (juce::URL::isProbablyAWebsiteURL (address))
            {
                api.download (juce::URL (address));
            }
        }
    }
    repaint();
}
