// What a web reply costs the thread that reads it. Converting a reply into a tree: arrays of scalars and objects
// of many keys (the shapes that made the cost grow with the square of the width), an array of 400,000 objects,
// and 16 MB replies, the largest body the client reads, of records and of scalars. And how long an owner's
// teardown holds its thread while the client's worker reads a wide reply that a server on this machine has just
// sent, waits for a server that never answers, or takes in a 15.6 MB reply still arriving: the longest is reported
// as the counter "teardown_ms".

#include "online/API_Adaptor.h"
#include "online/JsonToJuceReader.h"
#include "online/WebApiSettings.h"
#include "support/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr int sixteenMegabytes = 16 * 1024 * 1024;

/** [1,1,1,...] with the given number of elements: two bytes each. */
juce::String arrayOfScalars (int elements)
{
    juce::MemoryOutputStream out;
    out << "[";
    for (int i = 0; i < elements; ++i)
        out << (i == 0 ? "1" : ",1");
    out << "]";
    return out.toString();
}

/** {"k0":0,"k1":1,...} with the given number of keys. */
juce::String objectOfKeys (int keys)
{
    juce::MemoryOutputStream out;
    out << "{";
    for (int i = 0; i < keys; ++i)
        out << (i == 0 ? "" : ",") << "\"k" << i << "\":" << i;
    out << "}";
    return out.toString();
}

/** [{"id":0},{"id":1},...] with the given number of elements. */
juce::String arrayOfObjects (int elements)
{
    juce::MemoryOutputStream out;
    out << "[";
    for (int i = 0; i < elements; ++i)
        out << (i == 0 ? "" : ",") << "{\"id\":" << i << "}";
    out << "]";
    return out.toString();
}

/** An array of preset records, as the store's lists hold them, of the given number of records or up to the
    given size in bytes, whichever comes first. */
juce::String arrayOfRecords (int records, int maxBytes)
{
    juce::MemoryOutputStream out;
    out << "[";
    for (int i = 0; i < records; ++i)
    {
        const auto record = juce::String (i == 0 ? "" : ",") + "{\"id\":" + juce::String (i) + ",\"name\":\"Preset "
                            + juce::String (i)
                            + "\",\"pack\":\"Starter\",\"product_name\":\"Cantrel\",\"price\":1.5,\"owned\":0,"
                              "\"tags\":[\"warm\",\"bright\"]}";
        if ((int) out.getDataSize() + record.length() + 1 > maxBytes)
            break;
        out << record;
    }
    out << "]";
    return out.toString();
}

void convert (benchmark::State& state, const juce::String& text)
{
    int entries = 0;
    for (auto _ : state)
    {
        juce::ValueTree tree ("response");
        JsonToJuceReader reader;
        benchmark::DoNotOptimize (reader.ReadJsonSynchronous (text, tree));
        entries = tree.getNumChildren() + tree.getNumProperties();
    }
    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
    state.counters["top_level_entries"] = entries;
}
} // namespace

static void replyArrayOfScalars (benchmark::State& state) { convert (state, arrayOfScalars ((int) state.range (0))); }
BENCHMARK (replyArrayOfScalars)
    ->Arg (100000)
    ->Arg (200000)
    ->Arg (400000)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1);

static void replyObjectOfKeys (benchmark::State& state) { convert (state, objectOfKeys ((int) state.range (0))); }
BENCHMARK (replyObjectOfKeys)->Arg (100000)->Unit (benchmark::kMillisecond)->Iterations (1);

static void replyArrayOfObjects (benchmark::State& state) { convert (state, arrayOfObjects ((int) state.range (0))); }
BENCHMARK (replyArrayOfObjects)->Arg (100000)->Arg (400000)->Unit (benchmark::kMillisecond)->Iterations (3);

static void reply16MBOfScalars (benchmark::State& state) { convert (state, arrayOfScalars (sixteenMegabytes / 2 - 1)); }
BENCHMARK (reply16MBOfScalars)->Unit (benchmark::kMillisecond)->Iterations (1);

static void reply16MBOfKeys (benchmark::State& state)
{
    // Keys of about 18 bytes each, all different: 0.9 million names.
    convert (state, objectOfKeys (sixteenMegabytes / 18));
}
BENCHMARK (reply16MBOfKeys)->Unit (benchmark::kMillisecond)->Iterations (1);

static void reply16MBOfRecords (benchmark::State& state)
{
    convert (state, arrayOfRecords (sixteenMegabytes, sixteenMegabytes));
}
BENCHMARK (reply16MBOfRecords)->Unit (benchmark::kMillisecond)->Iterations (3);

static void ownerTeardownDuringWideReply (benchmark::State& state)
{
    // The reply arrives whole at once; the teardown starts state.range (1) ms after the server has sent it, while
    // the worker reads it. Reply 0: the news list of 300,000 numbers; reply 1: 100,000 records, the most a reply
    // may hold.
    const auto text = state.range (0) == 0 ? arrayOfScalars (300000) : arrayOfObjects (100000);
    juce::MemoryBlock body (text.toRawUTF8(), text.getNumBytesAsUTF8());
    cantrel::test::LoopbackServer server ("127.0.0.1", body);
    if (!server.isListening())
    {
        state.SkipWithError ("no loopback port");
        return;
    }
    WebApiSettings::setRoots (server.root() + "API/", server.root());

    double longest = 0.0;
    for (auto _ : state)
    {
        auto adaptor = std::make_unique<API_Adaptor>();
        const auto servedBefore = server.served();
        adaptor->addRequest (API_Adaptor::endpoint ("marketing/get_news/"), API_Adaptor::apiCall);
        while (server.served() == servedBefore)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (state.range (1)));

        const auto start = std::chrono::steady_clock::now();
        adaptor.reset();
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        longest = juce::jmax (longest, ms);
        state.SetIterationTime (ms / 1000.0);
    }
    state.counters["teardown_ms"] = longest;
    WebApiSettings::setRoots ({}, {});
}
BENCHMARK (ownerTeardownDuringWideReply)
    ->ArgsProduct ({{0, 1}, {0, 20, 60, 150}})
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

namespace
{
/** A server on this machine that takes every connection and then says nothing, as a hung service does. */
class SilentServer : private juce::Thread
{
public:
    SilentServer()
        : juce::Thread ("silent server")
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }
    ~SilentServer() override
    {
        stopThread (5000);
        listener.close();
    }

    bool isListening() const { return listener.getBoundPort() > 0; }
    juce::String root() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/"; }
    int connections() const { return accepted.load(); }

private:
    void run() override
    {
        while (!threadShouldExit())
            if (listener.waitUntilReady (true, 100) > 0)
                if (auto* client = listener.waitForNextConnection())
                {
                    held.add (client);
                    ++accepted;
                }
    }

    juce::StreamingSocket listener;
    juce::OwnedArray<juce::StreamingSocket> held;
    std::atomic<int> accepted{0};
};
} // namespace

static void ownerTeardownDuringHungExchange (benchmark::State& state)
{
    // The worker has sent its call to a server that never answers; the teardown starts state.range (0) ms later,
    // anywhere within the second that the connection waits may last.
    SilentServer server;
    if (!server.isListening())
    {
        state.SkipWithError ("no loopback port");
        return;
    }
    WebApiSettings::setRoots (server.root() + "API/", server.root());

    double longest = 0.0;
    for (auto _ : state)
    {
        auto adaptor = std::make_unique<API_Adaptor>();
        const auto before = server.connections();
        adaptor->addRequest (API_Adaptor::endpoint ("presets/get_pack/"), API_Adaptor::apiCall);
        while (server.connections() == before)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (state.range (0)));

        const auto start = std::chrono::steady_clock::now();
        adaptor.reset();
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        longest = juce::jmax (longest, ms);
        state.SetIterationTime (ms / 1000.0);
    }
    state.counters["teardown_ms"] = longest;
    WebApiSettings::setRoots ({}, {});
}
BENCHMARK (ownerTeardownDuringHungExchange)
    ->Arg (50)
    ->Arg (300)
    ->Arg (700)
    ->Arg (950)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

static void ownerTeardownDuringLargeReply (benchmark::State& state)
{
    // A 15.6 MB reply that arrives at 8 MB a second (the head first, then a piece every 100 ms); the teardown
    // starts state.range (0) ms after the request, while the body is still arriving.
    const auto text = arrayOfRecords (sixteenMegabytes, 15600000);
    juce::MemoryBlock body (text.toRawUTF8(), text.getNumBytesAsUTF8());
    cantrel::test::LoopbackServer server ("127.0.0.1", body, "application/json", 8 * 1024 * 1024);
    if (!server.isListening())
    {
        state.SkipWithError ("no loopback port");
        return;
    }
    WebApiSettings::setRoots (server.root() + "API/", server.root());

    double longest = 0.0;
    for (auto _ : state)
    {
        auto adaptor = std::make_unique<API_Adaptor>();
        const auto before = server.requests().size();
        adaptor->addRequest (API_Adaptor::endpoint ("presets/get_pack/"), API_Adaptor::apiCall);
        while (server.requests().size() == before)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (state.range (0)));

        const auto start = std::chrono::steady_clock::now();
        adaptor.reset();
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        longest = juce::jmax (longest, ms);
        state.SetIterationTime (ms / 1000.0);
    }
    state.counters["teardown_ms"] = longest;
    WebApiSettings::setRoots ({}, {});
}
BENCHMARK (ownerTeardownDuringLargeReply)
    ->Arg (200)
    ->Arg (900)
    ->Arg (1600)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3);
