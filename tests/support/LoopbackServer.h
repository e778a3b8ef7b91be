#pragma once

// A bare HTTP server of one test, on a loopback address of its choice and a free port: it takes one connection
// at a time, records each request's head, and answers every request with the same reply, at once or trickled at
// a given number of bytes per second (the head of the reply too). A test holds a client in an exchange by such a
// trickle for as long as it likes and then lets it go with release(). It stops when the object goes.

#include "online/ExchangeDeadline.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace cantrel::test
{
class LoopbackServer : private juce::Thread
{
public:
    /** Listens on address (a loopback address) and answers 200 with the body, of the content type given. With
        bytesPerSecond above 0 the reply goes out in pieces of a tenth of that, ten times a second. */
    LoopbackServer (const juce::String& address, const juce::MemoryBlock& body,
                    const juce::String& contentType = "application/json", int bytesPerSecond = 0);
    ~LoopbackServer() override;

    bool isListening() const { return port > 0; }
    int getPort() const { return port; }

    /** "http://address:port/". */
    juce::String root() const;

    /** The heads of the requests received so far (request line and header lines). */
    juce::StringArray requests() const;

    /** The connections accepted so far. */
    int connections() const { return accepted.load(); }

    /** The replies sent whole so far. */
    int served() const { return completed.load(); }

    /** From now on, what is left of every reply goes out at once. Any thread. */
    void release();

    /** True once release() was called. */
    bool isReleased() const { return released.load(); }

private:
    void run() override;
    void serve (juce::StreamingSocket& client);

    juce::StreamingSocket listener;
    juce::String address;
    juce::MemoryBlock reply;
    int bytesPerSecond = 0, port = 0;
    std::atomic<int> accepted{0}, completed{0};
    std::atomic<bool> released{false};
    juce::CriticalSection lock;
    juce::StringArray heads;
};

/** The hang guard of a test that holds a client by a trickling server while a call under test returns. If the
    test does not say done() within the guard's time, the guard releases the server, so that a call that waits for
    the exchange comes back (and the test can fail) rather than hang; wasNeeded() then tells that it had to. The
    test asserts by that event, not by a clock. */
class ReleaseGuard : private juce::Thread
{
public:
    ReleaseGuard (LoopbackServer& server, int guardMs = 20000);
    ~ReleaseGuard() override;

    /** The calls under test have returned: the guard stands down. */
    void done();

    /** True when the guard had to release the server before done(). */
    bool wasNeeded() const { return needed.load(); }

private:
    void run() override;

    LoopbackServer& server;
    const int guardMs;
    juce::WaitableEvent finished;
    std::atomic<bool> needed{false};
};

/** Gives every web exchange the deadline ms for the life of the object (far off, so that only the test's release
    ends an exchange, or near, to see the deadline end one); the product's own deadline comes back after. */
struct ScopedExchangeDeadline
{
    explicit ScopedExchangeDeadline (int ms) { ExchangeDeadline::setOverride (ms); }
    ~ScopedExchangeDeadline() { ExchangeDeadline::setOverride (0); }
    JUCE_DECLARE_NON_COPYABLE (ScopedExchangeDeadline)
};
} // namespace cantrel::test
