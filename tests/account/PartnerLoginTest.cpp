#include "AccountTestWorld.h"
#include "BrowserSide.h"
#include "account/LoginLayout.h"
#include "online/GoogleCodeExchange.h"
#include "online/PartnerLoginManager.h"

#include <memory>

using namespace account_test;

namespace
{
// JUCE merges change messages that are sent before the message loop delivers them, so count tells
// the deliveries and not the sends.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** A manager listening from a free run of ports, with its change messages counted. */
struct Listener
{
    // The counter is registered before the start, so no change message of the attempt can be
    // missed. When no free run is found, base and port are both -1 and no server is started, which
    // is why the tests assert a positive port first.
    Listener()
    {
        manager->addChangeListener (&changes);
        base = freePortRun();
        port = base > 0 ? manager->startListener (base) : -1;
    }
    // Members are destroyed in reverse order, so changes goes before manager. Without the removal
    // the manager would still hold a pointer to a counter that is gone.
    ~Listener() { manager->removeChangeListener (&changes); }

    // The query is sent as it stands, so callers percent-encode it themselves. An empty result
    // means the connection gave no answer.
    juce::String redirect (const juce::String& query) { return get (port, "/?" + query); }

    std::unique_ptr<PartnerLoginManager> manager = std::make_unique<PartnerLoginManager>();
    ChangeCounter changes;
    int base = -1, port = -1;
};
} // namespace

TEST (PartnerLogin, TheChallengeIsTheBase64UrlOfTheVerifiersSha256)
{
    // SHA-256("abc") = ba7816bf 8f01cfea ... f20015ad (the standard's own example).
    EXPECT_EQ (PartnerLogin::challengeFor ("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");

    const auto a = PartnerLogin::randomToken (32), b = PartnerLogin::randomToken (32);
    EXPECT_NE (a, b);
    // 256 bits at six bits a character: 42 characters carry 252 of them, and a 43rd carries the
    // last four.
    EXPECT_EQ (a.length(), 43); // 32 bytes in base64url without padding
    EXPECT_TRUE (a.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
}

TEST (PartnerLogin, RequestHeadsAreParsedFromTheRequestLine)
{
    // The value of code holds both escapes of a form query: %2F stands for a slash and the plus
    // sign for a space, so "4%2Fab+c" has to come out as "4/ab c".
    const auto head =
        PartnerLogin::parseRequestHead ("GET /?state=s1&code=4%2Fab+c&x=1 HTTP/1.1\r\nHost: 127.0.0.1:8081\r\n\r\n");
    EXPECT_EQ (head.method, "GET");
    EXPECT_EQ (head.path, "/");
    EXPECT_EQ (head.query["code"], "4/ab c");
    EXPECT_EQ (head.query["state"], "s1");
    EXPECT_EQ (head.host, "127.0.0.1:8081");

    // An empty method is how the parser reports a head it does not accept, here a line without the
    // three parts and a target written as a whole address instead of a path.
    EXPECT_TRUE (PartnerLogin::parseRequestHead ("garbage").method.isEmpty());
    EXPECT_TRUE (PartnerLogin::parseRequestHead ("GET http://x/ HTTP/1.1\r\n").method.isEmpty());
    EXPECT_EQ (PartnerLogin::jsonEscaped ("a\"b\\c\n"), "a\\\"b\\\\c\\u000a");
}

TEST (PartnerLogin, ATakenFirstPortMovesTheListenerAndTheRedirectToTheNext)
{
    const auto base = freePortRun();
    ASSERT_GT (base, 0);
    // The holder keeps base bound until the test ends. It is declared before the manager, so the
    // port stays taken for as long as the manager lives.
    PortHolder other (base);
    ASSERT_TRUE (other.held);

    PartnerLoginManager manager;
    EXPECT_EQ (manager.startListener (base), base + 1);
    // The redirect address must name the port that was really bound. Built from the requested
    // port, it would send the browser to the other program.
    EXPECT_EQ (manager.getRedirectUri(), "http://127.0.0.1:" + juce::String (base + 1));
    EXPECT_TRUE (manager.getAuthorizationURL().toString (true).contains (
        "redirect_uri=" + juce::URL::addEscapeChars ("http://127.0.0.1:" + juce::String (base + 1), true)));

    // Only the loopback address listens.
    EXPECT_EQ (listeningAddresses (base + 1), juce::StringArray ("0100007F"));
}

TEST (PartnerLogin, TheCodeIsTakenDecodedAndCutAtTheNextFieldAndAtTheSpace)
{
    // Once the code stands first and once after another field. The state is appended to both
    // queries, so in each case an '&' ends the code.
    const struct
    {
        const char* query;
        const char* code;
    } cases[] = {{"code=4%2Fabc&scope=email", "4/abc"}, {"scope=email&code=4%2Fxyz", "4/xyz"}};

    for (const auto& c : cases)
    {
        // A new listener for each case, because one attempt takes a single code.
        Listener l;
        ASSERT_GT (l.port, 0);
        const auto answer = l.redirect (juce::String (c.query) + "&state=" + l.manager->getState());
        EXPECT_TRUE (answer.startsWith ("HTTP/1.1 200 OK")) << c.query;
        EXPECT_TRUE (answer.contains ("Login Successful!"));
        EXPECT_TRUE (answer.contains (l.manager->getTokenPath())) << "the page polls this attempt's path";
        // The answer on the socket comes first; the change message needs the message loop. The
        // code is read only after that message was delivered.
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return l.changes.count == 1; }, 3000));
        EXPECT_EQ (l.manager->authCode, c.code);

        // A reload of the page brings no second code.
        EXPECT_EQ (l.redirect ("code=other&state=" + l.manager->getState()), "");
        // Gives a wrong second message time to arrive. Without pumping, the count would stay at
        // one whatever the listener had done.
        cantrel::test::pumpFor (100);
        EXPECT_EQ (l.changes.count, 1);
        EXPECT_EQ (l.manager->authCode, c.code);
    }
}

TEST (PartnerLogin, ForeignRequestsGetNothing)
{
    Listener l;
    ASSERT_GT (l.port, 0);
    // The requests that carry the right state can fail only for their method or their path, so
    // each check has a single cause.
    const auto state = l.manager->getState();
    const juce::String requests[] = {
        "GET /?code=abc&state=wrong HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST /?code=abc&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
        "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /other?code=abc&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /sso-token HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "nonsense\r\n\r\n",
        "",
    };
    // The exchange gives an empty string when the server closes silently and also when 2500 ms
    // pass without a byte. A closed port would give "<no connection>", so the comparison also
    // shows that the listener still accepts connections after each bad request.
    for (const auto& request : requests)
        EXPECT_EQ (exchange (l.port, request, 2500), "") << request;

    cantrel::test::pumpFor (100);
    EXPECT_EQ (l.changes.count, 0);
    EXPECT_TRUE (l.manager->authCode.isEmpty());
    // Bad requests must not use up the attempt: the real redirect can still come.
    EXPECT_TRUE (l.manager->isThreadRunning());
}

TEST (PartnerLogin, TheTokenPathAnswersPendingThenTheTokenOnceAndTheServerEnds)
{
    Listener l;
    ASSERT_GT (l.port, 0);
    const auto path = l.manager->getTokenPath();

    // Before the code came, and for another host name, the token path answers nothing.
    EXPECT_EQ (get (l.port, path), "");
    // The redirect brings the code, and from here on the token path answers.
    l.redirect ("code=c1&state=" + l.manager->getState());
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return l.changes.count == 1; }, 3000));
    EXPECT_EQ (get (l.port, path, "evil.example:" + juce::String (l.port)), "");

    // The code has arrived but no token is set yet, so the waiting page is told to ask again.
    EXPECT_EQ (bodyOf (get (l.port, path)), "{\"pending\":true}");
    // The quote inside the token would end the JSON string early if it were written unescaped.
    l.manager->setSsoToken ("tok\"en");
    // Taken before the token is asked for: the server's two seconds after it served the token start later, so
    // the time to its end can only come out longer, however slowly the machine runs.
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    const auto answer = get (l.port, path);
    EXPECT_EQ (headerOf (answer, "Content-Type"), "application/json");
    EXPECT_EQ (bodyOf (answer), "{\"token\":\"tok\\\"en\"}");
    const auto parsed = juce::JSON::parse (bodyOf (answer));
    EXPECT_EQ (parsed["token"].toString(), "tok\"en");

    // The server ends by itself (the pump's bound only keeps a server that never ends from hanging the test).
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !l.manager->isThreadRunning(); }, 30000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - asked, 2000.0 - 1.0) << "the server ended at once";
    // The thread's end must also close the listening socket, otherwise the connection would be
    // accepted and the result would be empty instead.
    EXPECT_EQ (get (l.port, path), "<no connection>");
}

TEST (PartnerLogin, AnAbandonedAttemptClosesItsPort)
{
    auto manager = std::make_unique<PartnerLoginManager>();
    // The timeout is set before the start. No redirect is sent, so the 300 ms are what ends this
    // attempt.
    manager->setAttemptTimeout (300);
    const auto base = freePortRun();
    ASSERT_GT (base, 0);
    const auto port = manager->startListener (base);
    ASSERT_EQ (port, base);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !manager->isThreadRunning(); }, 3000));
    EXPECT_TRUE (listeningAddresses (port).isEmpty());

    // A new attempt on the same manager gets a new state and verifier.
    const auto oldState = manager->getState();
    // Getting the same port again shows that the first attempt really gave it back; a port still
    // held would move the listener to the next one.
    ASSERT_EQ (manager->startListener (base), base);
    EXPECT_NE (manager->getState(), oldState);
}

class GoogleSignIn : public AccountWorld
{
};

TEST_F (GoogleSignIn, TheBrowserRoundTripSignsTheUserInAndHandsOverTheSiteToken)
{
    seedUsers();
    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot(), standIn.siteRoot());
    WebApiSettings::setGoogleClientId ("test-client.apps.example");

    LoginLayout panel;
    panel.setSize (400, 200);
    // Set before the click, because the click starts the listener.
    panel.firstListenerPort = freePortRun();
    ASSERT_GT (panel.firstListenerPort, 0);
    ChangeCounter changes;
    panel.addChangeListener (&changes);
    panel.partnerContainer.googleButton.triggerClick();
    // triggerClick only posts the click, so nothing has been opened until the message loop runs.
    cantrel::test::pumpFor (50);

    // The browser is sent to the authorization page with this attempt's state and challenge.
    ASSERT_EQ (getOpened().size(), 1);
    const juce::URL authorization (getOpened()[0]);
    auto* manager = panel.getPartnerLoginManager();
    ASSERT_NE (manager, nullptr);
    const auto names = authorization.getParameterNames();
    const auto values = authorization.getParameterValues();
    // A missing name gives the index -1, for which StringArray returns an empty string, so an
    // absent parameter fails its comparison instead of reading out of range.
    auto param = [&] (const char* n) { return values[names.indexOf (n)]; };
    EXPECT_TRUE (getOpened()[0].startsWith (standIn.siteRoot() + "o/oauth2/v2/auth?"));
    EXPECT_EQ (param ("client_id"), "test-client.apps.example");
    EXPECT_EQ (param ("redirect_uri"), manager->getRedirectUri());
    EXPECT_EQ (param ("scope"), "email profile");
    EXPECT_EQ (param ("state"), manager->getState());
    EXPECT_EQ (param ("code_challenge"), PartnerLogin::challengeFor (manager->getCodeVerifier()));
    EXPECT_EQ (param ("code_challenge_method"), "S256");

    // The person signs in as Ann on the authorization page, which redirects to the listener.
    const auto target = getOpened()[0].fromFirstOccurrenceOf (standIn.siteRoot(), false, false);
    const auto page = postForm (standIn.getPort(), "/" + target, "login_hint=ann%40example.test&password=pw-ann");
    const auto location = headerOf (page, "Location");
    // The code is still percent-encoded in the header: "4%2F" is the "4/" that the manager's
    // authCode starts with once it is decoded.
    ASSERT_TRUE (location.startsWith (manager->getRedirectUri() + "/?code=4%2F")) << page;
    const auto waiting = get (manager->port, location.fromFirstOccurrenceOf (manager->getRedirectUri(), false, false));
    EXPECT_TRUE (waiting.contains ("Login Successful!"));

    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return shared->is_Logged_In(); }, 10000));
    EXPECT_EQ (shared->getUserId(), annId);
    EXPECT_EQ (shared->getEmail(), "ann@example.test");
    EXPECT_GE (changes.count, 1);
    EXPECT_TRUE (manager->authCode.startsWith ("4/"));

    const auto exchangeRequest = standIn.requestsTo ("customer/google_login/");
    ASSERT_EQ (exchangeRequest.size(), 1);
    // The page was opened with the hash of this verifier. Any other verifier in the exchange would
    // not match the challenge stored with the code.
    EXPECT_EQ (cantrel::test::WebStandIn::field (exchangeRequest[0], "code_verifier"), manager->getCodeVerifier());

    // The waiting page gets the site token and the listener ends.
    const auto token = juce::JSON::parse (bodyOf (get (manager->port, manager->getTokenPath())));
    EXPECT_TRUE (token["token"].toString().startsWith ("sso-"));
    // The site token is meant for the waiting page alone and must not end up in the user data.
    EXPECT_FALSE (shared->getUserData().hasProperty ("sso_token"));
    EXPECT_FALSE (shared->getUserData().hasProperty ("token"));
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !manager->isThreadRunning(); }, 5000));
    // changes was declared after panel and is destroyed before it, so it has to be removed while
    // both still exist.
    panel.removeChangeListener (&changes);
}

TEST_F (GoogleSignIn, ACodeReplayedOrWithAnotherVerifierSignsNobodyIn)
{
    seedUsers();
    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot(), standIn.siteRoot());
    const auto verifier = PartnerLogin::randomToken (48);
    // Nothing needs to listen here: the redirect is not followed, and the code is read from the
    // Location header.
    const auto redirect = juce::String ("http://127.0.0.1:9");
    const auto page = postForm (standIn.getPort(),
                                "/o/oauth2/v2/auth?response_type=code&state=s&code_challenge_method=S256"
                                "&login_hint=ann%40example.test&redirect_uri="
                                    + juce::URL::addEscapeChars (redirect, true)
                                    + "&code_challenge=" + PartnerLogin::challengeFor (verifier),
                                "password=pw-ann");
    // Cuts the value between "code=" and the next '&' and only then decodes it. Decoded first, an
    // escaped '&' within the code would cut it short.
    const auto code = juce::URL::removeEscapeChars (headerOf (page, "Location")
                                                        .fromFirstOccurrenceOf ("code=", false, false)
                                                        .upToFirstOccurrenceOf ("&", false, false));
    ASSERT_TRUE (code.startsWith ("4/"));

    API_Adaptor adaptor;
    // The code, the redirect address and the time are all right here, so the verifier alone is the
    // cause of the refusal.
    EXPECT_FALSE (GoogleCodeExchange::exchange (adaptor, code, redirect, "another-verifier").hasProperty ("id"));
    // The code was spent by the failed try, as a real authorization server does.
    EXPECT_FALSE (GoogleCodeExchange::exchange (adaptor, code, redirect, verifier).hasProperty ("id"));
}

TEST_F (GoogleSignIn, OnlyAFreshCodeFromTheConsentPageSignsAnybodyIn)
{
    // This test has its own server, because it moves the clock and depends on a code lifetime of
    // 600 seconds.
    cantrel::test::WebStandIn::Options options;
    options.codeLifetimeSeconds = 600;
    cantrel::test::WebStandIn quick (options);
    ASSERT_TRUE (quick.isRunning());
    quick.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","name":"Ann"}]})");

    const auto verifier = PartnerLogin::randomToken (48);
    const auto redirect = juce::String ("http://127.0.0.1:9");
    // Signs Ann in on the consent page and returns the decoded code. Each call asks for a new code
    // bound to the same verifier and redirect address.
    auto consent = [&]
    {
        const auto page = postForm (quick.getPort(),
                                    "/o/oauth2/v2/auth?response_type=code&state=s&code_challenge_method=S256"
                                    "&login_hint=ann%40example.test&redirect_uri="
                                        + juce::URL::addEscapeChars (redirect, true)
                                        + "&code_challenge=" + PartnerLogin::challengeFor (verifier),
                                    "password=pw-ann");
        return juce::URL::removeEscapeChars (headerOf (page, "Location")
                                                 .fromFirstOccurrenceOf ("code=", false, false)
                                                 .upToFirstOccurrenceOf ("&", false, false));
    };

    API_Adaptor adaptor;
    // A code nobody consented to names no account, however it is made up.
    for (const auto* madeUp : {"code-for:ann@example.test", "4/", ""})
        EXPECT_FALSE (GoogleCodeExchange::exchange (adaptor, madeUp, redirect, verifier).hasProperty ("id")) << madeUp;

    // Both codes are issued at the same clock time. One is used after 300 seconds; the other stays
    // unused.
    const auto late = consent();
    const auto fresh = consent();
    ASSERT_TRUE (quick.advanceClock (300));
    EXPECT_EQ (GoogleCodeExchange::exchange (adaptor, fresh, redirect, verifier)["email"].toString(),
               "ann@example.test")
        << "half its lifetime on";
    // The clock is now 300 + 301 = 601 seconds past the issue, one more than the lifetime. This
    // code was never tried before, so its age is the only reason for the refusal.
    ASSERT_TRUE (quick.advanceClock (301));
    EXPECT_FALSE (GoogleCodeExchange::exchange (adaptor, late, redirect, verifier).hasProperty ("id"));
}
