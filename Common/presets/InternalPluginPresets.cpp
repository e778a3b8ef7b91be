// The preset files of a processor and its list of presets: finding a preset's ".fx" file, reading and writing
// one, registering files in the "presets" tree and the name list, and stepping through the list.
//
// A preset file is outside input (it comes from disk, a download or an archive) and the user's own work, so
// nothing here deletes a file for being unreadable, every name taken from a file becomes at most one folder
// or file name below the product's folder, and a save replaces the old file only once the new one is whole.

#include "processor/InternalPlugin.h"

#include "core/FileNaming.h"
#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "core/Trash.h"
#include "library/LibraryManager.h"
#include "presets/PresetFiles.h"
#include "processor/InternalPluginKeys.h"
#include "processor/PresetThreads.h"
#include "shared/MySharedData.h"

#include <optional>

namespace
{
const juce::String presetExtension{".fx"};
const juce::String userPack{"User"};

/** The pack folder a file's "pack" names, or "User" when the name cannot be a folder of ours. */
juce::String packFolderFor (const juce::String& pack)
{
    return cantrel::presets::isUsableFolderName (pack) ? pack : userPack;
}

bool holdsExactly (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock current;
    return file.getSize() == (juce::int64) bytes.getSize() && file.loadFileAsData (current) && current == bytes;
}

/** The files a save moved out of the way, and the one message that tells the user which folders' copies went
    where. */
class ReplacedCopies
{
public:
    explicit ReplacedCopies (juce::File productFolderToName)
        : productFolder (std::move (productFolderToName))
    {
    }

    /** Moves the file into the user's trash, where file managers show it and can put it back; where the trash
        cannot take it, beside itself as "<name>.bak" (one per name: it replaces the one an earlier save left),
        which no preset listing takes for a preset. Returns where it went; an empty file when it could be moved
        nowhere and stays as it was. */
    juce::File putAside (const juce::File& file)
    {
        if (const auto inTrash = cantrel::trash::moveToTrash (file); inTrash != juce::File())
        {
            trashedFrom.addIfNotAlreadyThere (folderOf (file));
            return inTrash;
        }

        const auto backup = file.getSiblingFile (file.getFileName() + ".bak");
        if (!backup.isDirectory() && file.moveFileTo (backup))
        {
            keptFrom.addIfNotAlreadyThere (folderOf (file));
            return backup;
        }

        return {};
    }

    /** Returns a file that putAside moved back to where it lay, with no trace left in the trash. */
    static bool putBack (const juce::File& movedTo, const juce::File& original)
    {
        const auto information = cantrel::trash::informationFileFor (movedTo);
        if (!movedTo.moveFileTo (original))
            return false;
        if (movedTo.getParentDirectory() == cantrel::trash::homeTrash().getChildFile ("files"))
            information.deleteFile();
        return true;
    }

    /** Says where the copies went, naming each folder they lay in; nothing when nothing was moved. */
    void report() const
    {
        juce::StringArray parts;
        if (!trashedFrom.isEmpty())
            parts.add (copiesIn (trashedFrom) + (trashedFrom.size() == 1 ? " is" : " are") + " in the trash");
        if (!keptFrom.isEmpty())
            parts.add (copiesIn (keptFrom) + (keptFrom.size() == 1 ? " is" : " are") + " kept as .bak");
        if (!parts.isEmpty())
            API_Adaptor::displayMessage ("Saved; " + parts.joinIntoString ("; "));
    }

private:
    /** The folder a copy lay in, as the user knows it: the pack's folder, or the product's for a loose file. */
    juce::String folderOf (const juce::File& file) const
    {
        const auto folder = file.getParentDirectory();
        return folder == productFolder ? productFolder.getFileName() : folder.getRelativePathFrom (productFolder);
    }

    static juce::String copiesIn (const juce::StringArray& folders)
    {
        return juce::String (folders.size() == 1 ? "the older copy in " : "older copies in ") + "\""
               + folders.joinIntoString ("\", \"") + "\"";
    }

    juce::File productFolder;
    juce::StringArray trashedFrom, keptFrom;
};

/** Steps through the list in one direction from the current position and loads the first entry with a file. */
void stepPreset (InternalPlugin& p, int direction)
{
    const auto list = p.getPresetsList();
    const int n = list.size();
    if (n == 0)
        return;

    int i = p.currentPresetIndex;
    if (i < 0)
        i = list.indexOf (p.getCurrentPresetName(), true);
    if (i < 0)
    {
        juce::String unapplied;
        {
            const juce::ScopedLock sl (p.presetLock);
            unapplied = p.unappliedPresetName;
        }
        if (unapplied.isNotEmpty())
            i = list.indexOf (unapplied, true);
    }

    // An unknown position (-1) acts as the last entry.
    const int start = direction > 0 ? (i + 1) % n : (i + n - 1) % n;
    for (int k = 0; k < n; ++k)
    {
        const int index = ((start + direction * k) % n + n) % n;
        if (p.getPresetFile (list[index]).existsAsFile())
        {
            p.setPreset (index);
            return;
        }
    }
}
} // namespace

//==============================================================================
juce::File InternalPlugin::getUserProductFolder() const
{
    return presetDir().getChildFile (juce::File::createLegalFileName (getName()));
}

juce::File InternalPlugin::getPresetFile (const juce::String& name) const
{
    const auto wanted = toProperName (name) + presetExtension;
    const auto product = juce::File::createLegalFileName (getName());
    if (product.isEmpty() || wanted == presetExtension)
        return {};

    for (const auto& root : {presetDir(), factoryPresetDir()})
        if (const auto file = cantrel::findFileIgnoringCase (root.getChildFile (product), wanted); file != juce::File())
            return file;

    return {};
}

juce::ValueTree InternalPlugin::loadPresetXml (juce::File file)
{
    // An unreadable or broken file is skipped, never deleted: it may be the only copy of the user's work, or
    // one that a newer version of the product can read.
    const auto xml = cantrel::presets::readPresetXml (file);
    if (xml == nullptr || xml->getNumAttributes() == 0)
        return {};

    return cantrel::presets::presetTreeFromXml (*xml);
}

void InternalPlugin::saveCurrentPreset()
{
    if (isLoading())
        return;

    const juce::ScopedLock sl (presetLock);

    meta.setProperty ("product_name", getName(), nullptr);
    meta.setProperty ("product_version", juce::String (getPlugVersion(), 2), nullptr);

    juce::ValueTree preset ("Preset");
    preset.appendChild (meta.getOrCreateChildWithName (cantrel::keys::asset, nullptr).createCopy(), nullptr);

    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i);
        const auto& value = meta.getProperty (key);
        if (key.toString().equalsIgnoreCase ("owned")
            || key.toString().equalsIgnoreCase (cantrel::keys::state.toString()) || value.isObject())
            continue;
        preset.setProperty (key, value, nullptr);
    }

    saveToTree (preset);
    // Ownership belongs to the store's records of this user, never to a file that can be passed on.
    cantrel::presets::stripOwnership (preset);

    auto name = preset.getProperty (cantrel::keys::name).toString();
    if (name.isEmpty())
        name = preset.getProperty ("preset_name").toString();
    if (name.isEmpty() || !cantrel::isLegalNameSegment (name + presetExtension))
        return;

    preset.setProperty ("preset_name", name, nullptr);

    const auto pack =
        sharedData->isUserAdmin() ? packFolderFor (preset.getProperty ("pack", "Core").toString()) : userPack;
    const auto productFolder = getUserProductFolder();
    const auto fileName = name + presetExtension;
    const auto target = productFolder.getChildFile (pack).getChildFile (fileName);

    const auto xml = preset.createXml();
    if (xml == nullptr || !cantrel::makeFolder (target.getParentDirectory()))
        return;

    // Written beside the target, then moved over it: a failed write leaves the old file (and every other copy)
    // as it was.
    juce::TemporaryFile temporary (target, cantrel::presets::temporaryFileFor (target));
    juce::MemoryBlock written;
    if (!xml->writeTo (temporary.getFile()) || !temporary.getFile().loadFileAsData (written))
        return;

    // The file this save replaces, and every older copy of the name in another folder, may be the user's only
    // copy of other work: they go where the user can get them back, never away. A save that cannot put the
    // old file aside leaves it in place and writes nothing.
    ReplacedCopies replaced (productFolder);
    juce::File previous;
    if (target.existsAsFile() && !holdsExactly (target, written))
    {
        previous = replaced.putAside (target);
        if (previous == juce::File())
            return;
    }

    if (!temporary.overwriteTargetFileWithTemporary())
    {
        if (previous != juce::File())
            ReplacedCopies::putBack (previous, target);
        return;
    }

    juce::Array<juce::File> others;
    const auto loose = productFolder.getChildFile (fileName);
    if (loose.existsAsFile() && loose != target)
        others.add (loose);

    // Names that differ only in letter case are one preset (a disk that ignores case could not hold both, and
    // every lookup by name ignores it): a copy of the name in any case goes, as an older copy does.
    for (const auto& entry : juce::RangedDirectoryIterator (productFolder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        if (file == target || !file.getFileName().equalsIgnoreCase (fileName))
            continue;
        if (file.getFileName() != fileName || file.getParentDirectory().getFileNameWithoutExtension() != pack)
            others.addIfNotAlreadyThere (file);
    }
    // In the order of their paths, so the message names their folders the same way every time.
    others.sort();

    for (const auto& file : others)
    {
        if (!cantrel::isInsideFolder (file, productFolder))
            continue;

        // A copy that says exactly what the new file says loses nothing when it goes.
        if (holdsExactly (file, written))
            file.deleteFile();
        else
            replaced.putAside (file);
    }

    target.setLastModificationTime (juce::Time::getCurrentTime());
    replaced.report();

    {
        const juce::ScopedLock stateSl (stateLock);
        referenceState = state.createCopy();
    }

    sendChangeMessage();
}

void InternalPlugin::addPreset (juce::File file)
{
    const auto xml = cantrel::presets::readPresetXml (file);
    if (xml == nullptr)
    {
        // Not readable as a preset: its record goes, the file stays for the user to deal with.
        const juce::ScopedLock sl (presetLock);
        auto records = getPresetRecords();
        auto node = records.getChildWithProperty (cantrel::keys::name, file.getFileNameWithoutExtension());
        if (node.isValid())
            records.removeChild (node, nullptr);
        return;
    }

    if (xml->getNumAttributes() == 0)
        return;

    const auto tree = cantrel::presets::presetTreeFromXml (*xml);
    auto name = tree.getProperty (cantrel::keys::name).toString();
    if (name.isEmpty())
        name = tree.getProperty ("preset_name").toString();
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    // A file that arrived loose in the product folder is filed in its pack, so that it is not taken for a
    // stray later on.
    const auto productFolder = getUserProductFolder();
    if (file.getParentDirectory() == productFolder)
    {
        const auto packFolder = productFolder.getChildFile (packFolderFor (tree.getProperty ("pack").toString()));
        const auto destination = packFolder.getChildFile (file.getFileName());
        if (packFolder.createDirectory() && destination != file && file.moveFileTo (destination))
            file = destination;
    }

    const juce::ScopedLock sl (presetLock);
    {
        auto records = getPresetRecords();
        auto* library = sharedData->getLibrary();
        std::optional<juce::ScopedLock> libraryLock;
        if (library != nullptr)
            libraryLock.emplace (library->libraryLock);

        // The record of this file, else the record of the name, else one of the name in another letter case
        // whose file is gone (a save that replaced "Alpha" by "ALPHA"), else a new one. Names that differ only
        // in case are one preset: the others of this name whose file is gone go.
        const auto path = file.getFullPathName();
        const auto fileIsGone = [] (const juce::ValueTree& record)
        {
            const auto recordPath = record.getProperty ("path").toString();
            return !juce::File::isAbsolutePath (recordPath) || !juce::File (recordPath).existsAsFile();
        };

        juce::ValueTree node = records.getChildWithProperty ("path", path);
        if (!node.isValid())
            node = records.getChildWithProperty (cantrel::keys::name, name);
        for (int i = 0; i < records.getNumChildren() && !node.isValid(); ++i)
            if (const auto record = records.getChild (i);
                record.getProperty (cantrel::keys::name).toString().equalsIgnoreCase (name) && fileIsGone (record))
                node = record;
        if (!node.isValid())
        {
            node = juce::ValueTree ("Preset");
            records.appendChild (node, nullptr);
        }

        node.copyPropertiesAndChildrenFrom (tree, nullptr);
        node.setProperty (cantrel::keys::name, name, nullptr);
        if (!node.hasProperty ("pack"))
            node.setProperty ("pack", file.getParentDirectory().getFileName(), nullptr);
        node.setProperty ("path", path, nullptr);

        for (int i = records.getNumChildren(); --i >= 0;)
            if (const auto record = records.getChild (i);
                record != node && !record.hasProperty ("id")
                && record.getProperty (cantrel::keys::name).toString().equalsIgnoreCase (name) && fileIsGone (record))
                records.removeChild (i, nullptr);
    }

    // The list shows the name as it is spelled now.
    const auto proper = toProperName (name);
    for (auto& listed : presetList)
        if (listed.equalsIgnoreCase (proper))
            listed = proper;
    if (!presetList.contains (proper, true))
        presetList.add (proper);
    presetList.sortNatural();
}

void InternalPlugin::removePreset (const juce::String& name)
{
    {
        const juce::ScopedLock sl (presetLock);
        auto records = getPresetRecords();
        auto node = records.getChildWithProperty (cantrel::keys::name, name);
        if (node.isValid())
            records.removeChild (node, nullptr);
    }

    const auto file = getPresetFile (name);
    const auto product = juce::File::createLegalFileName (getName());
    if (file.existsAsFile()
        && (cantrel::isInsideFolder (file, presetDir().getChildFile (product))
            || cantrel::isInsideFolder (file, factoryPresetDir().getChildFile (product))))
        file.deleteFile();

    refreshPresetsTree();
}

void InternalPlugin::renamePreset (const juce::String& oldName, const juce::String& newFilePath)
{
    const auto newFile = juce::File::isAbsolutePath (newFilePath) ? juce::File (newFilePath) : juce::File();
    if (newFile != juce::File())
        addPreset (newFile);

    // The old name's file is removed only when it is not the file just registered.
    if (oldName != newFilePath && getPresetFile (oldName) != newFile)
        removePreset (oldName);
    else
        refreshPresetsTree();
}

void InternalPlugin::refreshPresetFromFile (const juce::String& name)
{
    const auto file = getPresetFile (name);
    if (!file.existsAsFile())
        return;

    addPreset (file);
    sendChangeMessage();
}

void InternalPlugin::refreshPreset()
{
    const auto name = getCurrentPresetName();
    if (name.isEmpty())
        return;

    // The file is fetched again and replaces the one on disk only once it has arrived whole; until then (and
    // for good when the store does not have it) the file in hand stays. The reply loads it.
    clearMetaAndState();
    {
        const juce::ScopedLock sl (presetLock);
        requestedPresetName = toProperName (name);
    }
    setLastDownloadAttempt ({});
    downloadPreset (toProperName (name));
}

void InternalPlugin::refreshPresetsTree()
{
    if (isMaster && presetSearcher != nullptr)
        presetSearcher->triggerQuickRefresh();
}

void InternalPlugin::setPresetsTree (juce::ValueTree tree)
{
    const juce::ScopedLock sl (presetLock);
    presets = tree;
    presetsTreeInstalled = true;
    presetList.sort (true);
}

juce::ValueTree InternalPlugin::getPresetRecords()
{
    // From the first use on, a record is the library's at once: a save, a load or a store reply made before the
    // first refresh would otherwise go into a tree of this processor's own that nothing keeps.
    const juce::ScopedLock sl (presetLock);
    if (!presetsTreeInstalled)
        if (auto* library = sharedData->getLibrary())
            if (const auto list = library->getPresetsListFor (getName()); list.isValid())
                presets = list;
    return presets;
}

juce::StringArray InternalPlugin::getPresetsList() const
{
    const juce::ScopedLock sl (presetLock);
    return presetList;
}

juce::StringArray InternalPlugin::getPresetPacks() const
{
    auto* library = sharedData->getLibrary();
    return library != nullptr ? library->listPresetPacks (juce::File::createLegalFileName (getName()))
                              : juce::StringArray();
}

juce::StringArray InternalPlugin::getPresetsInPack (const juce::String& pack) const
{
    auto* library = sharedData->getLibrary();
    return library != nullptr ? library->listPresetsInPack (juce::File::createLegalFileName (getName()), pack)
                              : juce::StringArray();
}

void InternalPlugin::setPreset (int index)
{
    currentPresetIndex = index;
    loadPreset (getPresetsList()[index], true);
}

void InternalPlugin::nextPreset() { stepPreset (*this, 1); }

void InternalPlugin::prevPreset() { stepPreset (*this, -1); }

void InternalPlugin::setCurrentAsFavorite (int slot) { setFavorite (slot, getCurrentPresetName()); }

void InternalPlugin::newProgram()
{
    clearMetaAndState();
    sendChangeMessage();
}
