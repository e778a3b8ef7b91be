/*
 * Shows a shared tree of search results as a column of packs beside the focused pack's items, and
 * turns presses into searches, purchases, downloads and loads. Changes of the tree reach the
 * columns through the listener callbacks, which pass them on to the message thread. A choice
 * handed to keepChoice waits until its pack and row have arrived, and is tried again after each
 * refresh or added node. Purchases live in the shared data, not here, so the view only starts them
 * and hears of their outcome.
 */
#include "browser/SearchCols.h"

#include "browser/SearchLayout.h"
#include "library/LibraryManager.h"
#include "online/DownloadPaths.h"
#include "processor/InternalPlugin.h"
#include "ui/RefreshGuard.h"
#include "ui/WindowDialogs.h"

namespace
{
/** An administrator's look at a node: one sub-menu per child, one item per property. */
void displayAsPopup (juce::ValueTree tree)
{
    // The texts are copied into the menu under the lock, so the open menu needs nothing from the
    // tree. The items are disabled, as they are there to be read and not chosen.
    juce::PopupMenu menu;
    const juce::ScopedLock sl (SearchLayout::searchLock);
    auto addProperties = [] (juce::PopupMenu& target, const juce::ValueTree& node)
    {
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto key = node.getPropertyName (i);
            target.addItem (key.toString() + " : " + node.getProperty (key).toString(), false, false, {});
        }
    };
    for (const auto& child : tree)
    {
        juce::PopupMenu sub;
        addProperties (sub, child);
        menu.addSubMenu (child.getType().toString(), sub);
    }
    addProperties (menu, tree);
    menu.showMenuAsync (juce::PopupMenu::Options());
}

// "presets" wins when a pack has both lists, and a pack with neither gives an invalid tree, which
// callers must expect. It takes no lock itself: the caller holds searchLock.
juce::ValueTree itemListOf (const juce::ValueTree& pack)
{
    if (auto presets = pack.getChildWithName ("presets"); presets.isValid())
        return presets;
    return pack.getChildWithName ("clips");
}
} // namespace

//==============================================================================
SearchCols::SearchCols (InternalPlugin* p)
    : plugin (p)
    , api (sharedData->getLibrary() != nullptr ? &sharedData->getLibrary()->getWebClient() : nullptr)
{
    addAndMakeVisible (packViewport);
    addAndMakeVisible (presetViewport);
    // The columns are members of this view, so the false tells the viewports not to delete them.
    packViewport.setViewedComponent (&packColumn, false);
    presetViewport.setViewedComponent (&presetColumn, false);
    packViewport.setScrollBarsShown (true, false);
    presetViewport.setScrollBarsShown (true, false);
    packViewport.setScrollBarPosition (false, true);
    packViewport.getVerticalScrollBar().addListener (this);
    presetViewport.getVerticalScrollBar().addListener (this);
    // The true includes nested children, so presses on tiles and rows arrive here as well, and
    // mouseDown tells them apart by the event's component.
    addMouseListener (this, true);

    // The purchases are the user's: the view follows them, and opening it is a moment to look again at those
    // whose outcome the store has not told yet.
    auto& purchases = sharedData->getPurchases();
    purchases.addListener (this);
    purchases.checkAgain();
}

SearchCols::~SearchCols()
{
    // An open confirmation goes with the view (its answer is then no); purchases under way go on without it.
    confirmation.reset();
    // The purchases outlive the view and must not keep a pointer to it. The bars and viewports are
    // detached while both sides still exist.
    sharedData->getPurchases().removeListener (this);
    results.removeListener (this);
    removeMouseListener (this);
    packViewport.getVerticalScrollBar().removeListener (this);
    presetViewport.getVerticalScrollBar().removeListener (this);
    packViewport.setViewedComponent (nullptr, false);
    presetViewport.setViewedComponent (nullptr, false);
}

// The tree is shared, not copied. The listener is off during the assignment because JUCE would
// otherwise call valueTreeRedirected; linking therefore queues no refresh, and the caller asks for
// one if it needs it.
void SearchCols::linkSearchResults (juce::ValueTree& tree)
{
    results.removeListener (this);
    results = tree;
    results.addListener (this);
}

// Without a web client this is false, and a double click then treats the row as a clip.
bool SearchCols::isPresetMode() const { return api != nullptr && api->lastSearch.searchType == presetsAndPacks; }

// Null while the view is not inside a SearchLayout, so callers check it before use.
SearchLayout* SearchCols::findSearchLayout() const { return findParentComponentOfClass<SearchLayout>(); }

// Within "asset" the download link goes before the preview link, but a "preview_link" on the item
// itself replaces either of them. An empty result means that there is nothing to fetch.
juce::URL SearchCols::getAssetURL (const juce::ValueTree& item)
{
    const juce::ScopedLock sl (SearchLayout::searchLock);
    juce::String link;
    if (auto asset = item.getChildWithName ("asset"); asset.isValid())
    {
        if (asset.hasProperty ("download_link"))
            link = asset.getProperty ("download_link").toString();
        else if (asset.hasProperty ("preview_link"))
            link = asset.getProperty ("preview_link").toString();
    }
    if (item.hasProperty ("preview_link"))
        link = item.getProperty ("preview_link").toString();
    return link.isEmpty() ? juce::URL() : juce::URL (link);
}

void SearchCols::resized()
{
    const auto bounds = getLocalBounds();
    // A width of 500 gives the packs 200 and the items the remaining 300.
    packViewport.setBounds (bounds.withWidth (juce::roundToInt (bounds.getWidth() * 0.4f)));
    presetViewport.setBounds (bounds.withTrimmedLeft (packViewport.getWidth()));

    const auto thickness = [] (juce::Viewport& v)
    { return v.getVerticalScrollBar().isVisible() ? v.getScrollBarThickness() : 0; };
    const int h = getHeight();
    // Only position and width are set here; each column's height is passed through as it was.
    packColumn.setBounds (packViewport.getScrollBarThickness() + 4, 0,
                          packViewport.getWidth() - 4 - thickness (packViewport), packColumn.getHeight());
    presetColumn.setBounds (4, 0, presetViewport.getWidth() - 4 - thickness (presetViewport), presetColumn.getHeight());
    juce::ignoreUnused (h);
    // setBounds calls resized only when the size has changed, so these calls lay out the contents
    // at an unchanged size too.
    packColumn.resized();
    presetColumn.resized();
}

void SearchCols::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    // The search threads rewrite the tree under searchLock: every read of it here is made under the lock too
    // (the columns take it themselves), and whatever asks the web API is done after it is let go.
    juce::ValueTree packs;
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        packs = results.getChildWithName ("packs");
    }
    if (!packs.isValid())
        return;

    // The packs go in first, because the focused pack is then asked of the column and decides what
    // the second column shows.
    packColumn.addPacks (packs);
    auto focusedPack = packColumn.getFocusedPack();
    if (focusedPack.isValid())
    {
        juce::ValueTree list;
        {
            const juce::ScopedLock sl (SearchLayout::searchLock);
            list = itemListOf (focusedPack);
        }
        // A focused pack that has no list yet leaves the present rows alone; the check below may
        // then ask for its items.
        if (list.isValid())
            presetColumn.setPresets (list);
        checkForMorePresets();
    }
    applyKeptChoice();
}

SearchCols::Choice SearchCols::getChoice() const
{
    Choice choice;
    const juce::ScopedLock sl (SearchLayout::searchLock);
    choice.pack = packColumn.getFocusedPack().getProperty ("name").toString();
    const auto item = presetColumn.getSelectedItem();
    if (item.isValid())
    {
        // A clip is known by its "title" and a preset by its "name". applyKeptChoice compares by
        // the same rule, so the two must be changed together.
        choice.itemName = item.getProperty (item.hasProperty ("title") ? "title" : "name").toString();
        choice.itemId = item.getProperty ("id", -1);
    }
    return choice;
}

void SearchCols::keepChoice (const Choice& choice)
{
    // Whatever cannot be matched yet stays here for later tries, until a press in the view drops
    // it.
    keptChoice = choice;
    applyKeptChoice();
}

// Works in two steps that may finish in different calls. Nothing happens until a tile with the
// pack's name exists; then that pack is focused and its name cleared from the choice, so later
// calls go straight to the row. For pack "Bass" and id 7, one call may focus "Bass" and a later
// one select the row, once item 7 has arrived.
void SearchCols::applyKeptChoice()
{
    if (keptChoice.pack.isNotEmpty())
    {
        PackColumn::PackItem* wanted = nullptr;
        juce::ValueTree list;
        {
            const juce::ScopedLock sl (SearchLayout::searchLock);
            for (auto* tile : packColumn.items)
                if (tile->pack.getProperty ("name").toString() == keptChoice.pack)
                {
                    wanted = tile;
                    list = itemListOf (tile->pack);
                    break;
                }
        }
        if (wanted == nullptr)
            return;

        keptChoice.pack = {};
        // A pack that already has the focus keeps its rows instead of being filled again.
        if (packColumn.getFocusedPack() != wanted->pack)
        {
            packColumn.setFocusedPack (wanted->pack);
            if (list.isValid())
                presetColumn.setPresets (list);
            else
                presetColumn.clear();
        }
    }

    if (keptChoice.itemName.isEmpty())
        return;

    for (auto* row : presetColumn.items)
    {
        bool same = false;
        {
            const juce::ScopedLock sl (SearchLayout::searchLock);
            const auto& item = row->item;
            // A positive id alone decides, so a renamed item is still found. Without one the names
            // are compared ignoring case: "Warm Pad" matches "warm pad".
            same = keptChoice.itemId > 0 ? (int) item.getProperty ("id", -1) == keptChoice.itemId
                                         : item.getProperty (item.hasProperty ("title") ? "title" : "name")
                                               .toString()
                                               .equalsIgnoreCase (keptChoice.itemName);
        }
        if (!same)
            continue;

        // Cleared before the layout is told, so that a call leading back here finds nothing left
        // to apply.
        keptChoice = {};
        presetColumn.selected = row->item;
        for (auto* other : presetColumn.items)
            other->isSelected = other == row;
        presetColumn.repaint();
        if (auto* layout = findSearchLayout())
            layout->selectionChanged();
        return;
    }
}

void SearchCols::checkForMorePresets()
{
    // Only a column too short to scroll is topped up here; once its bar is visible, scrollBarMoved
    // asks for more.
    if (api == nullptr || presetViewport.getVerticalScrollBar().isVisible())
        return;

    auto focusedPack = packColumn.getFocusedPack();
    if (!focusedPack.isValid())
        return;

    int shown = 0, expected = 0, id = -1;
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        shown = presetColumn.list.getNumChildren();
        // With a "preset_count" of 12 and 5 rows in the list, more are asked for. A missing count
        // reads as 1, so an empty list still leads to a request.
        expected = juce::jmax (focusedPack.getChildWithName ("presets").getNumChildren(),
                               (int) focusedPack.getProperty ("preset_count", 1));
        id = focusedPack.getProperty ("id", -1);
    }
    if (expected <= shown)
        return;

    const auto& text = api->lastSearch.search;
    // The last search already covers this pack in two cases: it had a text and the pack has no id,
    // or it had no text and was for this very id. Its next page is then the right request;
    // otherwise the pack's own tile is asked to fetch the items.
    if ((id == -1 && text.isNotEmpty()) || (api->lastSearch.packId == id && text.isEmpty()))
        api->nextPageOfSearchResults();
    else if (auto* tile = packColumn.getFocusedItem())
        tile->viewPackItems();
}

void SearchCols::downloadAsset (juce::ValueTree& item)
{
    const auto url = getAssetURL (item);
    if (url.isEmpty() || api == nullptr)
        return;
    // A file that is already there is not fetched again, and an empty File starts nothing.
    const auto file = getLocalFileForDownload (url);
    if (file != juce::File() && !file.exists())
        api->download (url);
}

//==============================================================================
void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    // A press is a newer choice, so a kept one that is still waiting must not replace it later.
    keptChoice = {};
    // The press may have landed on a child of a row or tile, so the search climbs from there up to
    // this view.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* row = dynamic_cast<PresetColumn::PresetItem*> (c))
        {
            // The second press of a double click counts 2 and leaves this note alone, so
            // mouseDoubleClick can tell whether the first one hit the same row.
            if (e.getNumberOfClicks() == 1)
                rowOfLastPress = row;
            rowClicked (presetColumn.items.indexOf (row), e.getEventRelativeTo (row));
            break;
        }
        if (auto* tile = dynamic_cast<PackColumn::PackItem*> (c))
        {
            tileClicked (*tile, e);
            break;
        }
    }

    checkForMorePresets();
    if (auto* layout = findSearchLayout())
        layout->selectionChanged();
}

void SearchCols::tileClicked (PackColumn::PackItem& tile, const juce::MouseEvent& e)
{
    // This handle keeps the pack's node alive even if the tile is replaced during the calls below.
    auto pack = tile.pack;
    packColumn.setFocusedPack (pack);
    if (auto* layout = findSearchLayout())
        layout->refreshPack (pack);

    juce::ValueTree list;
    int id = -1;
    juce::var name;
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        list = itemListOf (pack);
        id = pack.getProperty ("id", -1);
        name = pack.getProperty ("name");
    }

    // What the tree already holds is shown at once, before the web search below is started.
    // Without a list the rows are cleared, so that another pack's items do not stay under this
    // one.
    if (list.isValid())
        presetColumn.setPresets (list);
    else
        presetColumn.clear();

    if (api != nullptr)
    {
        auto& search = api->lastSearch;
        // Only one of the two narrows the search: a pack with an id clears the name, and one
        // without sets the id to -1 and goes by name. A pack with neither leaves both as they
        // were.
        if (id != -1)
        {
            search.packId = id;
            search.packName = {};
        }
        else if (!name.isVoid())
        {
            search.packId = -1;
            search.packName = name.toString();
        }
        // The page count belonged to the previous search, so paging starts over at page 1 of 1
        // before the new one is sent.
        api->reset();
        search.page = 1;
        search.pages = 1;
        api->refreshSearch (search, true);
    }

    presetViewport.getVerticalScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationAsync);

    if (sharedData->isUserAdmin() && e.mods.isPopupMenu())
        displayAsPopup (pack);
}

void SearchCols::rowClicked (int index, const juce::MouseEvent& e)
{
    // JUCE's arrays give a null pointer for an index out of range, including the -1 of indexOf.
    auto* row = presetColumn.items[index];
    if (row == nullptr)
        return;

    auto item = row->item;
    presetColumn.selected = item;
    // Equal ValueTrees are the same node, so the mark follows the node rather than the row
    // component.
    for (auto* other : presetColumn.items)
        other->isSelected = other->item == item;
    presetColumn.repaint();

    juce::ValueTree pack;
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        // An item lies in its pack's list, so the pack is two levels up. An item taken out of the
        // tree gives an invalid pack here, not a crash.
        pack = item.getParent().getParent();
    }
    packColumn.setFocusedPack (pack);

    if (sharedData->isUserAdmin() && e.mods.isPopupMenu())
        displayAsPopup (item);

    // The store control is drawn: a price to buy an item not owned (after a confirmation), a download mark for
    // an owned item whose file is not here. A press elsewhere only selects.
    if (!row->getStoreControlArea().contains (e.getPosition()))
        return;

    switch (row->getStoreAction())
    {
        case PresetColumn::PresetItem::StoreAction::buy:
            // Its purchase is at the store: the row shows it, and a second press asks nothing.
            if (!row->isBeingBought())
                buy (item);
            break;
        case PresetColumn::PresetItem::StoreAction::download:
            downloadAsset (item);
            break;
        case PresetColumn::PresetItem::StoreAction::none:
            break;
    }
}

void SearchCols::buy (juce::ValueTree item)
{
    juce::String name, price;
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        name = item.getProperty ("title", item.getProperty ("name")).toString();
        price = item.getProperty ("price").toString();
    }
    juce::Component::SafePointer<SearchCols> safe (this);
    // The answer may come long after this call, when the view is already gone. It therefore holds
    // a safe pointer and the item's node, and reads the id only once the user has agreed.
    auto answer = [safe, item] (bool confirmed)
    {
        if (!confirmed || safe == nullptr || safe->api == nullptr)
            return;
        int id = -1;
        bool clip = false;
        {
            const juce::ScopedLock sl (SearchLayout::searchLock);
            id = item.getProperty ("id", -1);
            // A "title" marks a clip, which is bought through the web client; a preset goes
            // through the shared purchases instead.
            clip = item.hasProperty ("title");
        }
        if (id <= 0)
            return;
        if (clip)
            safe->api->purchaseAudioClip (id);
        else
            safe->buyPreset (id);
    };

    // When set, this takes the place of the dialog, and nothing is bought unless it calls the
    // answer with true.
    if (confirmPurchase)
    {
        confirmPurchase (name, price, answer);
        return;
    }

    askToConfirm (name, price, answer);
}

void SearchCols::askToConfirm (const juce::String& name, const juce::String& price, std::function<void (bool)> answer)
{
    // One confirmation at a time, counting an answered one that has not been taken away yet. The
    // answer of a refused request is never called.
    if (confirmation != nullptr)
        return;

    // The view owns it, so that it goes with the view even while it waits for an answer (when the window holding
    // it goes first, the framework would leave it modal over nothing).
    confirmation.reset (getLookAndFeel().createAlertWindow ("Buy", "Buy \"" + name + "\" for " + price + "?", "Buy",
                                                            "Cancel", {}, juce::MessageBoxIconType::NoIcon, 2,
                                                            nullptr));
    auto& dialog = *confirmation;
    WindowDialogs::showOver (*this, dialog); // in the browser's own window, over the browser

    // "Buy" returns 1 and "Cancel" 0. The answered dialog stays in place, taking every press itself, until a
    // second press could no longer make a double click of the one that answered it: taken away at once, it
    // would let the second press of a double click on "Buy" fall through to the row beneath, which loads that
    // row's preset and closes the browser.
    auto answered = [safe = juce::Component::SafePointer<SearchCols> (this), answer] (int result)
    {
        if (safe != nullptr && safe->confirmation != nullptr)
        {
            auto& answeredDialog = *safe->confirmation;
            answeredDialog.setInterceptsMouseClicks (true, false);
            answeredDialog.setAlpha (0.6f);
            // A double-click time of 400 ms keeps the dialog for 500 ms. By then the view may be
            // gone or may hold another dialog, so only the one that was answered is removed.
            juce::Timer::callAfterDelay (juce::MouseEvent::getDoubleClickTimeout() + 100,
                                         [safe, done = juce::Component::SafePointer<juce::Component> (&answeredDialog)]
                                         {
                                             if (safe != nullptr && done != nullptr
                                                 && safe->confirmation.get() == done.getComponent())
                                                 safe->confirmation.reset();
                                         });
        }
        answer (result == 1);
    };
    // The last false leaves the deletion to confirmation, which owns the dialog; with true it
    // would be deleted twice.
    dialog.enterModalState (true, juce::ModalCallbackFunction::create (answered), false);
}

// Returns without an outcome, which arrives later through purchaseChanged.
void SearchCols::buyPreset (int presetId) { sharedData->getPurchases().start (StorePurchases::Kind::preset, presetId); }

void SearchCols::purchaseChanged (StorePurchases::Kind kind, int itemId, bool bought)
{
    // Its row shows whether it is being bought, whatever the news.
    presetColumn.repaint();
    // Only a preset that was really bought changes the results; other news ends with the repaint.
    if (!bought || kind != StorePurchases::Kind::preset)
        return;
    if (auto* layout = findSearchLayout())
        layout->setOwned (results, itemId, false);
}

bool SearchCols::isBuying (int presetId) const
{
    const auto& purchases = sharedData->getPurchases();
    // An id of -1 asks whether anything at all is being bought, not about one preset.
    return presetId == -1 ? purchases.isBuyingAny() : purchases.isBuying (StorePurchases::Kind::preset, presetId);
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Unlike mouseDown, this does not climb: the double click must be on the row component itself.
    auto* row = dynamic_cast<PresetColumn::PresetItem*> (e.eventComponent);
    if (row == nullptr || plugin == nullptr)
        return;

    // Both presses must have been this row's (the first of a double click may have answered a confirmation
    // over it), and a row whose purchase is under way is not loaded: it is not the user's yet.
    if (rowOfLastPress.getComponent() != row || row->isBeingBought())
        return;

    auto item = row->item;
    auto* layout = findSearchLayout();
    const auto closeBrowser = [layout]
    {
        if (layout != nullptr && layout->onItemLoaded)
            layout->onItemLoaded();
    };

    // What is read of the item is read under the search lock; the preset is loaded after it is let go.
    juce::ValueTree copy;
    juce::String path;
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        // The copy is deep and belongs to nobody else, so it can be read without the lock while
        // the search threads go on changing the original.
        copy = item.createCopy();
        path = item.getProperty ("path").toString();
    }

    if (isPresetMode())
    {
        if (!copy.hasProperty ("name"))
            return;
        plugin->updateLibraryMeta (copy, false);
        plugin->loadPreset (copy.getProperty ("name").toString(), false);
        closeBrowser();
        return;
    }

    const auto url = getAssetURL (copy);
    juce::File file;
    // A link goes before a "path", which counts only when absolute, since juce::File cannot take a
    // relative one.
    if (!url.isEmpty())
        file = getLocalFileForDownload (url);
    else if (copy.hasProperty ("path") && juce::File::isAbsolutePath (path))
        file = juce::File (path);

    if (file != juce::File() && file.existsAsFile())
    {
        plugin->loadAudio (file);
        closeBrowser();
    }
    else
    {
        // The browser stays open meanwhile; a double click after the file has arrived finds it on
        // disk and loads it.
        downloadAsset (item);
    }
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar == nullptr || !bar->isVisible() || api == nullptr)
        return;
    const auto total = (int) bar->getMaximumRangeLimit();
    // More is wanted within 15 units of the end: with a total of 600, a visible end of 585 goes on
    // and 584 returns. Totals below 31 never ask.
    if (total < 31 || bar->getCurrentRange().getEnd() + 15.0 < (double) total)
        return;

    if (bar == &packViewport.getVerticalScrollBar())
    {
        juce::ValueTree packs;
        int numPacks = 0;
        {
            const juce::ScopedLock sl (SearchLayout::searchLock);
            packs = results.getChildWithName ("packs");
            numPacks = packs.getNumChildren();
        }
        // Packs already in the tree are revealed ten at a time before the web is asked. With 35
        // packs and a limit of 30, the limit becomes 40 and no request is made; the next move near
        // the end then asks for a page.
        if (packColumn.shownLimit < numPacks)
        {
            packColumn.shownLimit += 10;
            packColumn.addPacks (packs);
        }
        else if (!api->isThreadRunning())
        {
            // While a request is running the move is simply dropped, and a later one tries again.
            api->nextPageOfSearchResults();
        }
    }
    else if (bar == &presetViewport.getVerticalScrollBar())
    {
        if (api->isThreadRunning())
            return;
        if (auto pack = packColumn.getFocusedPack(); pack.isValid())
        {
            const juce::ScopedLock sl (SearchLayout::searchLock);
            // The next page has to belong to the focused pack, whose id may differ from that of
            // the last search; a pack without one gives -1.
            api->lastSearch.packId = pack.getProperty ("id", -1);
        }
        api->nextPageOfSearchResults();
    }
}

//==============================================================================
void SearchCols::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // JUCE calls this on the thread that changed the tree, which may be a search thread, so the
    // components are left for the message thread. The captured handles keep both nodes alive until
    // then, and the safe pointer covers a view that is deleted first.
    juce::Component::SafePointer<SearchCols> safe (this);
    juce::MessageManager::callAsync (
        [safe, parent, child]
        {
            if (safe == nullptr)
                return;
            auto& self = *safe;

            // The tree is read under the search lock, which the search threads hold while they rewrite it; what
            // follows from it (the columns, which lock for themselves, and the library) is done after.
            enum class Work
            {
                none,
                addPacks,
                refresh,
                addPreset,
                askForPack
            };
            auto work = Work::none;
            juce::ValueTree packs;
            juce::String packName;
            {
                const juce::ScopedLock sl (SearchLayout::searchLock);
                packs = self.results.getChildWithName ("packs");
                auto focusedPack = self.packColumn.getFocusedPack();
                // The parent tells what was added: a child of the results themselves, a pack, an
                // item of the focused pack, or something deeper in another pack.
                if (parent == self.results)
                {
                    work = Work::addPacks;
                }
                else if (parent == packs)
                {
                    work = Work::refresh;
                }
                else if (focusedPack.isValid() && parent.getParent() == focusedPack)
                {
                    if (parent == itemListOf (focusedPack))
                        work = Work::addPreset;
                }
                else
                {
                    auto pack = parent.getParent();
                    // An item that names the pack it landed in, but has a different id, makes the
                    // library look up that pack. If neither has an id both read as -1, and nothing
                    // is asked.
                    if (pack.hasType ("pack") && pack.getProperty ("name") == child.getProperty ("pack")
                        && (int) pack.getProperty ("id", -1) != (int) child.getProperty ("id", -1))
                    {
                        work = Work::askForPack;
                        packName = child.getProperty ("pack").toString();
                    }
                }
            }

            switch (work)
            {
                case Work::addPacks:
                    self.packColumn.addPacks (packs);
                    break;
                case Work::refresh:
                    self.refreshUI();
                    break;
                case Work::addPreset:
                    self.presetColumn.addPreset (child);
                    break;
                case Work::askForPack:
                    if (auto* library = self.sharedData->getLibrary(); library != nullptr && self.plugin != nullptr)
                        library->getPackMeta (self.plugin->getName(), packName);
                    break;
                case Work::none:
                    break;
            }
            // Done whatever the work was, since the new node may be the pack or item that a kept
            // choice is waiting for.
            self.applyKeptChoice();
        });
}

void SearchCols::valueTreeRedirected (juce::ValueTree& tree)
{
    // This comes when the listened-to handle is pointed at another tree, which linkSearchResults
    // avoids by taking the listener off first.
    if (tree != results)
        return;
    juce::Component::SafePointer<SearchCols> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe != nullptr)
                safe->refreshUI();
        });
}

void SearchCols::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    juce::Component::SafePointer<SearchCols> safe (this);
    juce::MessageManager::callAsync (
        [safe, tree]
        {
            if (safe == nullptr)
                return;
            // Changes are reported for any node below the results, so only the tiles and rows that
            // show this very node are updated, and a change elsewhere touches nothing.
            for (auto* tile : safe->packColumn.items)
                if (tile->pack == tree)
                    tile->refreshUI();
            for (auto* row : safe->presetColumn.items)
                if (row->item == tree)
                    row->repaint();
        });
}
