#pragma once

// The content library of the process: one instance, created and destroyed by MySharedData and reached
// through MySharedData::getLibrary. It keeps the catalogue of the user's content as trees below one root
// ("Library"): the scanned audio ("Samples", "Tracks"), the preset records of each product ("Presets"), the
// preset packs of each product ("Packs") and the audio packs ("AudioPacks"). It reads them from the
// "Library" folder on its "Library Reader" thread at start, writes them back on its "Catalog Writer" thread
// soon after they change (and once more when it goes), scans folders for
// audio on its "Audio Scanner" thread, fetches whole preset packs on its "Pack Downloader" thread, and
// turns the replies of its own web client into catalogue changes and installed pack archives. Every change
// is announced through its change broadcaster.
//
// libraryLock guards the category trees. Every operation that reads or changes them takes it (it is
// re-entrant); the reader holds it for its whole run at start, a scan only for each insert, so a lookup
// waits for one insert of a scan, not for the walk.
//
// Sources, by concern:
//   LibraryManager.cpp           lifetime, the files, the reader, settings and the generic lookups
//   LibraryCatalogueFiles.cpp    the writer thread and the preset catalogue's merge with what another process wrote
//   LibraryManagerCatalogue.cpp  preset lists, pack lookups and merges, pack folders, the ownership rule
//   LibraryManagerAssets.cpp     store assets, local search, downloads and the reply handler
//   LibraryManagerRecords.cpp    sample and track records, their menus and ValueTreeSorter
//   AudioScanner.cpp             the folder walk and the scans that start it
//   PackDownloader.cpp           whole-pack downloads
//   PackArchive.cpp              installing pack archives (shared with the start-up installer)
//   PackInstaller.cpp            the thread that installs the archives the library's downloads bring
//   ScanForAudioWindow.cpp       the "Scan for Audio" window (a panel: built with the UI)

#include "online/SearchParameters.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <set>

class API_Adaptor;
class AudioScanner;
class PackDownloader;
class PackInstaller;

/** Orders tree children by a primary and a secondary property, compared as text in natural order (digit runs
    by value) ignoring case. A strict weak order: invalid trees sort first, a missing property reads as empty
    text. For juce::ValueTree::sort. */
class ValueTreeSorter
{
public:
    ValueTreeSorter (juce::String primaryKey, juce::String secondaryKey);

    int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const;

private:
    juce::Identifier primary, secondary;
};

class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener
{
public:
    /** Starts the reader, loads the scan folders from "Settings" and scans the download folders. Message thread.
        Without readStoredFiles nothing of the stored catalogue is read, the library never counts as loaded and
        its category files are left as they are at exit (a tool that only needs the library's services). */
    explicit LibraryManager (bool readStoredFiles = true);

    /** Stops the scanner, the downloader, the writer and the reader, then writes the categories that were read
        and the settings. Message thread. */
    ~LibraryManager() override;

    /** The product whose "presets" are the sample records and whose packs are audio packs. */
    static inline const juce::String samplePlayerName{"Sample Player"};

    /** The category trees, in the order they are read and written. */
    static const juce::StringArray& categoryNames();

    //==============================================================================
    // Store and files.

    /** Adds the existing folders of settings' "PathList" to libraryPaths. */
    void loadSettings (juce::ValueTree settings);

    /** Writes libraryPaths into settings as "PathList" (after an empty "Library" child). */
    void saveSettings (juce::ValueTree settings);

    void loadScene (juce::ValueTree) {}
    void saveScene (juce::ValueTree) {}

    /** The first node, in pre-order over the whole root (the root included), whose property key equals value;
        invalid when none. */
    juce::ValueTree getNodeWithProp (const juce::Identifier& key, const juce::var& value);

    /** The node whose "path", else whose "audioFile", equals the path; invalid when none. */
    juce::ValueTree getItemWithPath (const juce::String& path);

    /** Copies every property of the record onto its library node (found by "audioFile", else by "id"). */
    void copyMeta (juce::ValueTree record);

    /** True once the reader has been through every library file. Any thread. */
    bool isLibraryLoaded() const { return libraryLoaded.load(); }

    /** Waits, without pumping messages, until the reader has ended; false on the time-out. For tools and
        tests that need the stored catalogue before going on. */
    bool waitForReader (int timeoutMs);

    /** Waits, without pumping messages, until every change made so far is on disk (the writer is idle with
        nothing left to write); false on the time-out. */
    bool waitForCatalogueWrites (int timeoutMs);

    /** Asks the reader, the scanner and the pack downloader to stop, without waiting: the first step of the
        destruction, for an owner that tears down in stages. A reader stopped early leaves the library
        unloaded, and its unread files are not written back. */
    void signalThreadsToStop();

    //==============================================================================
    // Preset and pack catalogue.

    /** The product's preset list (created when missing); for "Sample Player" the "Samples" tree. */
    juce::ValueTree getPresetsListFor (const juce::String& product);

    /** The product's preset node with that "name" (or "id"); invalid when none. */
    juce::ValueTree getPreset (const juce::String& product, const juce::String& name);
    juce::ValueTree getPreset (const juce::String& product, int id);

    /** Looks the preset of the record's "id" up; the library keeps its nodes as the presets side wrote them. */
    void updatePreset (const juce::String& product, juce::ValueTree record);

    /** The product's pack node with that id, created and asked for on first use; invalid for -1 when none. */
    juce::ValueTree getPackMeta (const juce::String& product, int id);

    /** The product's pack node with that name (proper case), created and asked for on first use. Before the
        library is loaded a new node is returned detached. */
    juce::ValueTree getPackMeta (const juce::String& product, const juce::String& pack);

    juce::ValueTree getAudioPackMeta (int id);
    juce::ValueTree getAudioPackMeta (const juce::String& name);

    /** Merges a web record of a preset pack (needs "id" and "name") into the product's pack list. Any thread. */
    void updatePackMeta (const juce::String& product, juce::ValueTree record);
    void updateAudioPackMeta (juce::ValueTree record);

    /** The pack folder names of the product in the factory and the per-user preset folders, natural order. */
    juce::StringArray listPresetPacks (const juce::String& product) const;

    /** The preset names (".fx" files) of one pack folder of the product in both preset folders; an empty pack
        lists the product folder itself. */
    juce::StringArray listPresetsInPack (const juce::String& product, const juce::String& pack) const;

    /** Whether the user owns the preset of this metadata record. */
    static bool isPresetOwned (const juce::ValueTree& record, int userId);

    //==============================================================================
    // Store assets, search, downloads and web replies.

    /** The store asset with that id in "Samples"; when missing, invalid, and the clip's record is asked for
        once per id (its reply is merged with addOrUpdateAsset). */
    juce::ValueTree getAsset (int id);
    bool isClipOwned (int id);

    /** Stores a web clip record as the asset node of its "id" (a record never sets "path"). */
    void addOrUpdateAsset (juce::ValueTree record);

    juce::ValueTree getAssetFor (const juce::File& file);
    juce::ValueTree getAssetNumber (int index);

    /** Local search over "Samples" and "Tracks"; the matches also replace the content of the search results. */
    juce::ValueTree searchAudio (SearchParameters params);
    void searchOnline (SearchParameters params);
    juce::ValueTree searchForPlugs (SearchParameters) { return juce::ValueTree ("results"); }
    SearchParameters getLastSearchParams() const;

    /** Queues the download of a web file; a ".zip" pack archive is installed when it arrives, on the library's
        "Pack Installer" thread, and the user is told how it went. Only addresses of the web API's host over a
        safe transport are fetched. */
    void downloadFile (juce::URL url);

    /** The reply handler of the library's web client; any other broadcaster is passed on as a change. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The library's own web client. */
    API_Adaptor& getWebClient() { return *webClient; }

    //==============================================================================
    // Sample and track records.

    juce::ValueTree addAudio (juce::File& file, bool readTags);
    juce::ValueTree addSample (juce::File& file, bool readTags);
    juce::ValueTree addTrack (juce::File& file, bool readTags);
    void buildBasicMetaData (juce::ValueTree& record, bool readTags);
    void updateTrackFileInfo (juce::ValueTree& track, juce::ValueTree& info);
    juce::ValueTree getOrCreateTrackWithPath (juce::String path);
    bool existsInLibrary (const juce::String& title);
    bool existsInLibrary (const juce::File& file);
    bool existsInLibrary (const juce::File& file, const juce::String&);

    /** Removes the record and its files; only files inside the per-user folder are deleted. */
    void deleteItem (juce::ValueTree record);

    void addOrUpdateClip (juce::ValueTree clip);
    void sortSamples();
    juce::PopupMenu getSamplesMenu();
    juce::PopupMenu getTracksMenu();
    juce::StringArray getArtistList();

    //==============================================================================
    // Scanning.

    /** Records the folder under "directories" and scans every recorded folder plus the download folder. */
    void scanDirectory (const juce::File& folder);

    /** Makes paths the scan folders, removes the scanned records and scans exactly those folders. */
    void rescanLibrary (juce::FileSearchPath paths);

    /** Opens the "Scan for Audio" window over this library (it deletes itself when closed). Built with the UI. */
    void selectLibraryPaths();

    /** True while a scan walks. Any thread. */
    bool isScanning() const;

    /** Waits, without pumping messages, until the current scan has ended; false on the time-out. */
    bool waitForScan (int timeoutMs);

    //==============================================================================
    // Pack downloads.

    void downloadPack (const juce::String& product, int id);
    bool isDownloadingPack (int id);
    void cancelPackDownload();
    float getPackDLProgress() const;

    /** The downloader, for its client and its state. */
    PackDownloader& getPackDownloader() { return *packDownloader; }

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sendChangeMessage(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sendChangeMessage(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

    //==============================================================================
    juce::FileSearchPath libraryPaths;

    juce::ValueTree library{"Library"};
    juce::ValueTree samples{"Samples"}, tracks{"Tracks"}, presets{"Presets"}, packs{"Packs"}, audioPacks{"AudioPacks"};
    juce::ValueTree searchResults{"searchResults"};

    juce::AudioFormatManager audioFormats;

    /** Guards the category trees; re-entrant. */
    juce::CriticalSection libraryLock;

private:
    class LibraryReader;
    class CatalogueWriter;
    friend class AudioScanner;

    void readLibraryFiles (juce::Thread& reader);
    void writeLibraryFiles();
    /** Writes one category that was read: the preset catalogue merged with what another process wrote since
        this one last read or wrote it, the others as they are. */
    void writeCategory (int index);
    /** Takes into the preset catalogue what the file holds that this process has not: the records read at
        start where a record of the same preset was made before the read ended. Under libraryLock. */
    void mergeStoredPresets (const juce::ValueTree& stored);
    /** Takes the records another process added, or alone changed, since presetsOnDisk. Under libraryLock. */
    void takeOtherWrites (const juce::ValueTree& stored);
    juce::ValueTree categoryTree (int index) const;
    juce::ValueTree packListFor (const juce::String& product);
    juce::ValueTree lookUpPackByName (juce::ValueTree list, const juce::String& name, bool& created);
    void mergePackRecord (juce::ValueTree list, juce::ValueTree record);
    bool handleReply (const juce::URL& url, const juce::String& text, const juce::ValueTree& tree);
    bool installArchive (const juce::File& archive);
    void startScan (const juce::StringArray& folders);
    void stopScan();

    std::unique_ptr<PackDownloader> packDownloader;
    std::unique_ptr<CatalogueWriter> writer;
    std::unique_ptr<LibraryReader> reader;
    std::unique_ptr<API_Adaptor> webClient;
    std::unique_ptr<AudioScanner> scanner;
    // Made by the first archive; destroyed (its install stopped and waited for) before the other threads.
    std::unique_ptr<PackInstaller> packInstaller;

    std::atomic<bool> libraryLoaded{false};

    // JUCE drops a change message sent while nobody listens yet, and the reader can finish before whoever made
    // the library has subscribed: the reader asks the message thread to announce, by then they have.
    struct LoadedAnnouncement : juce::AsyncUpdater
    {
        explicit LoadedAnnouncement (LibraryManager& ownerToUse)
            : owner (ownerToUse)
        {
        }
        ~LoadedAnnouncement() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { owner.sendChangeMessage(); }
        LibraryManager& owner;
    };
    LoadedAnnouncement loadedAnnouncement{*this};

    /** Per category: the reader went past its file (read it, found none, or set a damaged one aside). Only
        such a category is written back: an unread file keeps its content. */
    std::array<std::atomic<bool>, 5> categoryRead{};

    /** The preset catalogue as this process last read it from its file or wrote it there (under libraryLock):
        what tells a record another process added from one this process removed. */
    juce::ValueTree presetsOnDisk{"Presets"};

    /** Clip ids whose record was asked for in this run (under libraryLock), and the archives downloadFile
        queued (message thread). */
    std::set<int> askedClipIds;
    juce::Array<juce::File> expectedArchives;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
