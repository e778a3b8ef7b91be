/*
 * Derives a cell's text, colour and button state from its row each time they are needed, so a cell
 * holds no copy of the text or colour. The table reuses cells through refreshNode, which swaps the
 * row and keeps the column. Painting does more than draw: working out the colour can record a
 * downloaded file's path in the row, and the button is enabled or disabled to match the row's
 * present state. Presses, double clicks and buy clicks are passed to the table, which keeps the
 * focus and starts the purchases.
 */
#include "core/SharedConstants.h"
#include "libraryview/ValueTreeTable.h"
#include "online/DownloadPaths.h"

// The cells of the value tree table: text rules per column, the file-state colours, the buy button and the
// drag of a row's file reference.

namespace
{
/** The row's property of that name, exact case first, then ignoring case ("Price" reads "price"). */
juce::var readProperty (const juce::ValueTree& row, const juce::String& key)
{
    if (row.hasProperty (key))
        return row[key];

    for (int i = 0; i < row.getNumProperties(); ++i)
        if (row.getPropertyName (i).toString().equalsIgnoreCase (key))
            return row[row.getPropertyName (i)];

    return {};
}

bool hasPropertyIgnoringCase (const juce::ValueTree& row, const juce::String& key)
{
    if (row.hasProperty (key))
        return true;
    for (int i = 0; i < row.getNumProperties(); ++i)
        if (row.getPropertyName (i).toString().equalsIgnoreCase (key))
            return true;
    return false;
}

/** The first of the keys the row has, as text; the fallback when it has none. */
juce::String firstPresent (const juce::ValueTree& row, std::initializer_list<const char*> keys,
                           const juce::String& fallback)
{
    // Presence decides, not content: a key that is present but empty wins over the later ones.
    for (const auto* key : keys)
        if (row.hasProperty (key))
            return row[key].toString();
    return fallback;
}

juce::String twoDigits (int value)
{
    const juce::String text (value);
    return text.length() == 1 ? "0" + text : text;
}

juce::String formatPrice (double price)
{
    // 5.0 gives "$5" and 4.5 gives "$4.50".
    return "$" + (price == std::floor (price) ? juce::String ((juce::int64) price) : juce::String (price, 2));
}

StyleSheet* styleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

/** The local file an address stands for: a download address maps to its download location, an absolute path
    is itself. */
juce::File localFileOf (const juce::String& reference)
{
    if (juce::URL::isProbablyAWebsiteURL (reference))
        return getLocalFileForDownload (juce::URL (reference));
    if (juce::File::isAbsolutePath (reference))
        return juce::File (reference);
    // A reference of neither form maps to the empty File, which getTextColour tests for before
    // asking whether the file exists.
    return {};
}
} // namespace

juce::String CellComponent::formatDuration (int seconds)
{
    // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds, so "1:02:05"; 65 gives "01:05".
    const auto hours = seconds / 3600;
    const auto minutes = twoDigits ((seconds / 60) % 60);
    const auto rest = twoDigits (seconds % 60);
    return hours != 0 ? juce::String (hours) + ":" + minutes + ":" + rest : minutes + ":" + rest;
}

CellComponent::CellComponent (ValueTreeTable* owner, juce::ValueTree rowToShow, juce::String columnProperty)
    : row (rowToShow)
    , columnName (columnProperty)
    , table (owner)
{
    setRepaintsOnMouseActivity (true);
    setInterceptsMouseClicks (true, true);

    // In other columns the button is never made visible, and paint uses that to decide on the
    // text's left edge.
    if (isPriceColumn())
    {
        addAndMakeVisible (buyButton);
        // The second image shows under the mouse and the fourth while the button is disabled, so a
        // row that cannot be bought shows the tick icon.
        if (auto* sheet = styleSheet())
            buyButton.setImages (&sheet->lockIcon, &sheet->dollarIcon, nullptr, &sheet->tickIcon, &sheet->lockIcon);
        buyButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        buyButton.setColour (StyleColourIds::tone2, juce::Colours::transparentBlack);
        buyButton.addListener (this);
    }
    updateBuyButton();
}

CellComponent::~CellComponent() { buyButton.removeListener (this); }

bool CellComponent::isPriceColumn() const { return columnName.equalsIgnoreCase ("price"); }

void CellComponent::refreshNode (juce::ValueTree newRow)
{
    row = newRow;
    updateBuyButton();
    repaint();
}

void CellComponent::updateBuyButton()
{
    // Anything with a price above nothing can be bought, fractions of a dollar included.
    if (isPriceColumn())
        buyButton.setEnabled (!(bool) row.getProperty ("owned", false) && !isBeingBought()
                              && readProperty (row, "price").toString().getDoubleValue() > 0.0);
}

bool CellComponent::isBeingBought() const
{
    // Only preset rows are bought through the table's runs; a clip of the same id is another item.
    return table != nullptr && isPriceColumn() && row.getParent()["searchtype"].toString() == "presets"
           && table->isBuying (row.getProperty ("id", -1));
}

juce::String CellComponent::getDisplayedText() const
{
    const auto text = getCellTextValue();
    // A value of "/music/kicks/a.wav" reads "../kicks".
    if (juce::File::isAbsolutePath (text))
        return "../" + juce::File (text).getParentDirectory().getFileName();
    return text;
}

//==============================================================================
juce::String CellComponent::getCellTextValue() const
{
    // A "user" column reads "user_name", yet its rule below is still "user", as the key is cut at
    // the underscore.
    auto key = columnName;
    if (key.equalsIgnoreCase ("user"))
        key = "user_name";

    // The fallbacks follow the name the header shows: a "pack_name" column falls back like a "pack" one.
    const auto rule = key.upToFirstOccurrenceOf ("_", false, false).toLowerCase();

    // The dash marks a missing value, so a property that holds a plain dash also gets the
    // fallbacks.
    juce::String value = "-";
    // The property comes first, then a child tree named like the column, of which the first
    // property is read.
    if (hasPropertyIgnoringCase (row, key))
        value = readProperty (row, key).toString();
    else if (auto child = row.getChildWithName (key); child.isValid())
        value = child.getNumProperties() > 0 ? child[child.getPropertyName (0)].toString() : juce::String ("-");

    const auto missing = value == "-";

    // Three kinds of rule follow. "name", "preset" and the creator names only fill in a missing
    // value; "bpm", "price" and "length" reformat whatever is there, so a missing length reads
    // "00:00"; "pack" and "group" also replace a present value when the column is named exactly
    // that, so a "pack" of 12 beside a "pack_name" of "Drums" reads "Drums".
    if (rule == "name" && missing)
        value = row["title"].toString();
    else if (rule == "preset" && missing)
        value = firstPresent (row, {"preset", "preset_name", "presetName"}, value);
    else if (rule == "bpm")
        value = juce::String ((int) value.getDoubleValue());
    else if (rule == "price")
    {
        const auto price = value.getDoubleValue();
        // A zero price reads "Owned" too, and so does text that is no number, as it converts to 0;
        // updateBuyButton disables the button for the same values.
        value = ((bool) row.getProperty ("owned", false) || missing || price == 0.0) ? juce::String ("Owned")
                                                                                     : formatPrice (price);
    }
    else if (rule == "length")
        value = formatDuration ((int) value.getDoubleValue());
    else if ((rule == "creator" || rule == "user" || rule == "producer" || rule == "artist") && missing)
        value = firstPresent (row, {"producer", "artist", "producer_name", "username", "user_name"}, value);
    else if (rule == "pack" && (missing || key.equalsIgnoreCase ("pack")))
        value = firstPresent (row, {"pack_name", "pack_subdir"}, value);
    else if (rule == "group" && (missing || key.equalsIgnoreCase ("group")))
        value = firstPresent (row, {"group_subdir", "group_name", "group"}, value);

    return value.substring (0, 1).toUpperCase() + value.substring (1);
}

juce::String CellComponent::getNodeAssetURL() const
{
    auto address = row["download_link"].toString();
    if (juce::URL::isProbablyAWebsiteURL (address))
        return address;

    address = row["preview_link"].toString();
    if (juce::URL::isProbablyAWebsiteURL (address))
        return address;

    address = row["path"].toString();
    if (juce::URL::isProbablyAWebsiteURL (address))
        return address;

    // With no web address in the row, a positive id wins over a local "path"; id 42 gives the
    // endpoint "audioclip/download/42".
    if (row.hasProperty ("id") && (int) row["id"] > 0)
        return API_Adaptor::endpoint ("audioclip/download/" + juce::String ((int) row["id"])).toString (false);

    // Here address holds "path", so a local file is returned as it stands and localFileOf can
    // check it.
    return address;
}

juce::String CellComponent::getPath() const
{
    for (const auto* key : {"path", "download_link", "preview_link"})
        if (row.hasProperty (key))
            return row[key].toString();
    return {};
}

//==============================================================================
juce::Colour CellComponent::getTextColour()
{
    auto colour = getLookAndFeel().findColour (StyleColourIds::text);
    if (row.hasProperty ("download_link"))
        colour = colour.withMultipliedBrightness (1.2f).withRotatedHue (-0.15f);
    else
        colour = colour.withMultipliedSaturation (0.5f);

    const auto reference = getPath();
    if (reference.isEmpty() || reference == "null")
        colour = juce::Colours::red.withSaturation (0.3f);
    else if (juce::URL::isProbablyAWebsiteURL (reference))
    {
        // A download lands below Downloads under the link's own sub-path; a link whose sub-path would lead
        // elsewhere maps to no file and is never recorded as the row's path.
        const auto subPath = juce::URL::removeEscapeChars (juce::URL (reference).getSubPath());
        const auto candidate = cantrel::childFileFromSegments (downloadDirectory(), subPath);
        // A web address is dimmed to 0.66 of its brightness unless its download is found on disk,
        // which raises it to 1.2 instead.
        auto factor = 0.66f;
        if (row.hasProperty ("download_link") && candidate != juce::File() && candidate.existsAsFile())
        {
            // getPath and fileReferenceOf look at "path" first, so from now on they return the
            // local file.
            row.setProperty ("path", candidate.getFullPathName(), nullptr);
            factor = 1.2f;
        }
        colour = colour.withMultipliedBrightness (factor);
    }

    if (isMouseOverOrDragging (true))
        colour = colour.withRotatedHue (0.125f).withMultipliedBrightness (1.25f);

    // Checked last, so a local file overrides the colours above, the hover shift included.
    const auto local = localFileOf (getNodeAssetURL());
    if (local != juce::File() && local.existsAsFile())
        colour = juce::Colours::greenyellow;

    return colour;
}

void CellComponent::paint (juce::Graphics& g)
{
    // Comes before the text: it may set "path", which a column showing that property then reads in
    // the same paint.
    const auto colour = getTextColour();
    const auto text = isBeingBought() ? juce::String ("Buying...") : getDisplayedText();
    // The button is a square as high as the cell: at a height of 22 the text starts at 26.
    const auto left = 4 + (buyButton.isVisible() ? getHeight() : 0);
    // A purchase can start or end without refreshNode being called, so the button is brought up to
    // date here.
    updateBuyButton();

    g.setColour (colour);
    g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
    const juce::Rectangle<int> area (left, 4, getWidth() - left - 4, getHeight() - 8);
    // Beside its buy button a price or "Owned" has little room: squeezed a little, it stays whole.
    if (buyButton.isVisible())
        g.drawFittedText (text, area, juce::Justification::centredLeft, 1, 0.75f);
    else
        g.drawText (text, area, juce::Justification::centredLeft, true);

    g.setColour (findColour (StyleColourIds::tone1).withAlpha (0.8f));
    g.drawVerticalLine (getWidth() - 1, 0.0f, (float) getHeight());
}

void CellComponent::resized() { buyButton.setBounds (0, 0, getHeight(), getHeight()); }

//==============================================================================
void CellComponent::mouseMove (const juce::MouseEvent&) { repaint(); }

void CellComponent::mouseDown (const juce::MouseEvent&)
{
    if (table != nullptr)
        table->setFocusedItem (row, false);
}

void CellComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (table != nullptr)
        table->setFocusedItem (row, true);
}

juce::Image CellComponent::makeDragImage (const juce::String& label)
{
    juce::Image image (juce::Image::RGB, 200, 20, true);
    juce::Graphics g (image);
    const auto bounds = image.getBounds().toFloat();
    const auto base = findColour (StyleColourIds::tone1);

    g.setColour (base);
    g.fillRoundedRectangle (bounds.reduced (1.0f), 4.0f);

    juce::ColourGradient gradient (base.withMultipliedBrightness (1.35f), 0.2f * bounds.getWidth(),
                                   0.2f * bounds.getHeight(),
                                   base.withMultipliedBrightness (0.75f).withRotatedHue (200.0f / 15000.0f),
                                   0.9f * bounds.getWidth(), 0.9f * bounds.getHeight(), true);
    g.setGradientFill (gradient);
    g.drawRoundedRectangle (bounds.reduced (1.5f), 4.0f, 1.5f);
    // Swapping the ends puts the light end near the bottom right, so the second outline is shaded
    // opposite to the first.
    std::swap (gradient.point1, gradient.point2);
    g.setGradientFill (gradient);
    g.drawRoundedRectangle (bounds.reduced (0.75f), 4.0f, 1.5f);

    g.setColour (findColour (StyleColourIds::text));
    g.drawText (label, juce::Rectangle<int> (4, 4, 192, 12), juce::Justification::centredLeft, true);
    g.setColour (findColour (StyleColourIds::tone2));
    g.drawRect (image.getBounds(), 1);
    return image;
}

void CellComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Both the cell and the table can run a drag, and the table hears this same event, so either
    // one already dragging blocks a second.
    if (isDragAndDropActive() || (table != nullptr && table->isDragAndDropActive())
        || event.getDistanceFromDragStart() < 10)
        return;

    auto label = row["title"].toString();
    if (label.isEmpty())
        label = row["name"].toString();

    startDragging (ValueTreeTable::fileReferenceOf (row), this, juce::ScaledImage (makeDragImage (label), 1.0), true);
}

//==============================================================================
void CellComponent::buttonClicked (juce::Button*)
{
    if (!isPriceColumn() || table == nullptr)
        return;

    const auto id = (int) row.getProperty ("id", -1);
    const auto parent = row.getParent();
    // The type of search on the parent picks the purchase, and a type other than these two buys
    // nothing. A row whose parent has no type is bought as a clip, provided it has an id.
    if (parent.hasProperty ("searchtype"))
    {
        const auto type = parent["searchtype"].toString();
        if (type == "presets")
            table->purchase_HM_preset (id, row);
        else if (type == "clips")
            table->purchase_clip (id);
    }
    else if (row.hasProperty ("id"))
        table->purchase_clip (id);
}
