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
        for (const auto& preset : p->presets)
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
    auto* p = processor.get();
    if (p == nullptr)
        return;

    auto* library = p->sharedData->getLibrary();
    const auto list = library != nullptr ? library->getPresetsListFor (p->getName()) : juce::ValueTree();

    if (threadShouldExit())
        return;

    if (presetDir().existsAsFile())
        presetDir().deleteFile();
    presetDir().createDirectory();

    const auto product = juce::File::createLegalFileName (p->getName());
    addPresetFromDir (factoryPresetDir().getChildFile (product));
    addPresetFromDir (presetDir().getChildFile (product));

    if (list.isValid())
    {
        p->setPresetsTree (list);
    }
    else
    {
        const juce::ScopedLock sl (p->presetLock);
        p->presetList.sort (true);
    }

    mode = quickRefreshDone;
}

void InternalPlugin::PresetSearcher::addPresetFromDir (const juce::File& folder)
{
    auto* p = processor.get();
    if (p == nullptr || !folder.isDirectory())
        return;

    // Only the user's own files are renamed; the factory's are listed as they are.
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
            if (!sibling.exists() || isSameFile (file, sibling))
                renameKeepingFile (file, sibling);
        }

        const juce::ScopedLock sl (p->presetLock);
        const auto listed = toProperName (proper);
        if (!p->presetList.contains (listed, true))
            p->presetList.add (listed);
    }
}

void InternalPlugin::PresetSearcher::deepRefresh()
{
    auto* p = processor.get();
    if (p == nullptr || deepRefreshDone)
        return;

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
    {
        const juce::ScopedLock sl (library->libraryLock);
        name = record.getProperty ("name").toString();
    }
    if (name.isEmpty())
        return;

    const auto file = p->getPresetFile (name);
    const auto xml = cantrel::presets::readPresetXml (file);
    if (xml == nullptr)
        return;

    auto fileTree = cantrel::presets::presetTreeFromXml (*xml);
    fileTree.setProperty ("pack", file.getParentDirectory().getFileName(), nullptr);

    const juce::ScopedLock sl (library->libraryLock);
    record.removeProperty ("state", nullptr);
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
        // and the next listing files it in its pack.
        bool removed = pack.equalsIgnoreCase (product) || (!record.hasProperty ("id") && !record.hasProperty ("path"));

        const auto key = name + pack;
        if (seen.contains (key))
            removed = true;
        else
            seen.add (key);

        if (removed)
            list.removeChild (i, nullptr);
    }
}
