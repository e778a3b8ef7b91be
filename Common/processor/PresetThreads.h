#pragma once

// The two preset threads every processor may own. "Preset Searcher" (one per processor, working only for the
// master) keeps the list of local presets up to date: a quick refresh of the preset folders on request, one
// deep refresh of the library's preset records about 400 ms after the processor is made, and a text search
// over the presets. "HM Content RESCANNER" is the administrators' maintenance tool: it refreshes presets
// from the store, fetches a pack's presets and exports packs as installer archives. Their work is in
// presets/PresetSearcher.cpp and presets/PresetScanner.cpp.

#include "processor/InternalPlugin.h"

class InternalPlugin::PresetSearcher : public juce::Thread, private juce::Timer
{
public:
    enum Mode
    {
        textSearchMode = 0,
        quickRefreshMode = 1,
        deepRefreshMode = 2,
        quickRefreshDone = 3
    };

    /** Starts the timer that runs the master's one deep refresh. Message thread. */
    explicit PresetSearcher (InternalPlugin* processor);
    ~PresetSearcher() override;

    /** Searches the processor's presets for the words of params.search; the matches are appended to the
        target on the message thread. Only for the master; stops a running job first. */
    void triggerSearch (SearchParameters params, juce::ValueTree target);

    /** Lists the preset folders again; dropped while the thread runs, or for a processor that is not the master. */
    void triggerQuickRefresh();

    void run() override;

    int getMode() const noexcept { return mode.load(); }
    bool isDeepRefreshDone() const noexcept { return deepRefreshDone.load(); }

    /** The words of a search text: split at white space, a quoted phrase kept as one word. */
    static juce::StringArray searchWords (const juce::String& text);

private:
    void timerCallback() override;
    void search();
    void quickRefresh();
    void deepRefresh();
    /** Lists the preset folders, installs the library's list as the presets tree and gives every file a
        record of its own; the processor sends a change message when a record changed. */
    void scanFolders();
    /** Lists the proper names of the folder's presets (renaming and filing the user's own files) and adds the
        files that lie in a pack folder to `files`. */
    void addPresetFromDir (const juce::File& folder, juce::Array<juce::File>& files);
    /** Gives every file without a record a whole one and drops (or, for store presets, unlinks) the records of
        files that are gone; true when a record changed. */
    bool matchRecordsToFiles (juce::ValueTree records, const juce::Array<juce::File>& files);
    void refreshPreset (juce::ValueTree record);
    void cleanPresets();

    juce::WeakReference<InternalPlugin> processor;
    SearchParameters params;
    juce::ValueTree target;
    std::atomic<int> mode{textSearchMode};
    std::atomic<bool> deepRefreshDone{false};
};

class InternalPlugin::Preset_Scanner : public juce::Thread
{
public:
    /** The job `run` performs, chosen before the thread starts. */
    enum Mode
    {
        refreshMetadata = 0,
        rescanPresets = 1,
        downloadPackPresets = 2,
        exportCurrentPreset = 3,
        exportAllPacksMode = 4
    };

    explicit Preset_Scanner (InternalPlugin* owner);
    ~Preset_Scanner() override;

    /** Asks the run to stop, closes the web calls it waits on and waits for it to end; never kills it.
        Message thread. */
    void stop();

    /** Runs the job of the mode once, for a signed-in administrator only. */
    void run() override;

    /** Loads the preset and returns once the load and any download have settled (bounded; ends early when the
        thread is asked to stop). */
    void loadSync (const juce::String& name);
    /** Saves the current preset, and with upload sends it to the store. */
    void saveSync (bool upload);
    void refreshAllPresets (bool = false);
    void downloadPresetsInAllPacks();
    /** Copies a pack preset of the per-user folder (and its asset) into the export folder. */
    void exportPreset (const juce::String& name);
    void exportAllPacks();
    /** Packs each pack folder of the export folder into "<pack>.zip" beside it. */
    void zip_all_packs();

    /** Desktop / "pack_installers". */
    juce::File getExportFolder() const;
    /** The export folder of this product: its name with "_" for each space. */
    juce::File getProductExportFolder() const;

    std::atomic<int> mode{refreshMetadata};
    API_Adaptor api;

private:
    bool isBusy();
    /** Waits while the processor loads or saves; false when the wait was cut short. */
    bool waitForProcessor();

    InternalPlugin* owner;
};
