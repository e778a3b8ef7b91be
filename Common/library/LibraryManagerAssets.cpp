// The store side of the library: the clip records of the web API kept in "Samples", the local search, the
// downloads queued on the library's web client, and the handler that turns that client's replies into
// catalogue changes and installed pack archives. Replies stay stored in the client after they were handled
// (an installed archive's excepted), so every action here is repeatable without harm.

#include "library/LibraryManager.h"

#include "core/SharedConstants.h"
#include "library/PackInstaller.h"
#include "online/API_Adaptor.h"
#include "online/DownloadPaths.h"
#include "online/WebApiSettings.h"

namespace
{
bool isReplyOf (const juce::URL& url, const juce::String& path)
{
    return url.toString (false) == API_Adaptor::endpoint (path).toString (false);
}

juce::String parameterOf (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

/** A name from an archive as a message may show it: control characters as '?', and not longer than a line. */
juce::String shownEntryName (const juce::String& name)
{
    juce::String shown;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        shown += (*p < 32 || (*p >= 127 && *p <= 0x9f)) ? juce::juce_wchar ('?') : *p;
    return shown.length() > 60 ? shown.substring (0, 57) + "..." : shown;
}

juce::String countOf (int n, const char* one, const char* many)
{
    return juce::String (n) + " " + (n == 1 ? one : many);
}

/** Which entries the rules skipped: how many, and the first of them by name. */
juce::String refusedEntries (const PackArchive::Result& result)
{
    juce::StringArray names;
    for (const auto& name : result.refusedNames)
        names.add (shownEntryName (name));
    auto text = countOf (result.refused, "entry", "entries") + " refused: " + names.joinIntoString (", ");
    if (const auto unnamed = result.refused - result.refusedNames.size(); unnamed > 0)
        text << " and " << unnamed << " more";
    return text;
}

/** Why an archive put no file in place. */
juce::String failureReason (const PackArchive::Result& result)
{
    using PackArchive::Refusal;
    switch (result.refusal)
    {
        case Refusal::unreadable:
            return "the archive cannot be read";
        case Refusal::tooManyEntries:
            return "more than " + juce::String (PackArchive::maxEntries) + " entries";
        case Refusal::repeatedName:
            return "an entry is named twice";
        case Refusal::fileTooLarge:
            return "a file is larger than its kind allows";
        case Refusal::tooLarge:
            return "it would unpack too large";
        case Refusal::noRoom:
            return "not enough room on the disk";
        case Refusal::none:
            break;
    }
    if (result.stopped)
        return "stopped before its files were in place";
    if (result.failed)
        return "a file could not be written";
    if (result.refused > 0)
        return refusedEntries (result);
    return "the pack holds no files";
}

/** What the user is told of an installed archive: why nothing went in, or what did not and what went in beside a
    file of the same name rather than over it. */
juce::String installMessage (const PackArchive::Result& result)
{
    if (!result.succeeded() || result.installed() == 0)
        return "Install Failed: " + failureReason (result);

    juce::String text ("New Presets Installed");
    if (const auto kept = result.keptBeside.size(); kept > 0)
        text << "; " << countOf (kept, "file", "files") << " renamed to keep yours";
    if (result.refused > 0)
        text << "; " << refusedEntries (result);
    return text;
}

bool matchesSearch (const juce::ValueTree& node, const juce::String& text)
{
    for (const auto* key : {"title", "artist", "album", "tempo"})
        if (node.getProperty (key).toString().containsIgnoreCase (text))
            return true;
    return false;
}
} // namespace

//==============================================================================
juce::ValueTree LibraryManager::getAsset (int id)
{
    if (id == -1)
        return {};

    // The name and the value are made once for the walk, which is done under libraryLock on the message
    // thread: made at every child, the name is looked up in the shared pool of names each time.
    static const juce::Identifier idKey ("id");
    const juce::var wanted (id);
    const juce::ScopedLock sl (libraryLock);

    for (const auto& child : samples)
        if (child.hasProperty (idKey) && child.getProperty (idKey) == wanted)
            return child;

    // Asked once per id in a run: the reply is merged when it comes, and a clip the store does not know
    // would otherwise be asked for again at every call.
    if (askedClipIds.insert (id).second)
        webClient->getClipInfo (id, false, false);

    return {};
}

bool LibraryManager::isClipOwned (int id) { return (bool) getAsset (id).getProperty ("owned", false); }

void LibraryManager::addOrUpdateAsset (juce::ValueTree record)
{
    const int id = record.getProperty ("id", -1);
    if (id == -1)
        return;

    const juce::ScopedLock sl (libraryLock);

    juce::ValueTree node;
    for (const auto& child : samples)
        if (child.hasProperty ("id") && child.getProperty ("id") == juce::var (id))
            node = child;

    if (!node.isValid())
    {
        node = juce::ValueTree ("sample");
        node.setProperty ("id", id, nullptr);
        samples.appendChild (node, nullptr);
    }

    node.copyPropertiesAndChildrenFrom (record, nullptr);

    // A web record names no local file: "path" is what deleteItem removes.
    node.removeProperty ("path", nullptr);
}

juce::ValueTree LibraryManager::getAssetFor (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    const juce::ScopedLock sl (libraryLock);

    const auto path = file.getFullPathName();
    for (const auto& child : samples)
        if (child.getProperty ("path").toString() == path)
            return child;

    juce::ValueTree node ("clip");
    node.setProperty ("path", path, nullptr).setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);
    samples.appendChild (node, nullptr);
    return node;
}

juce::ValueTree LibraryManager::getAssetNumber (int index)
{
    const juce::ScopedLock sl (libraryLock);
    return samples.getChild (index);
}

//==============================================================================
juce::ValueTree LibraryManager::searchAudio (SearchParameters params)
{
    if (!params.local)
        return {};

    juce::ValueTree results ("results");

    const juce::ScopedLock sl (libraryLock);

    // The results of one search, not of every search so far.
    searchResults.removeAllChildren (nullptr);

    for (const auto& category : {samples, tracks})
        for (const auto& node : category)
            if (matchesSearch (node, params.search))
            {
                results.appendChild (node.createCopy(), nullptr);
                searchResults.appendChild (node.createCopy(), nullptr);
            }

    return results;
}

void LibraryManager::searchOnline (SearchParameters params)
{
    if (params.online)
        webClient->searchAudio (params);
}

SearchParameters LibraryManager::getLastSearchParams() const { return webClient->lastSearch; }

void LibraryManager::downloadFile (juce::URL url)
{
    if (!juce::URL::isProbablyAWebsiteURL (url.toString (false)))
        return;

    const auto target = getLocalFileForDownload (url);
    if (target == juce::File())
        return;

    // An archive is unpacked into the user's folders, so it is taken only from the web API's own host.
    if (target.getFileExtension().equalsIgnoreCase (".zip"))
    {
        if (!WebApiSettings::isApiAddress (url))
            return;

        const auto archive = target.getSiblingFile (target.getFileName().replaceCharacter ('_', ' '));
        const bool inHand =
            expectedArchives.contains (archive) || (packInstaller != nullptr && packInstaller->holds (archive));

        // An archive already here that nothing of this run is fetching or installing was left by an install
        // that was ended (the user quit during it): the download would skip the file, so the request installs
        // what is here. The archive arrived whole, and the installer checks it as any other.
        if (!inHand && archive.existsAsFile())
        {
            expectedArchives.add (archive);
            installArchive (archive);
            return;
        }

        expectedArchives.addIfNotAlreadyThere (archive);
    }

    webClient->download (url);
}

//==============================================================================
void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (webClient == nullptr || source != webClient.get())
    {
        sendChangeMessage();
        return;
    }

    if (webClient->getResponses().size() >= 10)
        webClient->removeOldResponses();

    // Oldest first, so that when two stored replies touch one record (a clip's record, then its purchase) the
    // newer one's effect is the one that stays.
    const auto replies = webClient->getResponses();
    for (const auto& reply : replies)
    {
        if (reply.isFileReply())
        {
            if (installArchive (juce::File::isAbsolutePath (reply.text) ? juce::File (reply.text) : juce::File()))
                webClient->removeResponse (reply);
            webClient->removeOldResponses();
            continue;
        }

        handleReply (reply.url, reply.text, reply.tree);
    }

    sendChangeMessage();
}

bool LibraryManager::handleReply (const juce::URL& url, const juce::String&, const juce::ValueTree& tree)
{
    if (isReplyOf (url, "clip/get_pack_info/"))
    {
        updateAudioPackMeta (tree);
    }
    else if (isReplyOf (url, "presets/get_pack/"))
    {
        if (tree.hasProperty ("plugin"))
            updatePackMeta (tree.getProperty ("plugin").toString(), tree);
    }
    else if (isReplyOf (url, "clip/get_audio_info/"))
    {
        addOrUpdateAsset (tree);
    }
    else if (isReplyOf (url, "presets/list_packs/"))
    {
        // A list without its product belongs to no product's packs; the replies after it are still read.
        const auto product = parameterOf (url, "product");
        if (product.isEmpty())
            return false;

        for (const auto& record : tree.getChildWithName ("packs"))
            updatePackMeta (product, record);
    }
    else if (isReplyOf (url, "clip/purchase/"))
    {
        if (tree.hasProperty ("clip_id"))
        {
            auto asset = getAsset ((int) tree.getProperty ("clip_id"));
            if (asset.isValid())
            {
                const juce::ScopedLock sl (libraryLock);
                asset.setProperty ("owned", 1, nullptr);
            }
        }
    }
    else
    {
        return false;
    }

    return true;
}

bool LibraryManager::installArchive (const juce::File& archive)
{
    // Only the archives this library asked for: a file that merely lands in the downloads is not unpacked.
    if (archive.getFileExtension() != ".zip" || !archive.existsAsFile() || !expectedArchives.contains (archive))
        return false;

    expectedArchives.removeAllInstancesOf (archive);

    // However large or hostile the archive, the message thread only hands it over and later tells the user.
    if (packInstaller == nullptr)
        packInstaller = std::make_unique<PackInstaller> (appDir(),
                                                         [this] (const juce::File&, const PackArchive::Result& result)
                                                         {
                                                             API_Adaptor::displayMessage (installMessage (result));
                                                             sendChangeMessage();
                                                         });
    packInstaller->install (archive);
    return true;
}
