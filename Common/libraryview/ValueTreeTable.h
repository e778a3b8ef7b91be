#pragma once

// A sortable table over any tree: every child of the shown tree is a row and its properties are the columns.
// Made for store and library lists (search results, sample and pack records): its cells format prices,
// durations, tempos, creators and paths and carry a buy button in a "price" column. The table pages the
// library's online search when scrolled past the end, lets the selected row's file be dragged out to the
// system, and publishes the focused row as a copy in its focus tree (a change message says when).
//
// Each column remembers the property it shows; its header shows that name cut before the first "_"
// ("pack_name" reads "pack"). Sorting and the cells read the property, never the header text.
//
// The shown tree may be changed on any thread (the library's workers edit their trees): its callbacks only
// post a refresh, which the message thread carries out, so no worker ever waits for the message thread.

#include "library/LibraryManager.h"
#include "libraryview/PresetRowsBeingBought.h"
#include "online/API_Adaptor.h"
#include "online/StorePurchases.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

class ValueTreeTable;

/** The component of one cell: knows its row and its column's property, formats the row's value, colours it by
    the state of the row's file, offers a buy button in a "price" column and drags the row's file reference. */
class CellComponent : public juce::Component, public juce::DragAndDropContainer, public juce::Button::Listener
{
public:
    CellComponent (ValueTreeTable* table, juce::ValueTree row, juce::String columnProperty);
    ~CellComponent() override;

    /** The cell's text from the row's properties, by the rules of its column. */
    juce::String getCellTextValue() const;

    /** The text as painted: an absolute path shows as "../" and its folder's name. */
    juce::String getDisplayedText() const;

    /** The row's asset address: its "download_link", else "preview_link", else "path" when each is not a web
        address, else the web API's clip download address of a positive "id". The last value tried when none
        is a web address. */
    juce::String getNodeAssetURL() const;

    /** The row's file reference: the first present of "path", "download_link", "preview_link"; empty when none. */
    juce::String getPath() const;

    juce::String getCellURL() const { return {}; }
    bool isCurrentlyPreviewing() const { return false; }

    /** Shows another row from now on (the table reuses cells); the column stays. */
    void refreshNode (juce::ValueTree newRow);

    const juce::ValueTree& getRow() const noexcept { return row; }
    const juce::String& getColumnProperty() const noexcept { return columnName; }
    juce::DrawableButton& getBuyButton() noexcept { return buyButton; }

    /** The colour paint draws the text in (for tests and the drag image). */
    juce::Colour getTextColour();

    /** Whether the table is buying this price cell's preset: the cell then reads "Buying..." and offers no buy. */
    bool isBeingBought() const;

    /** Whole seconds as a length reads: m:ss with both parts of two digits, or h:mm:ss when there are hours. */
    static juce::String formatDuration (int seconds);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    bool isPriceColumn() const;
    void updateBuyButton();
    juce::Image makeDragImage (const juce::String& label);

    juce::ValueTree row;
    juce::String columnName;
    ValueTreeTable* table;
    juce::DrawableButton buyButton{"buy", juce::DrawableButton::ImageFitted};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CellComponent)
};

class ValueTreeTable : public ColorShiftingComponent,
                       public juce::TableListBoxModel,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::ValueTree::Listener,
                       public juce::ChangeListener,
                       public juce::ChangeBroadcaster,
                       private juce::AsyncUpdater,
                       private StorePurchases::Listener
{
public:
    /** Shows the tree; when it has children, one column per property of the first child. Message thread. */
    explicit ValueTreeTable (juce::ValueTree tree);
    ~ValueTreeTable() override;

    /** Replaces every column by one per property name, left to right. */
    void setColumnNames (juce::StringArray names);

    /** Appends one column per property of the row, its last property leftmost. */
    void refreshColumnNames (juce::ValueTree row);

    /** Automatic column building skips this property from now on. */
    void makeColumnInvisible (juce::String propertyName);

    void setSelectedRow (int index);

    /** Makes a copy of the row the focus tree's only child and selects the row; with notify, a change message. */
    void setFocusedItem (juce::ValueTree row, bool notify);

    /** Re-reads the rows and repaints when the table has a size. */
    void refreshUI();

    /** Asks the library's web client for the next page of its last search, when that client is idle. */
    void getMoreResults();

    /** Sorts the rows by the current sort column and direction. */
    void sortContents();

    void purchase_clip (int id);

    /** Buys the preset as the user's purchase (StorePurchases), which goes on when the table goes and whose
        outcome the user is told; while the table exists, the row is marked owned once it is bought. False, and
        nothing sent, while a purchase of the same preset is under way. Message thread. */
    bool purchase_HM_preset (int id, juce::ValueTree row);

    /** Whether a purchase of the preset is under way; message thread. */
    bool isBuying (int id) const;

    juce::String getCellTextValue (int, int) { return {}; }
    juce::String getCellLink (int, int) { return {}; }

    /** The property a column shows (empty for an unknown column). */
    juce::String getColumnProperty (int columnId) const;

    juce::TableListBox& getList() noexcept { return list; }
    juce::ValueTree getShownTree() const { return shown; }
    juce::ValueTree getFocusTree() const { return focusTree; }
    const juce::StringArray& getInvisibleColumns() const noexcept { return invisibleColumns; }
    API_Adaptor& getWebClient() noexcept { return webClient; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void deleteKeyPressed (int) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeRedirected (juce::ValueTree&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int, int, const juce::MouseEvent&) override;
    void cellDoubleClicked (int, int, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override { repaint(); }
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails&) override {}
    bool shouldDrawDragImageWhenOver() override { return true; }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray&, int, int) override {}

    /** The file reference of a row: the first non-empty of "path", "download_link", "preview_link". */
    static juce::String fileReferenceOf (const juce::ValueTree& row);

private:
    void handleAsyncUpdate() override;
    void treeChanged();
    void addColumn (int id, const juce::String& property, const juce::String& header, int width, int minWidth,
                    int maxWidth);
    bool isPagingEnabledHere() const;

    juce::ValueTree shown;
    juce::TableListBox list;
    juce::StringArray invisibleColumns;
    API_Adaptor webClient;
    juce::ValueTree focusTree{"focusedItem"};

    juce::String sortProperty{"title"};
    bool sortForwards = true;
    juce::HashMap<int, juce::String> columnProperties;

private:
    void purchaseChanged (StorePurchases::Kind kind, int itemId, bool bought) override;

    PresetRowsBeingBought rowsBeingBought;

public:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ValueTreeTable)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeTable)
};
