/*
 * Paints and runs the drop-down boxes of the UI. An icon box holds its items in three parallel
 * lists and builds a fresh popup menu from them on each mouse press. The menu reports the pick
 * asynchronously to a static callback, which moves the selection, notifies and repaints. The other
 * box leaves its items to the framework's combo box and adds two things: a weakly held parameter
 * whose changes repaint it, and the saving and restoring of its selection in a scene tree.
 */
#include "ui/HM_ComboBox.h"

#include <cmath>

namespace
{
// Menu items are measured and painted with this same font; if the two differed, the width worked
// out in getIdealSize would no longer fit the text drawn in paint.
juce::Font comboFont() { return StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f); }

// Drops spaces and punctuation so the result can serve as a tree node's name: "HM combobox"
// becomes "HMcombobox". Changing the character set would change the keys, and selections stored
// under the former keys would not be found.
juce::String sceneKeyPart (const juce::String& name)
{
    return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}
} // namespace

void paintComboBackground (juce::Graphics& g, juce::Component& c)
{
    const auto w = (float) c.getWidth(), h = (float) c.getHeight();
    g.fillAll (c.findColour (StyleColourIds::shade).withAlpha (0.25f));

    const auto frame = c.findColour (StyleColourIds::tone2);
    // Both gradient points have x = 0, so the colour varies with height only. The gradient stays
    // the current fill and is what drawRect paints the frame with.
    g.setGradientFill (
        juce::ColourGradient (frame.withAlpha (0.0f), 0.0f, 0.0f, frame.withAlpha (0.9f), 0.0f, h, false));
    g.drawRect (0.0f, 0.0f, w, h, 1.0f);
}

//==============================================================================
CustomMenuItem::CustomMenuItem (juce::DrawablePath* source, juce::String itemText, int current)
    : text (std::move (itemText))
    , isCurrent (current != 0)
{
    // Copying matters because the menu stays open asynchronously while the box's own icons may be
    // cleared. Without a source the path stays empty, which the size and paint code recognise by
    // its length of 0.
    if (source != nullptr)
    {
        icon.setPath (source->getPath());
        icon.setFill (source->getFill());
        icon.setStrokeFill (source->getStrokeFill());
    }
    icon.setStrokeThickness (1.0f);
}

void CustomMenuItem::getIdealSize (int& width, int& height)
{
    // At least the 100 pixels every menu of the system was laid out for, and as wide as the text needs beside
    // the icon (which takes the item's height) with the margins paint leaves, so no item's text is cut short.
    height = 25;
    // Rounded up, since a truncated fraction of a pixel could make the text too wide for its area.
    const auto textWidth = (int) std::ceil (comboFont().getStringWidthFloat (text));
    const bool textOnly = icon.getPath().getLength() == 0.0f;
    // For a text 90 wide, an item with an icon needs 25 + 4 + 90 + 4 = 123. Without an icon it
    // needs 98, which is raised to 100. These margins must follow the offsets used in paint.
    const auto needed = text.isEmpty() ? 0 : (textOnly ? textWidth + 8 : height + 4 + textWidth + 4);
    width = juce::jmax (100, needed);
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setFont (comboFont());

    const auto inner = juce::Rectangle<int> (2, 2, w - 4, h - 4).toFloat();
    const auto fill = findColour (StyleColourIds::tone3);
    if (isMouseOverOrDragging (true) || isItemHighlighted())
    {
        g.setColour (fill.withAlpha (0.5f));
        g.fillRect (inner);
    }
    // Not an alternative to the highlight above: both fills are half transparent, so a hovered
    // current item shows a blend of the two.
    if (isCurrent)
    {
        g.setColour (fill.withRotatedHue (0.15f).withAlpha (0.5f));
        g.fillRect (inner);
    }

    const auto textColour = findColour (StyleColourIds::text);
    if (text.isNotEmpty())
    {
        if (icon.getPath().getLength() == 0.0f)
        {
            g.setColour (textColour);
            g.drawText (text, 4, 4, w - 8, h - 8, juce::Justification::centredLeft, true);
            return;
        }

        // At the ideal height of 25 the icon gets a 21 by 17 area ending at x = 23, and the text
        // starts at 29.
        icon.drawWithin (g, juce::Rectangle<int> (2, 4, juce::jmax (0, h - 4), juce::jmax (0, h - 8)).toFloat(),
                         juce::RectanglePlacement::centred, 1.0f);
        g.setColour (textColour);
        g.drawText (text, h + 4, 0, w - h - 4, h, juce::Justification::centredLeft, true);
        return;
    }

    // An item without text gives its icon the whole width and stretches it, ignoring its
    // proportions.
    icon.drawWithin (g, juce::Rectangle<int> (10, 3, juce::jmax (0, w - 20), juce::jmax (0, h - 6)).toFloat(),
                     juce::RectanglePlacement::stretchToFit, 1.0f);
}

//==============================================================================
HM_IconComboBox::HM_IconComboBox (juce::String name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

HM_IconComboBox::~HM_IconComboBox()
{
    icons.clear();
    ids.clear();
    texts.clear();
    onChange = nullptr;
}

void HM_IconComboBox::addIconItem (juce::DrawablePath& icon, int id, juce::String text)
{
    icons.add (new juce::DrawablePath (icon));
    texts.add (text);
    // Read after the icon was added, so automatic ids count from 1: the third item gets id 3.
    ids.add (id == -1 ? icons.size() : id);
}

void HM_IconComboBox::addTextItem (int id, juce::String text)
{
    // A local is enough here because addIconItem stores its own copy.
    juce::DrawablePath empty;
    addIconItem (empty, id, text);
}

void HM_IconComboBox::changeIcon (int index, juce::DrawablePath& icon)
{
    // An OwnedArray returns null for an index out of range, so no separate check is needed.
    if (auto* item = icons[index])
        item->setPath (icon.getPath());
}

void HM_IconComboBox::clear()
{
    // A new box starts at index 0, so its first added item is selected at once. After clearing,
    // the index is -1 and items added later stay unselected until one is chosen.
    currentIndex = -1;
    icons.clear();
    ids.clear();
    texts.clear();
}

int HM_IconComboBox::getSelectedId() const
{
    // Covers both -1 and the initial index 0 of a box that has no items yet. An item whose own id
    // is 0 can't be told from no selection.
    return juce::isPositiveAndBelow (currentIndex, ids.size()) ? ids[currentIndex] : 0;
}

void HM_IconComboBox::setSelectedId (int id)
{
    // Finds the first match: with ids 5, 7, 5 and the last item selected, asking for 5 moves the
    // selection to the first.
    const auto index = ids.indexOf (id);
    if (index < 0 || index == currentIndex)
        return;

    currentIndex = index;
    repaint();
}

juce::PopupMenu HM_IconComboBox::createMenu() const
{
    juce::PopupMenu menu;
    // Results start at 1 because the popup menu reports 0 when it is dismissed; myMenuCallback
    // subtracts the 1 again.
    for (int k = 0; k < icons.size(); ++k)
        menu.addCustomItem (k + 1, std::make_unique<CustomMenuItem> (icons[k], texts[k], k == currentIndex ? 1 : 0),
                            nullptr, "title");
    return menu;
}

void HM_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    // Returns at once; the choice arrives later in myMenuCallback.
    createMenu().showMenuAsync (juce::PopupMenu::Options()
                                    .withTargetComponent (this)
                                    .withMinimumWidth (getWidth())
                                    .withMaximumNumColumns (1)
                                    .withStandardItemHeight (menuItemHeight (getHeight())),
                                juce::ModalCallbackFunction::forComponent (myMenuCallback, this));
}

void HM_IconComboBox::myMenuCallback (int result, HM_IconComboBox* box)
{
    // The box is null when it was deleted while its menu was open, since forComponent tracks the
    // component.
    if (box == nullptr || result == 0 || result == box->currentIndex + 1)
        return;

    // Set before notifying, so onChange can already read the new id. onChange runs synchronously
    // and must not delete the box, which is still used below; change listeners are called later
    // from the message loop.
    box->currentIndex = result - 1;
    if (box->onChange)
        box->onChange();
    box->sendChangeMessage();
    box->repaint();
}

void HM_IconComboBox::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    paintComboBackground (g, *this);
    if (!juce::isPositiveAndBelow (currentIndex, icons.size()))
        return;

    auto* icon = icons[currentIndex];
    const auto& text = texts[currentIndex];
    // Text starts at x = h, right of the icon's square: a box 120 by 24 draws a 16 by 16 icon and
    // leaves 96 pixels for the text. Below a width of 36 the icon alone is drawn, stretched over
    // the box.
    if (text.isNotEmpty() && w >= 36)
    {
        if (icon->getPath().getBounds().getWidth() > 0.0f)
            icon->drawWithin (g, juce::Rectangle<int> (4, 4, juce::jmax (0, h - 8), juce::jmax (0, h - 8)).toFloat(),
                              juce::RectanglePlacement::centred, 1.0f);

        g.setFont (comboFont());
        g.setColour (findColour (StyleColourIds::text));
        g.drawText (text, h, 0, w - h, h, juce::Justification::centredLeft, true);
        return;
    }

    icon->drawWithin (g, juce::Rectangle<int> (4, 4, juce::jmax (0, w - 8), juce::jmax (0, h - 8)).toFloat(),
                      juce::RectanglePlacement::stretchToFit, 1.0f);
}

//==============================================================================
HM_ComboBox::HM_ComboBox (juce::String name, MidiParam* param)
    : juce::ComboBox (name)
{
    // The caption label is configured for owners that want to place it; the box itself never shows it.
    nameLabel.setName ("SliderName-nameLabel");
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, findColour (StyleColourIds::text));
    nameLabel.setSize (getWidth(), 10);
    nameLabel.setVisible (false);
    nameLabel.setWantsKeyboardFocus (false);
    nameLabel.setName ("namelabel");

    // Replaces the name given to the base class, so the caller's name survives only as the label's
    // text. Unless an owner renames the box, its scene key starts with "HMcombobox".
    setName ("HM combobox");
    if (param != nullptr)
        setMidiParam (param);
}

HM_ComboBox::~HM_ComboBox()
{
    // The reference is weak, so it reads null if the parameter was destroyed first and there is
    // nothing to unregister from.
    if (auto* p = midiParam.get())
        p->removeChangeListener (this);
}

void HM_ComboBox::setMidiParam (MidiParam* param)
{
    if (param != midiParam.get())
    {
        // The old parameter has to be unregistered before the reference is overwritten, as it
        // can't be reached afterwards.
        if (auto* old = midiParam.get())
            old->removeChangeListener (this);

        midiParam = param;
        if (param != nullptr)
            param->addChangeListener (this);
    }

    refreshUI();
}

void HM_ComboBox::refreshUI()
{
    // A hidden box needs no repaint here, because it is painted anyway when it is shown again.
    if (midiParam != nullptr && isShowing())
        repaint();
}

void HM_ComboBox::changeListenerCallback (juce::ChangeBroadcaster*) { refreshUI(); }

void HM_ComboBox::colourChanged()
{
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}

juce::String HM_ComboBox::getSceneKey() const
{
    const auto* parent = getParentComponent();
    return sceneKeyPart (getName()) + (parent != nullptr ? sceneKeyPart (parent->getName()) : juce::String());
}

void HM_ComboBox::loadFromScene (juce::ValueTree& scene)
{
    // Without a parent the key would lack its second half and point at a different entry.
    if (getParentComponent() == nullptr)
        return;

    // A missing child yields an invalid tree, whose property read returns the default 0. A stored
    // -1, meaning nothing was selected, clears the selection again.
    const auto index = (int) scene.getChildWithName (getSceneKey()).getProperty ("selectedIndex", 0);
    setSelectedItemIndex (index, juce::sendNotificationAsync);
}

void HM_ComboBox::saveToScene (juce::ValueTree& scene)
{
    if (getParentComponent() == nullptr)
        return;

    // Reuses an existing child, so saving twice overwrites the value. The null undo managers keep
    // the change out of any undo history.
    scene.getOrCreateChildWithName (getSceneKey(), nullptr)
        .setProperty ("selectedIndex", getSelectedItemIndex(), nullptr);
}
