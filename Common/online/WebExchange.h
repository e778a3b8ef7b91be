#pragma once

// One HTTP exchange of the web client, driven by libcurl on the thread that runs it. The framework's web stream
// can be ended from another thread only by tearing its connection down under the reader, whose state it reads
// without a lock, and its wait for the socket sleeps up to a second that the teardown does not cut short. Here
// the running thread alone touches the connection: it waits in short polls that stop() wakes at once, and
// between them it looks at the stop request and at its deadline and ends the exchange itself. So an owner that
// goes waits milliseconds for a thread that is never killed, and no reader races a cancel.

#include "online/ExchangeDeadline.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

class WebExchange
{
public:
    /** A POST carries the address's fields (and files, as multipart form data) in its body; a GET carries its
        fields in the address. */
    WebExchange (const juce::URL& url, bool post);
    ~WebExchange();

    /** Header lines ("Name: value\r\n"), sent as they are. */
    WebExchange& withExtraHeaders (const juce::String& lines);

    /** The time to connect, and to go on while less than 100 bytes a second arrive (curl's low-speed limit). */
    WebExchange& withConnectionTimeout (int milliseconds);

    /** The time the exchange may take as a whole (ExchangeDeadline, whose override wins); none when not given. */
    WebExchange& withDeadline (int milliseconds);

    enum class Outcome
    {
        complete,      // the whole reply arrived (its status may still be an error)
        failed,        // no connection, a cut or stalled reply, a refused transport
        refused,       // the body handler refused a piece
        stopped,       // stop() ended it
        deadlinePassed // the deadline ended it
    };

    /** Receives each piece of the body as it arrives, on the running thread; false ends the exchange. */
    using BodyHandler = std::function<bool (const void* data, size_t size)>;

    /** Runs the exchange on the calling thread. Call it once. */
    Outcome run (const BodyHandler& onBody);

    /** The HTTP status once a reply's head has arrived, else 0. On the running thread (the body handler too), or
        after run(). */
    int getStatusCode() const;

    /** The length the reply's head announces, -1 when it announces none. Where getStatusCode() may be called. */
    juce::int64 getContentLength() const;

    /** Ends the exchange from any thread: run() returns stopped within milliseconds, and one not begun yet makes
        no connection. Touches nothing that the running thread reads but an atomic flag and curl's own wake-up. */
    void stop();

private:
    struct Handles;

    bool configure (Handles&);
    Outcome drive (Handles&);
    size_t receive (const char* data, size_t size);
    static size_t writeCallback (char* data, size_t size, size_t count, void* self);

    const juce::URL url;
    const bool isPost;
    juce::String extraHeaders;
    int connectionTimeoutMs = 0;
    int deadlineMs = 0;

    const BodyHandler* bodyHandler = nullptr;
    std::unique_ptr<ExchangeDeadline> deadline;
    bool handlerRefused = false;
    Handles* running = nullptr;
    int status = 0;                 // kept once run() has returned
    juce::int64 contentLength = -1; // kept once run() has returned

    std::atomic<bool> stopRequested{false};
    juce::CriticalSection wakeLock; // guards `wakeable` against its cleanup while stop() wakes it
    void* wakeable = nullptr;       // the curl multi handle while run() polls it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebExchange)
};
