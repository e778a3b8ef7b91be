#include "WebClientFixture.h"
#include "support/LoopbackServer.h"

#include "core/SharedConstants.h"
#include "online/ExchangeDeadline.h"
#include "online/JsonToJuceReader.h"
#include "shared/MySharedData.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using WebClient = WebClientFixture;

namespace
{
juce::URL presetLookup (const juce::String& name)
{
    return API_Adaptor::endpoint ("presets/get_preset/").withParameter ("preset_name", name);
}

/** Keeps what the framework logs while it exists: a thread killed by force says so there. */
class LogRecorder : public juce::Logger
{
public:
    LogRecorder()
        : previous (juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger (this);
    }
    ~LogRecorder() override { juce::Logger::setCurrentLogger (previous); }

    juce::String text() const
    {
        const juce::ScopedLock sl (lock);
        return lines.joinIntoString ("\n");
    }

private:
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::StringArray lines;
};

juce::MemoryBlock wideArray (int elements, const std::function<juce::String (int)>& element)
{
    juce::MemoryOutputStream out;
    out << "[";
    for (int i = 0; i < elements; ++i)
        out << (i == 0 ? "" : ",") << element (i);
    out << "]";
    return out.getMemoryBlock();
}

int repliesTo (API_Adaptor& adaptor, const juce::String& path)
{
    int count = 0;
    for (const auto& r : adaptor.getResponses())
        count += r.url.toString (false) == API_Adaptor::endpoint (path).toString (false) ? 1 : 0;
    return count;
}
} // namespace

TEST_F (WebClient, IdenticalQueuedRequestsSendOneAndDifferentOnesKeepTheirRepliesUntilRead)
{
    API_Adaptor adaptor;
    standIn.fault (R"({"path":"presets/get_pack/","kind":"delay","delay_ms":400,"count":1})");

    // The slow call holds the worker, so the rest wait in the queue together.
    adaptor.addRequest (API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", "1"), API_Adaptor::apiCall);
    ASSERT_TRUE (waitForRequestsTo ("presets/get_pack/").size() == 1);
    adaptor.addRequest (presetLookup ("A"), API_Adaptor::apiCall);
    adaptor.addRequest (presetLookup ("A"), API_Adaptor::apiCall);
    adaptor.addRequest (presetLookup ("B"), API_Adaptor::apiCall);
    EXPECT_EQ (adaptor.getNumQueuedRequests(), 2);

    ASSERT_TRUE (waitUntilIdle (adaptor));
    const auto sent = standIn.requestsTo ("presets/get_preset/");
    ASSERT_EQ (sent.size(), 2);
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "preset_name"), "A");
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[1], "preset_name"), "B");

    // Nobody has read them yet, so both replies of the endpoint are there; the newest is B's.
    {
        const juce::ScopedLock sl (adaptor.responsesLock);
        EXPECT_EQ (adaptor.responses.size(), 3);
    }
    const auto stored = adaptor.getMostRecentResponseOfType (presetLookup ("other"));
    EXPECT_EQ (stored.url.toString (true), presetLookup ("B").toString (true));
    EXPECT_EQ (stored.code, 200);
    EXPECT_TRUE (stored.tree.isValid());

    // Once the replies were handed out here, a newer reply of the endpoint takes their place; a newer answer to
    // the same request replaces the older one whether it was read or not.
    EXPECT_EQ (repliesTo (adaptor, "presets/get_preset/"), 2);
    adaptor.saveResponse (presetLookup ("C"), R"({"id":3})", 200);
    EXPECT_EQ (repliesTo (adaptor, "presets/get_preset/"), 1);

    adaptor.saveResponse (presetLookup ("D"), R"({"id":4})", 200); // C was read: D takes its place
    adaptor.saveResponse (presetLookup ("E"), R"({"id":6})", 200); // D was not: both stay
    adaptor.saveResponse (presetLookup ("D"), R"({"id":5})", 200); // the same request: the newer answer only
    const juce::ScopedLock sl (adaptor.responsesLock);
    ASSERT_EQ (adaptor.responses.size(), 3);
    EXPECT_EQ (adaptor.responses[1].url.toString (true), presetLookup ("E").toString (true));
    EXPECT_EQ (adaptor.responses[2].url.toString (true), presetLookup ("D").toString (true));
    EXPECT_EQ ((int) adaptor.responses[2].tree.getProperty ("id"), 5);
}

TEST_F (WebClient, RepliesAreRemovedIgnoringCase)
{
    API_Adaptor adaptor;
    adaptor.saveResponse (presetLookup ("Old"), R"({"id":1})", 200);
    adaptor.saveResponse (API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", "3"), "{}", 200);
    EXPECT_TRUE (adaptor.getLastTree().isValid());

    API_Adaptor::Response upper;
    upper.url = juce::URL (API_Adaptor::endpoint ("presets/get_pack/").toString (false).toUpperCase())
                    .withParameter ("ID", "3");
    adaptor.removeResponse (upper);
    ASSERT_EQ (adaptor.getResponses().size(), 1);
    EXPECT_EQ ((int) adaptor.getLastTree().getProperty ("id"), 1);
}

TEST_F (WebClient, RepliesStayUntilReadAndOnlyAFullStoreDropsThoseReadLongAgo)
{
    API_Adaptor adaptor;
    const auto clip = [] (int id)
    { return API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (id)); };

    // Ages the replies in [from, to): stored storedAgo ms ago, and read readAgo ms ago (-1: not read).
    const auto age = [&] (int from, int to, juce::uint32 storedAgo, int readAgo)
    {
        const auto now = juce::Time::getMillisecondCounter();
        const juce::ScopedLock sl (adaptor.responsesLock);
        for (int i = from; i < to; ++i)
        {
            auto& r = adaptor.responses.getReference (i);
            r.stamp = now - storedAgo;
            r.readAt = readAgo < 0 ? 0u : now - (juce::uint32) readAgo;
        }
    };
    const auto storedIds = [&]
    {
        juce::Array<int> ids;
        const juce::ScopedLock sl (adaptor.responsesLock);
        for (const auto& r : adaptor.responses)
            ids.add (r.url.getParameterValues()[0].getIntValue());
        return ids;
    };

    // Fewer than ten: nothing goes, not after a worker run either, however long ago they were read.
    for (int i = 0; i < 8; ++i)
        adaptor.saveResponse (clip (i), "{}", 200);
    age (0, 8, 60000, 60000);
    adaptor.removeOldResponses();
    EXPECT_EQ (storedIds(), juce::Array<int> ({0, 1, 2, 3, 4, 5, 6, 7}));
    adaptor.addRequest (API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", "1"), API_Adaptor::apiCall);
    ASSERT_TRUE (waitUntilIdle (adaptor));
    EXPECT_EQ (storedIds(), juce::Array<int> ({0, 1, 2, 3, 4, 5, 6, 7, 1}));

    // Ten or more: the replies read more than 5000 ms ago go; one read just now stays, and so does one nobody
    // has read, however long ago it came.
    adaptor.saveResponse (presetLookup ("x"), "{}", 200);
    age (0, 10, 60000, 6000);
    age (3, 5, 60000, -1);
    age (5, 6, 60000, 1000);
    adaptor.removeOldResponses();
    EXPECT_EQ (storedIds(), juce::Array<int> ({3, 4, 5}));
}

TEST_F (WebClient, AStoreNobodyReadsIsCutOldestFirst)
{
    API_Adaptor adaptor;
    for (int i = 0; i < API_Adaptor::maxStoredReplies + 6; ++i)
        adaptor.saveResponse (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (i)),
                              "{}", 200);

    const juce::ScopedLock sl (adaptor.responsesLock);
    ASSERT_EQ (adaptor.responses.size(), API_Adaptor::maxStoredReplies);
    EXPECT_EQ (adaptor.responses.getFirst().url.getParameterValues()[0], "6");
    EXPECT_EQ (adaptor.responses.getLast().url.getParameterValues()[0],
               juce::String (API_Adaptor::maxStoredReplies + 5));
}

TEST_F (WebClient, OnlyTheMessageThreadReadsReplies)
{
    API_Adaptor adaptor;
    adaptor.saveResponse (presetLookup ("A"), "{}", 200);

    std::thread elsewhere ([&] { adaptor.getResponses(); });
    elsewhere.join();
    {
        const juce::ScopedLock sl (adaptor.responsesLock);
        EXPECT_EQ (adaptor.responses.getFirst().readAt, 0u);
    }

    adaptor.getResponses();
    const juce::ScopedLock sl (adaptor.responsesLock);
    EXPECT_NE (adaptor.responses.getFirst().readAt, 0u);
}

TEST_F (WebClient, StatusIsRecordedAndAnErrorPageGivesAnEmptyTree)
{
    API_Adaptor adaptor;
    int calls = 0;
    adaptor.onResponse = [&] { ++calls; };

    const struct
    {
        const char* fault;
        int code;
    } cases[] = {{R"({"path":"presets/get_preset/","kind":"status","status":500,"body":"{\"id\":3}"})", 500},
                 {R"({"path":"presets/get_preset/","kind":"status","status":404,"body":"{\"id\":3}"})", 404},
                 {R"({"path":"presets/get_preset/","kind":"nonjson"})", 200},
                 {R"({"path":"presets/get_preset/","kind":"empty"})", 200}};

    for (const auto& c : cases)
    {
        standIn.fault (c.fault);
        const auto reply = adaptor.makeAPICall (presetLookup ("x"), true);
        EXPECT_EQ (reply.code, c.code) << c.fault;
        EXPECT_EQ (reply.tree.getNumProperties() + reply.tree.getNumChildren(), 0) << c.fault;
    }
    EXPECT_EQ (calls, 4);

    standIn.fault (R"({"path":"presets/get_preset/","kind":"drop"})");
    const auto dropped = adaptor.makeAPICall (presetLookup ("x"), true);
    EXPECT_EQ (dropped.code, 0);
    EXPECT_TRUE (dropped.text.isEmpty());
}

TEST_F (WebClient, SignInKeepsTheTokenOutOfTheUserDataAndSendsItAsABearer)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);

    EXPECT_FALSE (userData.hasProperty ("token"));
    EXPECT_EQ (userData.getProperty ("email").toString(), "ann@example.test");
    EXPECT_TRUE (WebIdentity::getToken().isNotEmpty());

    adaptor.getPreset (12, true);
    const auto sent = standIn.requestsTo ("presets/get_preset/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0]["token"].toString(), WebIdentity::getToken());

    // A merged sign-in reply never writes a secret into the user file.
    {
        juce::SharedResourcePointer<MySharedData> shared;
        EXPECT_EQ (MySharedData::unregisteredEmail, WebIdentity::noUserEmail);
        juce::ValueTree record ("response");
        record.setProperty ("email", "ann@example.test", nullptr);
        record.setProperty ("token", "secret-token", nullptr);
        record.setProperty ("password", "pw-ann", nullptr);
        shared->update_HM_UserData (record);
        shared->saveUserData();
        EXPECT_FALSE (shared->userData.hasProperty ("token"));
        const auto written = settingsDir().getChildFile (userDataFileName).loadFileAsString();
        EXPECT_FALSE (written.contains ("secret-token"));
        EXPECT_FALSE (written.contains ("pw-ann"));
        shared->logout();
    }
    API_Adaptor::setUserData (userData);
}

TEST_F (WebClient, TheTokenGoesOnlyToTheApisOwnSchemeHostAndPort)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);
    const auto token = WebIdentity::getToken();
    ASSERT_TRUE (token.isNotEmpty());
    cantrel::test::LoopbackServer elsewhere ("127.0.0.2", juce::MemoryBlock ("{}", 2));
    cantrel::test::LoopbackServer otherPort ("127.0.0.1", juce::MemoryBlock ("{}", 2));
    ASSERT_TRUE (elsewhere.isListening() && otherPort.isListening());

    // User information in front of another host: nothing goes out at all.
    const auto hostile = "http://127.0.0.1:" + juce::String (standIn.getPort())
                         + "@127.0.0.2:" + juce::String (elsewhere.getPort()) + "/API/presets/get_preset/";
    EXPECT_EQ (adaptor.post (juce::URL (hostile), 2000).status, 0);
    EXPECT_EQ (elsewhere.connections(), 0);

    // The API's host at another port is this machine, so it may be asked, but never with the token.
    EXPECT_EQ (adaptor.post (juce::URL (otherPort.root() + "API/presets/get_preset/"), 2000).status, 200);
    ASSERT_EQ (otherPort.requests().size(), 1);
    EXPECT_FALSE (otherPort.requests()[0].containsIgnoreCase ("authorization"));
    EXPECT_FALSE (otherPort.requests()[0].contains (token));

    adaptor.getPreset (12, true);
    const auto sent = standIn.requestsTo ("presets/get_preset/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0]["token"].toString(), token);
}

TEST_F (WebClient, ARefusedTokenSignsTheUserOut)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);
    ASSERT_TRUE (userData.hasProperty ("id"));

    standIn.fault (R"({"path":"presets/get_pack/","kind":"status","status":401,"count":1})");
    adaptor.makeAPICall (API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", "1"), true);

    EXPECT_TRUE (WebIdentity::getToken().isEmpty());
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !userData.hasProperty ("id"); }, 3000));
}

TEST_F (WebClient, DestructionClosesAConnectionTheWorkerIsBlockedIn)
{
    // The server holds the worker in its exchange (a trickle of minutes, no deadline within reach) until the
    // test releases it: the client goes while the server still holds it, so it closed the connection.
    juce::MemoryBlock body (100000);
    body.fillWith ('x');
    cantrel::test::LoopbackServer held ("127.0.0.1", body, "application/json", 200);
    ASSERT_TRUE (held.isListening());
    WebApiSettings::setRoots (held.root() + "API/", held.root());
    cantrel::test::ScopedExchangeDeadline deadline (10 * 60 * 1000);
    cantrel::test::ReleaseGuard guard (held);

    auto adaptor = std::make_unique<API_Adaptor>();
    adaptor->addRequest (API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", "1"), API_Adaptor::apiCall);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return held.requests().size() == 1; }, 10000));

    adaptor.reset();
    EXPECT_FALSE (guard.wasNeeded()) << "the client waited for the server";
    guard.done();
    EXPECT_EQ (held.served(), 0);
    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
}

TEST_F (WebClient, AClientDestroyedWhileItsWorkerConvertsAReplyIsWaitedForAndStoresNothing)
{
    // As many records as a reply may hold. The worker is held at the start of the conversion until the teardown
    // asks it to stop, so that the teardown lands inside the conversion; then it goes on at once, or only after
    // working for longer than a stop used to wait before it killed the thread, without a system call (where a
    // kill would take effect) on the way.
    const auto body =
        wideArray (JsonToJuceReader::maxEntries / 2, [] (int i) { return "{\"id\":" + juce::String (i) + "}"; });
    cantrel::test::LoopbackServer server ("127.0.0.1", body);
    ASSERT_TRUE (server.isListening());
    WebApiSettings::setRoots (server.root() + "API/", server.root());

    const struct
    {
        const char* name;
        int busyAfterStopMs;
    } cases[] = {{"going on at once", 0}, {"going on after 2.5 s of work", 2500}};

    for (const auto& c : cases)
    {
        LogRecorder log;
        std::atomic<bool> converting{false}, heldToTheEnd{false}, stored{false};
        auto adaptor = std::make_unique<API_Adaptor>();
        adaptor->onResponse = [&] { stored = true; };
        adaptor->onConversionBegins = [&, busyMs = c.busyAfterStopMs]
        {
            converting = true;
            while (!juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep (1);

            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (busyMs);
            while (std::chrono::steady_clock::now() < until)
            {
            }
            heldToTheEnd = true;
        };

        adaptor->addRequest (API_Adaptor::endpoint ("marketing/get_news/"), API_Adaptor::apiCall);
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return converting.load(); }, 20000)) << c.name;

        const auto start = juce::Time::getMillisecondCounterHiRes();
        adaptor.reset();
        RecordProperty (juce::String (c.name).replaceCharacter (' ', '_').toStdString() + "_teardown_ms",
                        juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start));

        EXPECT_TRUE (heldToTheEnd) << c.name;
        EXPECT_FALSE (stored) << c.name;
        EXPECT_FALSE (log.text().contains ("killing thread")) << c.name;
    }
    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
}

TEST_F (WebClient, AReplyHandlerThatRunsLongIsWaitedForNotKilled)
{
    // The handler runs on the worker for a call, on the download's thread for a file, and holds it longer than a
    // stop has ever waited; the owner goes meanwhile.
    standIn.seed (R"({"files":[{"path":"/API/Media/slow/handler.wav","content":"RIFF"}]})");
    const struct
    {
        const char* name;
        bool download;
        int holdMs;
    } cases[] = {{"a call", false, 2500}, {"a download", true, 5500}};

    for (const auto& c : cases)
    {
        LogRecorder log;
        std::atomic<bool> entered{false}, finished{false};
        auto adaptor = std::make_unique<API_Adaptor>();
        adaptor->onResponse = [&, hold = c.holdMs]
        {
            entered = true;
            juce::Thread::sleep (hold);
            finished = true;
        };

        if (c.download)
            adaptor->download (juce::URL (standIn.apiRoot() + "Media/slow/handler.wav"));
        else
            adaptor->addRequest (presetLookup ("A"), API_Adaptor::apiCall);
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return entered.load(); }, 10000)) << c.name;

        adaptor.reset();
        EXPECT_TRUE (finished) << c.name;
        EXPECT_FALSE (log.text().contains ("killing thread")) << c.name;
    }
    downloadDirectory().getChildFile ("API/Media/slow").deleteRecursively();
}

TEST_F (WebClient, CancelledCallsEndAtOnceAndTheClientGoesOnServing)
{
    // The server holds the call (a trickle of minutes, no deadline within reach) until the test releases it.
    juce::MemoryBlock body (100000);
    body.fillWith ('x');
    cantrel::test::LoopbackServer held ("127.0.0.1", body, "application/json", 200);
    ASSERT_TRUE (held.isListening());
    WebApiSettings::setRoots (held.root() + "API/", held.root());
    cantrel::test::ScopedExchangeDeadline deadline (10 * 60 * 1000);
    API_Adaptor adaptor;

    struct Caller : juce::Thread
    {
        explicit Caller (API_Adaptor& a)
            : juce::Thread ("caller")
            , adaptor (a)
        {
        }
        void run() override
        {
            while (callOnlyOnceAskedToExit && !threadShouldExit())
                wait (5);
            reply = adaptor.makeAPICall (API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", "1"), true);
        }
        API_Adaptor& adaptor;
        API_Adaptor::Response reply;
        bool callOnlyOnceAskedToExit = false;
    } caller (adaptor);

    caller.startThread();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return held.requests().size() == 1; }, 10000));
    {
        cantrel::test::ReleaseGuard guard (held);
        caller.signalThreadShouldExit();
        adaptor.cancelCalls();
        EXPECT_TRUE (caller.waitForThreadToExit (30000));
        EXPECT_FALSE (guard.wasNeeded()) << "the cancelled call waited for the server";
    }
    EXPECT_EQ (caller.reply.code, 0);
    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());

    // A thread that was asked to exit makes no connection at all.
    standIn.clearRequests();
    caller.callOnlyOnceAskedToExit = true;
    caller.startThread();
    caller.signalThreadShouldExit();
    EXPECT_TRUE (caller.waitForThreadToExit (10000));
    EXPECT_EQ (caller.reply.code, 0);
    EXPECT_TRUE (standIn.requestsTo ("presets/get_pack/").isEmpty());

    // The client itself was not stopped: the next call goes through.
    const auto next = adaptor.makeAPICall (presetLookup ("A"), true);
    EXPECT_EQ (next.code, 200);
    EXPECT_EQ (standIn.requestsTo ("presets/get_preset/").size(), 1);
}

TEST_F (WebClient, ATricklingServerIsLeftAtTheDeadlineByACallAndByADownload)
{
    // 100 KB at 200 bytes a second, the head of the reply included: more than eight minutes for all of it, and
    // fast enough for curl's own limit (100 bytes a second) never to end it.
    juce::MemoryBlock body (100000);
    body.fillWith ('x');
    cantrel::test::LoopbackServer trickle ("127.0.0.1", body, "application/json", 200);
    ASSERT_TRUE (trickle.isListening());
    WebApiSettings::setRoots (trickle.root() + "API/", trickle.root());
    cantrel::test::ScopedExchangeDeadline deadline (2000);

    // Only the deadline can end an exchange while the server still trickles; the guard lets a call that missed
    // its deadline come back after a while, with the whole reply served.
    API_Adaptor adaptor;
    cantrel::test::ReleaseGuard guard (trickle);
    const auto exchange = adaptor.post (juce::URL (trickle.root() + "API/presets/get_preset/"), 10000);
    EXPECT_TRUE (exchange.text.isEmpty()) << "a reply still arriving at the deadline is none";
    EXPECT_EQ (trickle.served(), 0) << "the call waited for the reply's end";
    EXPECT_EQ (trickle.requests().size(), 1);

    // A download ends as a failed one: nothing is kept, not even its temporary file.
    const auto target = downloadDirectory().getChildFile ("API/Media/slow.wav");
    adaptor.addDownload (juce::URL (trickle.root() + "API/Media/slow.wav"), target);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return trickle.connections() == 2; }, 10000));
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return adaptor.getNumQueuedRequests() == 0 && !adaptor.isDownloading(); }, 30000));
    EXPECT_EQ (trickle.served(), 0) << "the download waited for the reply's end";
    guard.done();
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (target.getSiblingFile ("slow.wav.tmp").exists());
    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
}

TEST_F (WebClient, NoPlainHttpBeyondThisMachine)
{
    API_Adaptor adaptor;
    WebApiSettings::setRoots ("http://192.0.2.1/API/");
    const auto reply = adaptor.makeAPICall (API_Adaptor::endpoint ("presets/get_pack/"), true);
    EXPECT_EQ (reply.code, 0);
    WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
    EXPECT_TRUE (standIn.requests().isEmpty());
}

TEST_F (WebClient, AReplyThatHidesItsNestingInASingleQuotedStringIsRefusedOnTheWorker)
{
    // Closers inside a single-quoted string, then 60,000 levels that the parser would enter (about 180 KB).
    const int n = 60000;
    const auto body = "['" + juce::String::repeatedString ("]", n + 10) + "'," + juce::String::repeatedString ("[", n)
                      + juce::String::repeatedString ("]", n) + "]";
    standIn.fault (R"({"path":"presets/get_preset/","kind":"status","status":200,"count":1,"body":)"
                   + juce::JSON::toString (body) + "}");

    API_Adaptor adaptor;
    adaptor.addRequest (presetLookup ("x"), API_Adaptor::apiCall);
    ASSERT_TRUE (waitUntilIdle (adaptor));
    const auto reply = adaptor.getMostRecentResponseOfType (presetLookup ("x"));
    EXPECT_EQ (reply.code, 200);
    EXPECT_EQ (reply.text, body);
    EXPECT_EQ (reply.tree.getNumChildren() + reply.tree.getNumProperties(), 0);
}

TEST_F (WebClient, DeepAndHugeRepliesAreRefused)
{
    API_Adaptor adaptor;

    standIn.fault (R"({"path":"presets/get_preset/","kind":"deep","depth":10000,"count":1})");
    const auto deep = adaptor.makeAPICall (presetLookup ("x"), true);
    EXPECT_EQ (deep.code, 200);
    EXPECT_EQ (deep.tree.getNumChildren(), 0);

    standIn.fault (R"({"path":"presets/get_preset/","kind":"huge","bytes":104857600,"count":1})");
    const auto huge = adaptor.makeAPICall (presetLookup ("x"), true);
    EXPECT_TRUE (huge.text.isEmpty());
    EXPECT_EQ (huge.tree.getNumProperties(), 0);
}

TEST_F (WebClient, AFailedPictureUploadMailsSupportAboutThePicture)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);
    const auto picture = juce::File::createTempFile (".jpeg");
    ASSERT_TRUE (picture.replaceWithText ("jpeg"));

    for (const auto* fault : {R"({"path":"registration/upload_profile_image/","kind":"status","status":500,"count":1})",
                              R"({"path":"registration/upload_profile_image/","kind":"nonjson","count":1})",
                              R"({"path":"registration/upload_profile_image/","kind":"empty","count":1})",
                              R"({"path":"registration/upload_profile_image/","kind":"drop","count":1})"})
    {
        standIn.clearRequests();
        standIn.fault (fault);
        adaptor.uploadProfileImage (picture);
        const auto mails = standIn.requestsTo ("send_error_email/");
        ASSERT_EQ (mails.size(), 1) << fault;
        EXPECT_EQ (cantrel::test::WebStandIn::field (mails[0], "subject"), "ERROR") << fault;
        EXPECT_EQ (cantrel::test::WebStandIn::field (mails[0], "message"), "connection error trying to upload picture")
            << fault;
    }
    picture.deleteFile();
}
