// "Preset Searcher": the master processor's background worker over its presets. Requests come from the
// message thread and start one job each; a job runs on this thread alone and relies on the processor
// outliving it (the processor stops the thread before it goes).
//
// The library's preset records are shared with the library's own threads, so every change to them is made
// under the library's lock; this thread takes presetLock only without waiting while it holds that lock.

#include "processor/PresetThreads.h"

#include "core/FileNaming.h"
#include "core/SharedConstants.h"
#include "core/ThreadNames.h"
#include "library/LibraryManager.h"
#include "presets/PresetFiles.h"
#include "shared/MySharedData.h"

#include <filesystem>
#include <optional>
#include <unordered_set>

namespace
{
constexpr int deepRefreshDelayMs = 400;
constexpr int stopTimeoutMs = 1000;

const char* const searchFields[] = {"name", "group", "comments", "tags", "title", "preset_name", "pack_name"};

/** True when both name one file on disk (a case-insensitive disk gives one file two spellings). */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error)
           && !error;
}

/** Renames a file to the given spelling of its name, through a temporary name, so that a disk that ignores
    letter case takes a change of case too. */
bool renameKeepingFile (const juce::File& file, const juce::File& target)
{
    const auto temporary = file.getSiblingFile (file.getFileName() + ".renaming").getNonexistentSibling (false);
    if (!file.moveFileTo (temporary))
        return false;
    if (temporary.moveFileTo (target))
        return true;
    temporary.moveFileTo (file);
    return false;
}
} // namespace

//==============================================================================
InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin* p)
    : juce::Thread (ThreadNames::presetSearcher)
    , processor (p)
{
    startTimer (deepRefreshDelayMs);
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    stopTimer();
    stopThread (stopTimeoutMs);
}

juce::StringArray InternalPlugin::PresetSearcher::searchWords (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text, " \t\r\n", "\"");
    for (auto& word : words)
        word = word.unquoted().trim();
    words.removeEmptyStrings();
    return words;
}

void InternalPlugin::PresetSearcher::triggerSearch (SearchParameters search, juce::ValueTree results)
{
    auto* p = processor.get();
    if (p == nullptr || !p->isMasterProcessor())
        return;

    mode = textSearchMode;
    if (isThreadRunning())
        stopThread (stopTimeoutMs);

    params = search;
    params.platform = p->getName();
    target = results;
    startThread (juce::Thread::Priority::low);
}

void InternalPlugin::PresetSearcher::triggerQuickRefresh()
{
    auto* p = processor.get();
    if (p == nullptr || !p->isMasterProcessor() || isThreadRunning())
        return;

    mode = quickRefreshMode;
    startThread();
}

void InternalPlugin::PresetSearcher::timerCallback()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    if (!p->isMasterProcessor() || deepRefreshDone)
    {
        stopTimer();
        return;
    }

    // The scan at start works on the catalogue as stored: until the library has read it, what the scan would
    // drop or complete is not there yet.
    if (auto* library = p->sharedData->getLibrary(); library != nullptr && !library->isLibraryLoaded())
        return;

    if (!isThreadRunning())
    {
        mode = deepRefreshMode;
        startThread (juce::Thread::Priority::low);
    }
}

void InternalPlugin::PresetSearcher::run()
{
    switch (mode.load())
    {
        case textSearchMode:
            search();
            break;
        case quickRefreshMode:
            quickRefresh();
            break;
        case deepRefreshMode:
            deepRefresh();
            break;
        default:
            break;
    }
}

//==============================================================================
void InternalPlugin::PresetSearcher::search()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    const auto words = searchWords (params.search);

    juce::Array<juce::ValueTree> presets;
    {
        const juce::ScopedLock sl (p->presetLock);
        const auto records = p->getPresetRecords();
        auto* library = p->sharedData->getLibrary();
        std::optional<juce::ScopedLock> libraryLock;
        if (library != nullptr)
            libraryLock.emplace (library->libraryLock);
        for (const auto& preset : records)
            presets.add (preset.createCopy());
    }

    juce::Array<juce::ValueTree> matches;
    for (const auto& preset : presets)
    {
        if (threadShouldExit())
            return;

        bool found = false;
        for (const auto* field : searchFields)
        {
            if (!preset.hasProperty (field))
                continue;
            const auto text = preset.getProperty (field).toString();
            for (const auto& word : words)
                if (text.containsIgnoreCase (word))
                    found = true;
            if (found)
                break;
        }

        if (found)
            matches.add (preset);
    }

    // The target may be shown: it is changed on the message thread.
    juce::MessageManager::callAsync (
        [results = target, matches]() mutable
        {
            for (const auto& match : matches)
                results.appendChild (match, nullptr);
        });
}

void InternalPlugin::PresetSearcher::quickRefresh()
{
    scanFolders();
    mode = quickRefreshDone;
}

void InternalPlugin::PresetSearcher::scanFolders()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    if (threadShouldExit())
        return;

    if (presetDir().existsAsFile())
        presetDir().deleteFile();
    presetDir().createDirectory();

    const auto product = juce::File::createLegalFileName (p->getName());
    juce::Array<juce::File> files;
    addPresetFromDir (factoryPresetDir().getChildFile (product), files);
    addPresetFromDir (presetDir().getChildFile (product), files);
    if (threadShouldExit())
        return;

    // The library's list from now on (a list installed by hand is replaced, as every refresh does).
    juce::ValueTree records;
    {
        const juce::ScopedLock sl (p->presetLock);
        p->presetsTreeInstalled = false;
        records = p->getPresetRecords();
        p->presetList.sort (true);
    }

    if (matchRecordsToFiles (records, files))
        p->sendChangeMessage();
}

void InternalPlugin::PresetSearcher::addPresetFromDir (const juce::File& folder, juce::Array<juce::File>& listed)
{
    auto* p = processor.get();
    if (p == nullptr || !folder.isDirectory())
        return;

    // Only the user's own files are renamed or filed; the factory's are listed as they are.
    const bool mayRename = folder.isAChildOf (presetDir());

    juce::Array<juce::File> files;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        if (threadShouldExit())
            return;
        if (entry.getFile().getFileExtension().equalsIgnoreCase (".fx"))
            files.add (entry.getFile());
    }

    for (auto file : files)
    {
        if (threadShouldExit())
            return;
        if (!file.existsAsFile())
            continue;

        const auto base = file.getFileNameWithoutExtension();
        const auto proper = toProperName (base);
        if (proper.trim().isEmpty())
            continue;

        if (proper != base && mayRename)
        {
            const auto sibling = file.getSiblingFile (proper + ".fx");
            // A sibling that is this very file in another spelling is renamed; a real other file of that name
            // keeps both, since either may be the user's only copy.
            if ((!sibling.exists() || isSameFile (file, sibling)) && renameKeepingFile (file, sibling))
                file = sibling;
        }

        // A file that arrived loose in the user's product folder is filed in its pack, as a download is, so
        // that it is listed with a record of its own; one whose place is taken stays where it is.
        if (mayRename && file.getParentDirectory() == folder)
        {
            const auto xml = cantrel::presets::readPresetXml (file);
            const auto pack = xml != nullptr ? xml->getStringAttribute ("pack") : juce::String();
            const auto packFolder =
                folder.getChildFile (cantrel::presets::isUsableFolderName (pack) ? pack : juce::String ("User"));
            const auto destination = packFolder.getChildFile (file.getFileName());
            if (!destination.exists() && packFolder.createDirectory() && file.moveFileTo (destination))
                file = destination;
        }

        if (file.getParentDirectory() != folder)
            listed.add (file);

        const juce::ScopedLock sl (p->presetLock);
        const auto name = toProperName (proper);
        if (!p->presetList.contains (name, true))
            p->presetList.add (name);
    }
}

bool InternalPlugin::PresetSearcher::matchRecordsToFiles (juce::ValueTree records, const juce::Array<juce::File>& files)
{
    auto* p = processor.get();
    auto* library = p != nullptr ? p->sharedData->getLibrary() : nullptr;
    if (library == nullptr || !records.isValid())
        return false;

    const auto product = juce::File::createLegalFileName (p->getName());
    const auto userFolder = presetDir().getChildFile (product);
    const auto factoryFolder = factoryPresetDir().getChildFile (product);
    const auto isOurs = [&] (const juce::File& file)
    { return file.isAChildOf (userFolder) || file.isAChildOf (factoryFolder); };

    // Which files have a record: read under the lock, the files are read without it.
    juce::Array<juce::File> unknown;
    {
        const juce::ScopedLock sl (library->libraryLock);
        std::unordered_set<std::string> known;
        for (const auto& record : records)
            known.insert (record.getProperty ("path").toString().toStdString());
        for (const auto& file : files)
            if (known.count (file.getFullPathName().toStdString()) == 0)
                unknown.add (file);
    }

    juce::Array<juce::ValueTree> read;
    for (const auto& file : unknown)
    {
        if (threadShouldExit())
            return false;
        const auto xml = cantrel::presets::readPresetXml (file);
        read.add (xml != nullptr && xml->getNumAttributes() > 0 ? cantrel::presets::presetTreeFromXml (*xml)
                                                                : juce::ValueTree ("Preset"));
    }

    const juce::ScopedLock sl (library->libraryLock);
    bool changed = false;
    const auto fileIsGone = [&] (const juce::ValueTree& record)
    {
        const auto path = record.getProperty ("path").toString();
        return !juce::File::isAbsolutePath (path) || !juce::File (path).existsAsFile();
    };

    // Every file without a record gets a whole one: a record of its name that has no file (a record the
    // catalogue kept without its path, or one made by a load) takes it, else a new one is made.
    for (int i = 0; i < unknown.size(); ++i)
    {
        const auto& file = unknown.getReference (i);
        const auto name = toProperName (file.getFileNameWithoutExtension());
        juce::ValueTree record;
        for (const auto& candidate : records)
            if (candidate.getProperty ("name").toString().equalsIgnoreCase (name) && fileIsGone (candidate)
                && (!record.isValid() || candidate.getProperty ("name").toString() == name))
                record = candidate;
        if (!record.isValid())
        {
            record = juce::ValueTree ("Preset");
            records.appendChild (record, nullptr);
        }

        const auto& fileTree = read.getReference (i);
        for (int k = 0; k < fileTree.getNumProperties(); ++k)
        {
            const auto key = fileTree.getPropertyName (k);
            if (key.toString() != "state" && key.toString() != "path" && !record.hasProperty (key))
                record.setProperty (key, fileTree.getProperty (key).toString(), nullptr);
        }
        record.setProperty ("name", name, nullptr);
        record.setProperty ("pack", file.getParentDirectory().getFileName(), nullptr);
        record.setProperty ("path", file.getFullPathName(), nullptr);
        changed = true;
    }

    // A record of a file of ours that is gone: the user's own goes (nothing can bring it back); a store
    // preset keeps its record, without the path, and is fetched again when it is loaded.
    for (int i = records.getNumChildren(); --i >= 0;)
    {
        auto record = records.getChild (i);
        const auto path = record.getProperty ("path").toString();
        if (!juce::File::isAbsolutePath (path) || !isOurs (juce::File (path)) || !fileIsGone (record))
            continue;
        if (record.hasProperty ("id"))
            record.removeProperty ("path", nullptr);
        else
            records.removeChild (i, nullptr);
        changed = true;
    }

    return changed;
}

void InternalPlugin::PresetSearcher::deepRefresh()
{
    auto* p = processor.get();
    if (p == nullptr || deepRefreshDone)
        return;

    // The scan at start: every file gets its record first, then the records the catalogue kept are checked.
    scanFolders();

    if (auto* library = p->sharedData->getLibrary())
    {
        const auto list = library->getPresetsListFor (p->getName());
        juce::Array<juce::ValueTree> records;
        {
            const juce::ScopedLock sl (library->libraryLock);
            for (const auto& record : list)
                if (!record.hasProperty ("id"))
                    records.add (record);
        }

        for (const auto& record : records)
        {
            if (threadShouldExit())
                return;
            refreshPreset (record);
        }

        cleanPresets();
    }

    if (threadShouldExit())
        return;

    deepRefreshDone = true;
    p->sendChangeMessage();
}

void InternalPlugin::PresetSearcher::refreshPreset (juce::ValueTree record)
{
    auto* p = processor.get();
    auto* library = p != nullptr ? p->sharedData->getLibrary() : nullptr;
    if (library == nullptr)
        return;

    juce::String name;
    juce::File file;
    {
        const juce::ScopedLock sl (library->libraryLock);
        name = record.getProperty ("name").toString();
        const auto path = record.getProperty ("path").toString();
        if (juce::File::isAbsolutePath (path))
            file = juce::File (path);
    }
    if (name.isEmpty())
        return;

    // The record's own file, else the file its name finds.
    if (!file.existsAsFile())
        file = p->getPresetFile (name);
    const auto xml = cantrel::presets::readPresetXml (file);
    if (xml == nullptr)
        return;

    auto fileTree = cantrel::presets::presetTreeFromXml (*xml);
    fileTree.setProperty ("pack", file.getParentDirectory().getFileName(), nullptr);

    const juce::ScopedLock sl (library->libraryLock);
    record.removeProperty ("state", nullptr);
    record.setProperty ("path", file.getFullPathName(), nullptr);
    for (int i = 0; i < fileTree.getNumProperties(); ++i)
    {
        if (threadShouldExit())
            return;
        const auto key = fileTree.getPropertyName (i);
        if (key.toString() != "state" && !record.hasProperty (key))
            record.setProperty (key, fileTree.getProperty (key).toString(), nullptr);
    }

    // The file's asset belongs to this record and to the library's assets, not to whatever preset the
    // processor has loaded.
    auto asset = record.getOrCreateChildWithName ("asset", nullptr);
    const auto fileAsset = fileTree.getChildWithName ("asset");
    if (fileAsset.isValid() && (int) fileAsset.getProperty ("id", -1) != -1)
    {
        if (asset.getNumProperties() == 0)
            asset.copyPropertiesFrom (fileAsset, nullptr);
        library->addOrUpdateAsset (fileAsset.createCopy());
    }
}

void InternalPlugin::PresetSearcher::cleanPresets()
{
    auto* p = processor.get();
    auto* library = p != nullptr ? p->sharedData->getLibrary() : nullptr;
    if (library == nullptr)
        return;

    const auto product = p->getName();
    const juce::ScopedLock sl (library->libraryLock);
    auto list = library->getPresetsListFor (product);

    juce::StringArray seen;
    for (int i = list.getNumChildren(); --i >= 0;)
    {
        if (threadShouldExit())
            return;

        auto record = list.getChild (i);
        const auto name = toProperName (record.getProperty ("name").toString());
        if (name.isEmpty())
        {
            list.removeChild (i, nullptr);
            continue;
        }

        record.removeProperty ("state", nullptr);
        const auto pack = record.getProperty ("pack").toString();

        // A record of a file lying loose in the product folder goes; the file stays (it may be the only copy),
        // and the next listing files it in its pack. A record without a store id whose file is gone (or that
        // never had one) takes the file its name finds; with no such file it is a record of nothing, and goes.
        bool removed = pack.equalsIgnoreCase (product);
        const auto path = record.getProperty ("path").toString();
        if (!removed && !record.hasProperty ("id")
            && (!juce::File::isAbsolutePath (path) || !juce::File (path).existsAsFile()))
        {
            if (const auto file = p->getPresetFile (name); file.existsAsFile())
                record.setProperty ("path", file.getFullPathName(), nullptr);
            else
                removed = true;
        }

        const auto key = name + pack;
        if (seen.contains (key))
            removed = true;
        else
            seen.add (key);

        if (removed)
            list.removeChild (i, nullptr);
    }
}
