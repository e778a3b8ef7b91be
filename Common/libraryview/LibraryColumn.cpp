/*
 * Turns preset records, library audio and the known effect plug-ins into copied ValueTree nodes
 * and wraps them in items that make their sub-items only when opened. Each build makes a fresh
 * root; library changes and the retry timer reach it through refreshView, which first saves which
 * branches are open. The search reads the nodes rather than the items and hangs filtered copies
 * under a second root, so clearing the text only swaps the first root back in. The tree view does
 * not own its root item, so a root is detached before it is replaced or deleted.
 */
#include "libraryview/LibraryColumn.h"

// The library view and its items: building the tree, sub-items on demand, the search and the rebuilds.

namespace
{
const TreeViewSorter& nameSorter()
{
    static const TreeViewSorter sorter;
    return sorter;
}

// The parent takes ownership of the item, so callers pass a new one and keep no responsibility for
// it.
void addSorted (juce::TreeViewItem& parent, LibraryTreeItem* item)
{
    auto sorter = nameSorter();
    parent.addSubItemSorted (sorter, item);
}

/** Appends a copy of each record to the "Artist" group of its artist inside the category node. */
void groupByArtist (const juce::ValueTree& records, juce::ValueTree category)
{
    // Remembers the last group, so a run of records by one artist needs a single lookup. Records
    // by A, A, B, A give two groups: the last A finds its first group again. The category is
    // passed by value but is a handle to the shared node, so the caller sees the appended groups.
    juce::ValueTree group;
    for (const auto& record : records)
    {
        const auto artist = record.getProperty ("artist");
        if (!group.isValid() || group.getProperty ("artist") != artist)
        {
            group = category.getChildWithProperty ("artist", artist);
            if (!group.isValid())
            {
                group = juce::ValueTree ("Artist");
                group.setProperty ("artist", artist, nullptr);
                category.appendChild (group, nullptr);
            }
        }
        // A node can have only one parent, so a copy is appended and the record stays where it
        // was.
        group.appendChild (record.createCopy(), nullptr);
    }
}

// Every property counts, not only the captions: text found in a record's path or identifier is a
// match too.
bool nodeMatches (const juce::ValueTree& node, const juce::String& text)
{
    for (int i = 0; i < node.getNumProperties(); ++i)
        if (node[node.getPropertyName (i)].toString().containsIgnoreCase (text))
            return true;
    return false;
}

/** Appends to result what of node matches the text: a matching leaf, a branch with its matching children, or
    a whole branch whose own properties match when none of its children does. */
void recursiveSearch (const juce::ValueTree& node, juce::ValueTree result, const juce::String& text)
{
    if (node.getNumChildren() == 0)
    {
        if (nodeMatches (node, text))
            result.appendChild (node.createCopy(), nullptr);
        return;
    }

    // Children are searched first, into an empty node of the same type. For a group holding "Blue"
    // and "Red", the text "blue" leaves a group with only "Blue" in it.
    juce::ValueTree filtered (node.getType());
    for (const auto& child : node)
        recursiveSearch (child, filtered, text);

    if (filtered.getNumChildren() == 0)
    {
        if (nodeMatches (node, text))
            result.appendChild (node.createCopy(), nullptr);
        return;
    }

    // The properties come over only now that a child matched; the row needs them for its caption.
    filtered.copyPropertiesFrom (node, nullptr);
    result.appendChild (filtered, nullptr);
}
} // namespace

//==============================================================================
int TreeViewSorter::compareElements (juce::TreeViewItem* first, juce::TreeViewItem* second) const
{
    // An item without the property counts as empty text and so sorts first in ascending order.
    // Natural comparison puts "Kick 2" before "Kick 10".
    const auto textOf = [this] (juce::TreeViewItem* item)
    {
        if (auto* libraryItem = dynamic_cast<LibraryTreeItem*> (item))
            return libraryItem->getNode()[juce::Identifier (property)].toString();
        return juce::String();
    };

    const auto result = textOf (first).compareNatural (textOf (second), false);
    return ascending ? result : -result;
}

//==============================================================================
LibraryTreeItem::LibraryTreeItem (juce::ValueTree nodeToShow, juce::WeakReference<InternalPlugin> processor)
    : node (nodeToShow)
    , plugin (processor)
{
}

// Answered from the node, because the sub-items do not exist until the item is opened. A preset is
// a leaf even when its node has children.
bool LibraryTreeItem::mightContainSubItems()
{
    if (node.getType().toString().equalsIgnoreCase ("preset"))
        return false;
    return node.getNumChildren() > 0;
}

// The saved open state finds items by this name, so it must be the same after a rebuild. "owned"
// and "download_link" are left out, so that a change in either does not make the item look like a
// new one. A "pack" node with the name "Bass" and an "owned" flag gives "packBass".
juce::String LibraryTreeItem::getUniqueName() const
{
    auto name = node.getType().toString();
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto key = node.getPropertyName (i);
        if (key.toString() != "owned" && key.toString() != "download_link")
            name << node[key].toString();
    }
    return name;
}

void LibraryTreeItem::itemOpennessChanged (bool isNowOpen)
{
    // Sub-items stay when the item closes, so a second opening must not add them again.
    if (!isNowOpen || getNumSubItems() > 0 || node.getType().toString().equalsIgnoreCase ("preset"))
        return;

    for (const auto& child : node)
        addSorted (*this, new LibraryTreeItem (child, plugin));
}

std::unique_ptr<juce::Component> LibraryTreeItem::createItemComponent()
{
    return std::make_unique<CustomTreeComponent> (node, plugin);
}

// Uses the same order as CustomTreeComponent::mouseDrag, path before plug-in identifier, but falls
// back to the node's type where that method starts no drag.
juce::var LibraryTreeItem::getDragSourceDescription()
{
    if (node.hasProperty ("path"))
        return node["path"];
    if (node.hasProperty ("identString"))
        return node["identString"];
    return node.getType().toString();
}

//==============================================================================
LibraryView::LibraryView (InternalPlugin* processor)
    : plugin (processor)
{
    addAndMakeVisible (tree);
    tree.setIndentSize (12);
    setOpaque (true);
    setName ("Lib Tree View");

    removeMouseListener (this);
    addMouseListener (this, true);
    sharedData->getPurchases().addListener (this);

    library = sharedData->getLibrary();
    if (library != nullptr)
        library->addChangeListener (this);

    buildTreeView();
}

// Listeners and timer go first, so that no callback can start a rebuild during destruction. The
// tree lets go of its root before either root item is deleted.
LibraryView::~LibraryView()
{
    sharedData->getPurchases().removeListener (this);
    stopTimer();
    if (library != nullptr)
        library->removeChangeListener (this);

    opennessState.reset();
    tree.setRootItem (nullptr);
    searchRoot.reset();
    rootItem.reset();
}

void LibraryView::paint (juce::Graphics& g) { g.fillAll (findColour (StyleColourIds::background)); }

void LibraryView::resized() { tree.setBounds (4, 4, getWidth() - 8, getHeight() - 8); }

// A change that arrives while the view is not showing is skipped, not queued.
void LibraryView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (isShowing())
        refreshView();
}

bool LibraryView::buyPreset (int presetId, juce::ValueTree rowNode)
{
    if (!rowsBeingBought.start (sharedData->getPurchases(), presetId, rowNode))
        return false;
    // Rows ask isBuying whenever they paint, so a repaint is all they need to show the purchase.
    repaint();
    return true;
}

bool LibraryView::isBuying (int presetId) const
{
    return sharedData->getPurchases().isBuying (StorePurchases::Kind::preset, presetId);
}

void LibraryView::purchaseChanged (StorePurchases::Kind kind, int itemId, bool bought)
{
    rowsBeingBought.changed (sharedData->getPurchases(), kind, itemId, bought);
    repaint();
}

void LibraryView::timerCallback()
{
    // Makes the timer fire once. If the lock is still taken, the rebuild starts the timer again,
    // so the attempts go on every 250 ms until the audio could be copied.
    stopTimer();
    refreshView();
}

// Needs a library. When it returns false both arguments are untouched, and buildTreeView goes on
// with its empty trees.
bool LibraryView::copyLibraryAudio (juce::ValueTree& samplesCopy, juce::ValueTree& tracksCopy)
{
    // The reader holds the lock for its whole run at start; the message thread never waits for it.
    const juce::ScopedTryLock sl (library->libraryLock);
    if (!sl.isLocked())
        return false;

    samplesCopy = library->samples.createCopy();
    tracksCopy = library->tracks.createCopy();
    return true;
}

void LibraryView::buildTreeView()
{
    // A call that arrives while a build is running is dropped.
    if (isBuilding)
        return;
    isBuilding = true;

    tree.setRootItem (nullptr);
    rootItem = std::make_unique<LibraryTreeItem> (juce::ValueTree ("library"), plugin);
    tree.setRootItem (rootItem.get());
    tree.setRootItemVisible (false);
    tree.setMultiSelectEnabled (false);

    if (auto* processor = plugin.get())
    {
        auto packs = processor->getPackTree (true);
        juce::ValueTree presetRecords, packRecords;
        {
            // The preset lock is taken before the library's; code that needs both must keep this
            // order, or two threads could block each other. Without a library the preset lock is
            // simply entered twice, which a juce::CriticalSection allows on one thread.
            const juce::ScopedLock sl (processor->presetLock);
            const auto records = processor->getPresetRecords();
            auto* catalogue = sharedData->getLibrary();
            const juce::ScopedLock recordsSl (catalogue != nullptr ? catalogue->libraryLock : processor->presetLock);
            presetRecords = records.createCopy();
            packRecords = packs.createCopy();
        }

        juce::ValueTree presetsNode ("Presets");
        for (const auto& pack : packRecords)
        {
            // Only the pack's properties are taken, so the records sorted in below are its only
            // children.
            juce::ValueTree packNode ("pack");
            packNode.copyPropertiesFrom (pack, nullptr);
            presetsNode.appendChild (packNode, nullptr);
        }
        presetsNode.appendChild (juce::ValueTree ("No Pack"), nullptr);
        auto noPack = presetsNode.getChild (presetsNode.getNumChildren() - 1);

        for (const auto& record : presetRecords)
        {
            // A record naming a pack that is not in the list lands in "No Pack", as does one
            // naming none. That node has no "name" property; its row shows the type as caption.
            auto target = noPack;
            if (record.hasProperty ("pack"))
            {
                const auto found = presetsNode.getChildWithProperty ("name", record["pack"]);
                if (found.isValid())
                    target = found;
            }
            target.appendChild (record.createCopy(), nullptr);
        }

        addSorted (*rootItem, new LibraryTreeItem (presetsNode, plugin));
    }

    if (library != nullptr && showAudio)
    {
        juce::ValueTree samplesCopy ("Samples"), tracksCopy ("Tracks");
        if (!copyLibraryAudio (samplesCopy, tracksCopy))
            startTimer (250);

        juce::ValueTree samplesNode ("Samples"), tracksNode ("Tracks");
        groupByArtist (samplesCopy, samplesNode);
        groupByArtist (tracksCopy, tracksNode);
        addSorted (*rootItem, new LibraryTreeItem (samplesNode, plugin));
        addSorted (*rootItem, new LibraryTreeItem (tracksNode, plugin));
    }

    juce::ValueTree instruments ("Instruments"), effects ("Effects");
    for (const auto& description : sharedData->knownPluginList.getTypes())
    {
        if (description.isInstrument)
            continue;

        juce::ValueTree effect ("effect");
        effect.setProperty ("name", description.name, nullptr);
        effect.setProperty ("identString", description.createIdentifierString(), nullptr);
        effects.addChild (effect, 0, nullptr);
    }

    if (instruments.getNumChildren() > 0)
        addSorted (*rootItem, new LibraryTreeItem (instruments, plugin));
    if (effects.getNumChildren() > 0)
        addSorted (*rootItem, new LibraryTreeItem (effects, plugin));

    // Comes after the categories are in place, since restoring opens items by name and thereby
    // makes their sub-items.
    if (opennessState != nullptr)
        tree.restoreOpennessState (*opennessState, true);

    isBuilding = false;
    resized();
}

void LibraryView::refreshView()
{
    // Must be read before the build, which takes the root out of the tree.
    opennessState = tree.getOpennessState (true);
    buildTreeView();
}

void LibraryView::searchFor (juce::String text)
{
    const auto showRoot = [this] (LibraryTreeItem* root)
    {
        tree.setRootItem (root);
        tree.setRootItemVisible (false);
        tree.setMultiSelectEnabled (false);
        tree.setDefaultOpenness (false);
    };

    if (text.isEmpty())
    {
        showRoot (rootItem.get());
        return;
    }

    tree.setRootItem (nullptr);
    searchRoot = std::make_unique<LibraryTreeItem> (juce::ValueTree ("search"), plugin);

    // Walks the category nodes, so branches that were never opened are searched as well.
    for (int i = 0; i < rootItem->getNumSubItems(); ++i)
    {
        auto* category = dynamic_cast<LibraryTreeItem*> (rootItem->getSubItem (i));
        if (category == nullptr)
            continue;

        juce::ValueTree result (category->getNode().getType());
        recursiveSearch (category->getNode(), result, text);
        // The result holds at most one child, the filtered category itself.
        if (result.getNumChildren() > 0)
            addSorted (*searchRoot, new LibraryTreeItem (result.getChild (0), plugin));
    }

    showRoot (searchRoot.get());
    // Opening a category makes its first level of sub-items; deeper branches stay closed.
    for (int i = 0; i < searchRoot->getNumSubItems(); ++i)
        searchRoot->getSubItem (i)->setOpen (true);
}
