/*
 * Builds the pack tiles of the left-hand column, animates their heights and finds, fetches and
 * draws their artwork. The column adds tiles for named packs and keeps one pack focused; its timer
 * then eases the tiles to their new heights and lays them out again. A tile's own timer serves
 * artwork on its way, a running pack download and a paint that could not have the lock, and leads
 * through refreshUI to refreshNow on the message thread. Pack data belongs to the search workers,
 * so reads take SearchLayout::searchLock; where the library's lock is needed as well, it is taken
 * second.
 */
#include "browser/SearchCols.h"

#include "browser/ImageCheck.h"
#include "browser/SearchLayout.h"
#include "core/FileNaming.h"
#include "core/SafeImageLoading.h"
#include "core/SharedConstants.h"
#include "library/LibraryManager.h"
#include "online/DownloadPaths.h"
#include "processor/InternalPlugin.h"
#include "ui/ImageBox.h"
#include "ui/RefreshGuard.h"

#include <cmath>

namespace
{
StyleSheet* styleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

// setImages keeps copies of its own, so the local ones may go when this returns. With either icon
// missing the button stays as it was.
void setIcons (juce::DrawableButton& button, juce::Drawable* off, juce::Drawable* on)
{
    if (off == nullptr || on == nullptr)
        return;
    auto offCopy = off->createCopy();
    auto onCopy = on->createCopy();
    button.setImages (offCopy.get(), nullptr, nullptr, nullptr, onCopy.get());
}

// A focused tile is square, the others half as high, both capped at 200. At width 160 that gives
// 160 and 80; from width 400 up both are 200 and focusing changes no height.
int targetHeightFor (const SearchCols::PackColumn::PackItem& tile)
{
    const int w = tile.getWidth();
    return juce::jmin (200, tile.isFocused ? w : w / 2);
}

bool isImageName (const juce::String& path)
{
    // Administrators drop artwork saved by the usual tools; the ending is matched as those tools write it.
    return path.endsWith ("png") || path.endsWith ("jpeg") || path.endsWith ("jpg");
}
} // namespace

//==============================================================================
SearchCols::PackColumn::PackColumn() = default;

SearchCols::PackColumn::~PackColumn() { stopTimer(); }

void SearchCols::PackColumn::addPacks (juce::ValueTree packs)
{
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        // Counts named packs from the start of the list, whether or not they have a tile yet.
        // After shownLimit goes from 10 to 20, a second call passes over the ten packs already
        // shown and adds the next ten.
        int named = 0;
        for (const auto& child : packs)
        {
            if (named >= shownLimit)
                break;
            if (!child.hasProperty ("name"))
                continue;
            ++named;

            const auto name = child.getProperty ("name").toString();
            bool shown = false;
            // Tiles are matched by name, not by node, so a pack that comes back as a new node with
            // the same name gets no second tile.
            for (auto* tile : items)
                if (tile->pack.getProperty ("name").toString() == name)
                {
                    shown = true;
                    break;
                }
            if (shown)
                continue;

            auto* tile = items.add (new PackItem (child));
            // A provisional place, 100 pixels a tile, until the deferred resized below stacks the
            // tiles by their real heights.
            tile->setBounds (0, 100 * (items.size() - 1), getWidth(), 100);
            addAndMakeVisible (tile);
        }
    }

    // Done after the tiles exist, since focusing marks the tile that holds the pack and starts the
    // height animation.
    if (!focusedPack.isValid() && !items.isEmpty())
        setFocusedPack (items.getFirst()->pack);

    // The column may be gone when the message is handled; the weak reference is null then and
    // nothing happens.
    juce::WeakReference<PackColumn> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* column = weak.get())
            {
                column->resized();
                column->repaint();
            }
        });
}

void SearchCols::PackColumn::setFocusedPack (juce::ValueTree pack)
{
    focusedPack = pack;
    // Comparing ValueTrees asks whether both refer to the same node, not whether their contents
    // match, so callers must pass the tile's own node.
    for (auto* tile : items)
        tile->isFocused = tile->pack == pack;
    // Roughly 60 steps a second; timerCallback stops the timer once no tile moves.
    startTimer (16);
    resized();
    repaint();
}

SearchCols::PackColumn::PackItem* SearchCols::PackColumn::getFocusedItem() const
{
    // Gives null when no pack is focused or the focused one has no tile, so callers must check.
    for (auto* tile : items)
        if (tile->pack == focusedPack)
            return tile;
    return nullptr;
}

void SearchCols::PackColumn::viewFocusedPackItems()
{
    if (auto* tile = getFocusedItem())
        tile->viewPackItems();
}

// Forgetting the focused pack matters as much as dropping the tiles: addPacks focuses the first
// tile only when no pack is focused.
void SearchCols::PackColumn::clear()
{
    stopTimer();
    items.clear();
    focusedPack = {};
    shownLimit = 10;
    resized();
}

void SearchCols::PackColumn::resized()
{
    int y = 0;
    for (auto* tile : items)
    {
        // The fractional height is cut to whole pixels the same way for the tile and for the next
        // position, so no gap or overlap builds up. Tiles of 160 and 80 sit at 0 and 170, and the
        // column becomes 276 high.
        tile->setBounds (0, y, getWidth(), (int) tile->currentHeight);
        y += (int) tile->currentHeight + 10;
    }
    setSize (getWidth(), y + 16);
}

void SearchCols::PackColumn::timerCallback()
{
    bool moved = false;
    for (auto* tile : items)
    {
        const auto target = (float) targetHeightFor (*tile);
        const auto delta = target - tile->currentHeight;
        // Each tick covers a fifth of what is left: from 80 towards 160 the heights go 96, 108.8
        // and so on. Within half a pixel the tile takes the exact target.
        if (std::abs (delta) > 0.5f)
        {
            // Runs until every tile has snapped to its target: stopping once a step gets small would leave
            // the tile a couple of pixels short.
            tile->currentHeight += delta * 0.2f;
            moved = true;
        }
        else
        {
            tile->currentHeight = target;
        }
    }
    if (!moved)
        stopTimer();
    // Also runs on the last tick, so that the snapped heights are laid out.
    resized();
}

//==============================================================================
SearchCols::PackColumn::PackItem::PackItem (juce::ValueTree packToShow)
    : pack (std::move (packToShow))
    , api (sharedData->getLibrary() != nullptr ? &sharedData->getLibrary()->getWebClient() : nullptr)
{
    if (auto* sheet = styleSheet())
    {
        setIcons (viewButton, &sheet->listIcon, &sheet->listOnIcon);
        setIcons (downloadButton, &sheet->downloadIcon, &sheet->crossIcon);
    }
    viewButton.setTooltip ("Explore");
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgoldenrod);
    viewButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
    viewButton.setColour (StyleColourIds::tone2, juce::Colours::gold);
    viewButton.onClick = [this] { viewPackItems(); };

    downloadButton.setTooltip ("Download");
    downloadButton.onClick = [this]
    {
        if (auto* library = sharedData->getLibrary())
        {
            // Read when the button is pressed, not when the tile is built, because the workers may
            // have rewritten the node in between.
            const int id = packProperty ("id", -1);
            // One button starts and cancels: while this pack downloads it shows the cross icon and
            // a press stops the download.
            if (library->isDownloadingPack (id))
                library->cancelPackDownload();
            else
                library->downloadPack (packProperty ("plugin").toString(), id);
        }
        resized();
        // Ten ticks a second keep the progress bar moving; timerCallback decides when to stop.
        startTimer (100);
    };

    // Both buttons start hidden, and resized shows them on the focused tile.
    addChildComponent (viewButton);
    addChildComponent (downloadButton);
    refreshUI();
}

SearchCols::PackColumn::PackItem::~PackItem() { stopTimer(); }

juce::var SearchCols::PackColumn::PackItem::packProperty (const juce::Identifier& key, const juce::var& fallback) const
{
    // The value is returned as a copy, so it stays valid after the lock is released. The lock can
    // be taken again by the thread that holds it, which lets paint call this while holding it.
    const juce::ScopedLock sl (SearchLayout::searchLock);
    return pack.getProperty (key, fallback);
}

bool SearchCols::PackColumn::PackItem::hasPackProperty (const juce::Identifier& key) const
{
    const juce::ScopedLock sl (SearchLayout::searchLock);
    return pack.hasProperty (key);
}

juce::String SearchCols::PackColumn::PackItem::getTitle() const
{
    // A pack may carry its title under either property; name wins when it is not empty.
    const auto name = packProperty ("name").toString();
    return name.isNotEmpty() ? name : packProperty ("pack_name").toString();
}

bool SearchCols::PackColumn::PackItem::isPseudoPack() const
{
    const auto title = getTitle();
    return title == "All" || title == "User";
}

int SearchCols::PackColumn::PackItem::getTargetHeight() const { return targetHeightFor (*this); }

void SearchCols::PackColumn::PackItem::viewPackItems()
{
    if (api == nullptr)
        return;
    // Paging starts over, so the page numbers of the pack viewed before do not carry into this
    // one.
    api->lastSearch.page = 1;
    api->lastSearch.pages = 1;
    // The producer property marks a clip pack; without it an id means a preset pack. A pack with
    // neither sends no request.
    if (hasPackProperty ("producer"))
        api->viewPack (packProperty ("id"), 1);
    else if (hasPackProperty ("id"))
        api->viewPresetPackItems (packProperty ("id"));
}

// Falls back to the plugin of the surrounding layout, which is found only once the tile sits in
// one. The result can be empty, and callers treat that as its own case.
juce::String SearchCols::PackColumn::PackItem::productName() const
{
    auto product = packProperty ("plugin").toString();
    if (product.isEmpty())
        if (auto* layout = findParentComponentOfClass<SearchLayout>(); layout != nullptr && layout->plugin != nullptr)
            product = layout->plugin->getName();
    return product;
}

bool SearchCols::PackColumn::PackItem::isLocalPack() const
{
    if (isPseudoPack())
        return true;
    const auto name = getTitle();
    auto* library = sharedData->getLibrary();
    const auto product = productName();

    // With a product the pack is a preset pack: a folder among the factory or user presets will
    // do, or a library preset naming the pack in any letter case. The sample folders are not
    // consulted then.
    if (product.isNotEmpty())
    {
        if (factoryPresetDir().getChildFile (product).getChildFile (name).isDirectory()
            || presetDir().getChildFile (product).getChildFile (name).isDirectory())
            return true;
        if (library != nullptr)
        {
            // When paint calls this it already holds the search lock, so the order is search lock
            // first, library lock second. Code that takes them the other way round can deadlock
            // with it.
            const juce::ScopedLock sl (library->libraryLock);
            for (const auto& node : library->getPresetsListFor (product))
                if (node.getProperty ("pack").toString().equalsIgnoreCase (name))
                    return true;
        }
        return false;
    }

    if (appDir().getChildFile ("Samples").getChildFile (name).isDirectory())
        return true;
    if (library != nullptr)
    {
        const juce::ScopedLock sl (library->libraryLock);
        for (const auto& node : library->samples)
            if (node.getProperty ("pack").toString().equalsIgnoreCase (name))
                return true;
    }
    return false;
}

juce::File SearchCols::PackColumn::PackItem::findArtworkFolder() const
{
    const auto name = getTitle();
    // The title becomes a folder name below, so one that is not a legal name segment yields no
    // folder at all.
    if (!cantrel::isLegalNameSegment (name))
        return {};
    auto* library = sharedData->getLibrary();

    if (hasPackProperty ("producer"))
    {
        const auto folder = appDir().getChildFile ("Samples").getChildFile (name);
        // Without a library there is nothing more to search, so the folder is returned even if it
        // does not exist; refreshNow checks for that.
        if (folder.isDirectory() || library == nullptr)
            return folder;
        const juce::ScopedLock sl (library->libraryLock);
        // No folder of that name: the first of the pack's samples whose file is on disk shows
        // where the pack lives.
        for (const auto& node : library->samples)
            if (node.getProperty ("pack").toString().equalsIgnoreCase (name))
                if (const juce::File file (node.getProperty ("path").toString()); file.existsAsFile())
                    return file.getParentDirectory();
        return {};
    }

    const auto product = productName();
    if (!cantrel::isLegalNameSegment (product))
        return {};
    // The factory folder wins when both roots hold the pack.
    for (const auto& root : {factoryPresetDir(), presetDir()})
        if (const auto folder = root.getChildFile (product).getChildFile (name); folder.isDirectory())
            return folder;
    return {};
}

void SearchCols::PackColumn::PackItem::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;
    // The work is put off to a later message, by which time the tile may have been deleted; the
    // weak reference then makes it do nothing.
    juce::WeakReference<PackItem> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* tile = weak.get())
                tile->refreshNow();
        });
}

// Looks for artwork in two steps: the linked picture in its local download place, then a picture
// in the pack's own folder if no image is loaded. While the linked file is missing or still
// arriving, the timer brings control back here every 500 ms.
void SearchCols::PackColumn::PackItem::refreshNow()
{
    auto* library = sharedData->getLibrary();
    const bool downloading = library != nullptr && library->isDownloadingPack (packProperty ("id", -1));
    viewButton.setVisible (!downloading);
    downloadButton.setToggleState (downloading, juce::dontSendNotification);

    auto link = packProperty ("image_link").toString();
    if (link.isEmpty())
        link = packProperty ("artwork_link").toString();

    if (link.isNotEmpty() && api != nullptr)
    {
        const auto file = getLocalFileForDownload (juce::URL (link));
        // Only a file of ours is ever deleted: the download rule keeps every artwork file inside Downloads.
        const bool inDownloads = file != juce::File() && file.isAChildOf (downloadDirectory());
        // An incomplete file that nobody is still writing will not finish by itself. Deleting it
        // leads to the branch below that requests the picture again.
        if (inDownloads && file.existsAsFile() && !api->isDownloading (file) && !ImageCheck::isImageComplete (file))
            file.deleteFile();

        if (file != juce::File() && file.existsAsFile())
        {
            if (api->isDownloading (file))
                startTimer (500);
            else if (!(imageFile == file && image.isValid()))
            {
                // Reached when this file's picture is not loaded yet, including when a picture
                // from the pack folder stood in for it. Clearing the flag allows a new request
                // should the file go missing later.
                artworkRequested = false;
                imageFile = file;
                if (!loadArtwork (file) && file.getSize() > 0 && inDownloads)
                {
                    // The file has content but cannot be read as a picture, so it goes; the next
                    // tick finds it missing and asks for it again.
                    file.deleteFile();
                    artworkRequested = false;
                    startTimer (500);
                }
            }
        }
        else if (file != juce::File())
        {
            // The timer passes here twice a second, and the flag keeps it from queueing the same
            // download each time.
            if (!artworkRequested)
            {
                api->download (juce::URL (link));
                artworkRequested = true;
            }
            startTimer (500);
        }
    }

    if (!image.isValid())
    {
        const auto folder = findArtworkFolder();
        if (folder.isDirectory())
        {
            // Looks in this folder only, not in those below it, and takes the first picture found.
            const auto found = folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.jpeg",
                                                      juce::File::FollowSymlinks::no);
            if (!found.isEmpty())
            {
                imageFile = found.getFirst();
                loadArtwork (imageFile);
            }
        }
    }

    // Must follow the setVisible call above: resized has the last word on the buttons and hides
    // them on tiles that are not focused.
    resized();
    repaint();
}

int SearchCols::PackColumn::PackItem::artworkSide() const
{
    // The artwork is drawn within a square as wide as the tile; a tile not laid out yet takes the largest
    // height a tile is given.
    constexpr int unplacedSide = 200;
    return getWidth() > 0 && getHeight() > 0 ? ImageBox::viewPixels (*this).x : unplacedSide;
}

bool SearchCols::PackColumn::PackItem::loadArtwork (const juce::File& file)
{
    const auto side = artworkSide();
    auto loaded = cantrel::loadImageForView (file, side, side, cantrel::ImageFit::within);
    // The old picture is replaced even when loading fails, so image is then invalid and paint
    // falls back to the gradient and icon.
    image = loaded.image;
    artworkReduced = loaded.reduced;
    return image.isValid() || loaded.tooLarge;
}

void SearchCols::PackColumn::PackItem::timerCallback()
{
    auto* library = sharedData->getLibrary();
    const bool downloading = library != nullptr && library->isDownloadingPack (packProperty ("id", -1));
    auto link = packProperty ("image_link").toString();
    if (link.isEmpty())
        link = packProperty ("artwork_link").toString();

    // Without a link only a pack download keeps the timer going.
    if (link.isEmpty())
    {
        if (!downloading)
            stopTimer();
    }
    else if (getLocalFileForDownload (juce::URL (link)).existsAsFile() && !downloading)
    {
        stopTimer();
    }
    // Comes after the stop on purpose: the deferred refresh may start the timer again, for
    // instance when the artwork file exists but is still being written.
    refreshUI();
    repaint();
}

void SearchCols::PackColumn::PackItem::resized()
{
    // The artwork follows the tile's width: read again when the tile outgrows a reduced picture, or reduced
    // again when the tile became far narrower than it.
    if (image.isValid() && imageFile != juce::File() && getWidth() > 0)
    {
        const auto side = artworkSide(), longest = juce::jmax (image.getWidth(), image.getHeight());
        // A reduced picture 100 pixels long is read again when 160 are needed, and one of 400 is
        // read again because it exceeds twice 160. A small picture that was never reduced is left
        // alone, as its file holds no more detail. The factor of two avoids a reload at every step
        // of a resize.
        if ((artworkReduced && longest < side) || longest > 2 * side)
            loadArtwork (imageFile);
    }

    const int w = getWidth();
    // The buttons are a sixth of the width, at most 30: 25 at width 150, 30 from width 180.
    const int s = juce::jmin (w / 6, 30);
    const int y = getHeight() - s - 4;
    auto* library = sharedData->getLibrary();
    const bool downloading = library != nullptr && library->isDownloadingPack (packProperty ("id", -1));

    viewButton.setBounds (w / 2 - s - 2, y, s, s);
    // While downloading, the cross stands alone in the middle; otherwise the two buttons sit side
    // by side with a gap of 4 pixels.
    if (downloading)
        downloadButton.setBounds (w / 2 - 10, y, 20, 20);
    else
        downloadButton.setBounds (w / 2 + 2, y, s, s);

    auto* column = findParentComponentOfClass<PackColumn>();
    const bool focusedHere = column != nullptr && column->focusedPack == pack;
    // "All" and "User" are never offered for exploring or download, focused or not.
    if (isPseudoPack() || !focusedHere)
    {
        viewButton.setVisible (false);
        downloadButton.setVisible (false);
    }
    else
    {
        downloadButton.setVisible (true);
        viewButton.setVisible (!downloading);
    }
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    const juce::ScopedTryLock sl (SearchLayout::searchLock);
    if (!sl.isLocked())
    {
        // A worker holds the lock; waiting would stall the message thread, so the timer repaints
        // the tile 50 ms later.
        startTimer (50);
        return;
    }

    refreshColors();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto title = getTitle();
    const bool pseudo = isPseudoPack();
    const auto tone = findColour (StyleColourIds::tone1);
    const auto text = findColour (StyleColourIds::text);

    // Drawn behind the title when there is no picture, and for "All" and "User" in any case. Other
    // packs also get a faint icon: a folder when the pack is on disk, a globe when it is not.
    if (pseudo || !image.isValid())
    {
        g.setGradientFill (
            juce::ColourGradient (tone.withAlpha (0.8f), w * 0.5f, h * 0.5f, tone.withAlpha (0.4f), w, h, true));
        g.fillAll();
        if (!pseudo)
            if (auto* sheet = styleSheet())
            {
                const auto side = 0.45f * juce::jmin (w, h);
                auto path = (isLocalPack() ? sheet->folderIcon : sheet->globeIcon).getPath();
                path.applyTransform (path.getTransformToScaleToFit (
                    juce::Rectangle<float> (side, side).withCentre ({w / 2.0f, h / 2.0f}), true));
                g.setColour (text.withAlpha (0.15f));
                g.strokePath (path, juce::PathStrokeType (1.2f));
            }
    }

    if (image.isValid())
    {
        g.setOpacity (isFocused ? 0.9f : 0.66f);
        const int iw = getWidth();
        // The picture fills a square as wide as the tile, centred on its height. At 160 by 80 the
        // square starts at -40, so the middle strip shows, and the rest comes into view as the
        // tile opens.
        g.drawImageWithin (image, 0, -((iw - getHeight()) / 2), iw, iw,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }

    g.setColour (text);
    g.setFont (StyleSheet::getFont (juce::FontOptions ({}, 18.0f, juce::Font::bold), 0.075f));
    g.drawFittedText (title, getLocalBounds(), juce::Justification::centred, 1);

    if (!pseudo)
    {
        // The stated count is preferred; when it is missing or 0, the presets present in the tree
        // are counted.
        int n = packProperty ("preset_count", 0);
        if (n == 0)
            n = pack.getChildWithName ("presets").getNumChildren();
        g.setFont (StyleSheet::getFont (juce::FontOptions ({}, 10.0f, juce::Font::italic), 0.075f));
        // The height follows the artwork square, not the tile: at 160 by 80 the text lies at -36,
        // out of sight, and reaches 4 when the tile is 160 high.
        g.drawText (juce::String (n) + " presets", 4, getHeight() / 2 - getWidth() / 2 + 4, getWidth() / 2, 10,
                    juce::Justification::centredLeft, true);
    }

    auto* library = sharedData->getLibrary();
    if (library != nullptr && library->isDownloadingPack (packProperty ("id", -1)))
    {
        g.fillAll (findColour (StyleColourIds::shade).withAlpha (0.85f));
        g.setColour (text);
        g.setFont (juce::Font (14.0f, juce::Font::italic));
        g.drawText ("downloading", getLocalBounds(), juce::Justification::centred);
        const auto p = library->getPackDLProgress();
        g.setColour (text.withBrightness (0.3f + 0.6f * p));
        g.drawRect (juce::Rectangle<float> (10.0f, h / 2.0f + 10.0f, w - 20.0f, 15.0f), 1.5f);
        // The filling sits 3 pixels inside the frame on every side. At width 160 and half progress
        // it is 70 - 6 = 64 wide; near zero the subtraction goes negative and is held at 0.
        g.fillRect (juce::Rectangle<float> (13.0f, h / 2.0f + 13.0f,
                                            juce::jmax (0.0f, juce::jmax (0.0f, p * (w - 20.0f)) - 6.0f), 9.0f));
    }

    // A sheen that follows where the tile sits on its monitor.
    const auto tint = findColour (StyleColourIds::tone2).interpolatedWith (juce::Colours::white, 0.33f);
    const auto centre = getScreenBounds().getCentre().toFloat();
    juce::Rectangle<float> monitor;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre.roundToInt()))
        monitor = display->totalArea.toFloat();
    // The angle runs from the top middle of the monitor to the tile, and adding pi turns it back
    // towards that point, as if light came from there. A tile horizontally in the middle is lit
    // from straight above.
    const auto a = std::atan2 (centre.x - monitor.getCentreX(), -centre.y);
    // At 160 by 80 the distance is 50, so for a tile lit from above the centre of the glow lies 10
    // pixels over its top edge.
    const auto r = 1.25f * juce::jmin ((float) (getWidth() / 2), (float) (getHeight() / 2));
    const juce::Point<float> p (w / 2.0f + r * std::sin (a + juce::MathConstants<float>::pi),
                                h / 2.0f - r * std::cos (a + juce::MathConstants<float>::pi));
    const auto d = 0.9f * (float) juce::jmax (getWidth() / 2, getHeight() / 2);
    juce::ColourGradient sheen (tint.withAlpha (0.05f), p.x, p.y,
                                tint.withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f), p.x + d, p.y + d,
                                true);
    // The two clear stops leave the middle of the gradient empty, with the light near its centre
    // and the dark towards its rim.
    sheen.addColour (0.4, tint.withAlpha (0.0f).withRotatedHue (0.1f));
    sheen.addColour (0.6, tint.withAlpha (0.0f).withRotatedHue (0.15f));
    g.setGradientFill (sheen);
    g.fillAll();

    if (downloadButton.isVisible())
    {
        const auto b = (float) downloadButton.getY();
        // Darkens the tile over 20 pixels around the top of the buttons and stays dark down to the
        // bottom edge, so that the icons stand out from the artwork.
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, b - 10.0f,
                                                 juce::Colours::black.withAlpha (0.66f), 0.0f, b + 10.0f, false));
        g.fillRect (0.0f, b - 10.0f, w, h - (b - 10.0f));
    }

    if (isFocused)
    {
        g.setColour (text.withAlpha (0.33f));
        g.drawRect (1, 1, getWidth() - 2, getHeight() - 2, 1);
    }
    else
    {
        // Comes last so that it dims everything drawn before it, title included.
        g.fillAll (juce::Colours::black.withAlpha (0.3f));
    }
}

bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    // For other users the tile does not take part in file drags.
    return sharedData->isUserAdmin();
}

void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    // Checks the user again at the drop, and looks at the first file alone; further files are
    // ignored.
    if (!sharedData->isUserAdmin() || files.isEmpty() || !isImageName (files[0]) || api == nullptr)
        return;

    // The same mark as in viewPackItems picks the clip or the preset address, and below it the
    // matching request for the pack's details.
    const bool clipPack = hasPackProperty ("producer");
    const int id = packProperty ("id", -1);
    const auto url = API_Adaptor::endpoint (clipPack ? "clips/pack/update/" : "presets/pack/update/")
                         .withParameter ("id", juce::String (id))
                         .withFileToUpload ("pack_image", juce::File (files[0]), "image");
    // The upload is handed over before the pack's details are asked for, so that the request for
    // them does not go ahead of the change.
    api->addRequest (url, API_Adaptor::apiCall);
    if (clipPack)
        api->getAudioPackInfo (id);
    else
        api->getPresetPackInfo (id);
}
