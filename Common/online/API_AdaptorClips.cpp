// Clip and audio-pack calls of the web client.

#include "online/API_Adaptor.h"

#include "core/FileNaming.h"
#include "online/DownloadPaths.h"

namespace
{
// These limits apply to the calls that wait for their reply through post or postForTree; the
// requests queued with addRequest are added without one.
constexpr int clipInfoTimeoutMs = 3000;
constexpr int audioUploadTimeoutMs = 40000;
constexpr int thumbUploadTimeoutMs = 20000;
constexpr int fileDownloadInfoTimeoutMs = 20000;
constexpr int clipDownloadInfoTimeoutMs = 10000;

// withParameter returns a changed copy and leaves its URL as it was, so the result has to be used
// or assigned back, here and in the methods below.
juce::URL withEmailIfSet (juce::URL url)
{
    const auto email = API_Adaptor::userEmail();
    return email.isNotEmpty() ? url.withParameter ("email", email) : url;
}

// Goes by the hasEmail flag of one identity object, where withEmailIfSet tests the address text
// itself. Flag and address are read together, so a sign-out between two reads cannot split them.
juce::URL withEmailIfPresent (juce::URL url)
{
    const auto user = API_Adaptor::userIdentity();
    return user.hasEmail ? url.withParameter ("email", user.email) : url;
}

juce::URL withArtistTypeGenre (juce::URL url, const SearchParameters& search)
{
    // The id wins over the name, and both go out as "artist": artistId 12 with a name also set
    // sends artist=12. An id of -1 means none was chosen.
    if (search.artistId != -1)
        url = url.withParameter ("artist", juce::String (search.artistId));
    else if (search.artist.isNotEmpty())
        url = url.withParameter ("artist", search.artist);
    if (search.type.isNotEmpty())
        url = url.withParameter ("type", search.type);
    if (search.genre.isNotEmpty())
        url = url.withParameter ("genre", search.genre);
    return url;
}

/** The link of a clip information reply: the full file, else the preview. */
juce::String linkOf (const juce::ValueTree& reply)
{
    // Presence decides, not content: a reply that has an empty download_link yields an empty link,
    // and the preview is not tried.
    if (reply.hasProperty ("download_link"))
        return reply.getProperty ("download_link").toString();
    if (reply.hasProperty ("preview_link"))
        return reply.getProperty ("preview_link").toString();
    // An empty tree ends here too, so a reply without links and no usable reply look the same to
    // both downloadAudio methods, which then stop.
    return {};
}
} // namespace

void API_Adaptor::searchPacks (SearchParameters search)
{
    // Kept because viewPack later falls back on the platform of this search.
    lastSearch = search;
    auto url = endpoint ("clip/search_packs/")
                   .withParameter ("search", search.search)
                   .withParameter ("searchPlatform", search.platform);
    if (search.pages > 0)
        url = url.withParameter ("page", juce::String (search.page));
    // Zero stands for an open bound, so each end of the range can be left out on its own.
    if (search.bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", juce::String (search.bpmLow));
    if (search.bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", juce::String (search.bpmHigh));
    addRequest (withEmailIfSet (withArtistTypeGenre (url, search)), apiCall);
}

void API_Adaptor::searchAudio (SearchParameters search)
{
    lastSearch = search;
    auto url = endpoint ("audioclip/search_audio/").withParameter ("search", search.search);
    // As with the artist, the id takes precedence and -1 means unset; the name is sent just when
    // there is no id.
    if (search.packId != -1)
        url = url.withParameter ("pack_id", juce::String (search.packId));
    else if (search.packName.isNotEmpty())
        url = url.withParameter ("pack_name", search.packName);
    if (search.pages > 0)
        url = url.withParameter ("page", juce::String (search.page));
    // Unlike searchPacks, low bounds under 80 and high bounds under 85 are dropped: a range of 78
    // to 84 sends neither, while 90 to 120 sends both.
    if (search.bpmLow >= 80.0f)
        url = url.withParameter ("bpm_low", juce::String (search.bpmLow));
    if (search.bpmHigh >= 85.0f)
        url = url.withParameter ("bpm_high", juce::String (search.bpmHigh));
    addRequest (withEmailIfSet (withArtistTypeGenre (url, search)), apiCall);
}

void API_Adaptor::viewPack (int packId, int page)
{
    // These fields are overwritten one by one; the rest of lastSearch, including the platform read
    // below, stays as the last search left it.
    lastSearch.packId = packId;
    lastSearch.page = 0;
    lastSearch.pages = 1;
    lastSearch.searchType = audioClipsAndPacks;
    lastSearch.search = {};

    // A plug-in has no application object: the platform of the last search names the product instead.
    auto* app = juce::JUCEApplicationBase::getInstance();
    const auto platform = app != nullptr ? app->getApplicationName() : lastSearch.platform;

    auto url = endpoint ("audioclip/search_audio/")
                   .withParameter ("pack", juce::String (packId))
                   .withParameter ("search", {})
                   .withParameter ("searchPlatform", platform)
                   .withParameter ("page", juce::String (page));
    addRequest (withEmailIfSet (url), apiCall);
}

void API_Adaptor::getAudioPackInfo (int packId)
{
    addRequest (endpoint ("clip/get_pack_info/").withParameter ("id", juce::String (packId)), apiCall);
}

void API_Adaptor::getAudioPackInfo (juce::String packName)
{
    addRequest (endpoint ("clip/get_pack_info/").withParameter ("name", packName), apiCall);
}

void API_Adaptor::getClipInfo (int clipId, bool sync, bool owned)
{
    if (clipId < 1)
        return;

    auto url = endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));
    if (owned)
        url = url.withParameter ("owned", "1");
    url = withEmailIfSet (url);

    if (!sync)
    {
        addRequest (url, apiCall);
        return;
    }

    // This path bypasses the queue, so the reply has to be stored here, under the URL that was
    // asked.
    const auto exchange = post (url, clipInfoTimeoutMs);
    saveResponse (url, exchange.text, exchange.status);
}

juce::ValueTree API_Adaptor::getClipInfoForFilename (juce::String fileName, bool sync, juce::String packName)
{
    if (fileName.isEmpty())
        return {};

    // Characters outside this list are removed, not replaced: "Kick#1 (Wet).wav" is sent as "Kick1
    // Wet.wav".
    const auto reduced =
        fileName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- .");

    auto url = endpoint ("clip/get_audio_info/");
    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);
    url = withEmailIfPresent (url).withParameter ("filename", reduced);

    if (!sync)
    {
        addRequest (url, apiCall);
        return {};
    }

    const auto exchange = post (url, clipInfoTimeoutMs);
    // The order matters: the reply is stored first, so that listeners told of the change, and the
    // lookup by the same URL below, can find it.
    saveResponse (url, exchange.text, exchange.status);
    sendChangeMessage();
    return getMostRecentResponseOfType (url).tree;
}

void API_Adaptor::purchaseAudioClip (int clipId)
{
    if (clipId == -1)
        return;

    // Read once, so the id that passes the sign-in check is the id sent with the purchase.
    const auto user = userId();
    if (user == -1)
    {
        displayMessage ("Not Logged In!");
        return;
    }

    addRequest (endpoint ("clip/purchase/")
                    .withParameter ("user_id", juce::String (user))
                    .withParameter ("clip_id", juce::String (clipId)),
                apiCall);
}

bool API_Adaptor::purchaseAudioPack (int packId)
{
    // Every outcome other than bought comes back as false, so the caller cannot tell the reasons
    // apart.
    return purchaseItem (PurchaseKind::audioPack, packId) == PurchaseOutcome::bought;
}

void API_Adaptor::setClipPurchased (int clipId)
{
    addRequest (endpoint ("audioclip/set_audio_owned/")
                    .withParameter ("user_email", userEmail())
                    .withParameter ("clip_id", juce::String (clipId)),
                apiCall);
}

juce::ValueTree API_Adaptor::uploadAudio (juce::File audioFile, juce::String packName, bool sync)
{
    // Read once: the user may sign out while the upload is prepared.
    const auto user = userId();
    // A file of exactly maxAudioUploadBytes still passes. The empty tree returned here is also
    // what a queued upload returns, so with sync off the caller cannot tell a refusal from a
    // start.
    if (!audioFile.existsAsFile() || audioFile.getSize() > maxAudioUploadBytes || user == -1)
        return {};

    auto url = endpoint ("clip/upload_audio/")
                   .withParameter ("user_id", juce::String (user))
                   .withParameter ("title", toProperName (audioFile.getFileNameWithoutExtension()));
    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);
    // The content type is fixed, whatever extension the file has.
    url = url.withFileToUpload ("audio_file", audioFile, "audio/wav");

    if (!sync)
    {
        addRequest (url, fileUpload);
        return {};
    }

    const auto exchange = post (url, audioUploadTimeoutMs);
    saveResponse (url, exchange.text, exchange.status);
    return getMostRecentResponseOfType (url).tree;
}

void API_Adaptor::uploadAudioThumb (int clipId, juce::File image, bool sync)
{
    if (!image.existsAsFile() || image.getSize() > maxThumbUploadBytes)
        return;

    auto url = endpoint ("clip/set_audio_thumbnail/")
                   .withParameter ("id", juce::String (clipId))
                   .withFileToUpload ("thumb_file", image, "image/png");

    // Neither way hands the caller a result: the waiting call drops the server's reply.
    if (sync)
        post (url, thumbUploadTimeoutMs);
    else
        addRequest (url, fileUpload);
}

void API_Adaptor::downloadAudio (juce::String fileName, juce::String packName)
{
    if (fileName.isEmpty())
        return;

    auto url = endpoint ("clip/get_audio_info/");
    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);
    url = withEmailIfSet (url.withParameter ("file", fileName));

    // The link lookup blocks the calling thread even though nothing is returned; just the download
    // that follows is queued.
    const auto link = linkOf (postForTree (url, fileDownloadInfoTimeoutMs, "resp"));
    if (link.isEmpty())
        return;

    const juce::URL linkUrl (link);
    const auto file = getLocalFileForDownload (linkUrl);
    // An empty File means no local place was found for the link. addDownload then checks the link
    // and the target folder, and ignores a file that is already being downloaded.
    if (file != juce::File())
        addDownload (linkUrl, file);
}

void API_Adaptor::downloadAudio (int clipId, juce::String packName, bool owned)
{
    if (clipId == -1)
        return;

    auto url = withEmailIfPresent (endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (clipId)));
    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);
    if (owned)
        url = url.withParameter ("owned", "1");

    // This lookup waits as well, for a shorter time than the one by name. The link then goes
    // through download(), which checks it and picks the local file itself.
    const auto link = linkOf (postForTree (url, clipDownloadInfoTimeoutMs, "resp"));
    if (link.isNotEmpty())
        download (juce::URL (link));
}
