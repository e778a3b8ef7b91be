// The store side of a processor's presets: who owns the loaded preset and its audio asset, buying it, asking
// the web API for the preset's and the asset's records, downloading missing preset and asset files, and the
// handler of the replies that reach the processor's own web client.
//
// Replies arrive on the thread that stored them (the client's worker, a download's thread, or the caller of a
// synchronous request). The metadata they change is guarded by presetLock, taken without waiting where the
// work may be dropped; names and packs in replies and downloaded files become at most one folder and file
// name below the product's preset folder.

#include "processor/InternalPlugin.h"

#include "core/FileNaming.h"
#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "library/LibraryManager.h"
#include "online/DownloadPaths.h"
#include "online/PurchaseRuns.h"
#include "presets/PresetFiles.h"
#include "processor/PresetThreads.h"
#include "shared/MySharedData.h"
#include "shared/UserReplies.h"

#include <optional>

namespace
{
/** A link of the marketplace's former media host: its records are refreshed when one is met. */
const juce::String formerMediaHostMarker{"://media.tamberlane."};

struct LastDownloadAttempt
{
    juce::CriticalSection lock;
    juce::String name;
};

LastDownloadAttempt& lastDownloadAttempt()
{
    static LastDownloadAttempt instance;
    return instance;
}

juce::String addressOf (const char* path) { return API_Adaptor::endpoint (path).toString (false); }

bool isUploadReply (const juce::String& address)
{
    return address == addressOf ("presets/update/") || address == addressOf ("presets/upload_preset/");
}
} // namespace

//==============================================================================
juce::String InternalPlugin::getLastDownloadAttempt()
{
    const juce::ScopedLock sl (lastDownloadAttempt().lock);
    return lastDownloadAttempt().name;
}

void InternalPlugin::setLastDownloadAttempt (const juce::String& name)
{
    const juce::ScopedLock sl (lastDownloadAttempt().lock);
    lastDownloadAttempt().name = name;
}

bool InternalPlugin::isPresetOwned()
{
    const juce::ScopedLock sl (presetLock);
    return LibraryManager::isPresetOwned (meta, sharedData->getUserId());
}

void InternalPlugin::setPresetOwned (bool owned)
{
    const juce::ScopedLock sl (presetLock);
    if ((bool) meta.getProperty ("owned", false) != owned)
        meta.setProperty ("owned", owned, nullptr);
}

bool InternalPlugin::isAssetOwned()
{
    const int id = getAssetId();
    if (id == -1)
        return true;

    bool recordOwned = false;
    {
        const juce::ScopedLock sl (presetLock);
        recordOwned = (bool) meta.getChildWithName ("asset").getProperty ("owned", false);
    }

    auto* library = sharedData->getLibrary();
    const bool libraryOwned = library != nullptr && library->isClipOwned (id);

    if (!recordOwned && !libraryOwned)
        return false;

    if (!recordOwned)
        setAssetOwned (true);

    if (!libraryOwned && library != nullptr)
    {
        const juce::ScopedLock sl (library->libraryLock);
        auto node = library->getAsset (id);
        if (node.isValid())
            node.setProperty ("owned", true, nullptr);
    }

    return true;
}

void InternalPlugin::setAssetOwned (bool owned)
{
    const juce::ScopedLock sl (presetLock);
    auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
    if ((bool) asset.getProperty ("owned", false) != owned)
        asset.setProperty ("owned", owned, nullptr);
}

int InternalPlugin::getAssetId()
{
    const juce::ScopedLock sl (presetLock);
    const auto asset = meta.getChildWithName ("asset");
    for (const auto& value :
         {asset.getProperty ("id", -1), meta.getProperty ("asset_id", -1), meta.getProperty ("asset_clip", -1)})
        if ((int) value != -1)
            return (int) value;
    return -1;
}

bool InternalPlugin::purchaseCurrentPreset (std::function<void (bool owned)> done)
{
    int id = -1;
    juce::String name;
    {
        const juce::ScopedLock sl (presetLock);
        id = meta.getProperty ("id", -1);
        name = meta.getProperty ("name").toString();
        if (name.isEmpty())
            name = meta.getProperty ("preset_name").toString();
    }
    if (id < 0 && name.isEmpty())
        return false;

    if (purchases == nullptr)
        purchases = std::make_unique<PurchaseRuns<InternalPlugin, PresetPurchase>>();

    // A preset known only by its name is one purchase at a time, under the key 0 (no store id is negative).
    return purchases->start (
        *this, juce::jmax (0, id),
        [id, name, product = getName()] (API_Adaptor& adaptor)
        {
            PresetPurchase outcome;
            auto presetId = id;
            if (presetId < 0)
            {
                outcome.record = adaptor.getPreset (product, name, true).tree.getChild (0).createCopy();
                presetId = outcome.record.getProperty ("id", -1);
            }
            if (presetId >= 0)
                outcome.owned = adaptor.purchase_preset (presetId);
            return outcome;
        },
        [done] (InternalPlugin& plugin, int, const PresetPurchase& outcome)
        {
            if (outcome.record.hasProperty ("id") && outcome.record.getProperty ("name").toString().isNotEmpty())
                plugin.updateLibraryMeta (outcome.record, true);
            plugin.setPresetOwned (outcome.owned);
            if (done)
                done (outcome.owned);
        });
}

void InternalPlugin::refreshPresetMeta (bool sync)
{
    if (!isMaster || !meta.isValid())
        return;

    const juce::ScopedTryLock sl (presetLock);
    if (!sl.isLocked())
        return;

    if (meta.hasProperty ("id"))
    {
        api.getPreset ((int) meta.getProperty ("id"), sync);
        return;
    }

    auto name = meta.getProperty ("name").toString();
    if (name.isEmpty())
        name = meta.getProperty ("preset_name").toString();
    if (name.isNotEmpty())
        api.getPreset (getName(), name, sync);
}

void InternalPlugin::refreshAssetMeta (bool sync)
{
    if (!meta.isValid())
        return;

    // The asset's record stays as it is until the store's record of the same id arrives and is merged over
    // it: emptied meanwhile, it would lose the id the reply is matched by, and a save or an upload in between
    // (the rescanner's next step) would write a preset without its asset.
    const int id = getAssetId();
    if (id != -1)
    {
        api.getClipInfo (id, sync, isPresetOwned());
        if (!sync)
            return;

        const auto replies = api.getResponses();
        const auto tree = replies.isEmpty() ? juce::ValueTree() : replies.getLast().tree;
        if ((int) tree.getProperty ("id", -2) == id)
            addAssetMetaData (tree, false);
        return;
    }

    if (meta.hasProperty ("asset_id"))
    {
        const int assetId = (int) meta.getProperty ("asset_id");
        if (assetId == 0)
            return;
        api.getClipInfo (assetId, true, false);
        const auto replies = api.getResponses();
        addAssetMetaData (replies.isEmpty() ? juce::ValueTree ("response") : replies.getLast().tree, false);
        return;
    }

    if (meta.hasProperty ("SampleBankName"))
        addAssetMetaData (
            api.getClipInfoForFilename (meta.getProperty ("SampleBankName").toString() + "_sample.flac", true, {}),
            false);
}

void InternalPlugin::addAssetMetaData (juce::ValueTree record, bool force)
{
    const juce::ScopedTryLock sl (presetLock);
    if (!sl.isLocked() || !record.isValid())
        return;

    if (auto* library = sharedData->getLibrary())
        library->addOrUpdateAsset (record.createCopy());

    const int recordId = (int) record.getProperty ("id", -1);
    auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
    const int assetId = (int) asset.getProperty ("id", -1);
    if (recordId == -1 || !(assetId == -1 || force || assetId == recordId))
        return;

    for (int i = 0; i < record.getNumProperties(); ++i)
    {
        const auto key = record.getPropertyName (i);
        // A record says nothing of where our files lie, and never takes ownership away.
        if (key.toString() == "path" || key.toString() == "owned")
            continue;
        asset.setProperty (key, record.getProperty (key), nullptr);
    }

    if ((bool) record.getProperty ("owned", false) || isPresetOwned())
        asset.setProperty ("owned", true, nullptr);

    const auto file = getAssetFile();
    if (file != juce::File() && !file.exists())
        api.download (getAssetURL());

    sendChangeMessage();
}

juce::URL InternalPlugin::getAssetURL()
{
    juce::String link;
    {
        const juce::ScopedLock sl (presetLock);
        const auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
        for (const auto* key : {"download_link", "audio_link", "preview_link"})
            if (asset.hasProperty (key))
            {
                link = asset.getProperty (key).toString();
                break;
            }
    }

    link = link.replace ("/API/Media/5462/", "/API/Media/1/");

    if (link.containsIgnoreCase (formerMediaHostMarker))
        refreshAssetMeta (false);

    return juce::URL (link);
}

juce::File InternalPlugin::getAssetFile()
{
    const auto url = getAssetURL();
    return url.isEmpty() ? juce::File() : getLocalFileForDownload (url);
}

juce::ValueTree InternalPlugin::getAssetMetaData (juce::ValueTree)
{
    const juce::ScopedLock sl (presetLock);
    return meta.isValid() ? meta.getOrCreateChildWithName ("asset", nullptr) : juce::ValueTree();
}

juce::ValueTree InternalPlugin::getAssetForPreset (const juce::String& name)
{
    const juce::ScopedLock sl (presetLock);
    return getMetaForPreset (name).getOrCreateChildWithName ("asset", nullptr);
}

juce::ValueTree InternalPlugin::getPackTree (bool)
{
    juce::StringArray packNames;
    {
        const juce::ScopedLock sl (presetLock);
        const auto records = getPresetRecords();
        auto* library = sharedData->getLibrary();
        std::optional<juce::ScopedLock> libraryLock;
        if (library != nullptr)
            libraryLock.emplace (library->libraryLock);
        for (const auto& node : records)
            packNames.addIfNotAlreadyThere (node.getProperty ("pack").toString());
    }
    packNames.removeEmptyStrings();

    if (auto* library = sharedData->getLibrary())
    {
        for (const auto& pack : packNames)
        {
            const juce::ScopedLock sl (library->libraryLock);
            library->getPackMeta (getName(), pack).getOrCreateChildWithName ("presets", nullptr);
        }
    }

    // Every pack the presets name has its child here, which the store's pack replies fill.
    const juce::ScopedLock sl (presetLock);
    for (const auto& pack : packNames)
        packs.getOrCreateChildWithName (pack, nullptr).setProperty ("name", pack, nullptr);
    return packs;
}

juce::String InternalPlugin::getPresetDownloadPack (const juce::String& name)
{
    const auto pack = getMetaForPreset (name).getProperty ("pack").toString();
    return cantrel::presets::isUsableFolderName (pack) ? pack : juce::String ("User");
}

void InternalPlugin::downloadPreset (const juce::String& name)
{
    {
        const juce::ScopedLock sl (lastDownloadAttempt().lock);
        if (lastDownloadAttempt().name == name)
        {
            lastDownloadAttempt().name = {};
            return;
        }
        lastDownloadAttempt().name = name;
    }

    api.downloadPreset (name, getName(), getPresetDownloadPack (name));
}

void InternalPlugin::getPresetsMatching (SearchParameters params, juce::ValueTree target)
{
    if (presetSearcher != nullptr)
        presetSearcher->triggerSearch (params, target);
}

//==============================================================================
void InternalPlugin::APIAdaptorFinished()
{
    if (api.getResponses().size() >= 10)
        api.removeOldResponses();

    const auto replies = api.getResponses();

    // Newest first: an older reply of the same kind says nothing the newer one does not.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& response = replies.getReference (i);
        const auto& tree = response.tree;
        const auto address = response.url.toString (false);
        bool handled = true;

        if (response.isFileReply())
        {
            handleDownloadedFile (response);
        }
        else if (isUploadReply (address) && (!response.isSuccess() || tree.hasProperty ("error_message")))
        {
            // The user asked for this one: a refusal is not dropped in silence.
            API_Adaptor::displayMessage (response.code == 401 || response.code == 403 ? "Upload Refused"
                                                                                      : "Upload Failed");
        }
        else if (tree.hasProperty ("error_message"))
        {
            // dropped
        }
        else if (address == addressOf ("registration/get_user_info/"))
        {
            // Only the account's own fields, and only when the reply is about the user signed in now.
            if (tree.hasProperty ("email"))
                UserReplies::mergeRefreshOfSignedInUser (*sharedData, tree);
        }
        else if (address == addressOf ("presets/get_pack/"))
        {
            const auto packName = tree.getProperty ("name").toString();
            if (packName.isNotEmpty())
            {
                const juce::ScopedLock sl (presetLock);
                auto child = packs.getOrCreateChildWithName (packName, nullptr);
                if ((int) tree.getProperty ("id", -1) == -1)
                    child.setProperty ("id", -1, nullptr);
                else
                    child.copyPropertiesAndChildrenFrom (tree, nullptr);
            }
            API_InfoFinished (response);
        }
        else if (address == addressOf ("presets/get_preset/"))
        {
            // A malformed record is dropped; the older replies behind it are still handled.
            const auto record = tree.getChild (0);
            if (record.isValid() && record.getProperty ("name").toString().isNotEmpty() && record.hasProperty ("id"))
            {
                updateLibraryMeta (record, true);
                API_InfoFinished (response);
            }
        }
        else if (address == addressOf ("clip/get_audio_info/"))
        {
            if (tree.isValid() && tree.getNumProperties() > 0)
            {
                if ((int) tree.getProperty ("id", -1) == getAssetId())
                    addAssetMetaData (tree, false);
                API_InfoFinished (response);
            }
        }
        else if (address == addressOf ("presets/purchase/") || address == addressOf ("clip/purchase/"))
        {
            // The user data belongs to the message thread; a worker's reply reaches it there.
            if (tree.hasProperty ("balance"))
                API_Adaptor::setUserDataProperty ("balance", (int) tree.getProperty ("balance"));
            if (tree.hasProperty ("clip_id") && (int) tree.getProperty ("clip_id") == getAssetId())
                setAssetOwned (true);
            if (address == addressOf ("presets/purchase/"))
                setPresetOwned (true);
            API_InfoFinished (response);
        }
        else if (isUploadReply (address))
        {
            const auto record = tree.getChild (0);
            if (record.isValid() && record.hasProperty ("id"))
            {
                updateLibraryMeta (record, true);
                API_Adaptor::displayMessage ("Preset Saved");
            }
        }
        else
        {
            handled = false;
        }

        if (handled)
            api.removeResponse (response);
    }
}

void InternalPlugin::handleDownloadedFile (const API_Adaptor::Response& response)
{
    auto file = juce::File::isAbsolutePath (response.text) ? juce::File (response.text) : juce::File();
    const auto extension = file.getFileExtension().toLowerCase();
    const auto productFolder = getUserProductFolder();

    if (file != juce::File() && (extension == ".fx" || extension == ".tmp")
        && cantrel::isInsideFolder (file, productFolder))
    {
        auto name = file.getFileNameWithoutExtension();
        if (extension == ".tmp" && name.endsWithIgnoreCase (".fx"))
            name = name.dropLastCharacters (3);

        // Filed in the pack its file names; one that names none goes to "User", as a saved preset does, so
        // that it is never left loose in the product folder.
        const auto xml = cantrel::presets::readPresetXml (file);
        const auto pack = xml != nullptr ? xml->getStringAttribute ("pack") : juce::String();
        const auto packFolder =
            productFolder.getChildFile (cantrel::presets::isUsableFolderName (pack) ? pack : juce::String ("User"));
        const auto destination = packFolder.getChildFile (name + ".fx");
        if (destination != file && packFolder.createDirectory() && file.moveFileTo (destination))
            file = destination;

        bool requested = false;
        {
            const juce::ScopedLock sl (presetLock);
            requested = getCurrentPresetName() != name && requestedPresetName == name;
            if (requested)
                requestedPresetName = {};
        }

        if (getCurrentPresetName() == name)
            refreshPresetFromFile (name);
        else if (requested && file.existsAsFile())
            loadPreset (name, true);
    }

    API_DownloadFinished (response);
}
