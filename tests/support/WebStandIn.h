#pragma once

// The local stand-in of the web API, started for one test: a fresh database, a free port on 127.0.0.1, and
// the web client's addresses pointed at it. It stops when the object goes, or by itself when the test
// process ends.

#include <juce_core/juce_core.h>

#include <memory>

namespace cantrel::test
{
class WebStandIn
{
public:
    /** What a test may change about the server it starts. */
    struct Options
    {
        /** Seconds a sign-in token stays valid (0: the server's own lifetime). */
        double tokenLifetimeSeconds = 0;
        /** Seconds a code of the Google authorization page can be traded (0: the server's own). */
        double codeLifetimeSeconds = 0;
        /** The database file to use instead of a fresh temporary one. */
        juce::File database;
        /** Without a secret the server refuses every control request, this object's own included. */
        bool withControlSecret = true;
    };

    /** Starts the server and waits until it listens; points WebApiSettings at it. */
    WebStandIn();
    explicit WebStandIn (const Options& options);

    /** Stops the server and restores the default addresses. */
    ~WebStandIn();

    bool isRunning() const { return port > 0; }
    int getPort() const { return port; }

    /** For a server that stopped before it listened: its exit code; -1 otherwise. */
    int exitCodeIfStopped() const { return stoppedWith; }

    /** The secret the control requests carry (the server has it from its environment). */
    juce::String getControlSecret() const { return controlSecret; }

    /** "http://127.0.0.1:<port>/" and that followed by "API/". */
    juce::String siteRoot() const;
    juce::String apiRoot() const;

    /** POSTs the JSON payload to /control/<name>, with the secret this server was started with, and returns
        the parsed reply. */
    juce::var control (const juce::String& name, const juce::var& payload = {}) const;

    /** Seeds users, items, files and ownership; returns the created users (ids, tokens when asked). */
    juce::var seed (const juce::String& json) const;

    /** Every request recorded so far: "method", "path", "fields" ([name, value] pairs in order), "files",
        "token". */
    juce::Array<juce::var> requests() const;

    /** The recorded requests whose path is "/API/" + endpointPath. */
    juce::Array<juce::var> requestsTo (const juce::String& endpointPath) const;

    /** The ordered field names of a recorded request. */
    static juce::StringArray fieldNames (const juce::var& request);

    /** The value of a field of a recorded request (first match), or "<missing>". */
    static juce::String field (const juce::var& request, const juce::String& name);

    void clearRequests() const;

    /** Arms a fault: {"path": endpoint path, "kind": ..., ...}. */
    void fault (const juce::String& json) const;

    /** Holds the next request to the endpoint, recorded but unanswered, until release() (or, should a test
        never release it, for maxMs). */
    void hold (const juce::String& endpointPath, int maxMs = 30000) const;

    /** Lets the held requests go on to their normal replies. */
    void release() const;

    /** Moves the server's clock on: every sign-in token and authorization code issued so far is that many
        seconds older. True when the server took it. */
    bool advanceClock (double seconds) const;

    /** A user's stored record by e-mail. */
    juce::var user (const juce::String& email) const;

private:
    /** The control request's stream, carrying the secret; null when it cannot connect. */
    std::unique_ptr<juce::WebInputStream> openControl (const juce::URL& url, bool post) const;

    std::unique_ptr<juce::ChildProcess> process;
    juce::TemporaryFile database, portFile;
    juce::String controlSecret;
    bool withControlSecret = true;
    int port = 0, stoppedWith = -1;
};
} // namespace cantrel::test
