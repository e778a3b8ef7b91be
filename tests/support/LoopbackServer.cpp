/*
 * Serves one canned HTTP reply to every client from a background thread, and provides a watchdog
 * thread that can hurry that reply along. The constructor builds the reply before its thread
 * starts, so the thread reads it without a lock; the recorded request heads are shared under the
 * lock, and the counters and the release flag are atomics.
 */
#include "support/LoopbackServer.h"

#include <cerrno>

#include <sys/socket.h>

namespace cantrel::test
{
LoopbackServer::LoopbackServer (const juce::String& addressToUse, const juce::MemoryBlock& body,
                                const juce::String& contentType, int rate)
    : juce::Thread ("loopback server")
    , address (addressToUse)
    , bytesPerSecond (rate)
{
    const auto head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: "
                      + juce::String ((juce::int64) body.getSize()) + "\r\nConnection: close\r\n\r\n";
    reply.append (head.toRawUTF8(), head.getNumBytesAsUTF8());
    reply.append (body.getData(), body.getSize());

    // Port 0 lets the system pick a free port. If listening fails, port stays 0 and no thread
    // starts, which is what isListening() reports.
    if (listener.createListener (0, address))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

LoopbackServer::~LoopbackServer()
{
    // The thread looks at its exit flag at least every 100 ms; the listener closes once it has stopped.
    stopThread (5000);
    listener.close();
}

juce::String LoopbackServer::root() const { return "http://" + address + ":" + juce::String (port) + "/"; }

void LoopbackServer::release()
{
    // The flag is set before the wake-up, so a thread roused from its pause between pieces already
    // sees it and sends the rest in one go.
    released = true;
    notify();
}

juce::StringArray LoopbackServer::requests() const
{
    const juce::ScopedLock sl (lock);
    return heads;
}

void LoopbackServer::run()
{
    while (!threadShouldExit())
    {
        if (listener.waitUntilReady (true, 100) <= 0)
            continue;
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client == nullptr)
            continue;
        ++accepted;
        serve (*client);
    }
}

void LoopbackServer::serve (juce::StreamingSocket& client)
{
    // The head of the request, up to its empty line; a body that follows is left unread.
    juce::MemoryBlock received;
    char buffer[4096];
    // Only idle time counts towards the 5000 ms; once it is used up, the reply goes out even if
    // the head is incomplete.
    for (int waited = 0; waited < 5000 && !threadShouldExit();)
    {
        if (received.toString().contains ("\r\n\r\n"))
            break;
        const auto ready = client.waitUntilReady (true, 100);
        if (ready < 0)
            return;
        if (ready == 0)
        {
            waited += 100;
            continue;
        }
        const auto got = client.read (buffer, (int) sizeof (buffer), false);
        if (got <= 0)
            return;
        received.append (buffer, (size_t) got);
    }
    {
        // The inner scope frees the lock before the slow send, so requests() is not held up by a
        // trickle.
        const juce::ScopedLock sl (lock);
        heads.add (received.toString().upToFirstOccurrenceOf ("\r\n\r\n", false, false));
    }

    const auto* bytes = static_cast<const char*> (reply.getData());
    const auto total = (int) reply.getSize();
    // At 25 bytes per second a piece is 2 bytes; below 10 it is still 1, so the loop advances.
    const auto trickled = bytesPerSecond > 0 ? juce::jmax (1, bytesPerSecond / 10) : total;
    int sent = 0;
    while (sent < total && !threadShouldExit())
    {
        const auto piece = released ? total : trickled;
        // A client that gave up has closed its end: no SIGPIPE for the test process. The socket may take a large
        // piece in parts.
        const auto end = sent + juce::jmin (piece, total - sent);
        while (sent < end && !threadShouldExit())
        {
            const auto n = ::send (client.getRawSocketHandle(), bytes + sent, (size_t) (end - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += (int) n;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                client.waitUntilReady (false, 100);
            else
                return;
        }
        if (bytesPerSecond > 0 && !released)
            wait (100);
    }
    if (sent == total)
        ++completed;
}

ReleaseGuard::ReleaseGuard (LoopbackServer& serverToGuard, int ms)
    : juce::Thread ("release guard")
    , server (serverToGuard)
    , guardMs (ms)
{
    startThread();
}

ReleaseGuard::~ReleaseGuard()
{
    // Signalling first ends the guard's wait at once; the unlimited stopThread would otherwise
    // last until guardMs ran out.
    done();
    stopThread (-1);
}

void ReleaseGuard::done() { finished.signal(); }

void ReleaseGuard::run()
{
    if (finished.wait ((double) guardMs))
        return;
    // Set before the release, so a test whose call returns because of it finds wasNeeded() true.
    needed = true;
    server.release();
}
} // namespace cantrel::test
