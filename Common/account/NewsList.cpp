/*
 * Fetches the news when the list is built and turns the reply into stacked child items. The reply
 * comes back through the change callback, which finds it by address, rebuilds the items and lays
 * them out. Each item keeps its own entry of the reply and reads its texts from there when it
 * paints or is clicked. The list grows its own height to fit the items, so whatever holds it must
 * cope with a taller child.
 */
#include "account/NewsList.h"

#include "library/LibraryManager.h"
#include "online/AccountLinks.h"

NewsList::NewsItem::NewsItem (juce::ValueTree entry)
    : news (entry)
{
    addAndMakeVisible (imageBox);
    // The tree is a counted handle, so the entry stays alive in the item even after the stored
    // reply is dropped.
    if (news.hasProperty ("news_image"))
        imageBox.setImageURL (news.getProperty ("news_image").toString());
    actionButton.addListener (this);
    // Added hidden; paint() shows it once the entry proves to have an action text.
    addChildComponent (actionButton);
}

NewsList::NewsItem::~NewsItem() { actionButton.removeListener (this); }

void NewsList::NewsItem::resized()
{
    const auto w = getWidth(), h = getHeight();
    imageBox.setBounds (8, 8, h - 16, h - 16);
    actionButton.setBounds (w - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = getWidth(), h = getHeight();
    const auto base = findColour (StyleColourIds::tone1);
    g.setColour (base);
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, w - 2), (float) juce::jmax (0, h - 2), 4.0f);

    const auto light = base.withMultipliedBrightness (1.35f);
    const auto dark = base.withMultipliedBrightness (0.75f).withRotatedHue ((float) w / 15000.0f);
    g.setGradientFill (juce::ColourGradient (light, 0.2f * (float) w, 0.2f * (float) h, dark, 0.9f * (float) w,
                                             0.9f * (float) h, true));
    g.drawRoundedRectangle (1.5f, 1.5f, (float) w - 3.0f, (float) h - 3.0f, 4.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (dark, 0.2f * (float) w, 0.2f * (float) h, light, 0.9f * (float) w,
                                             0.9f * (float) h, true));
    g.drawRoundedRectangle (0.75f, 0.75f, (float) w - 1.5f, (float) h - 1.5f, 4.0f, 1.5f);

    g.setColour (findColour (StyleColourIds::text));
    g.setFont (juce::Font (15.0f));
    // Texts start right of the square picture: an item 486 wide and 198 high has its headline at x
    // 206, 264 wide and 62 high.
    g.drawText (news.getProperty ("headline").toString(), h + 8, 4, w - h - 24, h / 3 - 4,
                juce::Justification::centredLeft, true);
    g.setFont (juce::Font (12.5f));
    g.drawFittedText (news.getProperty ("body").toString(), h + 8, h / 3 + 4, w - h - 24, 2 * h / 3 - 8,
                      juce::Justification::topLeft, 5);

    const auto action = news.getProperty ("action").toString();
    if (action.isNotEmpty())
        actionButton.setButtonText (action);
    // Runs at each paint, but JUCE ignores an unchanged text or visibility, so it does not trigger
    // endless repaints.
    actionButton.setVisible (action.isNotEmpty());
}

void NewsList::NewsItem::buttonClicked (juce::Button*)
{
    const auto address = news.getProperty ("action_url").toString();
    if (address.isEmpty())
        return;

    const juce::URL url (address);
    // The test reads the end of the whole address, ignoring case. An archive goes to the library
    // and never to the browser; without a library the click does nothing.
    if (address.endsWithIgnoreCase (".zip"))
    {
        if (auto* library = sharedData->getLibrary())
            library->downloadFile (url);
        return;
    }
    AccountLinks::openInBrowser (url);
}

//==============================================================================
NewsList::NewsList()
{
    newsApi.addChangeListener (this);
    newsApi.makeAPICall (API_Adaptor::endpoint ("marketing/get_news/").withParameter ("OS", "OSX"), false);
}

NewsList::~NewsList()
{
    newsApi.removeChangeListener (this);
    // Items are detached before they are deleted.
    removeAllChildren();
    items.clear();
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Trimmed before the loop, so the stored replies do not change while they are walked.
    if (newsApi.getResponses().size() >= 10)
        newsApi.removeOldResponses();

    for (const auto& reply : newsApi.getResponses())
    {
        // Query parameters are left out of the comparison. The first match ends the search; with
        // no match the present items stay.
        if (!reply.url.toString (false).contains ("marketing/get_news"))
            continue;

        removeAllChildren();
        items.clear();
        for (const auto& entry : reply.tree)
        {
            if (items.size() >= maxItems)
                break;
            auto* item = items.add (new NewsItem (entry));
            addAndMakeVisible (item);
        }
        resized();
        return;
    }
}

void NewsList::resized()
{
    if (items.isEmpty())
        return;

    // At width 500 the step is 200: items start at y 2 and 202, each 198 high.
    const auto w = getWidth();
    const auto step = (float) w / 2.5f;
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (2, (int) ((float) i * step + 2.0f), w - 14, (int) (step - 2.0f));

    const auto bottom = items.getLast()->getBottom() + 4;
    // setSize() calls resized() again, but with the same width the bottom then equals the height,
    // so it stops after one round.
    if (bottom > getHeight())
        setSize (w, bottom);
}

void NewsList::paint (juce::Graphics& g) { g.fillAll (findColour (StyleColourIds::background)); }
