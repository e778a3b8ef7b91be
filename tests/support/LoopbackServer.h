#pragma once

// A bare HTTP server of one test, on a loopback address of its choice and a free port: it takes one connection
// at a time, records each request's head, and answers every request with the same reply, at once or trickled at
// a given number of bytes per second (the head of the reply too). It stops when the object goes.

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

private:
    void run() override;
    void serve (juce::StreamingSocket& client);

    juce::StreamingSocket listener;
    juce::String address;
    juce::MemoryBlock reply;
    int bytesPerSecond = 0, port = 0;
    std::atomic<int> accepted{0}, completed{0};
    juce::CriticalSection lock;
    juce::StringArray heads;
};
} // namespace cantrel::test
