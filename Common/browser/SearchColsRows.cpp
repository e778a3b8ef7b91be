/*
 * Keeps a column of result rows in step with a tree of presets or clips, and draws the rows with
 * their tags and a buy or download control. setPresets matches rows to the list by position,
 * addPreset slips in a single node, and resized then sets the column's height from the number of
 * rows. A row holds the shared tree node rather than a copy, so painting reads it under
 * SearchLayout::searchLock. What the control offers is stored nowhere: it is worked out from the
 * node and the disk whenever the caption, the area or the drawing needs it.
 */
#include "browser/SearchCols.h"

#include "browser/SearchLayout.h"
#include "online/DownloadPaths.h"

namespace
{
StyleSheet* styleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

// A node with neither property has nothing to label a row with, so it gets no row.
bool isShown (const juce::ValueTree& node) { return node.hasProperty ("name") || node.hasProperty ("title"); }

juce::String labelOf (const juce::ValueTree& item)
{
    return item.hasProperty ("title") ? item.getProperty ("title").toString() : item.getProperty ("name").toString();
}

// An item counts as owned through its own flag, through its asset's flag, or because it costs
// nothing: a missing price and a price of 0 both pass, while 4.99 without a flag does not.
bool isOwned (const juce::ValueTree& item)
{
    if ((bool) item.getProperty ("owned", false))
        return true;
    if (auto asset = item.getChildWithName ("asset"); asset.isValid() && (bool) asset.getProperty ("owned", false))
        return true;
    return !item.hasProperty ("price") || (double) item.getProperty ("price") <= 0.0;
}

constexpr int storeControlWidth = 56;
} // namespace

//==============================================================================
void SearchCols::PresetColumn::setPresets (juce::ValueTree newList)
{
    // Held through the whole loop, because the worker threads change the list that is being
    // walked.
    const juce::ScopedLock sl (SearchLayout::searchLock);
    if (!newList.isValid() || newList.getNumChildren() == 0)
        items.clear();

    list = newList;
    int i = 0;
    for (const auto& child : list)
    {
        if (!isShown (child))
            continue;
        // Here i counts the nodes that get a row, not their place in the tree: a list of named,
        // unnamed, named fills rows 0 and 1. An existing row is given the new node instead of
        // being rebuilt, and must be told to repaint since nothing else tells it that its item
        // changed.
        if (i == items.size())
            addAndMakeVisible (items.add (new PresetItem (child)));
        else if (items[i]->item != child)
        {
            items[i]->item = child;
            items[i]->repaint();
        }
        ++i;
    }
    // Rows left from a longer list go last; the owned array deletes them.
    while (items.size() > i)
        items.removeLast();
    resized();
}

void SearchCols::PresetColumn::addPreset (juce::ValueTree node)
{
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        // The node may have been taken out of the tree before this call, and then it has no place
        // among the rows.
        auto parent = node.getParent();
        if (!parent.isValid() || !isShown (node))
            return;

        // A row with the same title or name counts as this node's row, so announcing a node twice
        // does not show it twice.
        bool present = false;
        for (auto* row : items)
            if ((node.hasProperty ("title") && row->item.getProperty ("title") == node.getProperty ("title"))
                || (node.hasProperty ("name") && row->item.getProperty ("name") == node.getProperty ("name")))
            {
                present = true;
                break;
            }

        if (!present)
        {
            auto* row = new PresetItem (node);
            addAndMakeVisible (row);
            // The tree index also counts nodes without a row, so it can exceed the number of rows:
            // index 7 with five rows inserts at 5, the end.
            items.insert (juce::jmin (parent.indexOf (node), items.size()), row);
        }
    }
    resized();
    repaint();
}

void SearchCols::PresetColumn::clear()
{
    items.clear();
    selected = {};
    resized();
}

void SearchCols::PresetColumn::resized()
{
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (0, 20 * i, getWidth(), 20);
    // Spare space of one row stays below the last, so three rows make a height of 80. Setting the
    // size from inside resized settles at once, as the height depends on the row count alone.
    setSize (getWidth(), 20 * items.size() + 20);
}

//==============================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree itemToShow)
    : item (std::move (itemToShow))
{
}

SearchCols::PresetColumn::PresetItem::StoreAction SearchCols::PresetColumn::PresetItem::getStoreAction() const
{
    const juce::ScopedLock sl (SearchLayout::searchLock);
    // Buying needs a positive id to name the item to the store; an unowned item without one gets
    // no control.
    if (!isOwned (item))
        return (int) item.getProperty ("id", -1) > 0 ? StoreAction::buy : StoreAction::none;

    const auto url = SearchCols::getAssetURL (item);
    if (url.isEmpty())
        return StoreAction::none;
    const auto file = getLocalFileForDownload (url);
    // The test against an empty file has to stay: an empty juce::File does not exist either, so an
    // address with no local place would otherwise offer a download.
    return file != juce::File() && !file.exists() ? StoreAction::download : StoreAction::none;
}

bool SearchCols::PresetColumn::PresetItem::isBeingBought() const
{
    auto* cols = findParentComponentOfClass<SearchCols>();
    if (cols == nullptr)
        return false;
    int id = -1;
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        // Clips are bought through the library's client, presets by the columns: only a preset can be at the store.
        if (item.hasProperty ("title"))
            return false;
        id = item.getProperty ("id", -1);
    }
    // The id is checked first because isBuying takes -1 to mean any preset, which would mark a row
    // without an id as being bought during every purchase.
    return id > 0 && cols->isBuying (id);
}

juce::String SearchCols::PresetColumn::PresetItem::getStoreCaption() const
{
    switch (getStoreAction())
    {
        case StoreAction::buy:
            if (isBeingBought())
                return "Buying...";
            {
                const juce::ScopedLock sl (SearchLayout::searchLock);
                return "Buy " + item.getProperty ("price").toString();
            }
        case StoreAction::download:
            return "Get";
        case StoreAction::none:
            break;
    }
    return {};
}

juce::Rectangle<int> SearchCols::PresetColumn::PresetItem::getStoreControlArea() const
{
    if (getStoreAction() == StoreAction::none)
        return {};
    // A row 300 wide and 20 high gives x 242, y 2, width 56 and height 16.
    return {getWidth() - storeControlWidth - 2, 2, storeControlWidth, getHeight() - 4};
}

void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 30 || h < 10)
        return;

    // Result records change under the search lock on the worker threads; a row that cannot have it at once
    // draws again shortly.
    const juce::ScopedTryLock sl (SearchLayout::searchLock);
    if (!sl.isLocked())
    {
        // At rest hoverCount is 50 or more, so the timer's next tick stops it and repaints once,
        // which is the second try.
        startTimer (10);
        return;
    }

    refreshColors();
    auto c = findColour (StyleColourIds::tone1);
    c = c.withBrightness (c.getBrightness() * 0.75f);
    auto scaled = [] (juce::Colour colour, float factor)
    { return colour.withBrightness (juce::jlimit (0.0f, 1.0f, colour.getBrightness() * factor)); };
    if (isSelected)
        c = scaled (c, 2.0f);
    else if (isMouseOver (false))
    {
        // Painting under the mouse holds the count at 0 and the timer running. Once the mouse has
        // left, the count climbs by one every 10 ms and the brightness falls from 1.5 to 1.0 times
        // the base, passing 1.25 at count 25.
        hoverCount = 0;
        startTimer (10);
        c = scaled (c, 1.5f);
    }
    else if (hoverCount <= 49)
        c = scaled (c, 1.5f - 0.5f * (float) hoverCount / 50.0f);

    // Striping follows the node's index in the tree, so nodes without a row count too.
    if (item.getParent().indexOf (item) % 2 == 0)
        c = scaled (c, 0.75f);
    g.fillAll (c);

    const auto text = findColour (StyleColourIds::text);
    g.setColour (text);
    g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));

    const auto action = getStoreAction();
    // With a control the tags start 64 pixels from the right edge instead of 4.
    const int reserved = action == StoreAction::none ? 0 : storeControlWidth + 4;
    const auto asset = item.getChildWithName ("asset");
    // Only the asset has something to play here, so the row shows a play icon and the label starts
    // after a square as wide as the row is high.
    if (!item.hasProperty ("path") && !item.hasProperty ("preview_link") && asset.hasProperty ("preview_link"))
    {
        if (auto* sheet = styleSheet())
            sheet->playIcon.drawWithin (g, juce::Rectangle<float> (4.0f, 4.0f, (float) h - 8.0f, (float) h - 8.0f),
                                        juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                                        0.5f);
        g.drawText (labelOf (item), h, 0, w - 130 - h, h, juce::Justification::centredLeft, true);
    }
    else
    {
        // Both forms of the label end 130 pixels before the right edge, whatever their start.
        g.drawText (labelOf (item), 4, 0, w - 134, h, juce::Justification::centredLeft, true);
    }

    // Tag chips from the right, left of the store control, while they stay clear of the label.
    juce::StringArray tags;
    // The quote character keeps a comma inside quotes from splitting a tag.
    tags.addTokens (item.getProperty ("tags").toString(), ",", "\"");
    const auto tagFont = StyleSheet::getFont (juce::FontOptions (10.0f), 0.075f);
    g.setFont (tagFont);
    int x = w - 4 - reserved;
    const int top = (h - 16) / 2;
    // Runs from the last tag to the first, so when space runs out the first tags in the text are
    // the ones left out.
    for (int i = tags.size(); --i >= 0;)
    {
        const auto tag = tags[i].trim();
        if (tag.isEmpty())
            continue;
        const int chip = (int) tagFont.getStringWidthFloat (tag) + 8;
        x -= chip;
        if (x < 120)
            break;
        const auto area = juce::Rectangle<int> (x, top, chip, 16).toFloat();
        g.setColour (findColour (StyleColourIds::tone2).withAlpha (0.6f));
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (text.withAlpha (0.2f));
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
        g.setColour (text.withAlpha (0.8f));
        g.drawText (tag, area, juce::Justification::centred, true);
        x -= 4;
    }

    if (action != StoreAction::none)
    {
        // A purchase at the store greys its control out: it takes no press until the store has answered.
        const bool buying = action == StoreAction::buy && isBeingBought();
        const auto area = getStoreControlArea().toFloat();
        const auto fill = findColour (StyleColourIds::accent);
        if (buying)
            g.setColour (fill.withSaturation (fill.getSaturation() * 0.2f).withAlpha (0.35f));
        else
            g.setColour (fill.withAlpha (action == StoreAction::buy ? 0.85f : 0.5f));
        g.fillRoundedRectangle (area, 4.0f);
        g.setColour (buying ? text.withAlpha (0.6f) : text);
        g.drawText (getStoreCaption(), area, juce::Justification::centred, true);
    }
}

// Serves both the fade after hovering and the retry when paint could not have the lock; from 50 on
// there is nothing left to fade and the timer ends itself.
void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    if (hoverCount >= 50)
    {
        stopTimer();
        repaint();
        return;
    }
    ++hoverCount;
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    // Ten pixels of travel tell a drag from a click, and the second test stops later mouse moves
    // from starting the same drag again.
    if (e.getDistanceFromDragStart() < 10 || isDragAndDropActive())
        return;

    auto label = item.getProperty ("title").toString();
    if (label.isEmpty())
        label = item.getProperty ("name").toString();
    // The drop target receives one string: the local path when there is one, else the download
    // link, else the preview link.
    auto description = item.getProperty ("path").toString();
    if (description.isEmpty())
        description = item.getProperty ("download_link").toString();
    if (description.isEmpty())
        description = item.getProperty ("preview_link").toString();

    juce::Image image (juce::Image::RGB, 200, 20, true);
    {
        juce::Graphics g (image);
        const auto base = findColour (StyleColourIds::tone1);
        g.setColour (base);
        g.fillRoundedRectangle (1.0f, 1.0f, 198.0f, 18.0f, 4.0f);
        const auto light = base.withBrightness (juce::jmin (1.0f, base.getBrightness() * 1.35f));
        const auto dark = base.withBrightness (base.getBrightness() * 0.75f).withRotatedHue (200.0f / 15000.0f);
        g.setGradientFill (juce::ColourGradient (light, 40.0f, 4.0f, dark, 180.0f, 18.0f, true));
        g.drawRoundedRectangle (1.5f, 1.5f, 197.0f, 17.0f, 4.0f, 1.5f);
        g.setGradientFill (juce::ColourGradient (dark, 40.0f, 4.0f, light, 180.0f, 18.0f, true));
        g.drawRoundedRectangle (2.25f, 2.25f, 195.5f, 15.5f, 4.0f, 1.5f);
        g.setColour (findColour (StyleColourIds::text));
        g.drawText (label, 4, 4, 192, 12, juce::Justification::centredLeft, true);
        g.setColour (findColour (StyleColourIds::tone2));
        g.drawRect (0, 0, 200, 20, 1);
    }
    // The row is its own drag container and only 20 pixels high; the last argument lets the drag
    // image leave it and reach other windows.
    startDragging (description, this, juce::ScaledImage (image, 1.0f), true);
}
