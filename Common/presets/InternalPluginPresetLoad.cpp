// Loading a preset by name into a processor, and the processor's "meta" tree: the metadata of the loaded preset
// that files, the library's preset records and the store's records share, with the rule that folds a record
// into the library's node of its preset.
//
// A load runs on its caller's thread (the editor, a download's reply, the rescanner) up to the restore, which
// is done when the call returns. Metadata changes that may run on worker threads take presetLock without
// waiting and drop their work when it is busy; the presets tree is the library's list once the quick refresh
// has run, so changes to its nodes also hold the library's lock, taken after presetLock.

#include "processor/InternalPlugin.h"

#include "core/FileNaming.h"
#include "core/SharedConstants.h"
#include "library/LibraryManager.h"
#include "processor/InternalPluginKeys.h"
#include "processor/MasterPluginScope.h"
#include "shared/MySharedData.h"

#include <thread>

namespace
{
constexpr int fadeWaitSteps = 50;
constexpr int fadeWaitStepMs = 10;
constexpr float silentLevelDb = -100.0f;

/** Keys of web records that library nodes do not keep. */
const char* const droppedRecordKeys[] = {"presetGroup",
                                         "preset_group",
                                         "group",
                                         "userEmail",
                                         "pluginVersion",
                                         "tamberlane_asset_id",
                                         "tamberlane_producer_name"};

/** Holds the library's lock, when there is a library, for as long as it lives. */
class LibraryLock
{
public:
    explicit LibraryLock (MySharedData& shared)
        : library (shared.getLibrary())
    {
        if (library != nullptr)
            library->libraryLock.enter();
    }

    ~LibraryLock()
    {
        if (library != nullptr)
            library->libraryLock.exit();
    }

private:
    LibraryManager* library;
    JUCE_DECLARE_NON_COPYABLE (LibraryLock)
};

int idOf (const juce::ValueTree& tree) { return (int) tree.getProperty ("id", -1); }

/** The merge's per-key rule for one property of a record; false when the key is not copied by the rule. */
bool mergeProperty (juce::ValueTree& node, const juce::ValueTree& record, const juce::Identifier& key, bool force)
{
    const auto text = key.toString();
    const auto& value = record.getProperty (key);

    // A web record never says where a file of ours lies.
    if (text.equalsIgnoreCase ("state") || text.equalsIgnoreCase ("dirty") || text == "path")
        return false;

    if ((text == "name" || text == "preset_name") && value.toString().isEmpty())
        return false;

    if (text == "id")
    {
        if (!force && idOf (node) != -1)
            return false;
        if ((int) value != -1)
            node.setProperty (key, value, nullptr);
        return true;
    }

    if (text == "owned")
    {
        if (!(bool) node.getProperty (key, false) && (bool) value)
            node.setProperty (key, true, nullptr);
        return true;
    }

    if (text == "download_link" && value.toString().endsWith ("fx"))
        return false;

    if (value.toString() != node.getProperty (key).toString())
        node.setProperty (key, value, nullptr);
    return true;
}
} // namespace

//==============================================================================
void InternalPlugin::loadPreset (juce::String name, bool force)
{
    const MasterPluginScope scope (this);
    presetLoadRequested = true;

    name = toProperName (name);
    const auto file = getPresetFile (name);

    if (!force && getCurrentPresetName().equalsIgnoreCase (name))
        return;

    if (isLoading())
    {
        presetFadePending = false;
        stopLoadThreads();
    }

    {
        const juce::ScopedLock sl (presetLock);
        requestedPresetName = name;
    }

    // Only a download of this very preset holds the load back: its reply loads it. Another running download
    // (a picture, a pack) says nothing about this one.
    const auto pending =
        file.existsAsFile() ? file : API_Adaptor::presetDownloadFile (name, getName(), getPresetDownloadPack (name));
    if (pending != juce::File() && api.isDownloading (pending))
        return;

    if (!file.existsAsFile())
    {
        // A preset of the user's own (a record with a file and no store id) whose file went: the store has no copy
        // to fetch, so the user hears why nothing loads, and the record of a file that is gone goes.
        if (forgetPresetWhoseFileIsGone (name))
        {
            API_Adaptor::displayMessage ("Preset " + name + " Is Missing: Its File Was Removed");
            return;
        }
        downloadPreset (name);
        return;
    }

    auto tree = loadPresetXml (file);
    if (!tree.isValid())
    {
        // The file stays for the user to deal with; the user hears why the preset did not change.
        API_Adaptor::displayMessage ("Preset " + name + " Could Not Be Read");
        return;
    }

    if (force)
        setLastDownloadAttempt ({});

    checkPresetVersion (tree);

    struct FadeRelease
    {
        std::atomic<bool>& flag;
        ~FadeRelease() { flag = false; }
    } fadeRelease{presetFadePending};

    if (isMaster)
    {
        // The wet signal fades out before the restore changes it; a stalled or suspended audio thread does not
        // hold the load for longer than the wait.
        presetFadePending = true;
        for (int i = 0; i < fadeWaitSteps; ++i)
        {
            if (!isMaster || isSuspended() || fadeLevelDb.load() <= silentLevelDb + 0.001f)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (fadeWaitStepMs));
        }
    }

    setMetadata (tree);
    updateLibraryMeta (tree, false);
    notePresetFile (name, file);

    // Whether the preset holds a state of ours is decided by the file, not by what the processor had before.
    auto probe = tree.createCopy();
    const bool holdsState = selectStateNode (probe).isValid();

    if (auto node = tree.getChildWithName (getPlugID()); node.isValid())
        node.setProperty (cantrel::keys::loadedPreset, name, nullptr);
    LoadStateNode (tree, false);

    const int index = getPresetsList().indexOf (name, true);
    if (holdsState)
    {
        {
            const juce::ScopedLock sl (presetLock);
            unappliedPresetName = {};
        }
        tree.removeProperty ("state", nullptr);
        updateLibraryMeta (tree, false);
        if (index >= 0)
            currentPresetIndex = index;
        sendChangeMessage();
    }
    else
    {
        {
            const juce::ScopedLock sl (presetLock);
            unappliedPresetName = name;
        }
        currentPresetIndex = index;
        clearMetaAndState();
    }
}

bool InternalPlugin::forgetPresetWhoseFileIsGone (const juce::String& name)
{
    const juce::ScopedTryLock sl (presetLock);
    if (!sl.isLocked())
        return false;

    auto records = getPresetRecords();
    const LibraryLock libraryLock (*sharedData);
    bool forgotten = false;
    for (int i = records.getNumChildren(); --i >= 0;)
    {
        const auto record = records.getChild (i);
        const auto path = record.getProperty ("path").toString();
        if (!record.getProperty ("name").toString().equalsIgnoreCase (name) || record.hasProperty ("id")
            || !juce::File::isAbsolutePath (path) || juce::File (path).existsAsFile())
            continue;
        records.removeChild (i, nullptr);
        forgotten = true;
    }
    return forgotten;
}

void InternalPlugin::notePresetFile (const juce::String& name, const juce::File& file)
{
    // A load may make the record (a preset chosen in the preset box before any refresh): it is made whole, with
    // the file it came from, so that nothing takes it for a record of nothing.
    const juce::ScopedTryLock sl (presetLock);
    if (!sl.isLocked() || !file.existsAsFile())
        return;

    auto node = getMetaForPreset (name);
    const LibraryLock libraryLock (*sharedData);
    if (node.getProperty ("path").toString() != file.getFullPathName())
        node.setProperty ("path", file.getFullPathName(), nullptr);
    if (!node.hasProperty ("pack"))
        node.setProperty ("pack", file.getParentDirectory().getFileName(), nullptr);
}

juce::String InternalPlugin::getCurrentPresetName() const
{
    // Loads from a download's reply change the trees on another thread, under stateLock. presetLock is not
    // taken: it may be held across a whole save and upload, and the interface asks for the name at any time.
    const juce::ScopedLock sl (stateLock);
    const auto name = meta.getProperty (cantrel::keys::name).toString();
    return name.isNotEmpty() ? name : state.getProperty (cantrel::keys::loadedPreset).toString();
}

void InternalPlugin::clearMetaAndState()
{
    const juce::ScopedLock sl (presetLock);
    const juce::ScopedLock stateSl (stateLock);
    meta = juce::ValueTree ("meta");
    state = juce::ValueTree ("state");
}

void InternalPlugin::setMetadata (juce::ValueTree tree)
{
    const juce::ScopedTryLock sl (presetLock);
    if (!sl.isLocked())
        return;

    const juce::ScopedLock stateSl (stateLock);
    meta.removeAllProperties (nullptr);
    if (tree.isValid())
    {
        meta.copyPropertiesFrom (tree, nullptr);
        auto asset = tree.getChildWithName ("asset");
        if (asset.isValid())
            meta.addChild (asset.createCopy(), 0, nullptr);
    }

    auto stateChild = meta.getChildWithName ("state");
    if (stateChild.isValid())
        meta.removeChild (stateChild, nullptr);
}

juce::ValueTree InternalPlugin::getMetaForPreset (const juce::String& presetName)
{
    auto name = toProperName (presetName);
    const auto current = getCurrentPresetName();
    if (current.equalsIgnoreCase (name) && current != name)
        name = toProperName (current);

    const juce::ScopedLock sl (presetLock);
    auto records = getPresetRecords();
    const LibraryLock libraryLock (*sharedData);

    auto node = records.getChildWithProperty ("name", name);
    if (!node.isValid())
    {
        node = juce::ValueTree ("Preset");
        node.setProperty ("name", name, nullptr);
        records.appendChild (node, nullptr);
    }
    return node;
}

void InternalPlugin::checkPresetVersion (juce::ValueTree tree)
{
    auto* library = sharedData->getLibrary();
    if (library == nullptr || !tree.isValid())
        return;

    const double fileVersion = tree.getProperty ("product_version", -1);
    const auto name = tree.getProperty ("name").toString();
    juce::var storeVersion;
    {
        const juce::ScopedLock sl (library->libraryLock);
        storeVersion = library->getPreset (getName(), name).getProperty ("product_version");
    }

    // Only a version the store stated is newer: a file or a record without one says nothing of it.
    if (!storeVersion.isVoid() && (double) storeVersion > fileVersion)
        downloadPreset (name);
}

void InternalPlugin::updateLibraryMeta (juce::ValueTree record, bool force)
{
    const juce::ScopedTryLock sl (presetLock);
    if (!sl.isLocked() || !record.isValid())
        return;

    const auto name = record.getProperty ("name").toString();
    if (name.isEmpty() || record.getProperty ("product_name").toString() != getName()
        || (force && !record.hasProperty ("id")))
        return;

    auto node = getMetaForPreset (name);
    if (node == record)
        return;

    const LibraryLock libraryLock (*sharedData);

    const int nodeId = idOf (node), recordId = idOf (record);
    if (nodeId != -1 && nodeId != recordId)
    {
        if (!node.getProperty ("name").toString().equalsIgnoreCase (name))
            return;

        if (recordId != -1 || force)
        {
            // Another store preset of the same name: the record replaces the node, which keeps only where its
            // own file lies.
            const auto path = node.getProperty ("path");
            node.removeAllChildren (nullptr);
            node.removeAllProperties (nullptr);
            node.copyPropertiesAndChildrenFrom (record, nullptr);
            node.removeProperty ("path", nullptr);
            if (!path.isVoid())
                node.setProperty ("path", path, nullptr);
            return;
        }
    }

    if (record.getType().toString().equalsIgnoreCase ("asset"))
        return;

    for (int i = 0; i < record.getNumProperties(); ++i)
        mergeProperty (node, record, record.getPropertyName (i), force);

    for (const auto* key : droppedRecordKeys)
        node.removeProperty (key, nullptr);

    sendChangeMessage();
}

void InternalPlugin::copyPresetMeta (juce::ValueTree source, juce::ValueTree destination)
{
    if (source == destination)
        return;

    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto key = source.getPropertyName (i);
        if (key.toString() == "id")
        {
            if (!destination.hasProperty (key))
                destination.setProperty (key, source.getProperty (key), nullptr);
            continue;
        }
        if (key.toString() != "dirty")
            mergeProperty (destination, source, key, true);
    }

    sendChangeMessage();
}

void InternalPlugin::setPresetProperty (const juce::String& key, const juce::var& value)
{
    state.setProperty (key, value, nullptr);
}

juce::var InternalPlugin::getPresetProperty (const juce::String& key, const juce::var& fallback) const
{
    return state.getProperty (key, fallback);
}

void InternalPlugin::setLiveMode (bool live)
{
    if (auto* value = enabledParam.getParam())
    {
        value->setColor (live ? juce::Colours::lightblue : juce::Colours::gold, false);
        value->integerRounding = true;
    }

    liveParam.updateValue (live ? 1.0f : 0.0f, false, 0.0);
    enabledParam.midiMode = live ? MidiParam::heldMode : MidiParam::toggleMode;
    enabledParam.setMaxRange (0.0f, 1.0f);
    enabledParam.setRange (0.0f, 1.0f);
}

juce::String InternalPlugin::getCurrentPresetDebug()
{
    const juce::ScopedLock sl (presetLock);
    const auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
    return meta.getProperty ("plugin_version", 0).toString() + " " + asset.getProperty ("plugin_version", 0).toString();
}

void InternalPlugin::checkOnlineForPresets() { api.checkOnlineForPresets (getName()); }

void InternalPlugin::searchForPresets (juce::ValueTree fields) { api.searchForPresets (getName(), fields); }

juce::String InternalPlugin::getPlugID() const
{
    return getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}
