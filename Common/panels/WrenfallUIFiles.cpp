// The Wrenfall panel's files and web replies: impulse responses and pictures the user picks, the picture of the
// current preset from the store's clip reply or the local media folder.

#include "core/FileNaming.h"
#include "core/SharedConstants.h"
#include "effects/WrenfallProcessor.h"
#include "online/DownloadPaths.h"
#include "online/WebApiSettings.h"
#include "panels/WrenfallUI.h"
#include "ui/RefreshGuard.h"

namespace
{
/** True when the file's extension, without its dot and ignoring case, is one of the given ones. */
bool hasExtension (const juce::File& file, std::initializer_list<const char*> extensions)
{
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false);
    for (const auto* candidate : extensions)
        if (extension.equalsIgnoreCase (candidate))
            return true;
    return false;
}
} // namespace

bool WrenfallUI::loadImpulseFile (juce::File file)
{
    // Only an existing file of a readable format that decodes starts a new program: anything else leaves the
    // current program and its response as they are.
    if (file == juce::File() || !file.existsAsFile() || !hasExtension (file, {"wav", "aif", "aiff", "mp3"}))
        return false;
    if (!processor->loadImpulseFromFile (file))
        return false;

    imageBox.setImageURL ({});
    processor->newProgram();
    auto meta = processor->getCurrentMetadata();
    const auto name = file.getFileNameWithoutExtension();
    meta.setProperty ("product_name", processor->getName(), nullptr);
    meta.setProperty ("product_version", processor->getPlugVersion(), nullptr);
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("preset_name", name, nullptr);
    meta.removeProperty ("id", nullptr);

    if (sharedData->isUserAdmin())
    {
        processor->saveCurrentPreset();
        juce::File saved;
        const auto folder = presetDir().getChildFile (processor->getName());
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, name + ".fx", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::yes))
        {
            saved = entry.getFile();
            break;
        }
        api.uploadPreset (meta, saved, false);
    }
    return true;
}

void WrenfallUI::loadImage (juce::File file)
{
    if (file == juce::File() || !file.existsAsFile() || !hasExtension (file, {"png", "jpg", "jpeg"}))
        return;
    imageBox.setImageURL (file.getFullPathName());

    // The upload is queued: its reply may take many seconds and must not hold the interface.
    const auto asset = processor->getAssetId();
    if (processor->getCurrentMetadata().hasProperty ("id") && asset != -1)
        api.uploadAudioThumb (asset, file, false);
}

void WrenfallUI::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    const auto asset = processor->getAssetId();
    if (asset == -1)
    {
        requestedClip = -1;
        imageBox.setImageURL ({});
        return;
    }
    if (asset < 1)
    {
        // No clip to ask the store about: an older reply describes some other clip.
        requestedClip = -1;
        showLocalPicture();
        return;
    }
    requestedClip = asset;
    api.getClipInfo (asset, false, false);
}

bool WrenfallUI::applyClipReply()
{
    const auto reply = api.getMostRecentResponseOfType (API_Adaptor::endpoint ("clip/get_audio_info/"));
    if (requestedClip < 1 || !reply.tree.isValid() || (int) reply.tree.getProperty ("id", -1) != requestedClip)
        return false;

    const auto link = reply.tree.getProperty ("thumb_link").toString();
    if (link.isEmpty())
    {
        showLocalPicture();
        return true;
    }

    // The link comes from outside: its path maps to a file inside the downloads folder or to none, and a link
    // that maps to none is not fetched either.
    const auto address = link.startsWithChar ('/') ? WebApiSettings::siteRoot().trimCharactersAtEnd ("/") + link : link;
    const auto local = getLocalFileForDownload (juce::URL (address));
    if (local.existsAsFile())
    {
        showPicture (local);
        processor->getCurrentMetadata().setProperty ("thumb_fileName", local.getFileName(), nullptr);
    }
    else if (local != juce::File())
    {
        imageBox.setImageURL (address);
    }
    return true;
}

juce::File WrenfallUI::localPictureFor (const juce::String& presetName)
{
    const auto name = presetName.removeCharacters (" ");
    if (!cantrel::isLegalNameSegment (name))
        return {};
    const auto folder = mediaDirectory().getChildFile ("30").getChildFile ("Wrenfall");
    for (const auto* extension : {".png", ".jpeg", ".jpg", ".JPG"})
        if (const auto file = folder.getChildFile (name + extension); file.existsAsFile())
            return file;
    return {};
}

void WrenfallUI::showPicture (const juce::File& file) { imageBox.setImageFile (file); }

void WrenfallUI::showLocalPicture()
{
    if (const auto file = localPictureFor (processor->getCurrentMetadata().getProperty ("preset_name").toString());
        file != juce::File())
        showPicture (file);
    else
        imageBox.setImageURL ({});
}

//==============================================================================
juce::Component* WrenfallProcessor::createNativeUI() { return new WrenfallUI (this); }
