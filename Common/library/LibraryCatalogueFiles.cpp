// The library's files while it runs: the "Catalog Writer" thread that writes a category soon after it
// changed, and the preset catalogue's merge with its file.
//
// Several processes may share one user folder (two hosts, a host and the Standalone). Each reads the files at
// start and writes them as it goes; the preset catalogue is written as a merge, so that the last to write does
// not erase the records another process added meanwhile: a record on disk that this process neither has nor
// had at its last read or write was added elsewhere and is taken in; one that only the other side changed
// takes the other side's change; one that both sides made or changed keeps this process's values and gains
// what only the other side has; a record this process removed stays removed. The read-merge-write of the file is
// one step for every process on the machine (an inter-process lock), and for every library of this process.
// The preset files themselves stay the truth: whatever a merge cannot know, the scan at start rebuilds from
// them.

#include "library/CatalogueWriter.h"

#include "core/FileNaming.h"
#include "core/SharedConstants.h"
#include "core/ThreadNames.h"
#include "core/TreeFile.h"

#include <map>

namespace
{
/** The longest a write waits for another process's write of the same file before it goes ahead anyway. */
constexpr int interProcessWaitMs = 3000;

juce::CriticalSection& fileLockOfThisProcess()
{
    static juce::CriticalSection lock;
    return lock;
}

/** One name per library folder, so that processes with different user folders never wait for each other. */
juce::String interProcessLockName()
{
    return "cantrel-library-" + juce::String::toHexString (libraryDir().getFullPathName().hashCode64());
}

/** A preset record's identity across processes: its name, in any letter case, in its pack. */
juce::String keyOf (const juce::ValueTree& record)
{
    return toProperName (record.getProperty ("name").toString()).toLowerCase() + "\n"
           + record.getProperty ("pack").toString().toLowerCase();
}

std::map<juce::String, juce::ValueTree> byKey (const juce::ValueTree& list)
{
    std::map<juce::String, juce::ValueTree> records;
    for (const auto& record : list)
        records.emplace (keyOf (record), record);
    return records;
}

juce::ValueTree recordWithKey (const std::map<juce::String, juce::ValueTree>& records, const juce::String& key)
{
    const auto found = records.find (key);
    return found != records.end() ? found->second : juce::ValueTree();
}
} // namespace

//==============================================================================
LibraryManager::CatalogueWriter::CatalogueWriter (LibraryManager& ownerToUse)
    : juce::Thread (ThreadNames::catalogueWriter)
    , owner (ownerToUse)
    , root (ownerToUse.library)
{
    root.addListener (this);
    startThread (juce::Thread::Priority::low);
}

LibraryManager::CatalogueWriter::~CatalogueWriter()
{
    root.removeListener (this);
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

bool LibraryManager::CatalogueWriter::isIdle() const
{
    if (writing.load())
        return false;
    for (const auto& flag : changed)
        if (flag.load())
            return false;
    return true;
}

void LibraryManager::CatalogueWriter::noteChange (juce::ValueTree tree)
{
    // The category is the ancestor that is a child of the root; changes of the root itself, or of what is never
    // written ("directories"), are not noted.
    while (tree.isValid())
    {
        const auto parent = tree.getParent();
        if (parent == root)
        {
            const int index = categoryNames().indexOf (tree.getType().toString());
            if (index >= 0)
            {
                changed[(size_t) index] = true;
                notify();
            }
            return;
        }
        tree = parent;
    }
}

void LibraryManager::CatalogueWriter::run()
{
    while (!threadShouldExit())
    {
        wait (-1);

        // Gathered for a moment: a burst of changes is one write.
        const auto due = juce::Time::getMillisecondCounter() + (juce::uint32) gatherMs;
        for (auto now = juce::Time::getMillisecondCounter(); now < due && !threadShouldExit();
             now = juce::Time::getMillisecondCounter())
            wait ((int) (due - now));
        if (threadShouldExit())
            return;

        writing = true;
        for (int i = 0; i < (int) changed.size(); ++i)
            if (changed[(size_t) i].exchange (false))
                owner.writeCategory (i);
        writing = false;
    }
}

//==============================================================================
bool LibraryManager::waitForCatalogueWrites (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (writer != nullptr && !writer->isIdle())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

void LibraryManager::writeCategory (int index)
{
    if (!juce::isPositiveAndBelow (index, categoryNames().size()) || !categoryRead[(size_t) index])
        return;

    const auto folder = libraryDir();
    if (!cantrel::makeFolder (folder))
        return;
    const auto file = folder.getChildFile (categoryNames()[index]);
    const bool isPresets = categoryTree (index) == presets;

    const juce::ScopedLock processLock (fileLockOfThisProcess());
    juce::InterProcessLock machineLock (interProcessLockName());
    // A lock that cannot be had in time (another process stuck in its write) does not keep this one's changes
    // off the disk: they are written anyway.
    const bool locked = machineLock.enter (interProcessWaitMs);

    juce::ValueTree copy;
    {
        const auto stored = isPresets ? TreeFile::read (file) : juce::ValueTree();
        const juce::ScopedLock sl (libraryLock);
        if (stored.isValid() && stored.getType() == presets.getType())
            takeOtherWrites (stored);
        copy = categoryTree (index).createCopy();
    }

    if (TreeFile::write (copy, file) && isPresets)
    {
        const juce::ScopedLock sl (libraryLock);
        presetsOnDisk = copy;
    }

    if (locked)
        machineLock.exit();
}

void LibraryManager::mergeStoredPresets (const juce::ValueTree& stored)
{
    presets.copyPropertiesFrom (stored, nullptr);

    // The product lists keep their identity (a processor holds its product's list from its first preset on);
    // a record made before the read ended is newer than the file's and keeps its values over the file's.
    for (const auto& storedList : stored)
    {
        auto list = presets.getChildWithName (storedList.getType());
        if (!list.isValid())
        {
            presets.appendChild (storedList.createCopy(), nullptr);
            continue;
        }

        const auto made = byKey (list);
        int position = 0;
        for (const auto& record : storedList)
        {
            if (auto newer = recordWithKey (made, keyOf (record)); newer.isValid())
            {
                for (int i = 0; i < record.getNumProperties(); ++i)
                    if (const auto key = record.getPropertyName (i); !newer.hasProperty (key))
                        newer.setProperty (key, record.getProperty (key), nullptr);
                continue;
            }
            list.addChild (record.createCopy(), position++, nullptr);
        }
    }

    presetsOnDisk = stored.createCopy();
}

void LibraryManager::takeOtherWrites (const juce::ValueTree& stored)
{
    for (const auto& storedList : stored)
    {
        auto list = presets.getOrCreateChildWithName (storedList.getType(), nullptr);
        const auto mine = byKey (list);
        const auto before = byKey (presetsOnDisk.getChildWithName (storedList.getType()));

        for (const auto& record : storedList)
        {
            const auto key = keyOf (record);
            auto own = recordWithKey (mine, key);
            const auto known = recordWithKey (before, key);

            if (!own.isValid())
            {
                // Not here: removed by this process when it was known, added elsewhere when it was not.
                if (!known.isValid())
                    list.appendChild (record.createCopy(), nullptr);
            }
            else if (known.isValid() && own.isEquivalentTo (known))
            {
                if (!record.isEquivalentTo (known))
                    own.copyPropertiesAndChildrenFrom (record, nullptr);
            }
            else
            {
                // Made or changed on both sides: this process's values stand, and what only the other side knows
                // (a store id, say) is added.
                for (int i = 0; i < record.getNumProperties(); ++i)
                    if (const auto name = record.getPropertyName (i); !own.hasProperty (name))
                        own.setProperty (name, record.getProperty (name), nullptr);
            }
        }
    }
}
