/*
 * Turns one search result into a single line of text and, for a loadable item, a button that acts
 * on it. setItem stores the tree and decides whether the button shows; paint then builds the line
 * afresh through getDescription, so a later change of the tree appears at the next repaint. What a
 * press does depends on the type of the library's last search, not on the item: a preset goes to
 * the processor by name, a clip as a local file or else as a download.
 */
#include "browser/PropertiesBox.h"

#include "browser/SearchLayout.h"
#include "library/LibraryManager.h"
#include "online/DownloadPaths.h"
#include "processor/InternalPlugin.h"

namespace
{
// Presence decides, not content: a key that exists with an empty value ends the search, and later
// keys are not tried.
juce::String firstPresent (const juce::ValueTree& item, std::initializer_list<const char*> keys)
{
    for (auto* key : keys)
        if (item.hasProperty (key))
            return item.getProperty (key).toString();
    return {};
}

// Unlike firstPresent, this passes over keys that are present but empty, so an empty "preset_name"
// still lets "name" supply the text.
juce::String firstNonEmpty (const juce::ValueTree& item, std::initializer_list<const char*> keys)
{
    for (auto* key : keys)
        if (auto text = item.getProperty (key).toString(); text.isNotEmpty())
            return text;
    return {};
}

// "name" alone is not enough unless the node's type is "preset"; otherwise a pack that has just a
// name would get the button too.
bool qualifiesForLoad (const juce::ValueTree& item)
{
    return item.hasProperty ("preset_name") || item.hasProperty ("presetName") || item.hasProperty ("title")
           || item.hasType ("preset");
}
} // namespace

PropertiesBox::PropertiesBox (InternalPlugin* p)
    : plugin (p)
{
    addChildComponent (loadButton);
    loadButton.addListener (this);
}

void PropertiesBox::setItem (juce::ValueTree newItem)
{
    item = newItem;
    loadButton.setVisible (item.isValid() && qualifiesForLoad (item));
    resized();
    repaint();
}

juce::String PropertiesBox::getDescription() const
{
    const juce::ScopedLock sl (SearchLayout::searchLock);
    auto text = firstPresent (item, {"preset_name", "presetName", "title", "name", "pack_name"});

    auto pack = item.getProperty ("pack").toString();
    // Only a missing "pack" falls back to the parent's name; one that is present but empty leaves
    // the part out.
    if (!item.hasProperty ("pack"))
        if (auto parent = item.getParent(); parent.isValid() && parent.hasProperty ("name"))
            pack = parent.getProperty ("name").toString();
    if (pack.isNotEmpty())
        text << "     Pack: " << pack;

    if (const auto author = firstPresent (item, {"producer", "artist", "user"}); author.isNotEmpty())
        text << "     By: " << author;
    return text;
}

void PropertiesBox::resized() { loadButton.setBounds (getWidth() - 110, 5, 100, getHeight() - 10); }

void PropertiesBox::paint (juce::Graphics& g)
{
    refreshColors();
    const auto background = findColour (StyleColourIds::background);
    g.fillAll (background.brighter (0.04f));
    const auto text = findColour (StyleColourIds::text);
    g.setColour (text.withAlpha (0.2f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());

    if (item.getNumProperties() == 0)
        return;
    g.setColour (text);
    g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
    // At a width of 400 the text runs from 15 to 285 and the button starts at 290, so the two
    // never touch.
    const int width = loadButton.isVisible() ? getWidth() - 130 : getWidth() - 30;
    g.drawText (getDescription(), 15, 0, width, getHeight(), juce::Justification::centredLeft, true);
}

void PropertiesBox::buttonClicked (juce::Button* button)
{
    auto* library = sharedData->getLibrary();
    if (button != &loadButton || plugin == nullptr || library == nullptr)
        return;

    const auto mode = library->getWebClient().lastSearch.searchType;
    if (mode == presetsAndPacks)
    {
        const auto name = firstNonEmpty (item, {"preset_name", "presetName", "name"});
        if (name.isEmpty())
            return;
        plugin->loadPreset (name, false);
        if (onLoaded)
            onLoaded();
    }
    else if (mode == audioClipsAndPacks)
    {
        if (!item.hasProperty ("download_link") && !item.hasProperty ("preview_link"))
            return;
        // A missing "owned" counts as not owned and picks the preview. If the picked link is
        // missing, its text is empty and no download starts.
        const auto link =
            item.getProperty ((bool) item.getProperty ("owned", false) ? "download_link" : "preview_link").toString();
        const juce::URL url (link);
        const auto file = getLocalFileForDownload (url);
        if (file != juce::File() && file.existsAsFile())
        {
            plugin->loadAudio (file);
            if (onLoaded)
                onLoaded();
        }
        else if (link.isNotEmpty())
        {
            plugin->api.download (url);
        }
    }
}
