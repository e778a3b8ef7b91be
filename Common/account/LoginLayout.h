#pragma once

// Where a user who is not signed in signs in: a chooser of the account to use (the maker's own e-mail
// account, or Google), and a form for logging in or signing up, between which the panel slides. Every way
// ends alike: the account's fields from the server's reply go into the user data, and the panel sends its
// change message. A sign-in replaces the previous one only once it has succeeded.
//
// The exchange with the server runs on a thread of its own (a WebCallRun), never on the message thread, and its
// reply comes back to the panel by an asynchronous call that does nothing once the panel is gone; closing the
// panel ends an exchange still running. While it runs, the form says so and takes no second submission; a
// sign-in that fails keeps what was typed apart from the passwords.

#include "online/PartnerLoginManager.h"
#include "online/WebCallRun.h"
#include "shared/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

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

    /** Sends the form; returns whether a request went to the server (an incomplete form, a sign-up whose
        confirmation differs, or a sign-in already under way sends nothing). The reply is taken in later. */
    bool submit();

    /** Trades the manager's code for the account (the completion of a Google sign-in), in the background. */
    void completeGoogleSignIn();

    /** True while an exchange with the server for a sign-in is under way. */
    bool isSigningIn() const noexcept { return signInRun != nullptr; }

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

        /** While a sign-in is under way the submit button reads this and is disabled. */
        static inline const juce::String signingInText{"Signing in..."};
        bool signingIn = false;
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
    struct SignInOutcome
    {
        juce::ValueTree reply;
        juce::String previousToken;
    };
    using SignInRun = WebCallRun<LoginLayout, SignInOutcome>;
    using Exchange = std::function<juce::ValueTree (API_Adaptor&)>;

    void startGoogleSignIn();
    void adoptSignIn (const juce::ValueTree& reply);
    bool startSignIn (Exchange exchange, std::function<void (LoginLayout&, const juce::ValueTree&)> done);
    void showSigningIn (bool pending);
    static void restoreToken (const juce::String& previous);

    PartnerLoginManager* partnerLoginManager = nullptr;
    juce::WeakReference<PartnerLoginManager> managerRef;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<SignInRun> signInRun;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoginLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
