/*
 * Shows the children of one tree as rows, where row number and child index are the same, so
 * sorting reorders the tree itself. Column ids map to property names, and sorting and cells work
 * from that map. Edits to the tree arrive as listener callbacks that post one asynchronous
 * refresh, which also builds columns if there are none yet. Choosing a row puts a copy of it in
 * the focus tree. Purchases run in the shared purchases object, which calls back here when one
 * changes so that the cells are redrawn.
 */
#include "libraryview/ValueTreeTable.h"

// The table itself: columns, sorting, focus, paging and the drags. The cells are in ValueTreeTableCells.cpp.

namespace
{
juce::Font columnFont() { return juce::Font (juce::FontOptions (14.0f)); }

/** The width of a header: half as wide again as the name set in one line. */
float headerWidth (const juce::String& name)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (columnFont(), name, 0.0f, 0.0f);
    return 1.5f * glyphs.getBoundingBox (0, -1, true).getWidth();
}

float textWidth (const juce::String& text)
{
    juce::AttributedString attributed (text);
    attributed.setFont (columnFont());
    juce::TextLayout layout;
    // The huge width keeps a long value from wrapping; wrapped, it would measure too narrow.
    layout.createLayout (attributed, 100000.0f);
    return layout.getWidth();
}

juce::String headerTextFor (const juce::String& property) { return property.upToFirstOccurrenceOf ("_", false, false); }

/** Reverses another comparator, for a descending sort. */
struct DescendingSorter
{
    // Held by reference, so the ascending sorter must outlive this one; sortContents keeps both in
    // one scope.
    const ValueTreeSorter& ascending;
    int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
    {
        return ascending.compareElements (b, a);
    }
};
} // namespace

ValueTreeTable::ValueTreeTable (juce::ValueTree tree)
    : shown (tree)
{
    setRepaintsOnMouseActivity (true);
    list.setRowSelectedOnMouseDown (true);
    list.setModel (this);
    sharedData->getPurchases().addListener (this);

    if (shown.getNumChildren() > 0)
    {
        const auto first = shown.getChild (0);
        for (int i = 0; i < first.getNumProperties(); ++i)
        {
            const auto name = first.getPropertyName (i).toString();
            // Ids start at 1 because the header reserves 0 for no column.
            addColumn (i + 1, name, name, 150, 150, 300);
        }
    }

    list.setHeaderHeight (20);
    list.setOutlineThickness (2);
    list.setColour (juce::ListBox::outlineColourId,
                    findColour (StyleColourIds::tone1).interpolatedWith (findColour (StyleColourIds::tone2), 0.5f));
    list.setOpaque (false);
    addAndMakeVisible (list);

    // The header's mark sorts the rows by the first column once the message loop runs.
    list.getHeader().setSortColumnId (1, true);
    list.setMultipleSelectionEnabled (false);
    list.updateContent();

    // Nested children are included, so drags and wheel moves that happen over a cell reach this
    // table too.
    addMouseListener (this, true);
    focusTree.addListener (this);
    shown.addListener (this);
}

ValueTreeTable::~ValueTreeTable()
{
    sharedData->getPurchases().removeListener (this);
    cancelPendingUpdate();
    focusTree.removeListener (this);
    shown.removeListener (this);
    removeMouseListener (this);
    // The list is a member and outlives this body, so it must stop pointing at a model that is
    // being destroyed.
    list.setModel (nullptr);
}

//==============================================================================
void ValueTreeTable::addColumn (int id, const juce::String& property, const juce::String& header, int width,
                                int minWidth, int maxWidth)
{
    auto& columns = list.getHeader();
    // An id already in the header is left alone with its property, so building columns twice adds
    // no duplicates.
    if (columns.getIndexOfColumnId (id, false) >= 0)
        return;

    // The maximum gives way to the width: a header that needs 280 against a maximum of 250 gets
    // 280 for both.
    columns.addColumn (header, id, juce::jmax (1, width), juce::jmax (1, minWidth), juce::jmax (maxWidth, width));
    columnProperties.set (id, property);
}

juce::String ValueTreeTable::getColumnProperty (int columnId) const
{
    return columnProperties.contains (columnId) ? columnProperties[columnId] : juce::String();
}

void ValueTreeTable::refreshColumnNames (juce::ValueTree row)
{
    static const juce::StringArray wideNames{"name", "title", "artist", "producer", "user"};

    // Ids stay tied to the property's index, so a skipped property leaves a gap in the ids, not a
    // shift.
    for (int i = row.getNumProperties(); --i >= 0;)
    {
        const auto name = row.getPropertyName (i).toString();
        if (invisibleColumns.contains (name))
            continue;

        const auto base = wideNames.contains (name, true) ? 108.0f : textWidth (row[name].toString()) + 8.0f;
        const auto header = headerWidth (name);
        // The header's own width is the floor and 200 caps only the content: with a header of 60,
        // a value 20 wide gives 28 and the column takes 60, while one 300 wide gives 308 and the
        // column takes 200.
        const auto width = juce::roundToInt (base < header ? header : juce::jmin (base, 200.0f));
        addColumn (i + 1, name, headerTextFor (name), width, width, 250);
    }
}

void ValueTreeTable::setColumnNames (juce::StringArray names)
{
    auto& columns = list.getHeader();
    // Header and map are emptied together: addColumn skips ids the header still holds, and ids
    // left in the map would still answer getColumnProperty.
    columns.removeAllColumns();
    columnProperties.clear();

    for (int i = 0; i < names.size(); ++i)
    {
        const auto& name = names[i];
        invisibleColumns.removeString (name, false);

        const auto lower = name.toLowerCase();
        float base = 0.0f;
        if (lower == "name")
            base = 85.0f;
        else if (lower == "title")
            base = 100.0f;
        else if (lower == "group")
            base = 40.0f;
        else if (lower == "price")
            base = 50.0f;
        else if (lower == "artist" || lower == "producer")
            base = 200.0f;
        else if (lower == "user")
            base = 100.0f;
        else
            base = textWidth (name) + 8.0f;

        const auto header = headerWidth (name);
        // An "artist" column whose header needs less than 200 comes to 210, which is also its
        // minimum.
        const auto width = juce::roundToInt ((base < header ? header : juce::jmin (base, 200.0f)) + 10.0f);
        addColumn (i + 1, name, headerTextFor (name), width, width, 250);
    }

    // setColumnWidth keeps each column within its own minimum and maximum.
    const int preferred[] = {120, 65, 70};
    // With fewer than three names the surplus ids are ignored by the header.
    for (int id = 1; id <= 3; ++id)
        columns.setColumnWidth (id, preferred[id - 1]);

    if (getWidth() > 0)
        columns.resizeAllColumnsToFit (list.getVisibleRowWidth());
}

void ValueTreeTable::makeColumnInvisible (juce::String propertyName)
{
    invisibleColumns.addIfNotAlreadyThere (propertyName);
}

int ValueTreeTable::getColumnAutoSizeWidth (int columnId)
{
    const auto name = getColumnProperty (columnId);
    if (name.containsIgnoreCase ("artist"))
        return 100;
    if (name.containsIgnoreCase ("title"))
        return 130;

    if (getNumRows() == 0)
        return 28;

    float widest = 20.0f;
    for (int row = 0; row < getNumRows(); ++row)
        widest = juce::jmax (widest, textWidth (getCellTextValue (row, columnId)));
    return juce::roundToInt (widest) + 8;
}

//==============================================================================
void ValueTreeTable::setSelectedRow (int index) { setFocusedItem (shown.getChild (index), true); }

void ValueTreeTable::setFocusedItem (juce::ValueTree row, bool notify)
{
    // Emptied first, so an invalid row, such as an index out of range gives, leaves no focused row
    // while the list keeps its selection.
    focusTree.removeAllChildren (nullptr);
    // A node has one parent at a time; the copy lets the row stay in the shown tree.
    if (row.isValid())
        focusTree.appendChild (row.createCopy(), nullptr);

    const auto index = shown.indexOf (row);
    if (index >= 0)
        list.selectRow (index, false, true);

    // Sent after the focus tree is filled, so listeners find the new row in it.
    if (notify)
        sendChangeMessage();

    refreshUI();
}

void ValueTreeTable::cellClicked (int, int, const juce::MouseEvent&)
{
    setFocusedItem (shown.getChild (list.getSelectedRow()), false);
}

void ValueTreeTable::cellDoubleClicked (int, int, const juce::MouseEvent&)
{
    setFocusedItem (shown.getChild (list.getSelectedRow()), true);
}

void ValueTreeTable::refreshUI()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    list.updateContent();
    list.repaint();
}

//==============================================================================
void ValueTreeTable::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    if (newSortColumnId == 0)
        return;

    sortProperty = getColumnProperty (newSortColumnId);
    sortForwards = isForwards;
    sortContents();
}

void ValueTreeTable::sortContents()
{
    if (sortProperty.isEmpty())
        return;

    // Ties may come out in any order, since the last argument of sort asks for no stability. The
    // reordering goes through no undo manager.
    const ValueTreeSorter ascending (sortProperty, {});
    if (sortForwards)
        shown.sort (ascending, nullptr, false);
    else
    {
        DescendingSorter descending{ascending};
        shown.sort (descending, nullptr, false);
    }

    if (shown.getNumChildren() >= 2)
    {
        list.updateContent();
        list.repaint();
    }
}

//==============================================================================
bool ValueTreeTable::isPagingEnabledHere() const { return list.getVerticalPosition() >= 1.0; }

void ValueTreeTable::getMoreResults()
{
    auto* library = sharedData->getLibrary();
    if (library == nullptr)
        return;

    // A page asked while the client is busy would be queued behind work it may make obsolete: drop it.
    auto& client = library->getWebClient();
    if (client.isThreadRunning() || client.getNumQueuedRequests() > 0)
        return;

    client.nextPageOfSearchResults();
    // Steps back from the end; at 1.0 the next wheel or drag event would ask for yet another page.
    list.setVerticalPosition (0.95);
}

void ValueTreeTable::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    if (isPagingEnabledHere())
        getMoreResults();
}

void ValueTreeTable::mouseDrag (const juce::MouseEvent& event)
{
    // At the end of the list a drag asks for a page and never becomes a file drag.
    if (isPagingEnabledHere())
    {
        getMoreResults();
        return;
    }

    // A cell may have begun its own drag from the same gesture, and under 10 pixels it still
    // counts as a click.
    if (isDragAndDropActive() || event.getDistanceFromDragStart() < 10)
        return;

    // The event may come from a cell, so the press is converted to table coordinates before it is
    // compared with the scroll bars and header.
    const auto press = event.getEventRelativeTo (this).getMouseDownPosition();
    const auto thickness = list.getViewport()->getScrollBarThickness();
    if (list.getViewport()->isHorizontalScrollBarShown() && press.y >= getHeight() - thickness)
        return;
    if (list.getViewport()->isVerticalScrollBarShown() && press.x >= getWidth() - thickness)
        return;
    if (press.y <= list.getHeaderHeight())
        return;

    const auto reference = fileReferenceOf (shown.getChild (list.getSelectedRow()));
    // Only a local file goes to the system from here; a web address travels as an internal drag
    // instead.
    if (!juce::URL::isProbablyAWebsiteURL (reference) && juce::File::isAbsolutePath (reference))
        performExternalDragDropOfFiles ({reference}, true, this);
}

// Skips a property that is present but empty, where CellComponent::getPath stops at it: with an
// empty "path" and a "download_link", this gives the link.
juce::String ValueTreeTable::fileReferenceOf (const juce::ValueTree& row)
{
    for (const auto* key : {"path", "download_link", "preview_link"})
    {
        const auto text = row[key].toString();
        if (text.isNotEmpty())
            return text;
    }
    return {};
}

juce::var ValueTreeTable::getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows)
{
    if (currentlySelectedRows.isEmpty())
        return {};

    const auto reference = fileReferenceOf (shown.getChild (currentlySelectedRows[0]));
    // A void result starts no drag in the list, which leaves local paths to mouseDrag.
    return juce::URL::isProbablyAWebsiteURL (reference) ? juce::var (reference) : juce::var();
}

//==============================================================================
void ValueTreeTable::paint (juce::Graphics& g) { g.fillAll (juce::Colours::green); }

void ValueTreeTable::resized()
{
    list.setBounds (getLocalBounds());
    repaint();
}

void ValueTreeTable::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    auto colour = findColour (StyleColourIds::tone1);
    if (rowIsSelected)
        colour = colour.interpolatedWith (findColour (StyleColourIds::accent), 0.5f);
    else if (rowNumber % 2 == 0)
        colour = colour.contrasting (0.1f);
    g.fillAll (colour);
}

int ValueTreeTable::getNumRows() { return shown.getNumChildren(); }

juce::Component* ValueTreeTable::refreshComponentForCell (int rowNumber, int columnId, bool,
                                                          juce::Component* existingComponentToUpdate)
{
    // The list gives up the old component, so it is either returned for reuse or deleted here; a
    // reused cell keeps its column.
    if (auto* cell = dynamic_cast<CellComponent*> (existingComponentToUpdate))
    {
        cell->refreshNode (shown.getChild (rowNumber));
        return cell;
    }

    delete existingComponentToUpdate;
    return new CellComponent (this, shown.getChild (rowNumber), getColumnProperty (columnId));
}

//==============================================================================
void ValueTreeTable::purchase_clip (int id) { webClient.purchaseAudioClip (id); }

bool ValueTreeTable::purchase_HM_preset (int id, juce::ValueTree row)
{
    if (!rowsBeingBought.start (sharedData->getPurchases(), id, row))
        return false;
    list.repaint();
    return true;
}

bool ValueTreeTable::isBuying (int id) const
{
    return sharedData->getPurchases().isBuying (StorePurchases::Kind::preset, id);
}

void ValueTreeTable::purchaseChanged (StorePurchases::Kind kind, int itemId, bool bought)
{
    rowsBeingBought.changed (sharedData->getPurchases(), kind, itemId, bought);
    // A failed purchase changes no property of the row, so this repaint is what takes "Buying..."
    // away.
    list.repaint();
}

//==============================================================================
// Tree reactions. Whatever thread edits the shown tree only posts; the message thread re-reads.

void ValueTreeTable::treeChanged()
{
    // Posted on the message thread too: a cell that records its file's path while it paints must not have
    // the list rebuilt under it.
    triggerAsyncUpdate();
}

void ValueTreeTable::handleAsyncUpdate()
{
    // A table built on an empty tree gets its columns from the first row once one arrives; hidden
    // columns count, so existing ones are never rebuilt.
    if (list.getHeader().getNumColumns (false) == 0 && shown.getNumChildren() > 0)
        refreshColumnNames (shown.getChild (0));

    list.updateContent();
    list.repaint();
    resized();
}

void ValueTreeTable::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { treeChanged(); }

void ValueTreeTable::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { treeChanged(); }

void ValueTreeTable::valueTreeChildOrderChanged (juce::ValueTree&, int, int) { treeChanged(); }

void ValueTreeTable::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { treeChanged(); }
