#pragma once

// The drop-down boxes of the UI kit and their shared look:
//   CustomMenuItem       a popup-menu item showing a vector icon and an optional text
//   HM_IconComboBox      a self-drawn chooser of icon items with integer ids (the waveform box derives from it)
//   paintComboBackground the backdrop every drop-down box of the system draws first
//   HM_ComboBox          a framework combo box bound to a parameter, storing its selection in a scene
// Message thread only. Colours are the style colour ids read through findColour, so each box takes the
// shade of the panel it sits in.

#include "parameters/MidiParam.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Draws a drop-down box's backdrop: a translucent shade and a frame that is invisible at the top and
    strongest at the bottom. */
void paintComboBackground (juce::Graphics& g, juce::Component& c);

//==============================================================================
/** A popup-menu item with an icon (stroked 1 pixel wide) and an optional text; the current choice is
    marked with a hue-shifted fill. */
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    /** Copies the icon's path, fill and stroke fill; `isCurrent` marks the item when not 0. */
    CustomMenuItem (juce::DrawablePath* icon, juce::String text, int isCurrent);
    ~CustomMenuItem() override = default;

    void getIdealSize (int& width, int& height) override;
    void paint (juce::Graphics&) override;

    juce::DrawablePath icon;
    juce::String text;
    bool isCurrent = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};

//==============================================================================
/** A drop-down chooser whose items are icons with texts and integer ids. Item i is entry i of `icons`,
    `ids` and `texts`; ids need not be unique (callers use them as enumeration values). A pick in the
    menu calls `onChange`, then sends a change message; `setSelectedId` notifies nobody. */
class HM_IconComboBox : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        public juce::ChangeBroadcaster
{
public:
    explicit HM_IconComboBox (juce::String name);
    ~HM_IconComboBox() override;

    /** Appends a copy of the icon; an id of -1 becomes the new number of items. No repaint. */
    void addIconItem (juce::DrawablePath& icon, int id, juce::String text);

    /** Appends an item with an empty icon (note the argument order). */
    void addTextItem (int id, juce::String text);

    /** Gives the item's icon the path of `icon`, keeping its fills and thickness; ignored out of range. */
    void changeIcon (int index, juce::DrawablePath& icon);

    /** Empties the items; nothing is selected afterwards. No repaint, no notification. */
    void clear();

    int getNumItems() const noexcept { return icons.size(); }

    /** The selected item's id, or 0 when nothing valid is selected. */
    int getSelectedId() const;

    /** Selects the first item with that id, without notifying; an unknown id changes nothing. */
    void setSelectedId (int id);

    /** The menu the box opens: item k has result id k + 1; the selected item is marked current. */
    juce::PopupMenu createMenu() const;

    /** The standard item height of the menu of a box that high. */
    static int menuItemHeight (int boxHeight) { return juce::jlimit (20, 30, boxHeight); }

    /** The menu's result handler; 0 (dismissed) and the current item change nothing. */
    static void myMenuCallback (int result, HM_IconComboBox* box);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void colourChanged() override {}

    int currentIndex = 0;
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> ids;
    juce::StringArray texts;
    std::function<void()> onChange;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HM_IconComboBox)
};

//==============================================================================
/** A framework combo box that can be bound to a parameter (it repaints when the parameter changes) and
    keeps its selected item index in a scene under a key made of its own and its parent's names. The
    shown item follows the box's own selection; owners react to it through the combo box callbacks. */
class HM_ComboBox : public juce::ComboBox, public juce::ChangeListener
{
public:
    HM_ComboBox (juce::String name, MidiParam* param);
    ~HM_ComboBox() override;

    /** Binds the box to a parameter (null unbinds) and refreshes. */
    void setMidiParam (MidiParam* param);
    MidiParam* getMidiParam() const { return midiParam.get(); }

    /** Repaints while a parameter is bound and the box is showing. */
    void refreshUI();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Hands every colour set on the box to its children, so the text follows the box's shade. */
    void colourChanged() override;

    /** The scene child's name: the box's and its parent's names without characters other than ASCII
        letters, digits and "_". */
    juce::String getSceneKey() const;

    /** Selects the stored item index (0 when missing), notifying asynchronously. Needs a parent. */
    void loadFromScene (juce::ValueTree& scene);

    /** Stores the selected item index as "selectedIndex" of the scene's child. Needs a parent. */
    void saveToScene (juce::ValueTree& scene);

    juce::Label nameLabel;

private:
    juce::WeakReference<MidiParam> midiParam;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HM_ComboBox)
};
