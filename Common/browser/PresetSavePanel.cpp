/*
 * Fills a form from the plugin's current metadata and, on save, writes the form back into
 * metadata, has the plugin save the preset and then uploads and lists the resulting file. Saving
 * needs a signed-in user: resized refreshes the button's state through updateSignedIn, and save
 * tests it again. The pack is a free choice for administrators and fixed to "User" for others.
 * Replies to an upload come back through changeListenerCallback, which merges them into the
 * panel's metadata.
 */
#include "browser/PresetSavePanel.h"

#include "core/FileNaming.h"
#include "processor/InternalPlugin.h"
#include "ui/DisplayWindow.h"

PresetSavePanel::PresetSavePanel (InternalPlugin* p)
    : plugin (p)
{
    showMessage = [] (const juce::String& text) { displayMessageWindow (text); };

    // Without a plugin the form still opens, with empty fields and "User" as the only pack.
    if (plugin != nullptr)
    {
        metadata = plugin->getCurrentMetadata();
        if (!metadata.hasProperty ("userId"))
            plugin->refreshPresetMeta (true);
    }

    // "preset_name" wins; "name" is only the fallback. save writes both, so they agree afterwards.
    auto name = metadata.getProperty ("preset_name").toString();
    if (name.isEmpty())
        name = metadata.getProperty ("name").toString();
    showField (nameEditor, name);
    nameEditor.addListener (this);

    const auto packs = plugin != nullptr ? plugin->getPresetPacks() : juce::StringArray();
    // Ids start at 1 because a ComboBox reserves 0 for "nothing selected". Empty names are skipped
    // but keep their number: "A", an empty name and "B" give ids 1 and 3, and "User" gets 4.
    for (int i = 0; i < packs.size(); ++i)
        if (packs[i].isNotEmpty())
            packBox.addItem (packs[i], i + 1);
    // Appended even when a pack of that name is listed: ordinary users always save into this one.
    packBox.addItem ("User", packs.size() + 1);
    addAndMakeVisible (packBox);

    if (sharedData->isUserAdmin())
    {
        packBox.setEditableText (true);
        const auto pack = plugin != nullptr ? plugin->getCurrentMetadata().getProperty ("pack", "User").toString()
                                            : juce::String ("User");
        // The loop does not stop at a match, so with two entries of the same name the later one is
        // selected.
        for (int i = 0; i < packBox.getNumItems(); ++i)
            if (packBox.getItemText (i) == pack)
                packBox.setSelectedItemIndex (i, juce::sendNotificationAsync);
        // A pack that is not in the list is shown as typed text, so an administrator's save keeps
        // it.
        if (packBox.getSelectedItemIndex() < 0)
            packBox.setText (pack, juce::dontSendNotification);
    }
    else
    {
        packBox.setEditableText (false);
        packBox.setEnabled (false);
        // The last entry is the "User" item appended above.
        packBox.setSelectedItemIndex (packBox.getNumItems() - 1, juce::sendNotificationAsync);
    }

    showField (tagsEditor, metadata.getProperty ("tags").toString());
    commentsEditor.setMultiLine (true, true);
    showField (commentsEditor, metadata.getProperty ("comments").toString());

    saveButton.addListener (this);
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (saveButton);
    signInNote.setJustificationType (juce::Justification::centred);
    signInNote.setFont (juce::Font (12.0f));
    signInNote.setColour (juce::Label::textColourId, findColour (StyleColourIds::text).withAlpha (0.85f));
    signInNote.setInterceptsMouseClicks (false, false);
    addChildComponent (signInNote);

    // Must exist before centreWithSize below, which triggers resized, and that uses userBox
    // without a null test.
    userBox = std::make_unique<UserInfoBox> (-1);
    addAndMakeVisible (*userBox);
    userBox->setUser (sharedData->getUserData());

    centreWithSize (300, 420);
    setVisible (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);
    api.addChangeListener (this);
}

PresetSavePanel::~PresetSavePanel()
{
    // The listener is removed first, so that nothing arriving while the worker stops can call into
    // a panel being destroyed.
    api.removeChangeListener (this);
    api.stopWorker();
}

// Splits at commas outside double quotes, trims each part and drops those shorter than two
// characters: "bass, x, ,warm pad " becomes "bass,warm pad".
juce::String PresetSavePanel::cleanTags (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ",", "\"");
    juce::StringArray kept;
    for (const auto& part : parts)
        if (const auto tag = part.trim(); tag.length() >= 2)
            kept.add (tag);
    return kept.joinIntoString (",");
}

void PresetSavePanel::showField (juce::TextEditor& field, const juce::String& stored)
{
    // The field's name is its prompt, shown only while the field is empty: typed text never joins it, and a
    // preset that once stored the prompt itself as its text shows an empty field again.
    const auto prompt = field.getName();
    field.setTextToShowWhenEmpty (prompt, findColour (StyleColourIds::text).withAlpha (0.35f));
    field.setText (stored == prompt ? juce::String() : stored, true);
    addAndMakeVisible (field);
}

// Runs from resized, so the button and the note show the sign-in state as of the last layout.
void PresetSavePanel::updateSignedIn()
{
    const bool signedIn = sharedData->is_Logged_In();
    saveButton.setEnabled (signedIn);
    saveButton.setTooltip (signedIn ? juce::String() : signInText);
    signInNote.setVisible (!signedIn);
}

// The upper fields are placed from the top and the user box from the bottom. At a height of 420
// the sign-in note ends at y = 279 and the user box starts at 316, with its caption at 300 in
// between; a much lower panel would make them overlap.
void PresetSavePanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    nameEditor.setBounds (10, 30, w - 20, 20);
    packBox.setBounds (10, 75, w - 20, 20);
    tagsEditor.setBounds (10, 120, w - 20, 20);
    commentsEditor.setBounds (10, 165, w - 20, 60);
    saveButton.setBounds (10, commentsEditor.getBottom() + 4, w - 20, 30);
    signInNote.setBounds (10, saveButton.getBottom() + 2, w - 20, 18);
    userBox->setBounds (10, h - 104, w - 20, 100);
    updateSignedIn();
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.setColour (findColour (StyleColourIds::text).withAlpha (0.4f));
    const int width = nameEditor.getWidth() - 20;
    // Each caption's position is taken from its field, so captions follow when resized moves the
    // fields.
    const std::pair<const char*, int> labels[] = {{"Title ", nameEditor.getY() - 17},
                                                  {"Pack", packBox.getY() - 15},
                                                  {"Tags", tagsEditor.getY() - 15},
                                                  {"Comments ", commentsEditor.getY() - 15},
                                                  {"Preset by ", userBox->getY() - 16}};
    for (const auto& [text, top] : labels)
        g.drawText (text, 10, top, width, 15, juce::Justification::centredLeft, true);
}

void PresetSavePanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
        save();
}

void PresetSavePanel::save()
{
    if (plugin == nullptr)
        return;

    const auto typed = nameEditor.getText();
    const auto newName = toProperName (typed);
    // The word "name" is refused exactly as typed, in lower case; any other text is refused only
    // if toProperName leaves nothing of it.
    if (typed == "name" || newName.isEmpty())
    {
        showMessage ("You must name the preset");
        return;
    }
    // Enabled only while signed in, but the state may have changed since the last layout.
    if (!sharedData->is_Logged_In() || plugin->isLoadingOrSaving())
        return;

    auto meta = plugin->getCurrentMetadata();
    // A new name makes a new preset, so the identifiers of the loaded one are dropped. Case is
    // ignored: saving "Warm Pad" as "warm pad" keeps them.
    if (!newName.equalsIgnoreCase (meta.getProperty ("name").toString()))
        for (auto* key : {"id", "AssetId", "userId", "pack_id"})
            meta.removeProperty (key, nullptr);

    meta.setProperty ("name", newName, nullptr);
    meta.setProperty ("preset_name", newName, nullptr);
    meta.setProperty ("tags", cleanTags (tagsEditor.getText()), nullptr);
    meta.setProperty ("group", juce::String(), nullptr);
    meta.setProperty ("comments", commentsEditor.getText(), nullptr);
    // The text rather than the selected item, because an administrator may have typed a pack that
    // is not listed.
    meta.setProperty ("pack", packBox.getText(), nullptr);
    meta.setProperty ("product_name", plugin->getName(), nullptr);
    // Two decimals at all times: 1.5 is stored as "1.50".
    meta.setProperty ("product_version", juce::String (plugin->getPlugVersion(), 2), nullptr);

    plugin->uploadAssets (sharedData->isUserAdmin());
    // Comes before saveCurrentPreset, which takes no arguments: the new name and fields can reach
    // it only through the plugin.
    plugin->updateLibraryMeta (meta, true);

    // The file uploaded and listed is the one this save wrote: the exact file name in the user's folder, and
    // only when it was written now. Looking it up by the name as a pattern would take any file the name
    // matches ("*" and "?" included).
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2.0);
    plugin->saveCurrentPreset();
    const auto file = plugin->getPresetFile (newName);
    // All three tests must pass. The two seconds allow for file times coarser than the clock, yet
    // a file last written ten seconds ago still counts as not saved. On failure the panel stays
    // open with its text, and no preset is uploaded or listed.
    if (!file.existsAsFile() || !file.isAChildOf (plugin->getUserProductFolder())
        || file.getLastModificationTime() < before)
    {
        showMessage ("The preset could not be saved");
        return;
    }

    plugin->api.uploadPreset (meta, file, false);
    plugin->addPreset (file);
    plugin->refreshPresetsTree();
    setVisible (false);
}

void PresetSavePanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &api)
        return;
    auto replies = api.getResponses();
    // Once ten replies have gathered the old ones are dropped, and the list is fetched again so
    // that the loop below works on what remains.
    if (replies.size() > 9)
    {
        api.removeOldResponses();
        replies = api.getResponses();
    }
    // Both addresses are compared without their query parameters, so a reply matches whatever
    // parameters its request carried.
    const auto upload = API_Adaptor::endpoint ("presets/upload_preset/").toString (false);
    for (const auto& reply : replies)
        if (reply.url.toString (false) == upload)
            for (int i = 0; i < reply.tree.getNumProperties(); ++i)
            {
                const auto key = reply.tree.getPropertyName (i);
                // Replies are merged in list order: where two carry the same key, the later one
                // wins, and keys found in neither stay as they were.
                metadata.setProperty (key, reply.tree.getProperty (key), nullptr);
            }
}
