/*
 * Signs a user in through one of two pages, a chooser and a form, that slide past each other as
 * viewState changes. The form's submit() and the Google path's completeGoogleSignIn() both hand a
 * request and a follow-up step to startSignIn(), which runs the request in the background, one at
 * a time. The follow-up step gives the reply to adoptSignIn(), which replaces the shared user data
 * only if the reply names a user. signInRun marks an exchange under way, and the form's look while
 * it runs is derived from that state by showSigningIn().
 */
#include "account/LoginLayout.h"

#include "BinaryData.h"
#include "account/AccountPanelSupport.h"
#include "core/ThreadNames.h"
#include "online/API_Adaptor.h"
#include "online/GoogleCodeExchange.h"
#include "online/WebApiSettings.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
// These texts are shown in empty fields and also listed in placeholders(), by which submit() tells
// an untouched field from a typed one. A new placeholder has to be added in both places.
const juce::String emailText{"email"}, userLoginText{"username or email"}, userSignUpText{"username"},
    passwordText{"password"}, confirmText{"password (confirm)"};

/** A reply that names a user: by our id, or by the id of the store's partner for an account of theirs. */
bool signedIn (const juce::ValueTree& reply)
{
    // A missing id reads as -1, the same as an explicit -1. A reply with id 42 therefore names a
    // user, one with neither property does not, and one with just a non-empty orvo_id does.
    return reply.isValid()
           && ((int) reply.getProperty ("id", -1) != -1 || reply.getProperty ("orvo_id").toString().isNotEmpty());
}
} // namespace

//==============================================================================
/** A sign-in that nobody takes in leaves the token as it was, so that the token and the user data never name
    two different users. */
void LoginLayout::restoreToken (const juce::String& previous)
{
    // An exchange that ended without changing the token leaves nothing to put back, so the token
    // is written only when it differs.
    if (WebIdentity::getToken() != previous)
        WebIdentity::setToken (previous);
}

//==============================================================================
LoginImageButton::LoginImageButton (const juce::String& text)
    : juce::ImageButton (text)
    , caption (text)
{
}

void LoginImageButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto w = getWidth(), h = getHeight();
    if (w >= 10 && h >= 10)
    {
        // The "alwaysOn" property gives a button the look of a toggled one without changing its
        // toggle state. Other buttons have their saturation capped at 0.33, so that they look
        // duller than the chosen one.
        auto c = (getToggleState() || getProperties().contains ("alwaysOn"))
                     ? findColour (juce::TextButton::buttonOnColourId)
                     : findColour (juce::TextButton::buttonColourId);
        if (!(getToggleState() || getProperties().contains ("alwaysOn")))
            c = c.withSaturation (juce::jmin (c.getSaturation(), 0.33f));
        if (over || down)
            c = c.brighter (0.2f);
        if (!isEnabled())
            c = c.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);
        // The hue shifts a little with the button's position, so neighbours differ slightly: a
        // button at (20, 42) is turned by 62 / 15000, about 0.004 of the colour circle.
        c = c.withRotatedHue ((float) (getX() + getY()) / 15000.0f);
        c = c.withAlpha (juce::jmin (c.getFloatAlpha(), 0.45f));

        // The colour fades out downwards over the larger of the height and half the width. On a
        // button 160 wide and 40 high the fade is 80 long, so half of the alpha is left at the
        // bottom edge.
        g.setGradientFill (juce::ColourGradient (c, (float) (w / 2), 0.0f, c.withAlpha (0.0f), (float) (w / 2),
                                                 (float) juce::jmax (h, w / 2), false));
        if ((bool) getProperties()["square"])
            g.fillRect (1, 1, w - 2, h - 2);
        else
            g.fillRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), (float) (h / 3 - 2));
    }

    // The image box sits at the right, its size taken from the height. For a button of 160 by 40,
    // iw is 150, ih is 30 and t is 110, so the box starts at x 116 and is 38 wide and 28 high. The
    // jmax calls keep sizes from going negative on a very small button.
    const auto iw = juce::jmax (w - 10, 0), ih = juce::jmax (h - 10, 0);
    const auto t = juce::jmin (iw, iw - ih - 10);
    g.setColour (findColour (StyleColourIds::text).withAlpha (0.66f));
    g.setFont (juce::Font (14.0f));
    g.drawText (caption, 20, 5, juce::jmax (t, 0), ih, juce::Justification::centredLeft, true);

    const auto normal = getNormalImage();
    if (normal.isValid())
        g.drawImageWithin (normal, t + 6, 6, juce::jmax (iw - t - 2, 0), juce::jmax (ih - 2, 0),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

//==============================================================================
LoginLayout::PartnerContainer::PartnerContainer()
{
    const auto logo = juce::ImageFileFormat::loadFrom (CommonBinaryData::Haldenmoor_Logo_png,
                                                       (size_t) CommonBinaryData::Haldenmoor_Logo_pngSize);
    const auto google = juce::ImageFileFormat::loadFrom (CommonBinaryData::gmail_logo_jpg,
                                                         (size_t) CommonBinaryData::gmail_logo_jpgSize);
    // The first argument keeps setImages from resizing the button, whose bounds come from
    // resized(). paintButton draws just the normal image and shows hovering and pressing by
    // colour, so the same logo serves all three states.
    accountButton.setImages (false, true, true, logo, 1.0f, {}, logo, 1.0f, {}, logo, 1.0f, {});
    googleButton.setImages (false, true, true, google, 1.0f, {}, google, 1.0f, {}, google, 1.0f, {});
    addAndMakeVisible (accountButton);
    addAndMakeVisible (googleButton);
}

void LoginLayout::PartnerContainer::resized()
{
    // The two buttons share the row, so each caption has room beside its logo.
    const auto c = (getWidth() - 50) / 2;
    // The 50 taken off the width is the 20 at each side and the gap of 10. A width of 370 gives
    // buttons of 160 at x 20 and 190, the second ending 20 before the edge.
    accountButton.setBounds (20, 42, c, 40);
    googleButton.setBounds (30 + c, 42, c, 40);
}

void LoginLayout::PartnerContainer::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    // The heading and the line are placed from the button's top, so they move with it if resized()
    // changes: with y at 42 the text starts at 17 and the line is drawn at 34.
    const auto y = accountButton.getY();
    g.setColour (findColour (StyleColourIds::text).withAlpha (0.7f));
    g.setFont (StyleSheet::getFont (juce::FontOptions (15.0f).withStyle ("Italic"), 0.075f));
    g.drawText ("Login", 20, y - 25, w - 40, 15, juce::Justification::centred, true);
    g.setColour (findColour (StyleColourIds::tone2).withAlpha (0.4f));
    g.drawLine (20.0f, (float) (y - 8), (float) (w - 20), (float) (y - 8), 1.0f);
}

//==============================================================================
LoginLayout::LoginFormContainer::LoginFormContainer()
{
    for (auto* field : {&emailField, &userField, &passwordField, &confirmField})
    {
        addAndMakeVisible (*field);
        field->setSelectAllWhenFocused (true);
        field->setColour (juce::TextEditor::backgroundColourId, findColour (StyleColourIds::tone2).darker (0.6f));
    }
    emailField.setTextToShowWhenEmpty (emailText, juce::Colours::grey);
    userField.setTextToShowWhenEmpty (userLoginText, juce::Colours::grey);
    passwordField.setTextToShowWhenEmpty (passwordText, juce::Colours::grey);
    confirmField.setTextToShowWhenEmpty (confirmText, juce::Colours::grey);

    for (auto* button : {&signUpModeButton, &loginModeButton, &submitButton, &backButton})
        addAndMakeVisible (*button);
    // The mode is held in the toggle states of the two buttons, and isSignUpMode() reads the
    // sign-up one. The form starts in login mode.
    loginModeButton.setToggleState (true, juce::dontSendNotification);
    backButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
}

// Besides placing the fields, this applies the mode and the signingIn flag. It is therefore also
// called directly when either changes, since the bounds then stay the same and JUCE would not call
// it.
void LoginLayout::LoginFormContainer::resized()
{
    const auto w = getWidth();
    backButton.setBounds (10, 10, 60, 25);
    // Up to a width of 380 the form keeps 30 free at each side; beyond that it stays 320 wide and
    // centred. A width of 300 gives b 240 and a 30, a width of 500 gives b 320 and a 90. Here h is
    // half of the form's width, not a height.
    const auto b = w < 380 ? w - 60 : 320;
    const auto a = (w - b) / 2, h = b / 2;
    signUpModeButton.setBounds (a, 35, h, 25);
    loginModeButton.setBounds (a + h, 35, h, 25);

    if (isSignUpMode())
    {
        emailField.setVisible (true);
        // Two fields of h - 5 and the gap of 10 fill the form's width: with b at 320, each is 155
        // wide and the second ends where the submit button does.
        emailField.setBounds (a, 70, h - 5, 25);
        userField.setTextToShowWhenEmpty (userSignUpText, juce::Colours::grey);
        userField.setBounds (emailField.getRight() + 10, 70, h - 5, 25);
        passwordField.setBounds (a, 105, h - 5, 25);
        confirmField.setVisible (true);
        confirmField.setBounds (passwordField.getRight() + 10, 105, h - 5, 25);
        submitButton.setButtonText ("Register");
    }
    else
    {
        emailField.setVisible (false);
        userField.setTextToShowWhenEmpty (userLoginText, juce::Colours::grey);
        userField.setBounds (a, 70, b, 25);
        passwordField.setBounds (a, 105, b, 25);
        confirmField.setVisible (false);
        submitButton.setButtonText ("Login");
    }
    // This comes after the mode branch because it overrides the text set there. Once signingIn is
    // false again, the next call brings "Login" or "Register" back.
    if (signingIn)
        submitButton.setButtonText (signingInText);
    submitButton.setEnabled (!signingIn);
    submitButton.setBounds (a, 150, b, 25);
}

//==============================================================================
const juce::StringArray& LoginLayout::placeholders()
{
    // Both texts of the user field are listed, since that one field serves login and sign-up and
    // changes its text with the mode.
    static const juce::StringArray texts{emailText, userLoginText, userSignUpText, passwordText, confirmText};
    return texts;
}

LoginLayout::LoginLayout()
{
    addAndMakeVisible (partnerContainer);
    addChildComponent (loginForm);
    partnerContainer.accountButton.addListener (this);
    partnerContainer.googleButton.addListener (this);
    for (auto* button :
         {&loginForm.signUpModeButton, &loginForm.loginModeButton, &loginForm.submitButton, &loginForm.backButton})
        button->addListener (this);
    for (auto* field : {&loginForm.emailField, &loginForm.userField, &loginForm.passwordField, &loginForm.confirmField})
        field->addListener (this);
    // The panel has no size yet, so this settles which page is visible; resized() gives the pages
    // their real bounds later.
    applyViewState (false);
}

LoginLayout::~LoginLayout()
{
    // The run goes first, so an exchange under way is ended while the panel's other members still
    // exist.
    signInRun.reset();
    // The manager is reached through the weak reference because it may already be gone. If it is
    // still there, it must forget this listener before the panel disappears.
    if (auto* manager = managerRef.get())
        manager->removeChangeListener (this);
}

void LoginLayout::applyViewState (bool animate)
{
    const auto onScreen = getLocalBounds();
    // The chooser waits to the left and the form to the right. At a width of 380, state 0 puts the
    // chooser at x 0 and the form at 380; state 1 puts the chooser at -380 and the form at 0.
    const auto left = onScreen.translated (-getWidth(), 0), right = onScreen.translated (getWidth(), 0);
    const auto chooserTarget = viewState == 0 ? onScreen : left;
    const auto formTarget = viewState == 1 ? onScreen : right;
    const auto chooserAlpha = viewState == 0 ? 1.0f : 0.0f;
    const auto formAlpha = viewState == 1 ? 1.0f : 0.0f;

    if (!animate)
    {
        partnerContainer.setBounds (chooserTarget);
        partnerContainer.setAlpha (chooserAlpha);
        partnerContainer.setVisible (viewState == 0);
        loginForm.setBounds (formTarget);
        loginForm.setAlpha (formAlpha);
        loginForm.setVisible (viewState == 1);
        return;
    }

    // Both pages have to be visible while they slide, the leaving one too, or it would vanish at
    // once instead of fading out.
    partnerContainer.setVisible (true);
    loginForm.setVisible (true);
    auto& animator = juce::Desktop::getInstance().getAnimator();
    animator.animateComponent (&partnerContainer, chooserTarget, chooserAlpha, 400, false, 1.0, 0.5);
    animator.animateComponent (&loginForm, formTarget, formAlpha, 400, false, 1.0, 0.5);
}

void LoginLayout::resized() { applyViewState (false); }

void LoginLayout::visibilityChanged()
{
    // This runs on hiding as well as on showing, so with nobody signed in, typed names and
    // passwords do not stay in the fields of a closed panel.
    if (!sharedData->is_Logged_In())
        for (auto* field :
             {&loginForm.emailField, &loginForm.userField, &loginForm.passwordField, &loginForm.confirmField})
            field->clear();
    resized();
}

void LoginLayout::buttonClicked (juce::Button* button)
{
    if (button == &partnerContainer.accountButton)
    {
        // viewState is set first because applyViewState() works out both pages' targets from it.
        viewState = 1;
        applyViewState (true);
    }
    else if (button == &loginForm.backButton)
    {
        viewState = 0;
        applyViewState (true);
    }
    else if (button == &partnerContainer.googleButton)
    {
        startGoogleSignIn();
    }
    else if (button == &loginForm.signUpModeButton || button == &loginForm.loginModeButton)
    {
        // The two toggles are set together so that exactly one is on. The direct resized() call
        // then rearranges the fields for the new mode.
        const auto signUp = button == &loginForm.signUpModeButton;
        loginForm.signUpModeButton.setToggleState (signUp, juce::dontSendNotification);
        loginForm.loginModeButton.setToggleState (!signUp, juce::dontSendNotification);
        loginForm.resized();
    }
    else if (button == &loginForm.submitButton)
    {
        submit();
    }
}

bool LoginLayout::submit()
{
    const auto signUp = loginForm.isSignUpMode();
    // Names and the e-mail are trimmed, but passwords are taken as typed, since a space at either
    // end can be part of one.
    const auto email = AccountPanels::typedText (loginForm.emailField.getText().trim(), placeholders());
    const auto userText = AccountPanels::typedText (loginForm.userField.getText().trim(), placeholders());
    const auto password = AccountPanels::typedText (loginForm.passwordField.getText(), placeholders());
    const auto confirm = AccountPanels::typedText (loginForm.confirmField.getText(), placeholders());

    // A form left on its placeholders, or a sign-up whose two passwords differ, sends nothing.
    if (userText.isEmpty() || password.isEmpty() || (signUp && email.isEmpty()))
    {
        API_Adaptor::displayMessage ("Please fill in every field");
        return false;
    }
    if (signUp && confirm != password)
    {
        API_Adaptor::displayMessage ("The passwords do not match");
        return false;
    }

    // The request runs on another thread, so it gets copies of the texts and never reads the
    // fields itself. The second function works on the panel, once the reply is back.
    return startSignIn (
        [signUp, email, userText, password] (API_Adaptor& adaptor)
        {
            return signUp ? adaptor.customerRegistration (email, userText, password)
                          : adaptor.customer_Login (userText, password);
        },
        [] (LoginLayout& panel, const juce::ValueTree& reply)
        {
            panel.adoptSignIn (reply);
            if (!signedIn (reply))
            {
                // The user tries again with what was typed; only the passwords are asked for anew.
                panel.loginForm.passwordField.clear();
                panel.loginForm.confirmField.clear();
                API_Adaptor::displayMessage ("Login Failed");
            }
            // The change message is sent after a failed login too, so a listener has to look at
            // the user data rather than take the message as a success.
            panel.sendChangeMessage();
        });
}

bool LoginLayout::startSignIn (Exchange exchange, std::function<void (LoginLayout&, const juce::ValueTree&)> done)
{
    // An existing run means an exchange is still under way. The new request is then dropped, not
    // queued, and the caller gets false.
    if (signInRun != nullptr)
        return false;

    signInRun = std::make_unique<SignInRun> (
        *this, ThreadNames::signIn,
        [exchange = std::move (exchange)] (API_Adaptor& adaptor)
        {
            // The token from before the exchange: a sign-in replaces it as its reply arrives.
            SignInOutcome outcome;
            outcome.previousToken = WebIdentity::getToken();
            outcome.reply = exchange (adaptor);
            return outcome;
        },
        [done = std::move (done)] (LoginLayout& panel, const SignInOutcome& outcome)
        {
            // The run is dropped and the buttons are enabled again before done is called, so done
            // finds isSigningIn() false and the form ready for another try.
            panel.signInRun.reset();
            panel.showSigningIn (false);
            done (panel, outcome.reply);
        },
        [] (const SignInOutcome& outcome) { restoreToken (outcome.previousToken); });

    showSigningIn (true);
    return true;
}

// Disables the ways to start or change a sign-in while one is pending. The submit button is not in
// the list because the form's resized() sets its text and its enabled state from signingIn. The
// back button stays usable.
void LoginLayout::showSigningIn (bool pending)
{
    loginForm.signingIn = pending;
    const std::initializer_list<juce::Button*> modes{&loginForm.signUpModeButton, &loginForm.loginModeButton,
                                                     &partnerContainer.googleButton};
    for (auto* button : modes)
        button->setEnabled (!pending);
    loginForm.resized();
}

void LoginLayout::adoptSignIn (const juce::ValueTree& reply)
{
    // The previous user stays signed in until a new sign-in has succeeded.
    if (!signedIn (reply))
        return;

    // The old data is cleared before the merge. A merge alone would leave the previous user's
    // values in fields the new reply does not carry, and clearing afterwards would wipe the new
    // user.
    sharedData->logout();
    AccountPanels::mergeUserReply (*sharedData, reply);
}

void LoginLayout::startGoogleSignIn()
{
    // The manager is made at the first Google sign-in and kept for later attempts, so this panel
    // is registered with it once.
    if (partnerLoginManager == nullptr)
    {
        partnerLoginManager = new PartnerLoginManager();
        managerRef = partnerLoginManager;
        partnerLoginManager->addChangeListener (this);
    }

    // The window is hidden only after the start has succeeded. On failure the return below leaves
    // the panel in view for another attempt.
    if (!partnerLoginManager->loginWithGoogle (firstListenerPort))
    {
        API_Adaptor::displayMessage ("Google sign-in could not start");
        return;
    }

    // The browser comes to the front; the window stays alive (on the desktop, hidden) to finish the sign-in.
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
    {
        window->placeOnDesktop();
        window->setVisible (false);
    }
}

// Called when the manager reports a change, which need not mean that a code has arrived: with an
// empty code nothing is sent.
void LoginLayout::completeGoogleSignIn()
{
    auto* manager = managerRef.get();
    if (manager == nullptr || manager->authCode.isEmpty())
        return;

    // The values are copied out of the manager here, so the background thread does not touch it.
    // In the OAuth code flow the redirect address must match the one used in the browser, and the
    // verifier ties the exchange to the sign-in that asked for the code.
    startSignIn ([code = manager->authCode, redirectUri = manager->getRedirectUri(),
                  verifier = manager->getCodeVerifier()] (API_Adaptor& adaptor)
                 { return GoogleCodeExchange::exchange (adaptor, code, redirectUri, verifier); },
                 [] (LoginLayout& panel, const juce::ValueTree& reply)
                 {
                     panel.adoptSignIn (reply);
                     const auto ssoToken = reply.getProperty ("sso_token").toString();
                     // The manager is looked up again because it may have gone while the exchange
                     // ran.
                     if (auto* m = panel.managerRef.get(); m != nullptr && ssoToken.isNotEmpty())
                         m->setSsoToken (ssoToken);
                     // Unlike the form's path, this one sends no message while nobody is signed
                     // in.
                     if (panel.sharedData->is_Logged_In())
                         panel.sendChangeMessage();
                 });
}

void LoginLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* manager = managerRef.get(); manager != nullptr && source == manager)
        completeGoogleSignIn();

    // completeGoogleSignIn() only starts the exchange, so its reply is not in yet at this point.
    // This test concerns a user who is already signed in; the exchange sends its own message when
    // it ends.
    if (sharedData->is_Logged_In())
        sendChangeMessage();
}
