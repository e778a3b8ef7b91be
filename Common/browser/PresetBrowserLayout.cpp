/*
 * Joins the search panel and the properties strip: a selection in the first fills the second and
 * changes the layout, and a load reported by either hides the whole browser. Both report through
 * callbacks set in the constructor.
 */
#include "browser/PresetBrowserLayout.h"

#include "processor/InternalPlugin.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p)
    : searchLayout (p)
    , propertiesBox (p)
    , plugin (p)
{
    addAndMakeVisible (searchLayout);
    addChildComponent (propertiesBox);

    // Loading hides the browser: its settings window then closes and deletes it. Hiding is posted, so the
    // click that loaded finishes before anything goes.
    auto close = [safe = juce::Component::SafePointer<PresetBrowserLayout> (this)]
    {
        // The pointer is tested when the message runs, not when it is posted, because the browser
        // may be deleted in between.
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->setVisible (false);
            });
    };
    searchLayout.onItemLoaded = close;
    propertiesBox.onLoaded = close;
    searchLayout.onSelectionChanged = [this] (juce::ValueTree item) { selectionChanged (item); };

    setVisible (true);
    centreWithSize (550, 600);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);
}

void PresetBrowserLayout::selectionChanged (juce::ValueTree item)
{
    if (item.isValid())
    {
        propertiesBox.setItem (item);
        propertiesBox.setVisible (true);
    }
    else
    {
        propertiesBox.setVisible (false);
    }
    // Showing or hiding a child does not lay out its parent, so this is called by hand.
    resized();
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleColourIds::background));
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // At 550 by 600 the search panel ends at y = 550, where the 40 pixel strip begins; with the
    // strip hidden it extends to 590.
    if (propertiesBox.isVisible())
    {
        searchLayout.setBounds (10, 10, w - 20, h - 60);
        propertiesBox.setBounds (10, h - 50, w - 20, 40);
    }
    else
    {
        searchLayout.setBounds (10, 10, w - 20, h - 20);
        propertiesBox.setBounds (10, h, w - 20, 0);
    }
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}
