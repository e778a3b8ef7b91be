// The catalogue side of the library: each product's preset list and pack list, the audio packs, the merges of
// the web API's pack records, the pack folders on disk and the rule that says whether the user owns a preset.
// Pack lookups and merges run on the message thread and on the presets side's worker threads alike, so every
// one of them works under libraryLock.

#include "library/LibraryManager.h"

#include "core/FileNaming.h"
#include "core/SharedConstants.h"
#include "online/API_Adaptor.h"

#include <string>
#include <unordered_set>

namespace
{
juce::ValueTree firstChildWith (const juce::ValueTree& list, const juce::Identifier& key, const juce::var& value)
{
    for (const auto& child : list)
        if (child.hasProperty (key) && child.getProperty (key) == value)
            return child;
    return {};
}

/** The names a pack record lists: the web API sends them as an array of names (properties "0", "1", ...);
    an array of objects with a "name" is read too. */
juce::StringArray presetNamesOf (const juce::ValueTree& presetsChild)
{
    juce::StringArray names;
    for (int i = 0; i < presetsChild.getNumProperties(); ++i)
        names.add (presetsChild.getProperty (presetsChild.getPropertyName (i)).toString());
    for (const auto& child : presetsChild)
        if (child.hasProperty ("name"))
            names.add (child.getProperty ("name").toString());
    names.removeEmptyStrings();
    return names;
}

/** The sub-folders (or the ".fx" files) directly inside a folder, by name, in both preset folders. */
juce::StringArray namesInPresetFolders (const juce::String& relativePath, bool files)
{
    // A pack may hold thousands of presets: names are told apart by hash, not by a search of the list.
    juce::StringArray names;
    std::unordered_set<std::string> seen;
    for (const auto& root : {factoryPresetDir(), presetDir()})
    {
        const auto folder = root.getChildFile (relativePath);
        if (!folder.isDirectory())
            continue;

        for (const auto& entry : folder.findChildFiles (files ? juce::File::findFiles : juce::File::findDirectories,
                                                        false, files ? "*.fx" : "*"))
        {
            const auto name = files ? entry.getFileNameWithoutExtension() : entry.getFileName();
            if (seen.insert (name.toStdString()).second)
                names.add (name);
        }
    }

    names.sortNatural();
    return names;
}
} // namespace

//==============================================================================
juce::ValueTree LibraryManager::getPresetsListFor (const juce::String& product)
{
    const juce::ScopedLock sl (libraryLock);

    if (product == samplePlayerName)
        return samples;

    if (product.isEmpty())
        return {};

    return presets.getOrCreateChildWithName (product, nullptr);
}

juce::ValueTree LibraryManager::getPreset (const juce::String& product, const juce::String& name)
{
    const juce::ScopedLock sl (libraryLock);
    return firstChildWith (getPresetsListFor (product), "name", name);
}

juce::ValueTree LibraryManager::getPreset (const juce::String& product, int id)
{
    const juce::ScopedLock sl (libraryLock);
    return firstChildWith (getPresetsListFor (product), "id", id);
}

void LibraryManager::updatePreset (const juce::String& product, juce::ValueTree record)
{
    getPreset (product, (int) record.getProperty ("id", -1));
}

//==============================================================================
juce::ValueTree LibraryManager::packListFor (const juce::String& product)
{
    const juce::ScopedLock sl (libraryLock);
    if (product.isEmpty())
        return {};
    return packs.getOrCreateChildWithName (product, nullptr);
}

juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, int id)
{
    if (product == samplePlayerName)
        return getAudioPackMeta (id);

    const juce::ScopedLock sl (libraryLock);
    auto list = packListFor (product);
    if (!list.isValid())
        return {};

    auto node = firstChildWith (list, "id", id);
    if (id == -1 || (node.isValid() && node.hasProperty ("checkedServer")))
        return node;

    if (node.isValid())
    {
        node.setProperty ("checkedServer", true, nullptr);
    }
    else
    {
        node = juce::ValueTree ("pack");
        node.setProperty ("id", id, nullptr).setProperty ("checkedServer", true, nullptr);
        list.appendChild (node, nullptr);
    }

    webClient->getPresetPackInfo (id);
    return node;
}

juce::ValueTree LibraryManager::lookUpPackByName (juce::ValueTree list, const juce::String& name, bool& asked)
{
    const auto properName = toProperName (name);

    auto node = firstChildWith (list, "name", name);
    if (!node.isValid())
        node = firstChildWith (list, "name", properName);

    if (!node.isValid())
    {
        node = juce::ValueTree ("pack");
        node.setProperty ("name", properName, nullptr);

        // Until the stored catalogue is in, a new node stays with the caller: the read would replace it.
        if (libraryLoaded)
            list.appendChild (node, nullptr);
    }

    if (name != properName)
        node.setProperty ("name", properName, nullptr);

    asked = !node.hasProperty ("id") && !node.hasProperty ("checkedServer");
    if (asked)
        node.setProperty ("checkedServer", true, nullptr);

    return node;
}

juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, const juce::String& pack)
{
    if (product == samplePlayerName)
        return getAudioPackMeta (pack);

    const juce::ScopedLock sl (libraryLock);
    auto list = packListFor (product);
    if (!list.isValid())
        return {};

    bool ask = false;
    auto node = lookUpPackByName (list, pack, ask);
    if (ask)
        webClient->getPresetPackInfo (product, pack);
    return node;
}

juce::ValueTree LibraryManager::getAudioPackMeta (int id)
{
    const juce::ScopedLock sl (libraryLock);

    auto node = firstChildWith (audioPacks, "id", id);
    if (node.isValid())
        return node;

    node = juce::ValueTree ("pack");
    node.setProperty ("id", id, nullptr).setProperty ("checkedServer", true, nullptr);
    if (libraryLoaded)
        audioPacks.appendChild (node, nullptr);

    webClient->getAudioPackInfo (id);
    return node;
}

juce::ValueTree LibraryManager::getAudioPackMeta (const juce::String& name)
{
    const juce::ScopedLock sl (libraryLock);

    bool ask = false;
    auto node = lookUpPackByName (audioPacks, name, ask);
    if (ask)
        webClient->getAudioPackInfo (name);
    return node;
}

//==============================================================================
void LibraryManager::mergePackRecord (juce::ValueTree list, juce::ValueTree record)
{
    if (!list.isValid() || !record.hasProperty ("id") || !record.hasProperty ("name"))
        return;

    auto node = firstChildWith (list, "id", record.getProperty ("id"));
    if (!node.isValid())
    {
        // A node made from the name alone gives way to the one that carries the id.
        list.removeChild (firstChildWith (list, "name", record.getProperty ("name")), nullptr);
        node = juce::ValueTree ("pack");
        list.appendChild (node, nullptr);
    }

    node.removeAllProperties (nullptr);
    for (int i = 0; i < record.getNumProperties(); ++i)
    {
        const auto key = record.getPropertyName (i);

        // A web record names no local file: "path" is what deleteItem removes.
        if (key != juce::Identifier ("path"))
            node.setProperty (key, record.getProperty (key), nullptr);
    }

    auto names = node.getOrCreateChildWithName ("presets", nullptr);
    for (const auto& name : presetNamesOf (record.getChildWithName ("presets")))
    {
        if (firstChildWith (names, "name", name).isValid())
            continue;

        juce::ValueTree entry ("preset");
        entry.setProperty ("name", name, nullptr);
        names.appendChild (entry, nullptr);
    }
}

void LibraryManager::updatePackMeta (const juce::String& product, juce::ValueTree record)
{
    if (product == samplePlayerName)
        return updateAudioPackMeta (record);

    const juce::ScopedLock sl (libraryLock);
    mergePackRecord (packListFor (product), record);
}

void LibraryManager::updateAudioPackMeta (juce::ValueTree record)
{
    const juce::ScopedLock sl (libraryLock);
    mergePackRecord (audioPacks, record);
}

//==============================================================================
juce::StringArray LibraryManager::listPresetPacks (const juce::String& product) const
{
    if (!cantrel::isLegalNameSegment (product))
        return {};
    return namesInPresetFolders (product, false);
}

juce::StringArray LibraryManager::listPresetsInPack (const juce::String& product, const juce::String& pack) const
{
    if (!cantrel::isLegalNameSegment (product) || (pack.isNotEmpty() && !cantrel::isLegalNameSegment (pack)))
        return {};
    return namesInPresetFolders (pack.isEmpty() ? product : product + "/" + pack, true);
}

bool LibraryManager::isPresetOwned (const juce::ValueTree& record, int userId)
{
    const bool clean = !(bool) record.getProperty ("dirty", true);

    // Free means a price of nothing at all: a fraction of a unit still costs something.
    const bool free = (double) record.getProperty ("price", 1) == 0.0;

    if (clean && (free || record.getProperty ("pack").toString() == "Core"))
        return true;

    if ((bool) record.getProperty ("owned", false))
        return true;

    const auto asset = record.getChildWithName ("asset");
    if ((bool) asset.getProperty ("owned", false))
        return true;

    return (int) asset.getProperty ("producer_id", -11) == userId;
}
