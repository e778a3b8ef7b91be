#pragma once

// The search panel of the preset browser (and of the impulse-response reverb's clip browser): a search box,
// the "Local" and "Online" source toggles and the two result columns under them. It owns the result tree
// the columns show, searches the processor's presets and packs on its "Preset Search" thread, starts online
// searches through the content library's web client and merges that client's replies on its "Online Results
// Parser" thread.
//
// The result tree (type "results"):
//   "searchtype" = "clips" once clip results arrived;
//   child "packs": pack nodes (type "pack") in order of arrival: first "All" (every result once; "id" -1 in
//   preset results), then one node per pack name (properties of the pack's record or the library's pack
//   metadata); each holding results has a child "presets" with copies of the preset or clip records, in the
//   order of the names they show (insertInOrder), whatever order they arrived in.
//
// Threads: every change of the tree is made under searchLock (process-wide, re-entrant; taken before the
// content library's lock), by the workers and by the message thread alike, and views that listen to the
// tree must move their work to the message thread. The workers never wait on the message thread.
//
// Sources: SearchLayout.cpp (panel, local search, tree rules), SearchLayoutOnline.cpp (web replies).

#include "browser/SearchBox.h"
#include "browser/SearchCols.h"
#include "online/API_Adaptor.h"
#include "online/SearchParameters.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class InternalPlugin;

class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::AsyncUpdater,
                     public juce::Label::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::Timer
{
public:
    /** Builds the panel for the processor and starts the first search (every local preset and pack, and the
        online search). A processor named "Sample Player" makes it a clip browser. Message thread. */
    explicit SearchLayout (InternalPlugin* processor);

    /** Stops both workers (replies still waiting are dropped) before anything goes. */
    ~SearchLayout() override;

    /** Guards every result tree of the process; taken before the content library's lock. */
    static juce::CriticalSection searchLock;

    //==============================================================================
    // Search control (message thread).

    /** Searches again with the current search record: locally when "Local" is on, online when "Online" is on;
        reset clears the results first. */
    void refreshSearch (bool reset);

    /** Searches again from scratch once the event being delivered has returned (see labelTextChanged). */
    void refreshSearchAfterEvent();

    /** Empties the result tree and both columns and drops the selection. */
    void clearSearch();

    /** Switches between clip (0, 1) and preset (2, 3) searches and searches again from scratch. */
    void setSearchMode (SearchType type);

    /** True in the pack-only modes (1 and 3). */
    bool isPackMode() const;

    /** The search record the panel edits: the content library's web client's last search. */
    SearchParameters* getSearchParams();

    /** Sets the "Local" toggle without searching again. */
    void showLocalLibrary (bool on);

    /** Lays the panel out again once it is on screen (a window with a native handle, an interface that has
        painted, a size). */
    void refreshUI();

    /** The selected result (a preset, clip or pack node); invalid when nothing is selected. */
    juce::ValueTree getFocused() const { return focused; }

    /** Called by the result view after a click: takes the column selection and tells the browser frame. */
    void selectionChanged();

    /** The browser frame around the panel hears of each new selection here (an invalid tree: none), and is
        asked to close once an item was loaded. Message thread. */
    std::function<void (juce::ValueTree)> onSelectionChanged;
    std::function<void()> onItemLoaded;

    void nextItem() {}
    void previousItem() {}

    //==============================================================================
    // The result tree's rules (any thread; each takes searchLock).

    /** Inserts one preset or clip record under its pack and under "All"; an existing entry (same "id", else
        same "name" ignoring case) takes the record's properties only with update. */
    void addPresetResultToPack (juce::String packName, juce::ValueTree record, bool update);

    /** Inserts or updates the pack node of the record's "name"; the library's metadata of that pack, when it
        has any, wins. */
    void addPackResult (juce::ValueTree packRecord);

    /** Fills a pack node from the content library's metadata of its "id" (else its "name"); a clip pack
        without "producer" is asked of the web API. Message thread. */
    void refreshPack (juce::ValueTree packNode);

    /** Asks for a local search: it runs on the "Preset Search" thread, and a newer request abandons the one
        running. */
    void searchLocal();

    /** Marks the result items of one kind (clips when clips is set, presets otherwise) with that "id" owned
        and asks the web API for their records again. Message thread. */
    void setOwned (juce::ValueTree tree, int id, bool clips);

    //==============================================================================
    // Online replies (SearchLayoutOnline.cpp).

    /** Merges one stored web reply into the result tree; on the parser thread. */
    void parseResponseBackground (API_Adaptor::Response reply);
    /** Merges one search reply; its paging is taken on the message thread, which fetches the next of the
        first three pages. */
    void addOnlineResults (juce::ValueTree reply);
    /** Merges a list of clip records. */
    void parseAudioClipsTree (juce::ValueTree clips);

    /** Puts a result item into a result list at its place in the one order every list keeps: by the name it
        shows ("title", else "name"), in natural order, ignoring case; after the items of the same name. */
    static void insertInOrder (juce::ValueTree list, juce::ValueTree item);

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void labelTextChanged (juce::Label*) override;
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    /** True while the local search or the web client's worker runs (the spinner shows). */
    bool isBusy() const;
    /** True while a local search is asked for (a text committed included) or runs. */
    bool isLocalSearchRunning() const;

    //==============================================================================
    API_Adaptor* api = nullptr;
    InternalPlugin* plugin = nullptr;
    juce::ValueTree focused;
    juce::ValueTree results{"results"};
    SearchBox searchBox{"search", "search"};
    juce::DrawableButton localButton{"Local", juce::DrawableButton::ImageFitted};
    juce::DrawableButton onlineButton{"Online", juce::DrawableButton::ImageFitted};
    SearchCols cols;

private:
    class SearchThread;
    class OnlineResultsParser;

    void runLocalSearch (juce::Thread& thread);
    void dispatchReplies();
    void takePagination (int page, int pages);
    /** The pack node of that name under packs; a new one is appended and filled from the library, at once on
        the message thread, else by a call posted to it. */
    juce::ValueTree packNodeFor (juce::ValueTree packs, const juce::String& packName);

    std::atomic<bool> searchRequested{false};
    bool searchAfterEvent = false;
    // What the search thread looks for, copied from the web client's last search when a search is asked for:
    // the client's copy is edited on the message thread at any time, so the thread never reads it.
    juce::CriticalSection requestLock;
    bool requestedLocal = false;
    juce::String requestedText;
    std::unique_ptr<SearchThread> searchThread;
    std::unique_ptr<OnlineResultsParser> parser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
