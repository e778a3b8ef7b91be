#include "AccountTestWorld.h"
#include "account/LoginLayout.h"
#include "account/UserInfoBox.h"
#include "account/UserProfileLayout.h"
#include "online/ExchangeDeadline.h"
#include "support/LoopbackServer.h"

using namespace account_test;

namespace
{
// Counts change messages as they are delivered. juce::ChangeBroadcaster delivers
// sendChangeMessage() later on the message thread and merges sends that are still pending, so the
// count moves during pumping and tells of deliveries, not of sends. The broadcaster keeps a plain
// pointer to its listener, so a counter declared after its panel has to be removed before the test
// ends.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Fills the two fields of the login form without submitting. The second argument of setText makes
// the editors report the change to their listeners, as typing does.
void fillLogin (LoginLayout& panel, const juce::String& user, const juce::String& password)
{
    panel.loginForm.userField.setText (user, true);
    panel.loginForm.passwordField.setText (password, true);
}

void switchToSignUp (LoginLayout& panel)
{
    // triggerClick() only posts the click, so the form is still in its old mode until the message
    // loop has run; the short pump lets the mode change before the caller goes on to the fields.
    panel.loginForm.signUpModeButton.triggerClick();
    cantrel::test::pumpFor (20);
}

/** Pumps until the panel has taken in the reply of the sign-in it started. */
bool signInEnds (LoginLayout& panel)
{
    // Gives false if the panel is still signing in after ten seconds. Callers assert the result,
    // since reading the user or the messages before the reply is taken in would test the old
    // state.
    return cantrel::test::pumpUntil ([&] { return !panel.isSigningIn(); }, 10000);
}
} // namespace

// Adds nothing to AccountWorld; it gives these tests a suite of their own. GoogleTest builds a new
// fixture object for each of them.
class SignIn : public AccountWorld
{
};

TEST_F (SignIn, ALoginMergesTheAccountFieldsAndNoSecretReachesTheUserFile)
{
    seedUsers();
    LoginLayout panel;
    panel.setSize (400, 200);
    ChangeCounter changes;
    panel.addChangeListener (&changes);

    fillLogin (panel, "ann@example.test", "pw-ann");
    EXPECT_TRUE (panel.submit());
    ASSERT_TRUE (signInEnds (panel));

    EXPECT_EQ (shared->getUserId(), annId);
    EXPECT_EQ (shared->getEmail(), "ann@example.test");
    EXPECT_EQ (shared->getUserName(), "Ann");
    // The change message may be delivered after isSigningIn() has turned false, so it is waited
    // for rather than read at once.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return changes.count == 1; }, 2000));
    const auto token = WebIdentity::getToken();
    // Guards the search of the user file below: an empty token is found in any text, so the check
    // there would say nothing about a leaked one.
    ASSERT_TRUE (token.isNotEmpty());

    // Only the account's fields: no token, no role, no error text.
    for (const auto* key : {"token", "role", "error_message", "password"})
        EXPECT_FALSE (shared->getUserData().hasProperty (key)) << key;
    shared->settingsLoaded = true; // as once a plug-in has read its settings
    shared->saveUserData();
    const auto userFile = settingsDir().getChildFile ("user");
    ASSERT_TRUE (userFile.existsAsFile());
    juce::MemoryBlock bytes;
    userFile.loadFileAsData (bytes);
    EXPECT_FALSE (bytes.toString().contains (token));
    EXPECT_FALSE (bytes.toString().contains ("pw-ann"));
    panel.removeChangeListener (&changes);
}

TEST_F (SignIn, AFailedLoginSaysSoAndLeavesThePreviousUserSignedIn)
{
    signInAnn();
    // Kept to show later that the failed attempt left Ann's session as it was, not merely her user
    // data.
    const auto token = WebIdentity::getToken();
    ASSERT_TRUE (shared->is_Logged_In());

    LoginLayout panel;
    panel.setSize (400, 200);
    ChangeCounter changes;
    panel.addChangeListener (&changes);
    // The attempt names Bob, not Ann, so that anything wrongly merged from it would show up in the
    // id or the email.
    fillLogin (panel, "bob@example.test", "wrong");
    EXPECT_TRUE (panel.submit());
    ASSERT_TRUE (signInEnds (panel));

    EXPECT_TRUE (getMessages().contains ("Login Failed"));
    EXPECT_EQ (shared->getUserId(), annId);
    EXPECT_EQ (shared->getEmail(), "ann@example.test");
    EXPECT_EQ (WebIdentity::getToken(), token);
    // The failed reply must not be merged into Ann's data, not even its error text.
    EXPECT_FALSE (shared->getUserData().hasProperty ("error_message"));
    // A failed sign-in announces itself to listeners too. Its message is taken in here, before the
    // next login starts.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return changes.count == 1; }, 2000));

    // A login that succeeds replaces her.
    fillLogin (panel, "bob@example.test", "pw-bob");
    EXPECT_TRUE (panel.submit());
    ASSERT_TRUE (signInEnds (panel));
    EXPECT_EQ (shared->getUserId(), bobId);
    // A property that is absent reads as a void var, which casts to 0. The check therefore holds
    // whether Bob's balance is missing or zero, and fails if a nonzero amount of Ann's is left
    // behind.
    EXPECT_EQ ((int) shared->getUserData().getProperty ("balance"), 0) << "Ann's balance went with her";
    panel.removeChangeListener (&changes);
}

TEST_F (SignIn, AnAccountOfTheStoresPartnerSignsInByItsPartnerIdAlone)
{
    LoginLayout panel;
    panel.setSize (400, 200);
    ChangeCounter changes;
    panel.addChangeListener (&changes);

    // Replaces the reply to one login request. The body has a partner id but no numeric id, so the
    // test shows that the partner id is enough to count as logged in.
    standIn.fault (R"({"path":"customer/login/","kind":"reply","count":1,)"
                   R"("body":{"orvo_id":"orvo-5150","email":"pat@partner.test","name":"Pat"}})");
    fillLogin (panel, "pat@partner.test", "pw-pat");
    EXPECT_TRUE (panel.submit());

    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return shared->is_Logged_In(); }, 10000));
    // With no id in the reply the user id stays at -1 although somebody is signed in, so -1 alone
    // must not be read as signed out.
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_EQ (shared->getUserData().getProperty ("orvo_id").toString(), "orvo-5150");
    EXPECT_EQ (shared->getUserName(), "Pat");
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return changes.count == 1; }, 2000));
    EXPECT_FALSE (getMessages().contains ("Login Failed"));

    // An empty partner id names nobody.
    standIn.fault (R"({"path":"customer/login/","kind":"reply","count":1,)"
                   R"("body":{"orvo_id":"","email":"nobody@partner.test"}})");
    fillLogin (panel, "nobody@partner.test", "pw");
    EXPECT_TRUE (panel.submit());
    // The message was checked to be absent just above, so finding it now proves that the second
    // attempt failed. The earlier partner user then has to be still in place.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return getMessages().contains ("Login Failed"); }, 10000));
    EXPECT_EQ (shared->getUserData().getProperty ("orvo_id").toString(), "orvo-5150");
    panel.removeChangeListener (&changes);
}

TEST_F (SignIn, ATricklingServerNeitherFreezesThePanelNorHoldsTheSignInPastItsDeadline)
{
    // 100 KB at 200 bytes a second, the head of the reply included: more than eight minutes for all of it.
    juce::MemoryBlock body (100000);
    body.fillWith (' ');
    cantrel::test::LoopbackServer trickle ("127.0.0.1", body, "application/json", 200);
    ASSERT_TRUE (trickle.isListening());
    WebApiSettings::setRoots (trickle.root() + "API/", standIn.siteRoot());

    // At its deadline the sign-in ends as a failed one while the server is still sending its reply.
    {
        // Two seconds lies far below the 500 seconds that 100000 bytes take at 200 a second, and
        // well inside the ten seconds signInEnds() allows. A sign-in that ends in time was
        // therefore ended by the deadline.
        cantrel::test::ScopedExchangeDeadline deadline (2000);
        LoginLayout panel;
        panel.setSize (400, 200);
        fillLogin (panel, "ann@example.test", "pw-ann");
        EXPECT_TRUE (panel.submit());
        ASSERT_TRUE (signInEnds (panel));
        EXPECT_EQ (trickle.served(), 0) << "the reply's end, not the deadline, ended the sign-in";
        ASSERT_EQ (trickle.requests().size(), 1);
        EXPECT_TRUE (trickle.requests()[0].startsWith ("POST /API/customer/login/"));
        EXPECT_TRUE (getMessages().contains ("Login Failed"));
        EXPECT_FALSE (shared->is_Logged_In());
    }

    // With no deadline within reach, only the test's release could end the exchange: the form returns, the
    // message thread goes on ticking, and a panel closed while its sign-in waits ends the exchange, all while
    // the server still holds the reply. Its reply reaches nobody.
    cantrel::test::ScopedExchangeDeadline farDeadline (10 * 60 * 1000);
    // Timer callbacks run on the message thread, so the count stands still for as long as that
    // thread is blocked.
    struct Ticks : juce::Timer
    {
        void timerCallback() override { ++count; }
        int count = 0;
    } ticks;
    // The guard releases the server only long after the pump below has given up: only a thread that waits
    // for the server, never a slow machine, can make it needed.
    constexpr int pumpBoundMs = 60000;
    cantrel::test::ReleaseGuard guard (trickle, 3 * pumpBoundMs);
    // Held by pointer so that the panel can be destroyed at a chosen moment, in the middle of its
    // exchange.
    auto closing = std::make_unique<LoginLayout>();
    closing->setSize (400, 200);
    fillLogin (*closing, "ann@example.test", "pw-ann");
    EXPECT_TRUE (closing->submit());
    EXPECT_FALSE (guard.wasNeeded()) << "the form waited for the server";
    ticks.startTimer (20);
    // The server has already seen one request, from the block above, so the second is this
    // panel's. Five ticks at 20 ms mean roughly 100 ms of a message loop that kept running while
    // the reply was outstanding.
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return trickle.requests().size() == 2 && ticks.count >= 5; }, pumpBoundMs));
    EXPECT_TRUE (closing->isSigningIn());
    EXPECT_FALSE (guard.wasNeeded()) << "the message thread waited for the server";
    closing.reset();
    EXPECT_FALSE (guard.wasNeeded()) << "the closing panel waited for the server";
    // Ends the guard's watch; the pump after it gives a late reply the chance to arrive, so that
    // the check for a signed-in user means something.
    guard.done();
    cantrel::test::pumpFor (200);
    EXPECT_FALSE (shared->is_Logged_In());
}

TEST_F (SignIn, ASignInThatArrivesAfterThePanelClosedChangesNeitherTheUserNorTheToken)
{
    signInAnn();
    const auto annToken = WebIdentity::getToken();
    ASSERT_TRUE (annToken.isNotEmpty());

    auto panel = std::make_unique<LoginLayout>();
    panel->setSize (400, 200);
    fillLogin (*panel, "bob@example.test", "pw-bob");
    ASSERT_TRUE (panel->submit());

    // Without pumping, Bob's sign-in comes back and waits for the message thread; then the panel closes.
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    // Sleeps instead of pumping on purpose. The token changes while the message thread is blocked
    // here, whereas the panel needs that thread to take in the sign-in, and pumping would let it
    // finish before the panel closes.
    while (WebIdentity::getToken() == annToken && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (10);
    // Establishes that Bob's token really had replaced Ann's. Without it, the final comparison
    // would also pass if his sign-in had never come back.
    ASSERT_NE (WebIdentity::getToken(), annToken);
    panel.reset();
    cantrel::test::pumpFor (200);

    // Closing the panel has to undo the token as well as drop the reply, or Ann's user data would
    // be paired with Bob's session.
    EXPECT_EQ (WebIdentity::getToken(), annToken);
    EXPECT_EQ (shared->getUserId(), annId);
    EXPECT_EQ (shared->getEmail(), "ann@example.test");
}

TEST_F (SignIn, AnIncompleteFormOrAMismatchedConfirmationSendsNothing)
{
    seedUsers();
    // One way of filling the form that submit() must refuse; the name goes into the failure
    // output. Every case gets a new panel, so no text or mode carries over.
    struct Case
    {
        const char* name;
        std::function<void (LoginLayout&)> fill;
    };
    const Case cases[] = {
        {"untouched login", [] (LoginLayout&) {}},
        {"placeholder typed as text", [] (LoginLayout& p) { fillLogin (p, "username or email", "password"); }},
        {"no password", [] (LoginLayout& p) { fillLogin (p, "ann@example.test", ""); }},
        {"untouched sign-up", [] (LoginLayout& p) { switchToSignUp (p); }},
        {"sign-up, confirmation differs",
         [] (LoginLayout& p)
         {
             // All four fields are filled, which leaves the differing confirmation as the reason
             // for the refusal. The message about the passwords is looked for after the loop.
             switchToSignUp (p);
             p.loginForm.emailField.setText ("new@example.test");
             p.loginForm.userField.setText ("Newbie");
             p.loginForm.passwordField.setText ("secret-1");
             p.loginForm.confirmField.setText ("secret-2");
         }},
    };

    for (const auto& c : cases)
    {
        LoginLayout panel;
        panel.setSize (400, 200);
        c.fill (panel);
        // The refusal is the return value of submit() itself, so there is no reply to wait for.
        EXPECT_FALSE (panel.submit()) << c.name;
    }
    EXPECT_TRUE (standIn.requestsTo ("customer/login/").isEmpty());
    EXPECT_TRUE (standIn.requestsTo ("customer/register/").isEmpty());
    EXPECT_TRUE (getMessages().contains ("The passwords do not match"));
    EXPECT_FALSE (shared->is_Logged_In());
}

TEST_F (SignIn, ASignUpWithAMatchingConfirmationRegistersAndSignsIn)
{
    seedUsers();
    LoginLayout panel;
    panel.setSize (400, 200);
    switchToSignUp (panel);
    // The button text and the visible confirmation field show that the form really is in sign-up
    // mode before anything is filled in.
    EXPECT_EQ (panel.loginForm.submitButton.getButtonText(), "Register");
    EXPECT_TRUE (panel.loginForm.confirmField.isVisible());
    panel.loginForm.emailField.setText ("new@example.test");
    panel.loginForm.userField.setText ("Newbie");
    panel.loginForm.passwordField.setText ("secret-1");
    panel.loginForm.confirmField.setText ("secret-1");
    EXPECT_TRUE (panel.submit());
    ASSERT_TRUE (signInEnds (panel));

    const auto sent = standIn.requestsTo ("customer/register/");
    // Asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "user_name"), "Newbie");
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "email"), "new@example.test");
    EXPECT_TRUE (shared->is_Logged_In());
    EXPECT_EQ (shared->getEmail(), "new@example.test");
}

TEST_F (SignIn, ThePasswordFieldsNeverShowTheirText)
{
    LoginLayout panel;
    EXPECT_EQ (panel.loginForm.passwordField.getPasswordCharacter(), (juce::juce_wchar) '*');
    EXPECT_EQ (panel.loginForm.confirmField.getPasswordCharacter(), (juce::juce_wchar) '*');
    // Sets and clears the text to show that the mask survives both, and not just construction.
    panel.loginForm.passwordField.setText ("abc");
    panel.loginForm.passwordField.clear();
    EXPECT_EQ (panel.loginForm.passwordField.getPasswordCharacter(), (juce::juce_wchar) '*');
}

TEST_F (SignIn, TheOwnCardAndTheProfileSendOnlyRealEdits)
{
    signInAnn();

    // Edits travel through the view's own client: what it sent once its queue is empty.
    const auto sentThrough = [&] (API_Adaptor& api)
    {
        EXPECT_TRUE (cantrel::test::pumpUntil (
            [&] { return api.getNumQueuedRequests() == 0 && !api.isThreadRunning(); }, 10000));
        return standIn.requestsTo ("registration/set_user_info/");
    };

    // The card for Bob in a later test is built with the same -1, so it is the data given to
    // setUser() that decides whether a card is the user's own.
    UserInfoBox card (-1);
    card.setSize (300, 100);
    card.setUser (shared->getUserData());
    EXPECT_TRUE (card.isOwnCard());
    EXPECT_EQ (card.nameField.getText(), "Ann");
    EXPECT_EQ (card.headlineField.getText(), "") << "Ann's headline is empty";

    // Leaving fields untouched (or on the missing-value mark) sends nothing.
    card.textEditorFocusLost (card.nameField);
    card.textEditorFocusLost (card.urlField);
    EXPECT_TRUE (sentThrough (card.api).isEmpty());

    card.nameField.setText ("Annie");
    card.textEditorFocusLost (card.nameField);
    auto sent = sentThrough (card.api);
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "name"), "Annie");
    // Fields that were not edited travel as this mark, so the request says which single value was
    // meant to change.
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "headline"), "<missing>");
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "url"), "<missing>");
    // The request calls the value "name", while the shared user keeps it as "user_name".
    EXPECT_EQ (shared->getUserData().getProperty ("user_name").toString(), "Annie");
    // Without this, the card's edit would be counted again in the profile's checks below.
    standIn.clearRequests();

    UserProfileLayout profile ("Cantrel");
    profile.setSize (600, 300);
    profile.refreshUI();
    profile.textEditorFocusLost (profile.nameField);
    profile.textEditorFocusLost (profile.headlineField);
    EXPECT_TRUE (sentThrough (profile.api).isEmpty());
    profile.headlineField.setText ("Hi");
    profile.textEditorFocusLost (profile.headlineField);
    sent = sentThrough (profile.api);
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "headline"), "Hi");
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "name"), "<missing>");
}

TEST_F (SignIn, AnotherUsersCardIsNotEditable)
{
    signInAnn();
    juce::ValueTree bob ("user");
    bob.setProperty ("id", bobId, nullptr).setProperty ("name", "Bob", nullptr);
    UserInfoBox card (-1);
    card.setSize (300, 100);
    card.setUser (bob);
    EXPECT_FALSE (card.isOwnCard());
    EXPECT_FALSE (card.nameField.isEnabled());
    card.nameField.setText ("Robert");
    // A disabled field would not normally lose focus, but the call goes straight to the handler.
    // The handler itself must therefore refuse the edit, rather than rely on the field being
    // disabled.
    card.textEditorFocusLost (card.nameField);
    EXPECT_EQ (card.api.getNumQueuedRequests(), 0);
    // Lets a client thread that might be running finish first, so that the look at the server's
    // record is not too early.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !card.api.isThreadRunning(); }, 10000));
    EXPECT_TRUE (standIn.requestsTo ("registration/set_user_info/").isEmpty());
}

TEST_F (SignIn, LogoutFromTheProfileClearsTheUserAndTheTokenAndEndsTheSessionAtTheServerWithoutWaiting)
{
    signInAnn();
    const auto annsToken = WebIdentity::getToken();
    ASSERT_TRUE (annsToken.isNotEmpty());
    UserProfileLayout profile ("Cantrel");
    profile.setSize (600, 300);
    ChangeCounter changes;
    profile.addChangeListener (&changes);
    profile.refreshUI();
    EXPECT_EQ (profile.loginButton.getButtonText(), "Logout");

    // The server keeps its answer to the logout: the sign-out here does not wait for it.
    standIn.hold ("customer/logout/", 60000);
    profile.loginButton.triggerClick();
    cantrel::test::pumpUntil ([&] { return changes.count > 0; }, 2000);
    EXPECT_EQ (changes.count, 1);
    EXPECT_FALSE (shared->is_Logged_In());
    EXPECT_TRUE (WebIdentity::getToken().isEmpty());
    // Gives the profile time to show its signed-out state before its controls are read.
    cantrel::test::pumpFor (50);
    EXPECT_TRUE (profile.loginLayout->isVisible());
    EXPECT_EQ (profile.loginButton.getButtonText(), "Login");
    EXPECT_FALSE (profile.nameField.isEnabled());
    profile.removeChangeListener (&changes);

    // The logout carried Ann's session, and the server no longer takes it.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("customer/logout/").size() == 1; }, 10000));
    // The current token is already empty by now, so the request must have been given Ann's token
    // separately from it.
    EXPECT_EQ (standIn.requestsTo ("customer/logout/")[0]["token"].toString(), annsToken);
    standIn.release();
    API_Adaptor adaptor;
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] {
            // Passes Ann's old token explicitly, since no session is current. The call is repeated
            // because the released logout may take effect a moment later; until then the old token
            // can still be accepted.
            return adaptor.postWithSession (API_Adaptor::endpoint ("customer/get_purchases/"), 5000, annsToken).status
                   == 401;
        },
        10000));
}

TEST_F (SignIn, TheFormSaysItIsSigningInAndAFailedSignInKeepsWhatWasTypedButThePassword)
{
    seedUsers();
    UserProfileLayout profile ("Cantrel");
    profile.setSize (600, 300);
    profile.refreshUI();
    // The panel is the profile's own, so the profile's reaction to its change message is part of
    // what is tested.
    auto& panel = *profile.loginLayout;
    ASSERT_TRUE (panel.isVisible());
    panel.viewState = 1;
    panel.applyViewState (false);
    auto& form = panel.loginForm;

    fillLogin (panel, "ann@example.test", "wrong");
    EXPECT_TRUE (panel.submit());

    // Until the reply is taken in, the form says it is working and takes no second submission.
    EXPECT_TRUE (panel.isSigningIn());
    EXPECT_FALSE (form.submitButton.isEnabled());
    EXPECT_EQ (form.submitButton.getButtonText(), LoginLayout::LoginFormContainer::signingInText);
    EXPECT_FALSE (form.signUpModeButton.isEnabled());
    EXPECT_FALSE (form.loginModeButton.isEnabled());
    EXPECT_FALSE (panel.partnerContainer.googleButton.isEnabled());
    // The refused submission must not reach the server either: the count of two logins at the end
    // covers the failed first try and the successful last one.
    EXPECT_FALSE (panel.submit());
    cantrel::test::saveScreenshot (panel, "login-signing-in");

    ASSERT_TRUE (signInEnds (panel));
    cantrel::test::pumpFor (200); // the profile's refresh on the panel's change message
    EXPECT_TRUE (getMessages().contains ("Login Failed"));
    EXPECT_FALSE (shared->is_Logged_In());
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (form.userField.getText(), "ann@example.test");
    EXPECT_TRUE (form.passwordField.isEmpty());
    EXPECT_TRUE (form.submitButton.isEnabled());
    EXPECT_EQ (form.submitButton.getButtonText(), "Login");
    EXPECT_TRUE (form.signUpModeButton.isEnabled());
    EXPECT_TRUE (panel.partnerContainer.googleButton.isEnabled());
    cantrel::test::saveScreenshot (panel, "login-failed");

    // The second try needs only the password.
    form.passwordField.setText ("pw-ann");
    EXPECT_TRUE (panel.submit());
    ASSERT_TRUE (signInEnds (panel));
    EXPECT_EQ (shared->getUserId(), annId);
    const auto sent = standIn.requestsTo ("customer/login/");
    ASSERT_EQ (sent.size(), 2);
    // The email was typed once, before the failed try, so finding it in the second request shows
    // that the form kept and sent it.
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[1], "email"), "ann@example.test");
}

TEST_F (SignIn, AProfileEditLeavesTheMessageThreadFreeAndReachesTheStoreAfterwards)
{
    signInAnn();
    // Lets one loop drive two view types that it handles as plain components. The accessors cast
    // back to the concrete type and return references, so the loop works on the view's own client
    // and field.
    struct Case
    {
        const char* name;
        std::function<API_Adaptor&(juce::Component&)> client;
        std::function<juce::TextEditor&(juce::Component&)> nameField;
        std::function<std::unique_ptr<juce::Component>()> make;
    };
    // The accessors spell out their reference return types because a lambda's deduced type would
    // drop the reference and yield a copy.
    const Case cases[] = {
        {"profile", [] (juce::Component& c) -> API_Adaptor& { return dynamic_cast<UserProfileLayout&> (c).api; },
         [] (juce::Component& c) -> juce::TextEditor& { return dynamic_cast<UserProfileLayout&> (c).nameField; },
         [] { return std::make_unique<UserProfileLayout> ("Cantrel"); }},
        {"own card", [] (juce::Component& c) -> API_Adaptor& { return dynamic_cast<UserInfoBox&> (c).api; },
         [] (juce::Component& c) -> juce::TextEditor& { return dynamic_cast<UserInfoBox&> (c).nameField; },
         [this]
         {
             auto card = std::make_unique<UserInfoBox> (-1);
             card->setUser (shared->getUserData());
             return std::unique_ptr<juce::Component> (std::move (card));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The name differs in each round, "Annie profile" and then "Annie own card". The second
        // edit is thus a real change, and the store cannot pass the check with the first round's
        // name.
        const auto newName = juce::String ("Annie ") + c.name;
        auto view = c.make();
        view->setSize (600, 300);
        standIn.clearRequests();
        // The store keeps the edit until the test lets it answer, or for a minute: a view that waited for the
        // store, with no deadline within reach to end its wait, gets its answer only then, after the name moved.
        const cantrel::test::ScopedExchangeDeadline farDeadline (10 * 60 * 1000);
        standIn.hold ("registration/set_user_info/", 60000);

        auto& field = c.nameField (*view);
        field.setText (newName);
        // The cast reaches the listener interface that both views implement.
        dynamic_cast<juce::TextEditor::Listener&> (*view).textEditorFocusLost (field);
        // Checked before any pumping, so the shared user must have been updated within the
        // handler's call itself.
        EXPECT_EQ (shared->getUserData().getProperty ("user_name").toString(), newName) << "kept here at once";
        ASSERT_TRUE (cantrel::test::pumpUntil (
            [&] { return standIn.requestsTo ("registration/set_user_info/").size() == 1; }, 10000));

        // While the edit is at the store, a call posted to the message thread runs and finds the store still
        // holding the old name.
        bool ran = false;
        juce::String nameAtTheStore;
        juce::MessageManager::callAsync (
            [&]
            {
                nameAtTheStore = standIn.user ("ann@example.test")["name"].toString();
                ran = true;
            });
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return ran; }, 10000));
        // A handler that had waited out the hold would have let the store take the new name before
        // this call could run, and the two names would be equal.
        EXPECT_NE (nameAtTheStore, newName);
        standIn.release();

        // Afterwards the store has it, and the view's client has the reply.
        EXPECT_TRUE (cantrel::test::pumpUntil (
            [&] { return standIn.user ("ann@example.test")["name"].toString() == newName; }, 10000));
        // Waits for the reply as well as the store's change, so the exchange is over before the
        // view is destroyed at the end of the round.
        EXPECT_TRUE (cantrel::test::pumpUntil (
            [&]
            {
                return c.client (*view)
                    .getMostRecentResponseOfType (API_Adaptor::endpoint ("registration/set_user_info/"))
                    .isSuccess();
            },
            10000));
    }
}
