#pragma once

// The browser side of the Google sign-in. The user's browser is sent to Google's authorization page with a
// redirect to a small HTTP server of ours on 127.0.0.1 (a port from 8080 on); the server takes the code
// from that redirect, answers with a waiting page, and later hands the waiting page the sign-in token of
// the maker's site so the browser is signed in there too. The login panel trades the code for the account.
//
// Only this machine can reach the server (it binds 127.0.0.1), and only the browser that Google sent back
// with this attempt's random "state" gets an answer. The code is bound to this attempt by PKCE (S256): the
// verifier never leaves the process except in the code exchange. The token is served once, to a request
// for this attempt's random token path whose Host names the server itself, and an attempt that the user
// abandons closes after five minutes.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class PartnerLoginManager : public juce::Thread, public juce::ChangeBroadcaster, private juce::DeletedAtShutdown
{
public:
    static constexpr int firstListenerPort = 8080;
    static constexpr int portTries = 6;

    PartnerLoginManager();
    ~PartnerLoginManager() override;

    /** Opens the listener (ports 8080 to 8085, or six from firstPort), starts it and sends the browser to the
        authorization page; false when no port could be opened or an attempt is running. Message thread. */
    bool loginWithGoogle (int firstPort = firstListenerPort);

    /** Opens the listener on the first free port from firstPort (six tries), starts it and returns the
        port; -1 when no port could be opened or an attempt is running. Message thread. */
    int startListener (int firstPort);

    /** The token the waiting page receives. Message thread. */
    void setSsoToken (const juce::String& token);

    /** The authorization page's address for this attempt (client id, redirect, scope, state, PKCE). */
    juce::URL getAuthorizationURL() const;

    /** "http://127.0.0.1:" and the port: the redirect address, also sent with the code exchange. */
    juce::String getRedirectUri() const;

    /** The path on which the waiting page asks for the token ("/" + random + "/sso-token"). */
    juce::String getTokenPath() const;

    /** The PKCE verifier of this attempt, sent with the code exchange. */
    juce::String getCodeVerifier() const;
    juce::String getState() const;

    /** The time an attempt waits for the browser before it closes. */
    void setAttemptTimeout (int milliseconds) { attemptTimeoutMs = milliseconds; }

    /** The code from the redirect; set before the change message. Read on the message thread. */
    juce::String authCode;

    /** The port of the loopback server. */
    int port = 8080;

    void run() override;

private:
    bool openListener (int firstPort);
    void serve (juce::StreamingSocket& connection, bool& codeTaken, bool& tokenServed);
    juce::String waitingPage() const;

    juce::StreamingSocket serverSocket;
    juce::String state, codeVerifier, tokenPath;
    juce::CriticalSection tokenLock;
    juce::String ssoToken;
    std::atomic<int> attemptTimeoutMs{5 * 60 * 1000};

    JUCE_DECLARE_WEAK_REFERENCEABLE (PartnerLoginManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartnerLoginManager)
};

namespace PartnerLogin
{
/** Random bytes from the system's secure source, as base64url text without padding. */
juce::String randomToken (int numBytes);

/** base64url (no padding) of the SHA-256 of the text's UTF-8: the PKCE S256 challenge of a verifier. */
juce::String challengeFor (const juce::String& verifier);

/** One parsed HTTP request head: method, path (without query), decoded query fields and the Host header.
    Empty method when the request line is not "METHOD TARGET HTTP/x". */
struct RequestHead
{
    juce::String method, path, host;
    juce::StringPairArray query;
};
RequestHead parseRequestHead (const juce::String& text);

/** The text with '"', '\\' and control characters escaped for a JSON string. */
juce::String jsonEscaped (const juce::String& text);
} // namespace PartnerLogin
