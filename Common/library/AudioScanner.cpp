#include "library/AudioScanner.h"

#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "core/ThreadNames.h"
#include "library/LibraryManager.h"

namespace
{
// Deeper than any real folder tree; only a pathological one is cut here.
constexpr int maxDepth = 64;

/** Adds a "dir" node for the folder unless one is there. */
void recordFolder (juce::ValueTree directories, const juce::String& path)
{
    for (const auto& dir : directories)
        if (dir.getProperty ("path").toString() == path)
            return;

    juce::ValueTree dir ("dir");
    dir.setProperty ("path", path, nullptr);
    directories.appendChild (dir, nullptr);
}
} // namespace

AudioScanner::AudioScanner (LibraryManager* libraryToUse, juce::StringArray foldersToWalk)
    : juce::Thread (ThreadNames::audioScanner)
    , library (libraryToUse)
    , folders (std::move (foldersToWalk))
{
}

AudioScanner::~AudioScanner()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void AudioScanner::run()
{
    // No lock over the walk: each file's facts are read without it and only its insert takes it, so a lookup
    // from the interface waits for one insert, not for the whole scan.

    // Links are followed, but each real folder is walked once, so a link back up the tree ends the descent.
    juce::StringArray visited;

    for (const auto& path : folders)
    {
        if (threadShouldExit())
            return;
        if (juce::File::isAbsolutePath (path))
            walk (juce::File (path), visited, 0);
    }
}

void AudioScanner::walk (const juce::File& folder, juce::StringArray& visited, int depth)
{
    const auto real = cantrel::resolvedPath (folder);
    if (depth > maxDepth || real == juce::File() || !real.isDirectory() || visited.contains (real.getFullPathName()))
        return;

    visited.add (real.getFullPathName());

    const auto wildcard = library->audioFormats.getWildcardForAllFormats();
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, wildcard))
    {
        if (threadShouldExit())
            return;
        scanFile (file);
    }

    for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false))
    {
        if (threadShouldExit())
            return;
        walk (child, visited, depth + 1);
    }
}

void AudioScanner::scanFile (const juce::File& file)
{
    if (file.getParentDirectory().getFileName() == excludedFolderName)
        return;

    // Store previews of clips.
    if (file.getFileNameWithoutExtension().endsWith ("_p"))
        return;

    std::unique_ptr<juce::AudioFormatReader> audio (library->audioFormats.createReaderFor (file));
    if (audio == nullptr || audio->sampleRate <= 0.0)
        return;

    const auto seconds = (juce::int64) ((double) audio->lengthInSamples / audio->sampleRate);
    audio.reset();

    auto target = file;
    if (seconds >= 60)
        library->addTrack (target, false);
    else
        library->addSample (target, false);
}

//==============================================================================
void LibraryManager::stopScan() { scanner.reset(); }

void LibraryManager::startScan (const juce::StringArray& foldersToWalk)
{
    scanner = std::make_unique<AudioScanner> (this, foldersToWalk);
    scanner->startThread();
}

bool LibraryManager::isScanning() const { return scanner != nullptr && scanner->isThreadRunning(); }

bool LibraryManager::waitForScan (int timeoutMs)
{
    return scanner == nullptr || scanner->waitForThreadToExit (timeoutMs);
}

void LibraryManager::scanDirectory (const juce::File& folder)
{
    // The previous walk ends first (at its next file), so that two walks never add the same folders at once.
    stopScan();

    juce::StringArray walkList;
    {
        const juce::ScopedLock sl (libraryLock);
        auto directories = library.getOrCreateChildWithName ("directories", nullptr);

        recordFolder (directories, folder.getFullPathName());

        for (const auto& dir : directories)
        {
            const auto dirPath = dir.getProperty ("path").toString();
            if (juce::File::isAbsolutePath (dirPath) && juce::File (dirPath).isDirectory())
                walkList.add (dirPath);
        }
    }

    if (downloadDirectory().isDirectory())
        walkList.add (downloadDirectory().getFullPathName());

    startScan (walkList);
}

void LibraryManager::rescanLibrary (juce::FileSearchPath paths)
{
    stopScan();

    libraryPaths = paths;

    juce::StringArray walkList;
    {
        const juce::ScopedLock sl (libraryLock);

        // Only what a scan made goes: store assets and their "owned" marks in "Samples" stay.
        for (auto list : {samples, tracks})
            for (int i = list.getNumChildren(); --i >= 0;)
                if (list.getChild (i).hasType ("Sample") || list.getChild (i).hasType ("Track"))
                    list.removeChild (i, nullptr);

        auto directories = library.getOrCreateChildWithName ("directories", nullptr);

        for (int i = 0; i < paths.getNumPaths(); ++i)
        {
            const auto path = paths[i].getFullPathName();
            walkList.addIfNotAlreadyThere (path);
            recordFolder (directories, path);
        }
    }

    sendChangeMessage();
    startScan (walkList);
}
