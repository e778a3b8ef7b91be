/*
 * Holds the login panel and the account controls as children of one component and shows one group
 * or the other by the sign-in state, a choice made in resized. News comes in three ways: a change
 * of the user data, a change message from the login panel, and a reply from api. The first two
 * lead to refreshUI, which rereads the shared data and ends in resized; a reply is merged into the
 * user data first and then shown. Signing out is passed on to this panel's own change listeners.
 */
#include "account/UserProfileLayout.h"

#include "account/AccountPanelSupport.h"

UserProfileLayout::UserProfileLayout (juce::String)
{
    // Created first: resized and the destructor use this pointer without testing it, so it has to
    // exist from here on.
    loginLayout = std::make_unique<LoginLayout>();
    loginLayout->addChangeListener (this);
    addAndMakeVisible (*loginLayout);

    userData = sharedData->getUserData();
    userData.addListener (this);

    const auto email = sharedData->getEmail();
    // A first label that goes by the stored email alone; refreshUI replaces it according to the
    // sign-in state once isReady lets it through.
    loginButton.setButtonText (email.isNotEmpty() && email != MySharedData::unregisteredEmail ? "Logout" : "Login");
    addAndMakeVisible (loginButton);
    loginButton.addListener (this);
    loginButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    addAndMakeVisible (image);
    image.readProfileImage();
    image.setUserToDisplay (sharedData->getUserId());

    const auto placeholderColour = findColour (StyleColourIds::text).withAlpha (0.5f);
    nameField.setTextToShowWhenEmpty ("Your Name", placeholderColour);
    headlineField.setTextToShowWhenEmpty ("Your headline!", placeholderColour);
    urlField.setTextToShowWhenEmpty ("Your Website!", placeholderColour);
    for (auto* field : {&nameField, &headlineField, &urlField})
    {
        addAndMakeVisible (*field);
        field->addListener (this);
    }
    showTexts (userData.getProperty ("name").toString(), userData.getProperty ("headline").toString(),
               userData.getProperty ("url").toString());

    setRepaintsOnMouseActivity (true);
    toFront (false);
    api.addChangeListener (this);
    api.getUserInfo (sharedData->getUserId(), false);
    refreshUI();
}

UserProfileLayout::~UserProfileLayout()
{
    userData.removeListener (this);
    api.removeChangeListener (this);
    loginLayout->removeChangeListener (this);
}

// Sets each field and its record together. If only the field were set, the text put there by the
// program would later look like an edit by the user.
void UserProfileLayout::showTexts (const juce::String& name, const juce::String& headline, const juce::String& url)
{
    shownName = name;
    shownHeadline = headline;
    shownUrl = url;
    nameField.setText (name, true);
    headlineField.setText (headline, true);
    urlField.setText (url, true);
}

void UserProfileLayout::refreshUI()
{
    if (!AccountPanels::isReady (*this, *sharedData))
        return;

    if (sharedData->is_Logged_In())
    {
        nameField.setEnabled (true);
        shownName = sharedData->getUserName();
        nameField.setText (shownName, true);
        image.setUserToDisplay (sharedData->getUserId());
        loginButton.setButtonText ("Logout");
    }
    else
    {
        // The record is cleared along with the field, so that the two still agree while signed
        // out.
        shownName = {};
        nameField.setText ({}, true);
        nameField.setEnabled (false);
        loginButton.setButtonText ("Login");
        image.setUserToDisplay (-1);
    }
    resized();
    repaint();
}

void UserProfileLayout::buttonClicked (juce::Button* button)
{
    if (button != &loginButton || !sharedData->is_Logged_In())
        return;

    // The callback does not refresh the panel itself; it only tells the panel's listeners, and
    // does nothing if the panel is gone by then.
    AccountPanels::signOut (*sharedData,
                            [weakThis = juce::WeakReference<UserProfileLayout> (this)]
                            {
                                if (auto* self = weakThis.get())
                                    self->sendChangeMessage();
                            });
}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    juce::MessageManager::callAsync (
        [weakThis = juce::WeakReference<UserProfileLayout> (this)]
        {
            if (auto* self = weakThis.get())
                self->refreshUI();
        });
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == loginLayout.get())
    {
        refreshUI();
        // refreshUI returns early while isReady is false, so the layout is run here in any case.
        resized();
        return;
    }

    for (const auto& reply : AccountPanels::newestReplies (api))
    {
        if (!reply.url.toString (false).endsWith ("registration/get_user_info/"))
            continue;

        // Only the account's own fields go into the user data, and only for the user signed in now.
        if ((int) reply.tree.getProperty ("id", -1) != sharedData->getUserId())
            continue;
        // The merge has to come first, because the name and headline below are read back from the
        // user data and not from the reply.
        AccountPanels::mergeUserReply (*sharedData, reply.tree);
        showTexts (userData.hasProperty ("user_name") ? userData.getProperty ("user_name").toString()
                                                      : sharedData->getUserName(),
                   userData.getProperty ("userHeadline", userData.getProperty ("headline")).toString(),
                   urlField.getText());
    }
    resized();
    repaint();
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    // Signed out, nothing is written or sent.
    if (sharedData->is_Logged_In())
        AccountPanels::sendProfileEdit (*sharedData, api, editor,
                                        {{&nameField, &shownName, "user_name", "name"},
                                         {&headlineField, &shownHeadline, "userHeadline", "headline"},
                                         {&urlField, &shownUrl, "userURL", "url"}});
}

void UserProfileLayout::resized()
{
    const auto w = getWidth(), h = getHeight();
    // setSize calls resized again with the minimum height, and that inner call does the layout. A
    // height of 150 becomes 200, which passes this test, so the nesting stops after one step.
    if (h < minimumHeight)
    {
        setSize (w, minimumHeight);
        return;
    }

    // The login panel's visibility changes only with the sign-in state: hiding and showing it again would clear
    // the form it holds (after a failed sign-in, say).
    const auto loggedIn = sharedData->is_Logged_In();
    for (auto* child : getChildren())
        if (child != loginLayout.get())
            child->setVisible (loggedIn);
    loginLayout->setVisible (!loggedIn);

    if (loggedIn)
    {
        // The picture's side is a quarter of the width. At a width of 600 it is 150, so the
        // picture spans y 20 to 170, and the button at y 150, 20 high, ends level with it.
        const auto p = (int) (0.25 * w);
        image.setBounds (10, 20, p, p);
        // This place holds only until the next paint, which moves the field into the bar. At a
        // width of 600 it goes from x 400 here to x 270 there, 310 wide, ending 10 short of the
        // bar's end at 590.
        nameField.setBounds (2 * w / 3, 20, w / 3 - 10, 20);
        loginButton.setBounds (2 * w / 3, p, w / 3 - 10, 20);
    }
    else
    {
        // The panel's height of 200 equals the default minimumHeight, so at that minimum it just
        // fits.
        loginLayout->setBounds (getLocalBounds().withSizeKeepingCentre (400, 200));
    }
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    if (!sharedData->is_Logged_In())
        return;

    const auto w = getWidth();
    // Taken from the picture's bounds, so the bar follows whatever resized last set.
    const auto r = image.getRight(), t = image.getY();
    g.setColour (findColour (StyleColourIds::tone2).withRotatedHue (0.1f).withMultipliedBrightness (0.8f));
    g.fillRect (r + 10, t, w - (r + 10) - 10, 20);
    g.fillRect (w / 2, t, w / 2 - 10, 20);
    g.setColour (findColour (StyleColourIds::text));
    g.drawText ("Username", r + 20, t, 100, 20, juce::Justification::centredLeft, true);

    // The name field sits in the bar after its caption.
    nameField.setBounds (r + 110, t, w - (r + 10) - 120, 20);
}
