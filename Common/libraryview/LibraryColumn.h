#pragma once

// The library as one tree: a processor's presets grouped by pack, the library's samples and tracks grouped by
// artist, and the effect plug-ins the system knows. The view filters the tree by a search text, rebuilds it
// whenever the library announces a change (while it shows), keeps which branches were open across rebuilds,
// and is the drag-and-drop container its rows drag from. Every node below a category is a copy: nothing done
// to the view's nodes reaches the library or the processor, except what a row does on purpose (delete, buy).
//
// LibraryColumn.cpp holds the view and its items; LibraryColumnRows.cpp the rows (CustomTreeComponent).
// Everything runs on the message thread; the library's trees are copied under its lock, taken without waiting
// (a reader or a scan holding it makes the view try again shortly).

#include "library/LibraryManager.h"
#include "libraryview/PresetRowsBeingBought.h"
#include "online/API_Adaptor.h"
#include "online/StorePurchases.h"
#include "processor/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

#include <functional>

/** Orders tree items by one property of their nodes, as text in natural order ignoring case. */
struct TreeViewSorter
{
    juce::String property{"name"};
    bool ascending = true;

    int compareElements (juce::TreeViewItem* first, juce::TreeViewItem* second) const;
};

class CustomTree : public juce::TreeView
{
public:
    CustomTree()
        : juce::TreeView (juce::String())
    {
    }
};

/** One item of the library tree, over one node; its sub-items are made when it is first opened. */
class LibraryTreeItem : public juce::TreeViewItem
{
public:
    LibraryTreeItem (juce::ValueTree nodeToShow, juce::WeakReference<InternalPlugin> processor = {});

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemWidth() const override { return -1; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem (juce::Graphics&, int, int) override {}
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray&, int) override {}
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override { return false; }

    juce::ValueTree getNode() const { return node; }

private:
    juce::ValueTree node;
    juce::WeakReference<InternalPlugin> plugin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryTreeItem)
};

class LibraryView : public ColorShiftingComponent,
                    public juce::DragAndDropContainer,
                    public juce::ChangeListener,
                    public juce::KeyListener,
                    private juce::Timer,
                    private StorePurchases::Listener
{
public:
    /** A view of the processor's presets (none without one), the library's audio and the known plug-ins. */
    explicit LibraryView (InternalPlugin* processor);
    ~LibraryView() override;

    /** Rebuilds the full tree and shows it. */
    void buildTreeView();

    /** Keeps which items are open, then rebuilds. */
    void refreshView();

    /** Shows the items matching the text (ignoring case) in any property; the full tree for an empty text. */
    void searchFor (juce::String text);

    CustomTree& getTree() noexcept { return tree; }
    LibraryTreeItem* getRootItem() noexcept { return rootItem.get(); }
    LibraryTreeItem* getSearchRoot() noexcept { return searchRoot.get(); }

    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override {}
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Buys the preset as the user's purchase (StorePurchases), which goes on when the view goes and whose
        outcome the user is told; while the view exists, the row's node is marked owned once it is bought.
        False, and nothing sent, while a purchase of the same preset is under way. Message thread. */
    bool buyPreset (int presetId, juce::ValueTree rowNode);

    /** Whether a purchase of the preset is under way; message thread. */
    bool isBuying (int presetId) const;

private:
    void timerCallback() override;
    bool copyLibraryAudio (juce::ValueTree& samplesCopy, juce::ValueTree& tracksCopy);
    void purchaseChanged (StorePurchases::Kind kind, int itemId, bool bought) override;

    std::unique_ptr<LibraryTreeItem> rootItem;
    std::unique_ptr<LibraryTreeItem> searchRoot;
    CustomTree tree;
    std::unique_ptr<juce::XmlElement> opennessState;
    LibraryManager* library = nullptr;
    juce::WeakReference<InternalPlugin> plugin;
    bool isBuilding = false;
    bool showAudio = true;
    PresetRowsBeingBought rowsBeingBought;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryView)
};

/** The row of one library item: its caption and icon, colours by the state of its file, "Delete", "Download"
    and "Buy" while hovered, preset loading on a double click, drags of paths and plug-in identifiers, and an
    administrator menu. */
class CustomTreeComponent : public juce::Component, public juce::Button::Listener, public juce::ValueTree::Listener
{
public:
    /** Presets load into the processor, when it is still there. */
    explicit CustomTreeComponent (juce::ValueTree nodeToShow, juce::WeakReference<InternalPlugin> processor = {});
    ~CustomTreeComponent() override;

    /** Sets the caption and the icon from the node, unless the row is already on screen. */
    void refreshUI();

    /** Removes the node from its parent node. */
    void removeFromLibrary();

    /** Deletes the preset on the web API and its file in its pack folder. */
    void deleteFromServer();

    /** The questions a row asks before it deletes or buys: the text and what to do with the answer. Shown as
        an alert box; replaceable (tests answer at once). */
    using Confirmer = std::function<void (const juce::String& question, std::function<void (bool)> answer)>;
    static void setConfirmer (Confirmer confirmer);

    const juce::String& getLabel() const noexcept { return label; }
    const juce::DrawablePath& getIcon() const noexcept { return icon; }
    juce::DrawableButton& getDeleteButton() noexcept { return deleteButton; }
    juce::DrawableButton& getDownloadButton() noexcept { return downloadButton; }
    juce::DrawableButton& getBuyButton() noexcept { return buyButton; }
    juce::ValueTree getNode() const { return node; }

    /** The caption colour the row paints with now; updates the buttons' visibility as a paint does. */
    juce::Colour updateStateForPaint();

    /** Whether the view around the row is buying the row's preset (the row says so, and offers no second buy). */
    bool isBeingBought() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { repaint(); }

    bool isHovered = false;

private:
    void lookUpAsset();
    void deleteLocalItem();
    void buyItem();
    void downloadItem();
    void showAdminMenu();

    juce::ValueTree node;
    juce::DrawablePath icon;
    juce::String label;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::DrawableButton deleteButton{"Delete", juce::DrawableButton::ImageFitted};
    juce::DrawableButton downloadButton{"Download", juce::DrawableButton::ImageFitted};
    juce::DrawableButton buyButton{"Buy", juce::DrawableButton::ImageFitted};
    juce::WeakReference<InternalPlugin> plugin;

    /** What the library knew of the node's asset when the row appeared: looked up once, never from paint. */
    bool assetLookedUp = false, assetKnown = false;
    juce::String assetPreviewLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomTreeComponent)
};
