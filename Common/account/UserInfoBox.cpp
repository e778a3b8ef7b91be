/*
 * Fills a card for one person from a tree that arrives as a web API reply. The constructor and the
 * setters that take an id send a request through api; the answer comes back in
 * changeListenerCallback, which passes its tree to the other setUser. That one records each text
 * it puts into a field, so that textEditorFocusLost can hand over field and record together, and
 * ends in refreshUI.
 */
#include "account/UserInfoBox.h"

#include "account/AccountPanelSupport.h"

namespace
{
juce::String textOr (const juce::ValueTree& tree, const char* key)
{
    return tree.hasProperty (key) ? tree.getProperty (key).toString() : UserInfoBox::missingText;
}
} // namespace

UserInfoBox::UserInfoBox (int userId)
{
    image.setUserToDisplay (userId);
    addAndMakeVisible (image);
    for (auto* field : {&nameField, &headlineField, &urlField})
    {
        addAndMakeVisible (*field);
        field->setTextToShowWhenEmpty ({}, findColour (StyleColourIds::text).withAlpha (0.5f));
        field->setText ({}, true);
        field->addListener (this);
        field->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        field->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    }
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    api.addChangeListener (this);
    api.getUserInfo (userId, false);
    setVisible (true);
    refreshUI();
}

UserInfoBox::~UserInfoBox()
{
    api.removeChangeListener (this);
    for (auto* field : {&nameField, &headlineField, &urlField})
        field->removeListener (this);
}

void UserInfoBox::setUser (juce::ValueTree tree)
{
    user = tree;
    // A label_name wins over name: with "North" and "Ann" in the tree the card shows "North", and
    // with neither property it shows "-".
    shownName = user.hasProperty ("label_name") ? user.getProperty ("label_name").toString() : textOr (user, "name");
    shownHeadline = textOr (user, "headline");
    shownUrl = textOr (user, "url");
    nameField.setText (shownName, true);
    headlineField.setText (shownHeadline, true);
    urlField.setText (shownUrl, true);
    image.setUserToDisplay (user.getProperty ("id", -1));
    refreshUI();
}

void UserInfoBox::setUser (int userId)
{
    if (userId >= 0)
        api.getUserInfo (userId, false);
}

void UserInfoBox::set_TN_Producer (int producerId)
{
    api.getProducerInfo (producerId, false);
    image.set_TN_ProducerToDisplay (producerId);
}

bool UserInfoBox::isOwnCard() const
{
    const int own = sharedData->getUserId();
    // Falls back from userId to id to -1. Testing own against -1 keeps a tree without either id
    // from matching when own is -1 as well.
    const int shown = user.getProperty ("userId", user.getProperty ("id", -1));
    return own != -1 && own == shown;
}

void UserInfoBox::refreshUI()
{
    if (!AccountPanels::isReady (*this, *sharedData))
        return;

    const auto own = isOwnCard();
    for (auto* field : {&nameField, &headlineField, &urlField})
        field->setEnabled (own);
    // On another person's card a headline that is present but empty hides its field, while an
    // absent one reads "-" and stays visible.
    headlineField.setVisible (own || headlineField.getText().isNotEmpty());
    urlField.setVisible (own || urlField.getText().isNotEmpty());
}

void UserInfoBox::paint (juce::Graphics& g) { g.fillAll (findColour (StyleColourIds::tone1)); }

void UserInfoBox::resized()
{
    const auto w = getWidth(), h = getHeight();
    // From 90 up the rows stand at y 4, 29 and 54 beside a picture of h - 8. A lower card places
    // only picture and name: 200 by 40 gives a picture of 40 and a name field at x 44, 152 wide
    // and 32 high.
    if (h >= 90)
    {
        image.setBounds (4, 4, h - 8, h - 8);
        const auto r = image.getRight();
        nameField.setBounds (r + 4, image.getY(), w - r - 9, 20);
        headlineField.setBounds (r + 4, image.getY() + 25, w - r - 9, 20);
        urlField.setBounds (r + 4, image.getY() + 50, w - r - 9, 20);
        urlField.setVisible (false);
    }
    else
    {
        image.setBounds (0, 0, h, h);
        nameField.setBounds (h + 4, 4, w - (h + 4) - 4, h - 8);
    }
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &api)
    {
        repaint();
        return;
    }

    for (const auto& reply : AccountPanels::newestReplies (api))
    {
        const auto address = reply.url.toString (false);
        if (address.endsWith ("registration/get_user_info/"))
        {
            // A user reply ends the search; after a producer reply the loop runs on, so a later
            // match replaces it.
            setUser (reply.tree);
            return;
        }
        if (address.endsWith ("producer/get_producer_info/"))
            setUser (reply.tree);
    }
    repaint();
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    // Tested again here because the fields' enabled state dates from the last refreshUI, and the
    // sign-in may have changed since.
    if (isOwnCard())
        AccountPanels::sendProfileEdit (*sharedData, api, editor,
                                        {{&nameField, &shownName, "user_name", "name"},
                                         {&headlineField, &shownHeadline, "userHeadline", "headline"},
                                         {&urlField, &shownUrl, "userURL", "url"}},
                                        missingText);
}
