/*
 * Shows one tree node as a row and carries out what the user does with it. The constructor listens
 * to the node, sets the caption and stores the asset's link; each paint then derives the caption
 * colour and the buttons' visibility from the node, that link and the file on disk. Deleting and
 * buying first pass through confirm, whose answer may come after a rebuild has removed the row, so
 * the callbacks hold a SafePointer. Purchases of presets go to the enclosing LibraryView, while
 * clips and downloads go to the library.
 */
#include "core/FileNaming.h"
#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "libraryview/LibraryColumn.h"
#include "online/DownloadPaths.h"
#include "online/WebApiSettings.h"
#include "ui/BagIcon.h"

// The rows of the library tree: caption and icon, the file-state colours, the hover buttons, preset loading,
// drags and the administrator menu. A row asks the library about its asset once, when it appears; painting
// only reads what it learnt.

namespace
{
// Null when the default look and feel is not a StyleSheet; rows then work without their icons.
StyleSheet* styleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

// One function shared by all rows, empty until setConfirmer is called.
CustomTreeComponent::Confirmer& confirmer()
{
    static CustomTreeComponent::Confirmer instance;
    return instance;
}

void confirm (const juce::String& question, std::function<void (bool)> answer)
{
    // A replacement may answer before this call returns, so callers must be ready for the answer
    // to run at once.
    if (confirmer())
    {
        confirmer() (question, std::move (answer));
        return;
    }

    // Returns immediately; the answer follows when the box closes, with 0 for Cancel and another
    // value for OK.
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::NoIcon, "Library", question, "OK", "Cancel", nullptr,
        juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
}

// The type is compared without regard to case, and a "preset_name" alone is enough, whatever the
// type.
bool isPresetNode (const juce::ValueTree& node)
{
    return node.getType().toString().equalsIgnoreCase ("preset") || node.hasProperty ("preset_name");
}

/** The folders the system downloads audio into: only files below them are ever deleted by a row. */
bool isDownloadedFile (const juce::File& file)
{
    return cantrel::isInsideFolder (file, downloadDirectory())
           || cantrel::isInsideFolder (file, appDir().getChildFile ("Samples").getChildFile ("Downloads"));
}

/** The value text a menu item shows: at most its last 20 characters. */
juce::String shortValue (const juce::var& value)
{
    // The end is kept because that is where a path or link has its file name. A text of 25
    // characters loses its first 5.
    const auto text = value.toString();
    return text.length() > 20 ? text.getLastCharacters (20) : text;
}

// 1 is the id of "Delete" in showAdminMenu. The information lines carry -1 and a dismissed menu
// gives 0, so neither does anything.
void myMenuCallback (int result, juce::Component::SafePointer<CustomTreeComponent> row)
{
    if (result == 1 && row != nullptr)
        row->deleteFromServer();
}
} // namespace

// Setting an empty function brings the alert box back.
void CustomTreeComponent::setConfirmer (Confirmer newConfirmer) { confirmer() = std::move (newConfirmer); }

CustomTreeComponent::CustomTreeComponent (juce::ValueTree nodeToShow, juce::WeakReference<InternalPlugin> processor)
    : node (nodeToShow)
    , plugin (processor)
{
    // Property changes in the node or in a node below it, such as its "asset" child, arrive here
    // and repaint the row.
    node.addListener (this);

    setWantsKeyboardFocus (true);
    // The buttons take their own clicks; the rest of the row is the row's.
    setInterceptsMouseClicks (true, true);
    setFocusContainerType (FocusContainerType::focusContainer);

    auto* sheet = styleSheet();
    if (sheet != nullptr)
        deleteButton.setImages (&sheet->crossIcon);
    deleteButton.addListener (this);
    // Added hidden, like the other two buttons; updateStateForPaint decides when they show.
    addChildComponent (deleteButton);

    juce::DrawablePath bag;
    setBagIcon (bag);
    // The button keeps its own copies of the drawables, so the local bag may go out of scope. The
    // dollar icon, where there is a style sheet, shows while the pointer is over the button.
    buyButton.setImages (&bag, sheet != nullptr ? &sheet->dollarIcon : nullptr, nullptr, nullptr, &bag);
    buyButton.addListener (this);
    addChildComponent (buyButton);

    if (sheet != nullptr)
        downloadButton.setImages (&sheet->newFolderIcon);
    downloadButton.addListener (this);
    addChildComponent (downloadButton);

    setSize (100, 20);
    // Has to run before the row is on screen, because refreshUI does nothing after that.
    refreshUI();
    lookUpAsset();
}

CustomTreeComponent::~CustomTreeComponent() { node.removeListener (this); }

void CustomTreeComponent::lookUpAsset()
{
    if (assetLookedUp)
        return;
    // Set before the early return below, so a row without an id or a library does not try again
    // either.
    assetLookedUp = true;

    const int id = node.getProperty ("id", -1);
    auto* library = sharedData->getLibrary();
    if (id == -1 || library == nullptr)
        return;

    // The library asks the web API about an unknown id once per run; its reply rebuilds the view, and the
    // new row finds the asset then.
    const auto asset = library->getAsset (id);
    // For an unknown asset this stays false and the link empty, which updateStateForPaint shows as
    // a reddish caption when the node has no link of its own.
    assetKnown = asset.isValid();
    assetPreviewLink = asset.getProperty ("preview_link").toString();
}

//==============================================================================
void CustomTreeComponent::refreshUI()
{
    // removeFromLibrary calls this too; a row already on screen keeps its caption and icon.
    if (getWidth() > 0 && getHeight() > 0 && getPeer() != nullptr)
        return;

    icon.setStrokeThickness (2.0f);
    icon.setFill (findColour (StyleColourIds::tone1));
    icon.setStrokeFill (findColour (StyleColourIds::tone3));

    const auto type = node.getType().toString();
    const auto text = [this] (const char* key, const juce::String& fallback = {})
    { return node.hasProperty (key) ? node[key].toString() : fallback; };

    juce::DrawablePath* source = nullptr;
    bool withFill = true;
    auto* sheet = styleSheet();
    // Leaves the source null without a style sheet, so the caption is still set and only the
    // icon's shape is missing.
    const auto pick = [&] (juce::DrawablePath StyleSheet::*member)
    {
        if (sheet != nullptr)
            source = &(sheet->*member);
    };

    // The first match wins, so the order matters: known types come before the general "name" and
    // "title" tests. The tests that look for part of the type serve both a category and its
    // entries: a "Samples" node has no title and falls back to "Samples", while an entry shows its
    // own title.
    if (type.equalsIgnoreCase ("Artist"))
    {
        label = text ("artist");
        pick (&StyleSheet::folderIcon);
    }
    else if (type.containsIgnoreCase ("Sample"))
    {
        label = text ("title", "Samples");
        pick (&StyleSheet::playIcon);
    }
    else if (type.containsIgnoreCase ("Track"))
    {
        label = text ("title", "Tracks");
        pick (&StyleSheet::listIcon);
    }
    else if (type.containsIgnoreCase ("instrument"))
    {
        label = text ("name", "Instruments");
        pick (&StyleSheet::keyboardIcon);
    }
    else if (type.containsIgnoreCase ("effect"))
    {
        label = text ("name", "Effects");
        pick (&StyleSheet::starIcon);
    }
    else if (type.equalsIgnoreCase ("PresetPack") || type.equalsIgnoreCase ("pack"))
    {
        label = text ("name");
        pick (&StyleSheet::packIcon);
    }
    else if (isPresetNode (node))
    {
        label = node.hasProperty ("preset_name") ? text ("preset_name") : text ("name");
        if ((bool) node.getProperty ("owned", false))
        {
            // The tick is drawn without the style sheet's fill, keeping the one set above.
            pick (&StyleSheet::tickIcon);
            withFill = false;
        }
        else
            pick (&StyleSheet::folderIcon);
    }
    else if (node.hasProperty ("name"))
    {
        label = text ("name");
        pick (&StyleSheet::folderIcon);
    }
    else if (node.hasProperty ("title"))
    {
        label = text ("title");
        pick (&StyleSheet::playIcon);
    }
    else
    {
        // Reached by nodes such as "Presets" and "No Pack", whose type is their caption.
        label = type;
        pick (&StyleSheet::folderIcon);
    }

    if (source != nullptr)
    {
        // Only the shape and the fill are taken over; paint sets the stroke to the caption colour
        // each time.
        icon.setPath (source->getPath());
        if (withFill)
            icon.setFill (source->getFill());
    }
}

juce::Colour CustomTreeComponent::updateStateForPaint()
{
    // Category nodes have no properties, so they never offer "Delete".
    if (node.getNumProperties() > 0)
    {
        deleteButton.setVisible (isHovered);
        if (node.hasProperty ("installer_link_mac"))
            downloadButton.setVisible (isHovered);
    }

    auto caption = findColour (StyleColourIds::text);

    // The link is taken from the node's "asset" child, then from the node itself, and only then
    // from what lookUpAsset stored. The red tint therefore means that there is an id but neither a
    // link in the node nor an asset in the library.
    juce::String link;
    if (const auto asset = node.getChildWithName ("asset"); asset["preview_link"].toString().isNotEmpty())
        link = asset["preview_link"].toString();
    else if (node["preview_link"].toString().isNotEmpty())
        link = node["preview_link"].toString();
    else if ((int) node.getProperty ("id", -1) != -1)
    {
        if (assetKnown)
            link = assetPreviewLink;
        else
            caption = caption.interpolatedWith (juce::Colours::red, 0.5f);
    }

    // A link with its file on disk gives a greenish caption when owned, or a golden one with "Buy"
    // on hover when not. A link without its file gives a caption at 60 % brightness.
    const auto local = link.isNotEmpty() ? getLocalFileForDownload (juce::URL (link)) : juce::File();
    if (link.isNotEmpty() && local != juce::File() && local.existsAsFile())
    {
        if ((bool) node.getProperty ("owned", false))
        {
            caption = caption.interpolatedWith (juce::Colours::greenyellow, 0.5f);
            buyButton.setVisible (false);
        }
        else
        {
            caption = caption.interpolatedWith (juce::Colours::goldenrod, 0.5f);
            buyButton.setVisible (isHovered);
        }
    }
    else if (link.isNotEmpty())
    {
        caption = caption.withMultipliedBrightness (0.6f);
        if ((int) node.getProperty ("id", -1) != -1 || node.hasProperty ("download_link")
            || node.hasProperty ("preview_link"))
            downloadButton.setVisible (isHovered);
    }

    // Applies whether or not the button is visible, so a purchase under way blocks a second click.
    buyButton.setEnabled (!isBeingBought());
    return caption;
}

bool CustomTreeComponent::isBeingBought() const
{
    // A row outside a LibraryView has no one to ask and counts as not being bought.
    auto* view = findParentComponentOfClass<LibraryView>();
    return view != nullptr && isPresetNode (node) && view->isBuying (node.getProperty ("id", -1));
}

void CustomTreeComponent::paint (juce::Graphics& g)
{
    auto background = findColour (StyleColourIds::tone1);
    // Passing true counts the buttons as part of the row, so it stays highlighted while the
    // pointer is on one of them.
    if (isHovered || isMouseOver (true))
        background = background.withMultipliedBrightness (1.5f);
    g.fillAll (background);

    // Called once per paint and before anything uses the colour, as it also updates the buttons.
    const auto caption = updateStateForPaint();

    icon.setStrokeFill (caption);
    // At a height of 20 the icon is 12 pixels square and the text starts at 20. The lower bound of
    // 0 keeps the size from going negative in a row less than 8 pixels high.
    const auto s = juce::jmax (0, getHeight() - 8);
    icon.drawWithin (g, juce::Rectangle<float> (4.0f, 4.0f, (float) s, (float) s),
                     juce::RectanglePlacement::stretchToFit, 0.7f);

    g.setColour (caption);
    const auto x = s + 8;
    g.drawText (isBeingBought() ? label + " (buying...)" : label,
                juce::Rectangle<int> (x, 0, getWidth() - x, getHeight()), juce::Justification::centredLeft, true);
}

void CustomTreeComponent::resized()
{
    // In a row of 100 by 20 the buttons are 16 pixels square: "Delete" starts at 84, and
    // "Download" and "Buy" share the place at 68.
    const auto a = getHeight() - 4;
    deleteButton.setBounds (getWidth() - a, 2, a, a);
    downloadButton.setBounds (getWidth() - 2 * a, 2, a, a);
    buyButton.setBounds (getWidth() - 2 * a, 2, a, a);
}

//==============================================================================
void CustomTreeComponent::mouseEnter (const juce::MouseEvent&)
{
    if (isMouseOver (true))
    {
        isHovered = true;
        repaint();
    }
}

void CustomTreeComponent::mouseExit (const juce::MouseEvent&)
{
    // Moving onto a button also counts as leaving the row. Without this check the buttons would
    // hide as soon as the pointer reached them.
    if (!isMouseOver (true))
    {
        isHovered = false;
        repaint();
    }
}

void CustomTreeComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (node.getType().toString() != "preset" && !node.hasProperty ("preset_name"))
        return;

    // The view's own processor, and nothing when it has gone.
    if (auto* processor = plugin.get())
        processor->loadPreset (node["preset_name"].toString(), false);
}

void CustomTreeComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Less than 5 pixels of movement still counts as a click.
    if (event.getDistanceFromDragStart() < 5)
        return;

    // A node with neither a path nor a plug-in identifier, such as a category, cannot be dragged.
    juce::var payload;
    if (node.hasProperty ("path"))
        payload = node["path"];
    else if (node.hasProperty ("identString"))
        payload = node["identString"];
    else
        return;

    // mouseDrag keeps coming while the pointer moves, so a drag is started only when none is
    // active. The empty image makes JUCE use a snapshot of the row.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        if (!container->isDragAndDropActive())
            container->startDragging (payload, this, juce::ScaledImage(), true);
}

void CustomTreeComponent::mouseDown (const juce::MouseEvent& event)
{
    if (node.isValid() && event.mods.isPopupMenu() && sharedData->isUserAdmin())
        showAdminMenu();
}

void CustomTreeComponent::showAdminMenu()
{
    juce::PopupMenu menu;
    menu.addItem (-1, node.getType().toString());
    menu.addItem (1, "Delete");
    menu.addSeparator();

    if (node.hasProperty ("id"))
    {
        juce::PopupMenu inLibrary;
        if (auto* library = sharedData->getLibrary())
        {
            // These values appear in full, unlike the node's own further down, which shortValue
            // cuts.
            const auto asset = library->getAsset ((int) node["id"]);
            for (int i = 0; i < asset.getNumProperties(); ++i)
                inLibrary.addItem (-1, asset.getPropertyName (i).toString() + ": "
                                           + asset[asset.getPropertyName (i)].toString());
        }
        menu.addSubMenu ("TN in library", inLibrary);
    }

    if (const auto asset = node.getChildWithName ("asset"); asset.isValid())
    {
        juce::PopupMenu assetMenu;
        for (int i = 0; i < asset.getNumProperties(); ++i)
            assetMenu.addItem (-1, asset.getPropertyName (i).toString() + ": "
                                       + shortValue (asset[asset.getPropertyName (i)]));
        menu.addSubMenu ("ASSET META", assetMenu);
    }

    for (int i = 0; i < node.getNumProperties(); ++i)
        menu.addItem (-1, node.getPropertyName (i).toString() + ": " + shortValue (node[node.getPropertyName (i)]));

    // The row may go (a rebuild) while its menu is open: the callback then does nothing.
    juce::Component::SafePointer<CustomTreeComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [self] (int result) { myMenuCallback (result, self); });
}

//==============================================================================
void CustomTreeComponent::buttonClicked (juce::Button* button)
{
    if (button == &deleteButton)
    {
        // The row may be rebuilt away while the question is open; the answer is then ignored.
        juce::Component::SafePointer<CustomTreeComponent> self (this);
        confirm ("Delete \"" + label + "\" from the library?",
                 [self] (bool yes)
                 {
                     if (yes && self != nullptr)
                         self->deleteLocalItem();
                 });
    }
    else if (button == &downloadButton)
        downloadItem();
    else if (button == &buyButton)
        buyItem();
}

void CustomTreeComponent::deleteLocalItem()
{
    auto* library = sharedData->getLibrary();
    const auto path = node["path"].toString();

    // Only what the system downloaded goes, and to the trash; the user's own files stay where they are.
    if (juce::File::isAbsolutePath (path))
    {
        const juce::File file (path);
        // The order of the tests matters: the file is moved only after it is known to exist below
        // a download folder, and the block is entered only if that move failed.
        if (file.existsAsFile() && isDownloadedFile (file) && !file.moveToTrash())
        {
            // A desktop without a trash folder yet: make the standard one and try again.
            if (juce::File ("~/.local/share/Trash/files").createDirectory())
                file.moveToTrash();
        }
    }

    if (library != nullptr)
    {
        {
            // The lock covers both finding and removing the record, so no other holder of it sees
            // a half-finished change.
            const juce::ScopedLock sl (library->libraryLock);
            // The row's node is a copy, so the library's own record has to be found, by path first
            // and by id if that fails.
            auto record = path.isNotEmpty() ? library->getItemWithPath (path) : juce::ValueTree();
            if (!record.isValid() && node.hasProperty ("id"))
                record = library->getNodeWithProp ("id", node["id"]);
            // Compares identity, not content. Should the record be this very node,
            // removeFromLibrary takes it out below.
            if (record.isValid() && record != node)
                record.getParent().removeChild (record, nullptr);
        }
        // Sent after the lock is released. Listeners are called later from the message loop, so
        // the rebuild cannot delete this row before the method has ended.
        library->sendChangeMessage();
    }

    removeFromLibrary();
}

void CustomTreeComponent::downloadItem()
{
    juce::String address = node["download_link"].toString();
    // Later keys override earlier ones: an installer link wins over a preview link, and that over
    // "download_link".
    for (const auto* key : {"preview_link", "installer_link_mac"})
        if (node.hasProperty (key))
            address = node[key].toString();

    auto* library = sharedData->getLibrary();
    if (library == nullptr)
        return;

    // Files come from the web API's own host over a safe transport; an installer is only ever saved.
    const juce::URL url (address);
    // The id is used only when the address is not a web address, for instance when it is empty. A
    // web address that isApiAddress refuses starts no download at all.
    if (juce::URL::isProbablyAWebsiteURL (address))
    {
        if (WebApiSettings::isApiAddress (url))
            library->downloadFile (url);
    }
    else if (node.hasProperty ("id"))
        library->getWebClient().downloadAudio ((int) node["id"], {}, false);
}

void CustomTreeComponent::buyItem()
{
    if (!node.hasProperty ("id"))
        return;

    const int id = node["id"];
    // The node's own price comes first; the library is asked only for items that are not presets.
    auto price = node.getProperty ("price").toString();
    if (price.isEmpty())
        if (auto* library = sharedData->getLibrary(); library != nullptr && !isPresetNode (node))
            price = library->getAsset (id).getProperty ("price").toString();

    juce::String question = "Buy \"" + label + "\"";
    // Shown with two decimals, so a price of "4.5" reads "$4.50". Without a price the question
    // leaves the amount out.
    if (price.isNotEmpty())
        question << " for $" << juce::String (price.getDoubleValue(), 2);
    question << "?";

    // A preset still at the store is not offered again.
    if (auto* view = findParentComponentOfClass<LibraryView>(); view != nullptr && isPresetNode (node))
        if (view->isBuying (id))
            return;

    juce::Component::SafePointer<CustomTreeComponent> self (this);
    confirm (question,
             [self, id] (bool yes)
             {
                 // Everything is checked again here, since the row or the library may have gone
                 // while the question was open. buyPreset itself refuses a preset whose purchase
                 // has begun in the meantime.
                 if (!yes || self == nullptr)
                     return;
                 auto* library = self->sharedData->getLibrary();
                 if (library == nullptr)
                     return;

                 // A preset is bought by the view around the row, away from the message thread; a clip's
                 // purchase is queued on the library's own client.
                 if (isPresetNode (self->node))
                 {
                     if (auto* view = self->findParentComponentOfClass<LibraryView>())
                         view->buyPreset (id, self->node);
                 }
                 else
                     library->getWebClient().purchaseAudioClip (id);

                 self->repaint();
             });
}

void CustomTreeComponent::removeFromLibrary()
{
    // A node without a parent gives an invalid tree, on which removeChild does nothing.
    auto parent = node.getParent();
    parent.removeChild (node, nullptr);
    refreshUI();
}

void CustomTreeComponent::deleteFromServer()
{
    const int id = node.getProperty ("id", 0);
    // Both names are read up front: they go into the request and later form the path of the file.
    const auto presetName = node["preset_name"].toString();
    const auto pack = node["pack"].toString();

    {
        API_Adaptor client;
        client.makeAPICall (API_Adaptor::endpoint ("presets/delete/")
                                .withParameter ("id", juce::String (id))
                                .withParameter ("preset_name", presetName)
                                .withParameter ("email", sharedData->getEmail()),
                            true);
    }

    // Without the processor the folder is unknown, so the node is still removed but no file is
    // touched.
    auto* processor = plugin.get();
    removeFromLibrary();

    // Exactly the preset's own file in its pack folder: names from the record are single legal names, and
    // no link on the way is followed.
    if (processor == nullptr || !cantrel::isLegalNameSegment (presetName) || !cantrel::isLegalNameSegment (pack))
        return;

    // With a processor named "Synth", the pack "Bass" and the preset "Deep", the file is
    // Synth/Bass/Deep.fx below the preset folder.
    const auto productFolder = presetDir().getChildFile (processor->getName());
    const auto packFolder = productFolder.getChildFile (pack);
    const auto file = packFolder.getChildFile (presetName + ".fx");
    // Each level is tested separately, because a link at the product or pack folder would lead
    // elsewhere even if the file itself is an ordinary one.
    for (const auto& step : {productFolder, packFolder, file})
        if (step.isSymbolicLink())
            return;

    if (file.existsAsFile() && cantrel::isInsideFolder (file, presetDir()))
        file.deleteFile();
}
