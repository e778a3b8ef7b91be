#pragma once

// The "Audio Scanner" thread: walks a fixed list of folders for audio files and adds each to the library as a
// sample or a track by its length. It reads the folders and the files without libraryLock and takes it only
// for each insert, so lookups on the message thread never wait for the walk. It ends at the next file once
// asked to stop.

#include <juce_core/juce_core.h>

class LibraryManager;

class AudioScanner : public juce::Thread
{
public:
    /** Files directly inside a folder of this name are store previews kept beside downloaded clips, not the
        user's audio; the scan leaves them out. */
    static inline const juce::String excludedFolderName{"Previews"};

    /** Builds the thread without starting it. */
    AudioScanner (LibraryManager* library, juce::StringArray folders);

    /** Asks the walk to stop and waits for it (never kills it: it may be inside an insert, holding
        libraryLock). */
    ~AudioScanner() override;

    void run() override;

private:
    void walk (const juce::File& folder, juce::StringArray& visited, int depth);
    void scanFile (const juce::File& file);

    LibraryManager* library;
    juce::StringArray folders;
};
