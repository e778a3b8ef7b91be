/*
 * Runs the search view of a plugin's browser: it gathers presets and packs from a local walk and
 * from the web client into one shared tree, results, which the columns in cols display. Each new
 * query goes through refreshSearch, which empties the tree, starts the search thread and asks the
 * web client for online matches. The local walk, runLocalSearch, adds matches through
 * addPresetResultToPack and addPackResult. Tree changes are made under searchLock. Settings pass
 * to the search thread as copies under requestLock, and work that belongs to the message thread is
 * posted back to it.
 */
#include "browser/SearchLayout.h"

#include "browser/SearchLayoutThreads.h"
#include "core/FileNaming.h"
#include "core/SharedConstants.h"
#include "library/LibraryManager.h"
#include "processor/InternalPlugin.h"
#include "ui/RefreshGuard.h"

#include <cmath>

// Static, so all SearchLayout objects share this one lock and their local walks run one after
// another. The code relies on it being re-entrant: runLocalSearch holds it while
// addPresetResultToPack, addPackResult and refreshPack take it again.
juce::CriticalSection SearchLayout::searchLock;

namespace
{
// Null when the default look and feel is not a StyleSheet. The constructor then leaves the two
// buttons without icons.
StyleSheet* styleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

bool containsIgnoringCase (const juce::ValueTree& record, const char* key, const juce::String& text)
{
    return record.getProperty (key).toString().containsIgnoreCase (text);
}

// The text is searched as one piece, not split into words: "deep bass" matches only a field that
// contains exactly that sequence, in any case. One matching key is enough, and an empty text
// matches every record.
bool matchesText (const juce::ValueTree& record, const juce::String& text, std::initializer_list<const char*> keys)
{
    if (text.isEmpty())
        return true;
    for (auto* key : keys)
        if (containsIgnoringCase (record, key, text))
            return true;
    return false;
}

/** The pack a downloaded preset file belongs to: the entry two levels below the "API"/"Media" folder of the
    downloads root (a folder, or the file itself when it lies one folder deep). A file directly inside Media
    has no such entry and keeps the pack its record names. */
juce::String packBelowMedia (const juce::File& file, const juce::File& media, const juce::String& fallback)
{
    const auto relative = file.getRelativePathFrom (media).replaceCharacter ('\\', '/');
    const auto parts = juce::StringArray::fromTokens (relative, "/", "");
    // Below Media, "12/Drums/kick.wav" gives "Drums", "12/kick.wav" gives "kick.wav", and
    // "kick.wav" alone has a single part and gives the fallback.
    return parts.size() >= 2 ? parts[1] : fallback;
}

void setIcons (juce::DrawableButton& button, juce::DrawablePath* off, juce::DrawablePath* on)
{
    if (off == nullptr || on == nullptr)
        return;
    // The copies can be local because DrawableButton::setImages makes its own copies of what it is
    // given. The fifth argument is the image for the toggled-on state.
    auto offCopy = off->createCopy();
    auto onCopy = on->createCopy();
    button.setImages (offCopy.get(), nullptr, nullptr, nullptr, onCopy.get());
}

// Replaces the whole property set: whatever node has and source lacks is removed, while children
// such as a pack's "presets" list stay. An invalid source would therefore empty the node, so
// callers test the library's metadata before passing it here.
void copyPropertiesOf (juce::ValueTree& node, const juce::ValueTree& source)
{
    node.copyPropertiesFrom (source, nullptr);
}
} // namespace

// Expects a list that is already in this order and an item that has no parent yet. The comparison
// is natural, so "Kick 9" goes between "Kick 2" and "Kick 10". Only a strictly greater name stops
// the scan, so an item with an equal name lands after those already there.
void SearchLayout::insertInOrder (juce::ValueTree list, juce::ValueTree item)
{
    // One order whatever the order of arrival (the local search and the online pages race): by the name a row
    // shows, so that a row does not change its place between the first view and a search.
    const auto nameOf = [] (const juce::ValueTree& node)
    { return node.getProperty (node.hasProperty ("title") ? "title" : "name").toString(); };
    const auto name = nameOf (item);
    int index = list.getNumChildren();
    for (int i = 0; i < list.getNumChildren(); ++i)
        if (name.compareNatural (nameOf (list.getChild (i))) < 0)
        {
            index = i;
            break;
        }
    list.addChild (item, index, nullptr);
}

//==============================================================================
SearchLayout::SearchLayout (InternalPlugin* processor)
    : api (sharedData->getLibrary() != nullptr ? &sharedData->getLibrary()->getWebClient() : nullptr)
    , plugin (processor)
    , cols (processor)
    , searchThread (std::make_unique<SearchThread> (*this))
    , parser (std::make_unique<OnlineResultsParser> (*this))
{
    setName ("search layout");
    setColour (StyleColourIds::shade, juce::Colours::transparentBlack);
    addAndMakeVisible (cols);
    cols.linkSearchResults (results);

    // The search record lives in the library's web client, so it can still hold an earlier search.
    // It is reset before the first refreshSearch below reads it.
    if (api != nullptr)
    {
        api->lastSearch.reset();
        api->lastSearch.platform = plugin != nullptr ? plugin->getName() : juce::String();
        api->lastSearch.searchType = presetsAndPacks;
    }

    addAndMakeVisible (searchBox);
    searchBox.setEditable (true, false, false);
    searchBox.addListener (this);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);

    auto* sheet = styleSheet();
    for (auto* button : {&localButton, &onlineButton})
    {
        const bool local = button == &localButton;
        if (sheet != nullptr)
            setIcons (*button, local ? &sheet->homeIcon : &sheet->globeIcon,
                      local ? &sheet->homeOnIcon : &sheet->globeOnIcon);
        button->setTooltip (local ? "Search local" : "Search online");
        button->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->setClickingTogglesState (true);
        // Set without notification and before the listener is added, so that building the view
        // does not run buttonClicked.
        button->setToggleState (true, juce::dontSendNotification);
        button->addListener (this);
        button->setColour (StyleColourIds::tone2, juce::Colours::transparentBlack);
        addAndMakeVisible (*button);
    }

    // The sample player searches audio clips instead of presets. The type has to be in place
    // before refreshSearch, which passes the record to the web client.
    if (plugin != nullptr && plugin->getName() == LibraryManager::samplePlayerName && api != nullptr)
    {
        refreshUI();
        api->lastSearch.searchType = audioClipsAndPacks;
    }

    setInterceptsMouseClicks (true, true);
    addMouseListener (this, false);

    refreshSearch (true);

    if (api != nullptr)
        api->addChangeListener (this);
    if (plugin != nullptr)
        plugin->addChangeListener (this);
    if (auto* library = sharedData->getLibrary())
        library->addChangeListener (this);
}

SearchLayout::~SearchLayout()
{
    // Listeners go first, so no new callback arrives during the teardown. The threads were built
    // with a reference to this object and have to end before its members do. stopThread raises the
    // exit flag that runLocalSearch tests between matching records.
    if (auto* library = sharedData->getLibrary())
        library->removeChangeListener (this);
    if (api != nullptr)
        api->removeChangeListener (this);
    if (plugin != nullptr)
        plugin->removeChangeListener (this);
    focused.removeListener (this);
    cancelPendingUpdate();
    stopTimer();

    parser->stopThread (1000);
    searchThread->stopThread (1000);
    removeMouseListener (this);
}

//==============================================================================
void SearchLayout::refreshSearch (bool reset)
{
    // Without a web client there is no search record, so not even a local search starts.
    if (api == nullptr)
        return;

    const auto& search = api->lastSearch;
    if (reset)
    {
        // A full refresh makes a search still waiting in refreshSearchAfterEvent redundant.
        // Clearing the flag turns that posted callback into a no-op.
        searchAfterEvent = false;
        // A search still walking would hold the result lock while the tree is emptied: ask it to give up first.
        if (search.local)
            searchRequested.store (true);
        clearSearch();
    }
    if (search.local)
        searchLocal();
    if (search.online)
        api->refreshSearch (api->lastSearch, reset);

    refreshUI();
    // Drives the busy arc at about 30 frames a second. timerCallback stops it once neither search
    // is running.
    startTimer (33);
}

// Waits for searchLock, which a local walk holds from start to end. The lock is released before
// the columns and the selection callback are touched. Listeners of onSelectionChanged receive an
// invalid tree here and must accept it.
void SearchLayout::clearSearch()
{
    {
        const juce::ScopedLock sl (searchLock);
        results.removeAllChildren (nullptr);
        results.removeAllProperties (nullptr);
    }
    cols.packColumn.clear();
    cols.presetColumn.clear();
    cols.keepChoice ({});

    // A ValueTree that still has listeners reports a redirect when it is assigned another node, so
    // the listener comes off first.
    focused.removeListener (this);
    focused = {};
    if (onSelectionChanged)
        onSelectionChanged (focused);
}

void SearchLayout::setSearchMode (SearchType type)
{
    if (api == nullptr)
        return;
    api->lastSearch.searchType = type;
    refreshSearch (true);
}

bool SearchLayout::isPackMode() const
{
    return api != nullptr
           && (api->lastSearch.searchType == audioPacksOnly || api->lastSearch.searchType == presetPacksOnly);
}

SearchParameters* SearchLayout::getSearchParams() { return api != nullptr ? &api->lastSearch : nullptr; }

void SearchLayout::showLocalLibrary (bool on)
{
    // Only the button changes: no notification is sent, so buttonClicked does not run and no
    // search starts.
    localButton.setToggleState (on, juce::dontSendNotification);
    refreshUI();
}

void SearchLayout::refreshUI()
{
    if (isReadyForRefresh (*this, *sharedData))
        resized();
}

void SearchLayout::selectionChanged()
{
    // A selected preset wins over the focused pack. With neither, focused becomes an invalid tree
    // and the callback still runs.
    auto item = cols.presetColumn.getSelectedItem();
    if (!item.isValid())
        item = cols.packColumn.getFocusedPack();

    focused.removeListener (this);
    focused = item;
    focused.addListener (this);

    if (onSelectionChanged)
        onSelectionChanged (focused);
}

bool SearchLayout::isLocalSearchRunning() const
{
    // Covers three stages: a search waiting for the current event to end, one requested from the
    // thread, and one being walked. isBusy, in contrast, looks only at running threads but
    // includes the web client's.
    return searchAfterEvent || searchRequested.load() || searchThread->isThreadRunning();
}

bool SearchLayout::isBusy() const
{
    return searchThread->isThreadRunning() || (api != nullptr && api->isThreadRunning());
}

//==============================================================================
void SearchLayout::addPresetResultToPack (juce::String packName, juce::ValueTree record, bool update)
{
    // Each record is filed twice, under its own pack and under "All", so both nodes must exist
    // before the loop. The online parser and the local walk can arrive in either order, which is
    // why nodes are looked up before they are created.
    const juce::ScopedLock sl (searchLock);
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);

    auto all = packs.getChildWithProperty ("name", "All");
    if (!all.isValid())
    {
        all = juce::ValueTree ("pack");
        all.setProperty ("name", "All", nullptr);
        all.setProperty ("id", -1, nullptr);
        packs.appendChild (all, nullptr);
    }

    auto pack = packNodeFor (packs, packName);

    for (auto node : {pack, all})
    {
        auto list = node.getOrCreateChildWithName ("presets", nullptr);
        // Local presets often carry no "id": two records without one are told apart by name, not taken as one.
        juce::ValueTree entry;
        // Without this test a record lacking an "id" would look up an empty value, and that equals
        // the missing "id" of any other such entry.
        if (record.hasProperty ("id"))
            entry = list.getChildWithProperty ("id", record.getProperty ("id"));
        // The name lookup also runs when the record has an "id" that no entry carries. A record
        // with id 7 named "Bass" is thus matched to an existing "bass" with id 3.
        if (!entry.isValid())
        {
            const auto name = record.getProperty ("name").toString();
            for (auto child : list)
                if (child.getProperty ("name").toString().equalsIgnoreCase (name))
                {
                    entry = child;
                    break;
                }
        }

        // A node can have only one parent, so each list gets its own copy. An existing entry is
        // left alone unless update is set. Then its properties and children are replaced, but it
        // keeps its place in the list.
        if (!entry.isValid())
            insertInOrder (list, record.createCopy());
        else if (update)
            entry.copyPropertiesAndChildrenFrom (record, nullptr);
    }
}

// The caller must hold searchLock, since this may append to packs. Names are compared exactly,
// including case, and new packs go at the end in order of arrival.
juce::ValueTree SearchLayout::packNodeFor (juce::ValueTree packs, const juce::String& packName)
{
    auto pack = packs.getChildWithProperty ("name", packName);
    if (!pack.isValid())
    {
        pack = juce::ValueTree ("pack");
        pack.setProperty ("name", packName, nullptr);
        packs.appendChild (pack, nullptr);

        // The pack's record comes from the library and the web client, whose search settings and requests
        // belong to the message thread: a search thread makes the node and leaves filling it to that thread.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            // refreshPack takes searchLock again on this same thread, which works because the lock
            // is re-entrant.
            refreshPack (pack);
        }
        else
        {
            // The captured pack is a handle to the same node, not a copy, so filling it later
            // shows up in the results. If clearSearch has removed the node by then, only the
            // detached node is filled. The weak reference covers a layout deleted before the call
            // arrives.
            juce::WeakReference<SearchLayout> weak (this);
            juce::MessageManager::callAsync (
                [weak, pack]
                {
                    if (auto* self = weak.get())
                        self->refreshPack (pack);
                });
        }
    }
    return pack;
}

void SearchLayout::addPackResult (juce::ValueTree packRecord)
{
    const juce::ScopedLock sl (searchLock);
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    const auto name = packRecord.getProperty ("name").toString();

    // The node may already exist because a preset of this pack came first. Merging into it keeps
    // its "presets" child.
    auto node = packs.getChildWithProperty ("name", name);
    if (!node.isValid())
    {
        node = juce::ValueTree ("pack");
        packs.appendChild (node, nullptr);
    }
    copyPropertiesOf (node, packRecord);

    auto* library = sharedData->getLibrary();
    if (library == nullptr || plugin == nullptr)
        return;

    const auto product = plugin->getName();
    juce::ValueTree meta;
    // The plugin's name decides here between audio and preset packs, whereas refreshPack decides
    // by the search type.
    if (product.containsIgnoreCase ("sample") || product.containsIgnoreCase ("audio"))
        meta = library->getAudioPackMeta (name);
    else
        meta = library->getPackMeta (product, name);
    // Library metadata, when found, replaces the record's properties copied above. It has to carry
    // the "name", because later lookups in packs go by it.
    if (meta.isValid())
        copyPropertiesOf (node, meta);
}

void SearchLayout::refreshPack (juce::ValueTree packNode)
{
    auto* library = sharedData->getLibrary();
    if (library == nullptr || plugin == nullptr || api == nullptr || !packNode.isValid())
        return;

    // An id of -1 means the node has no id and is looked up by name. The default "User" is the
    // same name runLocalSearch gives to presets without a pack.
    const juce::ScopedLock sl (searchLock);
    const int id = packNode.getProperty ("id", -1);
    const auto name = packNode.getProperty ("name", "User").toString();
    const auto product = plugin->getName();

    // Depends on the declaration order of SearchType: values after audioPacksOnly are looked up as
    // packs of this plugin, the others as audio packs.
    if (api->lastSearch.searchType > audioPacksOnly)
    {
        if (id != -1)
        {
            // Metadata found by id is taken only if its name and id both agree with the node, so
            // that a node is not overwritten with another pack's details.
            auto meta = library->getPackMeta (product, id);
            if (meta.getNumProperties() > 0 && meta.getProperty ("name").toString() == name
                && (int) meta.getProperty ("id", -1) == id)
                copyPropertiesOf (packNode, meta);
        }
        else
        {
            auto meta = library->getPackMeta (product, name);
            if (meta.getNumProperties() > 0)
                copyPropertiesOf (packNode, meta);
        }
        return;
    }

    auto meta = id != -1 ? library->getAudioPackMeta (id) : library->getAudioPackMeta (name);
    if (meta.getNumProperties() > 0)
        copyPropertiesOf (packNode, meta);

    // A pack that still has no producer after the library lookup is requested from the web client,
    // by id where there is one.
    if (!packNode.hasProperty ("producer"))
    {
        if (id != -1)
            api->getAudioPackInfo (id);
        else if (name.isNotEmpty())
            api->getAudioPackInfo (name);
    }
}

void SearchLayout::searchLocal()
{
    {
        // The settings are copied here because the search thread must not read api->lastSearch,
        // which the message thread changes. They are stored before the flag is raised, so a thread
        // that sees the flag finds the new values.
        const juce::ScopedLock sl (requestLock);
        requestedLocal = api != nullptr && api->lastSearch.local;
        requestedText = api != nullptr ? api->lastSearch.search : juce::String();
    }
    searchRequested.store (true);
    searchThread->startIfIdle();
}

void SearchLayout::runLocalSearch (juce::Thread& thread)
{
    if (api == nullptr || plugin == nullptr)
        return;

    bool local = false;
    juce::String text;
    {
        // requestLock is held only for the copy, so searchLocal is not kept waiting while the walk
        // runs.
        const juce::ScopedLock rl (requestLock);
        local = requestedLocal;
        text = requestedText;
    }

    // Held for the whole walk, so clearSearch cannot empty the tree between two additions. That is
    // also why the walk has to give up quickly when asked.
    const juce::ScopedLock sl (searchLock);
    if (!local)
        return;

    // The presets and packs are copied before the library lock is taken: the processor's preset lock is never
    // waited for while the library lock is held.
    plugin->refreshPresetsTree();
    juce::ValueTree presets;
    {
        // The records are copied under both locks, preset lock first. Without a library the second
        // lock takes presetLock again, which is harmless as it is re-entrant. The walk then reads
        // its own copy, and the preset lock is free again.
        const juce::ScopedLock presetSl (plugin->presetLock);
        const auto records = plugin->getPresetRecords();
        auto* library = sharedData->getLibrary();
        const juce::ScopedLock recordsSl (library != nullptr ? library->libraryLock : plugin->presetLock);
        presets = records.createCopy();
    }
    auto packTree = plugin->getPackTree (true);
    {
        const juce::ScopedLock presetSl (plugin->presetLock);
        packTree = packTree.createCopy();
    }

    auto* library = sharedData->getLibrary();
    if (library == nullptr)
        return;
    const juce::ScopedLock librarySl (library->libraryLock);

    // A newer request or a stopping thread ends the walk, and whatever was added so far stays in
    // the tree. The request flag must be down when the walk begins, or it would end at the first
    // match.
    const auto abandoned = [&] { return searchRequested.load() || thread.threadShouldExit(); };
    const auto& downloads = downloadDirectory();
    const auto media = downloads.getChildFile ("API").getChildFile ("Media");
    const auto factoryMedia = factoryDownloadsDir().getChildFile ("API").getChildFile ("Media");

    for (const auto& record : presets)
    {
        if (!record.isValid())
            continue;
        if (!matchesText (record, text, {"name", "pack", "title", "tags", "producer"}))
            continue;
        if (abandoned())
            return;

        auto pack = record.getProperty ("pack").toString();
        if (pack.isEmpty())
            pack = "User";

        // Only files below the downloads folder are checked. One that no longer exists is skipped,
        // and the others take their pack from their location: in a folder "Bells" outside both
        // Media folders, the pack is "Bells". Files elsewhere keep the pack their record names and
        // are not tested for existence.
        if (record.hasProperty ("path"))
        {
            const juce::File file (cleanFilePath (record.getProperty ("path").toString()));
            if (file.isAChildOf (downloads))
            {
                if (!file.existsAsFile())
                    continue;
                if (file.isAChildOf (media))
                    pack = packBelowMedia (file, media, pack);
                else if (file.isAChildOf (factoryMedia))
                    pack = packBelowMedia (file, factoryMedia, pack);
                else
                    pack = file.getParentDirectory().getFileName();
            }
        }

        // With update false, an entry already in the tree, perhaps from the online results, is not
        // overwritten by the local record.
        addPresetResultToPack (pack, record, false);
    }

    // Packs are matched on their own fields, so a pack can appear although none of its presets
    // matched. Its record is merged into the node the presets may have created.
    for (const auto& packRecord : packTree)
    {
        if (!packRecord.isValid())
            continue;
        if (abandoned())
            return;
        if (matchesText (packRecord, text, {"name", "pack_name", "producer"}))
            addPackResult (packRecord);
    }
}

//==============================================================================
void SearchLayout::labelTextChanged (juce::Label* label)
{
    if (label != &searchBox || api == nullptr)
        return;

    auto& search = api->lastSearch;
    // While the placeholder shows, its words are not a query: the search text counts as empty, and
    // a new search is needed only if there was a text before.
    if (searchBox.isShowingPlaceholder())
    {
        if (search.search.isEmpty())
            return;
        search.search = {};
    }
    else
    {
        // A new text starts again at page one and drops the restriction to a single pack.
        search.search = searchBox.getText().trim();
        search.page = 1;
        search.pages = 1;
        search.packId = -1;
        search.packName = {};
    }
    refreshSearchAfterEvent();
}

void SearchLayout::refreshSearchAfterEvent()
{
    // A text is committed from inside the event that moved the focus away from the box, most often a press on
    // a result row, a pack tile or a Buy control: the framework is still delivering that press to the
    // component under the mouse, so the rows and tiles must outlive it. The search record follows the text at
    // once; the results are rebuilt once the event has returned, and commits in between make one search.
    if (searchAfterEvent)
        return;
    searchAfterEvent = true;
    juce::WeakReference<SearchLayout> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            // The flag may have been cleared by a full refreshSearch in the meantime, and then
            // there is nothing left to do.
            if (auto* self = weak.get(); self != nullptr && self->searchAfterEvent)
            {
                // What the press chose (a pack tile, a row) is chosen again in the rebuilt results.
                const auto choice = self->cols.getChoice();
                // The choice was read first because refreshSearch goes through clearSearch, which
                // resets it with an empty keepChoice. It is handed back only after the rebuild has
                // started.
                self->searchAfterEvent = false;
                self->refreshSearch (true);
                self->cols.keepChoice (choice);
            }
        });
}

void SearchLayout::buttonClicked (juce::Button* button)
{
    if ((button != &localButton && button != &onlineButton) || api == nullptr)
        return;
    // Both states are copied whichever button was clicked. With both off, the refresh empties the
    // results and starts neither search.
    api->lastSearch.local = localButton.getToggleState();
    api->lastSearch.online = onlineButton.getToggleState();
    refreshUI();
    refreshSearch (true);
}

void SearchLayout::handleAsyncUpdate() { refreshUI(); }

void SearchLayout::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != juce::Identifier ("owned"))
        return;

    // The change may come from a worker: the processor's metadata is touched on the message thread only.
    juce::Component::SafePointer<SearchLayout> safe (this);
    juce::MessageManager::callAsync (
        [safe, tree]
        {
            // Checked again on arrival, as the selection may have moved on. The comparison is by
            // node identity, which also rules out changes reported from children of the focused
            // node.
            if (safe == nullptr || safe->plugin == nullptr || tree != safe->focused)
                return;
            // The plugin's metadata is updated only if the changed item is the one it has loaded.
            const int current = safe->plugin->getCurrentMetadata().getProperty ("id", 0);
            if (current == (int) tree.getProperty ("id", 0))
                safe->plugin->updateLibraryMeta (tree, false);
        });
}

void SearchLayout::timerCallback()
{
    // Repainting before the test gives one last paint after the work ends, and that paint removes
    // the arc.
    repaint();
    if (!isBusy())
        stopTimer();
}

void SearchLayout::paint (juce::Graphics& g) { g.fillAll (findColour (StyleColourIds::shade)); }

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    if (!isBusy())
        return;

    const auto box = searchBox.getBounds().toFloat();
    const auto centre =
        juce::Point<float> (box.getRight() + 20.0f, box.getY() + (box.getHeight() - 16.0f) / 2.0f + 8.0f);
    // One turn per second: at 250 ms the start angle is a quarter turn. The arc always spans 270
    // degrees.
    const auto a = juce::MathConstants<float>::twoPi * (float) (juce::Time::getMillisecondCounter() % 1000) / 1000.0f;
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, 6.0f, 6.0f, 0.0f, a, a + 1.5f * juce::MathConstants<float>::pi, true);
    g.setColour (findColour (StyleColourIds::text).withAlpha (0.7f));
    g.strokePath (arc, juce::PathStrokeType (2.0f));
    // The web client may become busy without refreshSearch having been called, so painting
    // restarts the animation itself.
    if (!isTimerRunning())
        startTimer (33);
}

void SearchLayout::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The 58 is two buttons of 25 plus a gap of 4 after each. With a width of 900, s is 345 and x
    // is 249, so the buttons start at 249 and 278 and the box spans 307 to 652, centred as a
    // group. At a width of 300 the minimum of 140 applies.
    const int s = juce::jmax (140, (w / 3) * 115 / 100);
    int x = w / 2 - (58 + s) / 2;

    // A hidden button takes no space, so the box moves left into its place.
    for (auto* button : {&localButton, &onlineButton})
        if (button->isVisible())
        {
            button->setBounds (x, 5, 25, 20);
            x = button->getRight() + 4;
        }

    searchBox.setBounds (x, 0, s, 30);
    const int y = searchBox.getBottom() + 8;
    cols.setBounds (0, y, w, h - y);
}
