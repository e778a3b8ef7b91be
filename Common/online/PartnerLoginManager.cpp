/*
 * Runs the local end of a browser sign-in: a small HTTP server on the loopback address takes the
 * authorization code from the redirect, announces it by a change message, then hands the session
 * token to the page it served. startListener makes fresh random values and opens the port before
 * the thread starts; run accepts one connection at a time and gives it to serve, which moves the
 * attempt from awaiting the code to awaiting the token. The token arrives through setSsoToken
 * under a lock. Serving it, the timeout or a stop request ends the attempt.
 */
#include "online/PartnerLoginManager.h"

#include "core/ThreadNames.h"
#include "online/AccountLinks.h"
#include "online/WebApiSettings.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>
#include <random>

namespace
{
// The buffer in serve is one byte larger, for the terminator that strstr needs.
constexpr int maxRequestBytes = 4095;
constexpr int requestWaitMs = 2000;
constexpr int acceptPollMs = 100;
constexpr int afterTokenMs = 2000;

// Base64 in the URL alphabet without padding, so the result can stand in a path or query
// unescaped: 32 bytes give 43 characters, the closing "=" dropped.
juce::String base64Url (const void* data, size_t size)
{
    return juce::Base64::toBase64 (data, size)
        .replaceCharacter ('+', '-')
        .replaceCharacter ('/', '_')
        .removeCharacters ("=");
}

void writeAll (juce::StreamingSocket& connection, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating null, which must not go out on the wire.
    connection.write (utf8.getAddress(), (int) utf8.sizeInBytes() - 1);
}

juce::String jsonHeader()
{
    // No Content-Length is sent: the body ends where run closes the connection.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n\r\n";
}
} // namespace

namespace PartnerLogin
{
juce::String randomToken (int numBytes)
{
    juce::HeapBlock<juce::uint8> bytes ((size_t) numBytes, true);
    bool filled = false;
    if (auto stream = juce::File ("/dev/urandom").createInputStream())
        filled = stream->read (bytes.get(), numBytes) == numBytes;

    // A short read counts as failed too, and then every byte is drawn anew.
    if (!filled)
    {
        std::random_device device;
        for (int i = 0; i < numBytes; ++i)
            bytes[i] = (juce::uint8) (device() & 0xff);
    }
    return base64Url (bytes.get(), (size_t) numBytes);
}

// Hashes the verifier's characters without their terminator and encodes the raw 32 bytes, not
// their hex form; the server repeats this sum on the verifier, so any difference makes the
// exchange fail.
juce::String challengeFor (const juce::String& verifier)
{
    const auto utf8 = verifier.toUTF8();
    const juce::SHA256 hash (utf8.getAddress(), utf8.sizeInBytes() - 1);
    const auto raw = hash.getRawData();
    return base64Url (raw.getData(), raw.getSize());
}

// A malformed first line gives a head with an empty method, which serve drops as not being GET.
RequestHead parseRequestHead (const juce::String& text)
{
    RequestHead head;
    head.query = juce::StringPairArray (false);

    const auto lines = juce::StringArray::fromLines (text);
    const auto parts = juce::StringArray::fromTokens (lines[0], " ", "");
    if (parts.size() != 3 || !parts[2].startsWith ("HTTP/") || parts[0].isEmpty() || !parts[1].startsWithChar ('/'))
        return head;

    head.method = parts[0];
    head.path = parts[1].upToFirstOccurrenceOf ("?", false, false);
    const auto query = parts[1].fromFirstOccurrenceOf ("?", false, false);
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", ""))
    {
        // Keys are unescaped before they are compared, and the first of a repeated key wins. The
        // value starts after the first "=", so "a=b=c" gives "b=c".
        const auto key = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false));
        if (key.isNotEmpty() && !head.query.containsKey (key))
            head.query.set (key, juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
    }

    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase ("host"))
            head.host = lines[i].fromFirstOccurrenceOf (":", false, false).trim();
    return head;
}

juce::String jsonEscaped (const juce::String& text)
{
    juce::String out;
    for (auto c : text)
    {
        if (c == '"' || c == '\\')
            out << '\\' << juce::String::charToString (c);
        else if (c < 0x20)
            out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            out << juce::String::charToString (c);
    }
    return out;
}
} // namespace PartnerLogin

//==============================================================================
PartnerLoginManager::PartnerLoginManager()
    : juce::Thread (ThreadNames::partnerLogin)
{
    // The server thread posts through a weak reference: make its shared part here, on one thread.
    juce::WeakReference<PartnerLoginManager> first (this);
}

PartnerLoginManager::~PartnerLoginManager()
{
    // The loop looks at the stop request between short waits, so the socket is closed only once the thread
    // no longer uses it.
    signalThreadShouldExit();
    stopThread (5000);
    serverSocket.close();
}

bool PartnerLoginManager::openListener (int firstPort)
{
    // The socket stays open from the search into the server loop, so no other program can take the port
    // between the two; and it listens on the loopback address only.
    for (int i = 0; i < portTries; ++i)
    {
        // The redirect address and the Host check are built from this member, so it must name the
        // port really opened: with 5000 taken, 5001.
        port = firstPort + i;
        if (serverSocket.createListener (port, "127.0.0.1"))
            return true;
    }
    return false;
}

int PartnerLoginManager::startListener (int firstPort)
{
    // A running attempt is left alone. One that has just served its token still counts as running
    // while run sits out afterTokenMs.
    if (isThreadRunning())
        return -1;

    serverSocket.close();
    authCode.clear();
    {
        const juce::ScopedLock sl (tokenLock);
        ssoToken.clear();
    }
    // These values must be set before startThread, since the server thread reads them without a
    // lock. Fresh ones each time make a redirect or page of an earlier attempt fail to match.
    state = PartnerLogin::randomToken (24);
    codeVerifier = PartnerLogin::randomToken (48);
    tokenPath = "/" + PartnerLogin::randomToken (18) + "/sso-token";

    if (!openListener (firstPort))
        return -1;

    startThread();
    return port;
}

bool PartnerLoginManager::loginWithGoogle (int firstPort)
{
    // The listener comes first because the authorization address carries the port it obtained.
    if (startListener (firstPort) < 0)
        return false;
    return AccountLinks::openInBrowser (getAuthorizationURL());
}

// May be called while the server thread runs; the waiting page gets the token at its next poll. An
// empty token keeps it waiting.
void PartnerLoginManager::setSsoToken (const juce::String& token)
{
    const juce::ScopedLock sl (tokenLock);
    ssoToken = token;
}

juce::String PartnerLoginManager::getRedirectUri() const { return "http://127.0.0.1:" + juce::String (port); }
juce::String PartnerLoginManager::getTokenPath() const { return tokenPath; }
juce::String PartnerLoginManager::getCodeVerifier() const { return codeVerifier; }
juce::String PartnerLoginManager::getState() const { return state; }

juce::URL PartnerLoginManager::getAuthorizationURL() const
{
    // Only the hash of the verifier travels through the browser; the state comes back with the
    // redirect, where serve compares it.
    return juce::URL (WebApiSettings::googleHost() + "o/oauth2/v2/auth")
        .withParameter ("client_id", WebApiSettings::googleClientId())
        .withParameter ("redirect_uri", getRedirectUri())
        .withParameter ("response_type", "code")
        .withParameter ("scope", "email profile")
        .withParameter ("state", state)
        .withParameter ("code_challenge", PartnerLogin::challengeFor (codeVerifier))
        .withParameter ("code_challenge_method", "S256");
}

void PartnerLoginManager::run()
{
    bool codeTaken = false, tokenServed = false;
    // One deadline covers the whole attempt. The signed difference in the loop survives a counter
    // wrap: now 0xFFFFFFF0 against a deadline of 0x10 gives -32, not yet due.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) attemptTimeoutMs.load();

    while (!threadShouldExit() && !tokenServed)
    {
        // An abandoned attempt gives its port back.
        if ((juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0)
            break;

        const auto ready = serverSocket.waitUntilReady (true, acceptPollMs);
        if (ready < 0)
            break; // closed
        if (ready == 0)
            continue;

        std::unique_ptr<juce::StreamingSocket> connection (serverSocket.waitForNextConnection());
        if (connection == nullptr)
            continue;

        serve (*connection, codeTaken, tokenServed);
        connection->close();
    }

    // The listener stays open during this wait but no request is served; stopThread wakes it
    // early.
    if (tokenServed)
        wait (afterTokenMs);
    serverSocket.close();
}

// Anything unexpected, such as a request for an icon, is left unanswered and the attempt goes on.
// The two flags belong to run and last for one attempt.
void PartnerLoginManager::serve (juce::StreamingSocket& connection, bool& codeTaken, bool& tokenServed)
{
    // Read the request head (up to 4095 bytes), giving a slow browser a moment but never waiting long.
    char buffer[maxRequestBytes + 1];
    int length = 0;
    // This limit is for the whole head, not for each read.
    const auto until = juce::Time::getMillisecondCounter() + requestWaitMs;
    while (length < maxRequestBytes && !threadShouldExit())
    {
        const auto left = (int) (until - juce::Time::getMillisecondCounter());
        if (left <= 0 || connection.waitUntilReady (true, juce::jmin (left, acceptPollMs * 2)) <= 0)
        {
            if (left <= 0)
                break;
            continue;
        }
        // Non-blocking, so it returns what has arrived and the loop gathers a head that comes in
        // pieces.
        const auto got = connection.read (buffer + length, maxRequestBytes - length, false);
        if (got <= 0)
            break;
        length += got;
        buffer[length] = 0;
        if (std::strstr (buffer, "\r\n\r\n") != nullptr)
            break;
    }
    if (length <= 0)
        return;
    buffer[length] = 0;

    const auto head = PartnerLogin::parseRequestHead (juce::String::fromUTF8 (buffer, length));
    if (head.method != "GET")
        return;

    if (head.path == "/" && !codeTaken)
    {
        // A wrong state leaves codeTaken false, so the genuine redirect can still arrive.
        if (head.query["state"] != state || !head.query.containsKey ("code") || head.query["code"].isEmpty())
            return;

        // Stored before the message is posted, so a listener that reacts to the change finds the
        // code in place.
        authCode = head.query["code"];
        writeAll (connection,
                  "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n\r\n" + waitingPage());
        codeTaken = true;
        // Listeners are told on the message thread; the weak reference makes the callback do
        // nothing if the manager has gone by then.
        juce::MessageManager::callAsync (
            [weakThis = juce::WeakReference<PartnerLoginManager> (this)]
            {
                if (auto* self = weakThis.get())
                    self->sendChangeMessage();
            });
        return;
    }

    // The token goes only to the page this server gave out: its random path, asked by its own host name
    // (a page of another site that reached this port by a rebound name carries another Host).
    if (codeTaken && head.path == tokenPath && head.host == "127.0.0.1:" + juce::String (port))
    {
        // Copied out so that the lock is not held during the socket write.
        juce::String token;
        {
            const juce::ScopedLock sl (tokenLock);
            token = ssoToken;
        }
        // This answer has no token member, which makes the page's script ask again after 500 ms.
        if (token.isEmpty())
        {
            writeAll (connection, jsonHeader() + "{\"pending\":true}");
            return;
        }
        writeAll (connection, jsonHeader() + "{\"token\":\"" + PartnerLogin::jsonEscaped (token) + "\"}");
        // Ends the loop in run, so the token is handed out once per attempt.
        tokenServed = true;
    }
}

// The script fetches tokenPath relative to its own address, so the request carries the Host that
// serve expects. A failed fetch is retried after a second.
juce::String PartnerLoginManager::waitingPage() const
{
    // Paths are appended directly, so the root has to end with a slash.
    const auto site = WebApiSettings::siteRoot();
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Haldenmoor</title>"
           "<link rel=\"stylesheet\" href=\""
           + site
           + "static/theme.css\"><style>.spinner{margin:20px auto;width:40px;height:40px;border:4px solid #445;"
             "border-top:4px solid #ff9;border-radius:50%;animation:spin 0.8s linear infinite}"
             "@keyframes spin{to{transform:rotate(360deg)}}</style><script>"
             "function pollToken(){fetch(\""
           + tokenPath + "\").then(function(r){return r.json();}).then(function(j){if(j.token){window.location.href=\""
           + site
           + "auth/plugin-login/?token=\"+encodeURIComponent(j.token);}else{setTimeout(pollToken,500);}})"
             ".catch(function(){setTimeout(pollToken,1000);});}"
             "window.onload=pollToken;</script></head><body style=\"text-align:center\"><br><br>"
             "<h2>Login Successful!</h2><p>Redirecting you to your Haldenmoor account...</p>"
             "<div class=\"spinner\"></div></body></html>";
}
