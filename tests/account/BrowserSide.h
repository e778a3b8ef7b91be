#pragma once

// The test's stand-in for a browser: raw HTTP exchanges over loopback sockets, without following redirects.

#include <juce_core/juce_core.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace account_test
{
/** Sends the raw request to 127.0.0.1:port and returns everything the server wrote before it closed the
    connection (empty when it closed without answering); "<no connection>" when nothing listens. */
inline juce::String exchange (int port, const juce::String& request, int timeoutMs = 5000)
{
    juce::StreamingSocket socket;
    if (!socket.connect ("127.0.0.1", port, 2000))
        return "<no connection>";
    if (request.isNotEmpty())
        socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    juce::MemoryBlock received;
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    char buffer[4096];
    while (juce::Time::getMillisecondCounter() < until)
    {
        const auto ready = socket.waitUntilReady (true, 100);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const auto got = socket.read (buffer, (int) sizeof (buffer), false);
        if (got <= 0)
            break;
        received.append (buffer, (size_t) got);
    }
    return received.toString();
}

inline juce::String get (int port, const juce::String& target, const juce::String& host = {})
{
    const auto hostLine = host.isNotEmpty() ? host : "127.0.0.1:" + juce::String (port);
    return exchange (port, "GET " + target + " HTTP/1.1\r\nHost: " + hostLine + "\r\n\r\n");
}

/** Posts a form as a browser posts it (fields encoded as in a query). */
inline juce::String postForm (int port, const juce::String& target, const juce::String& form)
{
    return exchange (port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port)
                               + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                               + juce::String ((int) form.getNumBytesAsUTF8()) + "\r\n\r\n" + form);
}

/** The body of an HTTP answer (after the empty line). */
inline juce::String bodyOf (const juce::String& answer)
{
    return answer.fromFirstOccurrenceOf ("\r\n\r\n", false, false);
}

/** The value of a header of an HTTP answer. */
inline juce::String headerOf (const juce::String& answer, const juce::String& name)
{
    for (const auto& line : juce::StringArray::fromLines (answer.upToFirstOccurrenceOf ("\r\n\r\n", false, false)))
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

/** A plain listening socket on 127.0.0.1 (no address reuse), as another program would hold a port. */
struct PortHolder
{
    explicit PortHolder (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        held = fd >= 0 && ::bind (fd, (sockaddr*) &address, sizeof (address)) == 0 && ::listen (fd, 4) == 0;
    }
    ~PortHolder()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int fd = -1;
    bool held = false;
};

/** A port from which the next six are free on 127.0.0.1 now (the listener tries six). */
inline int freePortRun()
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const auto base = 20000 + juce::Random::getSystemRandom().nextInt (30000);
        bool allFree = true;
        for (int i = 0; i < 6 && allFree; ++i)
            allFree = PortHolder (base + i).held;
        if (allFree)
            return base;
    }
    return -1;
}

/** The local addresses on which something listens on the port, from the kernel's socket table
    (hexadecimal "0100007F" is 127.0.0.1, "00000000" every address). */
inline juce::StringArray listeningAddresses (int port)
{
    juce::StringArray found;
    for (const auto* table : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        for (const auto& line : juce::StringArray::fromLines (juce::File (table).loadFileAsString()))
        {
            const auto fields = juce::StringArray::fromTokens (line.trim(), " ", "");
            if (fields.size() < 4 || fields[3] != "0A") // 0A: listening
                continue;
            const auto local = fields[1];
            if (local.fromLastOccurrenceOf (":", false, false).getHexValue32() == port)
                found.add (local.upToLastOccurrenceOf (":", false, false));
        }
    }
    return found;
}
} // namespace account_test
