#pragma once

// The two result columns of the search panel: pack tiles on the left (40 %), the rows of the focused pack's
// presets or clips on the right (60 %). The view listens to the panel's result tree, which the search
// threads change, and moves every reaction to the message thread. Clicks focus a pack (and search it again),
// select, buy or download a row; a double-click loads it; scrolling to the end shows more tiles or asks the
// web API for the next page. Whether rows are presets or clips follows the library web client's search type.
//
// Buying asks first, in a confirmation that is a child of the browser's own window, so that it can never open
// behind a browser that stays on top. An answered confirmation stays where it was, taking no press, for as
// long as a second press could make a double click of the first: that press never reaches the row beneath.
// A confirmed preset purchase is the user's (StorePurchases): it goes on when the browser closes and its
// outcome is told to the user wherever they are; the row reads "Buying..." while it is under way, does not
// load on a double click, and is marked owned once the store has taken it. Opening the view looks again at
// the purchases whose outcome is not known yet.

#include "online/API_Adaptor.h"
#include "online/StorePurchases.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

class InternalPlugin;
class SearchLayout;

class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener,
                   private StorePurchases::Listener
{
public:
    //==============================================================================
    class PackColumn : public ColorShiftingComponent, public juce::Timer
    {
    public:
        class PackItem : public ColorShiftingComponent, public juce::FileDragAndDropTarget, public juce::Timer
        {
        public:
            explicit PackItem (juce::ValueTree pack);
            ~PackItem() override;

            /** Asks the web API for the pack's items (page 1). */
            void viewPackItems();
            /** Loads the artwork (fetching it when missing) and updates the buttons. */
            void refreshUI();
            /** Whether the pack is on disk ("All" and "User" always are). */
            bool isLocalPack() const;
            int getTargetHeight() const;
            juce::String getTitle() const;
            bool isPseudoPack() const;

            void resized() override;
            void paint (juce::Graphics&) override;
            void timerCallback() override;
            bool isInterestedInFileDrag (const juce::StringArray&) override;
            void filesDropped (const juce::StringArray& files, int x, int y) override;

            juce::ValueTree pack;
            juce::File imageFile;
            /** The artwork, kept at most as large as the tile shows it. */
            juce::Image image;
            juce::DrawableButton viewButton{"view", juce::DrawableButton::ImageFitted};
            juce::DrawableButton downloadButton{"download", juce::DrawableButton::ImageFitted};
            API_Adaptor* api = nullptr;
            float currentHeight = 100.0f;
            bool isFocused = false;
            bool artworkRequested = false;
            bool artworkReduced = false;

        private:
            /** The pack node's properties, read under the result tree's lock: the search workers rewrite the
                node (under that lock) while the tile shows it. */
            juce::var packProperty (const juce::Identifier& key, const juce::var& fallback = {}) const;
            bool hasPackProperty (const juce::Identifier& key) const;
            void refreshNow();
            /** Loads the artwork for the square the tile draws it in. False when the file holds no readable picture;
                a picture refused for its size is readable (fetching it again would bring the same). */
            bool loadArtwork (const juce::File& file);
            int artworkSide() const;
            juce::String productName() const;
            juce::File findArtworkFolder() const;

            JUCE_DECLARE_WEAK_REFERENCEABLE (PackItem)
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
        };

        PackColumn();
        ~PackColumn() override;

        /** Adds tiles for the named packs of the list up to shownLimit; focuses the first when none is. */
        void addPacks (juce::ValueTree packs);
        void setFocusedPack (juce::ValueTree pack);
        juce::ValueTree getFocusedPack() const { return focusedPack; }
        PackItem* getFocusedItem() const;
        void viewFocusedPackItems();
        void clear();

        void resized() override;
        void timerCallback() override;

        juce::ValueTree focusedPack;
        juce::OwnedArray<PackItem> items;
        int shownLimit = 10;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (PackColumn)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackColumn)
    };

    //==============================================================================
    class PresetColumn : public ColorShiftingComponent
    {
    public:
        class PresetItem : public ColorShiftingComponent, public juce::Timer, public juce::DragAndDropContainer
        {
        public:
            explicit PresetItem (juce::ValueTree item);

            void paint (juce::Graphics&) override;
            void timerCallback() override;
            void mouseDown (const juce::MouseEvent&) override { repaint(); }
            void mouseDrag (const juce::MouseEvent&) override;

            /** The area of the row's store control (price or download mark); empty for an item that needs none. */
            juce::Rectangle<int> getStoreControlArea() const;
            /** What the store control offers: nothing, buying (an unowned priced item) or downloading (an owned
                item whose file is not here). */
            enum class StoreAction
            {
                none,
                buy,
                download
            };
            StoreAction getStoreAction() const;
            /** True while the columns buy this row's preset: the control then reads "Buying..." and a press on it
                does nothing. */
            bool isBeingBought() const;
            /** What the store control reads: "Buy" and the price, "Buying..." or "Get"; empty without a control. */
            juce::String getStoreCaption() const;

            juce::ValueTree item;
            int hoverCount = 100;
            bool isSelected = false;

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
        };

        PresetColumn() = default;

        void setPresets (juce::ValueTree list);
        void addPreset (juce::ValueTree node);
        void clear();
        juce::ValueTree getSelectedItem() const { return selected; }

        void resized() override;
        void paint (juce::Graphics&) override {}

        juce::ValueTree list;
        juce::ValueTree selected;
        juce::OwnedArray<PresetItem> items;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetColumn)
    };

    //==============================================================================
    explicit SearchCols (InternalPlugin* plugin);
    ~SearchCols() override;

    /** Shows this result tree (shared) and follows its changes. */
    void linkSearchResults (juce::ValueTree& tree);
    /** Rebuilds both columns from the tree once the view is on screen. */
    void refreshUI();
    /** Asks for more items of the focused pack while its rows fit without scrolling. */
    void checkForMorePresets();
    /** Queues the download of the item's file unless it is here. */
    void downloadAsset (juce::ValueTree& item);

    /** What the user has chosen: the focused pack and the selected row, by name (and the row's "id"). */
    struct Choice
    {
        juce::String pack;
        juce::String itemName;
        int itemId = -1;
    };
    Choice getChoice() const;

    /** Chooses that pack and row again as soon as the results hold them (after a rebuild); an empty choice
        forgets the one kept. */
    void keepChoice (const Choice& choice);

    /** Asks the user to confirm a purchase (the item's name and price) and calls back with the answer. Tests
        replace it; by default an asynchronous dialog asks, inside the browser's window. */
    std::function<void (const juce::String& itemName, const juce::String& price, std::function<void (bool)> answer)>
        confirmPurchase;

    /** The confirmation now open, or null. */
    juce::Component* getOpenConfirmation() const { return confirmation.get(); }

    /** True while the purchase of that preset is under way (any preset for -1). */
    bool isBuying (int presetId = -1) const;

    /** The address of an item's file: its own preview link, else its asset's download, else preview link. */
    static juce::URL getAssetURL (const juce::ValueTree& item);

    void paint (juce::Graphics&) override {}
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void scrollBarMoved (juce::ScrollBar*, double) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    InternalPlugin* plugin = nullptr;
    API_Adaptor* api = nullptr;
    juce::ValueTree results;
    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packViewport, presetViewport;

private:
    SearchLayout* findSearchLayout() const;
    void tileClicked (PackColumn::PackItem& tile, const juce::MouseEvent& e);
    void rowClicked (int index, const juce::MouseEvent& e);
    void buy (juce::ValueTree item);
    void askToConfirm (const juce::String& name, const juce::String& price, std::function<void (bool)> answer);
    void buyPreset (int presetId);
    bool isPresetMode() const;
    void purchaseChanged (StorePurchases::Kind kind, int itemId, bool bought) override;
    void applyKeptChoice();

    Choice keptChoice;

    std::unique_ptr<juce::AlertWindow> confirmation;
    // The row of the last single press: a double click loads only the row that took both its presses.
    juce::Component::SafePointer<juce::Component> rowOfLastPress;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
