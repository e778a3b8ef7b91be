#pragma once

// Where a user who is not signed in signs in: a chooser of the account to use (the maker's own e-mail
// account, or Google), and a form for logging in or signing up, between which the panel slides. Every way
// ends alike: the account's fields from the server's reply go into the user data, and the panel sends its
// change message. A sign-in replaces the previous one only once it has succeeded.

#include "online/PartnerLoginManager.h"
#include "shared/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LoginImageButton : public juce::ImageButton
{
public:
    explicit LoginImageButton (const juce::String& caption);
    void paintButton (juce::Graphics&, bool, bool) override;

    juce::String caption;
};

class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::TextEditor::Listener
{
public:
    LoginLayout();
    ~LoginLayout() override;

    void applyViewState (bool animate);

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void visibilityChanged() override;
    void resized() override;

    /** Sends the form; returns whether a request went to the server (an incomplete form, or a sign-up whose
        confirmation differs, sends nothing). */
    bool submit();

    /** Trades the manager's code for the account (the completion of a Google sign-in). */
    void completeGoogleSignIn();

    struct PartnerContainer : public juce::Component
    {
        PartnerContainer();
        void resized() override;
        void paint (juce::Graphics&) override;

        LoginImageButton accountButton{"Haldenmoor"}, googleButton{"Google"};
    };

    struct LoginFormContainer : public juce::Component
    {
        LoginFormContainer();
        void resized() override;
        bool isSignUpMode() const { return signUpModeButton.getToggleState(); }

        juce::TextEditor emailField, userField, passwordField{"password", '*'}, confirmField{"password confirm", '*'};
        juce::TextButton signUpModeButton{"Sign Up"}, loginModeButton{"Login"}, submitButton{"Login"},
            backButton{"< Back"};
    };

    PartnerContainer partnerContainer;
    LoginFormContainer loginForm;
    int viewState = 0;

    PartnerLoginManager* getPartnerLoginManager() const noexcept { return partnerLoginManager; }

    /** The first port the Google sign-in's listener tries. */
    int firstListenerPort = PartnerLoginManager::firstListenerPort;

    /** The texts the form shows in empty fields: never sent. */
    static const juce::StringArray& placeholders();

private:
    void startGoogleSignIn();
    void adoptSignIn (const juce::ValueTree& reply);

    PartnerLoginManager* partnerLoginManager = nullptr;
    juce::WeakReference<PartnerLoginManager> managerRef;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
