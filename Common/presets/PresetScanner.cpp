// "HM Content RESCANNER": the administrators' preset maintenance, one job per start. It drives the processor
// through its public operations (loads, saves, store refreshes) and waits between them; every wait is bounded
// and ends early when the thread is asked to stop, so a stop request is never held up by a busy processor.
//
// Exports copy only files of the per-user folder, each to the same path below the export folder's pack
// folder, so that a pack's archive unpacked into the per-user folder recreates its presets and assets.

#include "processor/PresetThreads.h"

#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "core/ThreadNames.h"
#include "online/DownloadPaths.h"
#include "shared/MySharedData.h"

#include <thread>

namespace
{
constexpr int startChecks = 31;
constexpr int pollMs = 100;
constexpr int quietPollsToSettle = 24;
constexpr int processorPollMs = 30;
/** The longest any single wait lasts: a load or a download that never ends does not hold the job for ever. */
constexpr int longestWaitMs = 60000;
constexpr int zipBufferBytes = 16384;

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

juce::String percent (double value) { return juce::String (value, 1); }

/** The preset names a pack record lists: as an array of names, or as records with a "name". */
juce::StringArray presetNamesOf (const juce::ValueTree& presetsChild)
{
    juce::StringArray names;
    for (int i = 0; i < presetsChild.getNumProperties(); ++i)
        names.add (presetsChild.getProperty (presetsChild.getPropertyName (i)).toString());
    for (const auto& child : presetsChild)
        names.add (child.getProperty ("name").toString());
    names.removeEmptyStrings();
    return names;
}
} // namespace

//==============================================================================
InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin* o)
    : juce::Thread (ThreadNames::contentRescan)
    , owner (o)
{
}

InternalPlugin::Preset_Scanner::~Preset_Scanner()
{
    // The processor stopped the run while it could (stop()); its client may be gone by now.
    signalThreadShouldExit();
    api.cancelCalls();
    stopThread (-1);
}

void InternalPlugin::Preset_Scanner::stop()
{
    // The run makes its calls on its own client and uploads through the processor's: both are closed, so that
    // the run sees the stop request at once rather than at the end of a transfer. A killed thread would run on
    // into the processor.
    if (!isThreadRunning())
        return;
    signalThreadShouldExit();
    api.cancelCalls();
    owner->api.cancelCalls();
    stopThread (-1);
}

juce::File InternalPlugin::Preset_Scanner::getExportFolder() const
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("pack_installers");
}

juce::File InternalPlugin::Preset_Scanner::getProductExportFolder() const
{
    return getExportFolder().getChildFile (owner->getName().replaceCharacter (' ', '_'));
}

void InternalPlugin::Preset_Scanner::run()
{
    if (!owner->sharedData->isUserAdmin())
        return;

    switch (mode.load())
    {
        case refreshMetadata:
            owner->refreshPresetMeta (true);
            owner->refreshAssetMeta (true);
            break;
        case rescanPresets:
            refreshAllPresets();
            break;
        case downloadPackPresets:
            downloadPresetsInAllPacks();
            break;
        case exportCurrentPreset:
            exportPreset (owner->getCurrentPresetName());
            break;
        case exportAllPacksMode:
            exportAllPacks();
            break;
        default:
            break;
    }
}

bool InternalPlugin::Preset_Scanner::isBusy() { return owner->isLoadingOrSaving(); }

bool InternalPlugin::Preset_Scanner::waitForProcessor()
{
    for (int waited = 0; isBusy(); waited += processorPollMs)
    {
        if (threadShouldExit() || waited >= longestWaitMs)
            return false;
        sleepMs (processorPollMs);
    }
    return !threadShouldExit();
}

void InternalPlugin::Preset_Scanner::loadSync (const juce::String& name)
{
    owner->loadPreset (name, false);

    // A load either runs on the processor for a while, or (a restore, done when loadPreset returns) has
    // already made the preset current, or waits for its file to arrive.
    bool started = false;
    for (int i = 0; i < startChecks && !started; ++i)
    {
        started = isBusy() || owner->getCurrentPresetName().equalsIgnoreCase (name) || owner->api.isDownloading();
        if (!started)
        {
            if (threadShouldExit())
                return;
            sleepMs (pollMs);
        }
    }
    if (!started)
        return;

    for (int waited = 0; isBusy(); waited += pollMs)
    {
        if (threadShouldExit() || waited >= longestWaitMs)
            return;
        sleepMs (pollMs);
    }

    int quiet = 0;
    for (int waited = 0; waited < longestWaitMs; waited += pollMs)
    {
        sleepMs (pollMs);
        if (isBusy() || owner->api.isDownloading())
        {
            if (threadShouldExit())
                return;
            quiet = 0;
        }
        else if (quiet >= quietPollsToSettle || threadShouldExit())
        {
            return;
        }
        else
        {
            ++quiet;
        }
    }
}

void InternalPlugin::Preset_Scanner::saveSync (bool upload)
{
    if (upload)
        owner->uploadAssets (true);

    const juce::ScopedLock sl (owner->presetLock);
    owner->saveCurrentPreset();

    const auto fileName = owner->getCurrentPresetName() + ".fx";
    juce::File file;
    for (const auto& entry : juce::RangedDirectoryIterator (owner->getUserProductFolder(), true, fileName))
    {
        file = entry.getFile();
        break;
    }

    if (upload && file.existsAsFile())
        owner->api.uploadPreset (owner->getCurrentMetadata(), file, true);
}

void InternalPlugin::Preset_Scanner::refreshAllPresets (bool)
{
    const auto names = owner->getPresetsList();
    const int n = names.size();
    juce::String previous;

    for (int i = 0; i < n; ++i)
    {
        if (threadShouldExit())
            return;

        const auto& name = names[i];
        API_Adaptor::displayMessage ("REFRESH - " + name + " " + percent ((i + 1) * 100.0 / n));

        if (name.isNotEmpty() && name != previous)
        {
            loadSync (name);
            owner->refreshPresetMeta (true);
            owner->refreshAssetMeta (true);
            saveSync (true);
        }
        previous = name;
    }
}

void InternalPlugin::Preset_Scanner::downloadPresetsInAllPacks()
{
    const auto pack = owner->getCurrentMetadata().getProperty ("pack").toString();
    const auto reply = api.makeAPICall (API_Adaptor::endpoint ("presets/get_pack/")
                                            .withParameter ("product_name", owner->getName())
                                            .withParameter ("pack_name", pack),
                                        true);

    for (const auto& name : presetNamesOf (reply.tree.getChildWithName ("presets")))
    {
        if (!waitForProcessor())
            return;
        loadSync (name);
        if (!waitForProcessor())
            return;
        owner->refreshPresetMeta (true);
        owner->refreshAssetMeta (true);
        if (!waitForProcessor())
            return;
    }
}

void InternalPlugin::Preset_Scanner::exportPreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    auto node = owner->getMetaForPreset (name);
    const auto asset = owner->getAssetForPreset (name).createCopy();
    const auto file = owner->getPresetFile (name);
    const auto folder = file.getParentDirectory().getFileName();

    if (!file.existsAsFile() || folder == owner->getName() || folder == "User" || folder.isEmpty())
        return;

    // Only the per-user folder's files go into installers: they unpack to the same place on another machine.
    if (!cantrel::isInsideFolder (file, appDir()))
        return;

    const auto packExport = getProductExportFolder().getChildFile (folder);
    const auto target = packExport.getChildFile (file.getRelativePathFrom (appDir()));
    if (target.exists() || !cantrel::isInsideFolder (target, packExport))
        return;

    auto pack = node.getProperty ("pack", "User").toString();
    if (pack.isEmpty() || pack != folder)
    {
        loadSync (name);
        auto meta = owner->getCurrentMetadata();
        pack = meta.getProperty ("pack", "User").toString();
        if (pack != folder)
        {
            meta.setProperty ("pack", folder, nullptr);
            saveSync (false);
        }
    }

    if (!target.getParentDirectory().createDirectory() || !file.copyFileTo (target))
        return;

    const auto link = asset.getProperty ("download_link").toString();
    if (link.isEmpty())
        return;

    const auto local = getLocalFileForDownload (juce::URL (link));
    if (local == juce::File())
        return;

    if (!local.existsAsFile())
        owner->api.downloadAudio ((int) asset.getProperty ("id", -1), {}, false);

    if (local.existsAsFile() && cantrel::isInsideFolder (local, appDir()))
    {
        const auto assetTarget = packExport.getChildFile (local.getRelativePathFrom (appDir()));
        if (!assetTarget.exists() && cantrel::isInsideFolder (assetTarget, packExport)
            && assetTarget.getParentDirectory().createDirectory())
            local.copyFileTo (assetTarget);
    }
}

void InternalPlugin::Preset_Scanner::exportAllPacks()
{
    // The packs the presets name, and the pack folders on disk (a pack whose records are not read yet).
    juce::StringArray packNames;
    for (const auto& child : owner->getPackTree())
        packNames.addIfNotAlreadyThere (child.getProperty ("name").toString());
    packNames.addArray (owner->getPresetPacks());
    packNames.removeDuplicates (false);
    packNames.removeEmptyStrings();
    packNames.removeString ("User");

    for (const auto& pack : packNames)
    {
        const auto presets = owner->getPresetsInPack (pack);
        const int n = presets.size();
        for (int i = 0; i < n; ++i)
        {
            if (threadShouldExit())
                return;
            API_Adaptor::displayMessage ("EXPORT - " + pack + " : " + presets[i] + " " + percent (i * 100.0 / n) + "%");
            exportPreset (presets[i]);
        }
    }

    zip_all_packs();
}

void InternalPlugin::Preset_Scanner::zip_all_packs()
{
    const auto productFolder = getProductExportFolder();
    if (!productFolder.createDirectory())
        return;

    for (const auto& folder : productFolder.findChildFiles (juce::File::findDirectories, false))
    {
        // Asked to stop, the run ends between two archives: it is waited for, not killed.
        if (threadShouldExit())
            return;

        juce::ZipFile::Builder builder;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
            builder.addFile (file, 9, file.getRelativePathFrom (folder));

        // Written beside the archive and moved over it: a failed run leaves the previous archive whole.
        const auto archive = productFolder.getChildFile (folder.getFileName() + ".zip");
        juce::TemporaryFile temporary (archive);
        {
            juce::FileOutputStream out (temporary.getFile(), zipBufferBytes);
            if (!out.openedOk() || !builder.writeToStream (out, nullptr))
                continue;
            out.flush();
            if (out.getStatus().failed())
                continue;
        }
        temporary.overwriteTargetFileWithTemporary();
    }
}
