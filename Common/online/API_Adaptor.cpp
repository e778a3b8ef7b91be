#include "online/API_Adaptor.h"

#include "core/SharedConstants.h"
#include "core/ThreadNames.h"
#include "core/UserIdentity.h"
#include "online/DownloadJob.h"
#include "online/JsonToJuceReader.h"
#include "online/WebApiSettings.h"
#include "online/WebCallRun.h"
#include "online/WebExchange.h"

namespace
{
constexpr int queuedCallTimeoutMs = 3000;
constexpr int uploadTimeoutMs = 150000;
constexpr int synchronousCallTimeoutMs = 5000;
constexpr juce::uint32 replyLifetimeMs = 5000;
constexpr int minimumCallDeadlineMs = 10000;

struct SharedUserData
{
    SharedUserData() { identity.follow (tree); }

    juce::CriticalSection lock;
    juce::ValueTree tree{"userData"};
    // The calls read the user's identity on the worker and download threads, while the tree is the message
    // thread's: they read this copy instead.
    UserIdentity identity;
};

SharedUserData& sharedUserData()
{
    static SharedUserData instance;
    return instance;
}

struct Messages
{
    juce::CriticalSection lock;
    std::function<void (const juce::String&)> recorder;
    void (*presenter) (juce::String) = nullptr;
};

Messages& messages()
{
    static Messages instance;
    return instance;
}

bool isAddressOfEndpoint (const API_Adaptor::Response& r, const juce::URL& url)
{
    return r.url.toString (false) == url.toString (false);
}

/** Stored replies count as read when they are handed out on the message thread, where their owners look. */
bool handsOutToOwners() { return juce::MessageManager::existsAndIsCurrentThread(); }

void markRead (API_Adaptor::Response& r)
{
    if (r.readAt == 0)
        r.readAt = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
}
} // namespace

API_Adaptor::API_Adaptor()
    : juce::Thread (ThreadNames::apiConnection)
{
    responses.ensureStorageAllocated (8);

    if (appDir().getChildFile (crashLogFileName).existsAsFile())
        sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    stopWorker();
    masterReference.clear();

    // Jobs are destroyed outside the lock: one that is just finishing reports to us under it.
    juce::OwnedArray<DownloadJob> abandoned;
    {
        const juce::ScopedLock sl (downloadLock);
        abandoned.swapWith (downloads);
    }
}

void API_Adaptor::stopWorker()
{
    stopTimer();
    signalThreadShouldExit();
    {
        // A worker waiting in an exchange is woken and ends it itself; one converting a reply sees the stop
        // request between records (or once the framework's parser, which cannot be stopped, has returned).
        const juce::ScopedLock sl (connectionsLock);
        closing = true;
        for (auto* exchange : openExchanges)
            exchange->stop();
    }

    // Waited for, never killed: a killed thread runs on to its next system call, into an adaptor that is gone.
    stopThread (-1);

    // A download reports on its own thread, and its report (a preset load, say) may still be running after the
    // job counts as done. Every job ends here, so that no report reaches an owner that is going away.
    juce::OwnedArray<DownloadJob> ended;
    {
        const juce::ScopedLock sl (downloadLock);
        ended.swapWith (downloads);
    }
    // Destroyed outside the lock: a job that is just finishing reports to us under it.
}

void API_Adaptor::cancelCalls()
{
    const juce::ScopedLock sl (connectionsLock);
    for (auto* exchange : openExchanges)
        exchange->stop();
}

//==============================================================================
void API_Adaptor::setUserData (juce::ValueTree tree)
{
    {
        const juce::ScopedLock sl (sharedUserData().lock);
        sharedUserData().tree = tree;
    }

    sharedUserData().identity.follow (tree);
}

juce::ValueTree API_Adaptor::getUserData()
{
    const juce::ScopedLock sl (sharedUserData().lock);
    return sharedUserData().tree;
}

int API_Adaptor::userId() { return sharedUserData().identity.getId(); }

juce::String API_Adaptor::userEmail() { return userIdentity().email; }

UserIdentity::Snapshot API_Adaptor::userIdentity() { return sharedUserData().identity.get(); }

void API_Adaptor::setUserDataProperty (const juce::Identifier& key, const juce::var& value)
{
    auto userData = getUserData();
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
        userData.setProperty (key, value, nullptr);
    else
        juce::MessageManager::callAsync ([userData, key, value]() mutable
                                         { userData.setProperty (key, value, nullptr); });
}

juce::URL API_Adaptor::endpoint (const juce::String& path) { return juce::URL (WebApiSettings::apiRoot() + path); }

void API_Adaptor::setMessageRecorder (std::function<void (const juce::String&)> recorder)
{
    const juce::ScopedLock sl (messages().lock);
    messages().recorder = std::move (recorder);
}

void API_Adaptor::setMessagePresenter (void (*presenter) (juce::String))
{
    const juce::ScopedLock sl (messages().lock);
    messages().presenter = presenter;
}

void API_Adaptor::displayMessage (const juce::String& text)
{
    const juce::ScopedLock sl (messages().lock);
    if (messages().recorder)
        messages().recorder (text);
    else if (messages().presenter != nullptr)
        messages().presenter (text);
}

//==============================================================================
API_Adaptor::Exchange API_Adaptor::post (const juce::URL& url, int connectionTimeoutMs)
{
    return postWithHeader (url, connectionTimeoutMs, WebIdentity::authorisationHeaderFor (url), true);
}

API_Adaptor::Exchange API_Adaptor::postWithSession (const juce::URL& url, int connectionTimeoutMs,
                                                    const juce::String& token)
{
    return postWithHeader (url, connectionTimeoutMs, WebIdentity::authorisationHeaderFor (url, token), false);
}

API_Adaptor::Exchange API_Adaptor::postWithHeader (const juce::URL& url, int connectionTimeoutMs,
                                                   const juce::String& authorisation, bool signOutOnRefusal)
{
    Exchange result;
    if (!WebApiSettings::isSafeTransport (url))
        return result;

    // The connection time-out bounds only the connection and a stall; the exchange as a whole has its deadline.
    WebExchange exchange (url, true);
    exchange.withConnectionTimeout (connectionTimeoutMs)
        .withDeadline (juce::jmax (minimumCallDeadlineMs, 4 * connectionTimeoutMs))
        .withExtraHeaders (authorisation);

    {
        const juce::ScopedLock sl (connectionsLock);
        if (closing || juce::Thread::currentThreadShouldExit())
            return result;
        openExchanges.add (&exchange);
    }

    juce::MemoryOutputStream body;
    const auto outcome = exchange.run (
        [&body] (const void* data, size_t size)
        {
            // A reply beyond the limit is dropped whole.
            if (body.getDataSize() + size > (size_t) maxReplyBytes)
                return false;
            return body.write (data, size);
        });

    {
        const juce::ScopedLock sl (connectionsLock);
        openExchanges.removeFirstMatchingValue (&exchange);
    }

    // A cut reply, or one still arriving at the deadline or at a stop, is no reply; an exchange that was ended
    // before its reply came is no exchange at all, whatever head had arrived.
    const bool ended = outcome == WebExchange::Outcome::stopped || outcome == WebExchange::Outcome::deadlinePassed;
    result.status = ended ? 0 : exchange.getStatusCode();
    if (outcome == WebExchange::Outcome::complete)
        result.text = body.toUTF8();

    if (result.status == 401 && authorisation.isNotEmpty() && signOutOnRefusal)
        WebIdentity::signOutAfterRefusal (getUserData());

    return result;
}

juce::ValueTree API_Adaptor::parseTree (const juce::String& text, const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous (text, tree);
    return tree;
}

juce::ValueTree API_Adaptor::postForTree (const juce::URL& url, int connectionTimeoutMs, const juce::Identifier& type)
{
    const auto exchange = post (url, connectionTimeoutMs);
    if (exchange.status < 200 || exchange.status >= 300)
        return juce::ValueTree (type);
    return parseTree (exchange.text, type);
}

API_Adaptor::Response API_Adaptor::makeAPICall (juce::URL url, bool synchronous)
{
    if (WebApiSettings::apiRoot().isEmpty())
        return {};

    if (!synchronous)
    {
        addRequest (url, apiCall);
        return {};
    }

    const auto exchange = post (url, synchronousCallTimeoutMs);
    saveResponse (url, exchange.text, exchange.status);
    sendChangeMessage();

    const juce::ScopedLock sl (responsesLock);
    return responses.isEmpty() ? Response() : responses.getLast();
}

API_Adaptor::Response API_Adaptor::staticAPICall (juce::URL url)
{
    API_Adaptor adaptor;
    const auto exchange = adaptor.post (url, synchronousCallTimeoutMs);

    Response reply;
    reply.url = url;
    reply.code = exchange.status;
    reply.text = exchange.text;
    if (reply.isSuccess())
        reply.tree = parseTree (exchange.text, "response");
    reply.stamp = juce::Time::getMillisecondCounter();
    return reply;
}

//==============================================================================
void API_Adaptor::addRequest (juce::URL url, RequestType type, juce::File file)
{
    API_Request request;
    request.url = std::move (url);
    request.type = type;
    request.file = std::move (file);
    addRequest (std::move (request));
}

void API_Adaptor::addRequest (API_Request request)
{
    const auto text = request.url.toString (true);
    {
        const juce::ScopedLock sl (requestsLock);
        for (int i = requests.size(); --i >= 0;)
            if (requests.getReference (i).url.toString (true) == text)
                return;
        requests.add (std::move (request));
    }

    // The timer sees the run end and starts the next one; the worker itself never touches it.
    if (!isThreadRunning())
        startThread();
    startTimer (100);
}

int API_Adaptor::getNumQueuedRequests() const
{
    const juce::ScopedLock sl (requestsLock);
    return requests.size();
}

void API_Adaptor::run()
{
    API_Request request;
    bool found = false;
    {
        const juce::ScopedLock sl (requestsLock);
        if (!requests.isEmpty())
        {
            request = requests.getFirst();
            requests.remove (0);
            found = true;
        }
    }

    // The queue was emptied between the wake-up and this run: nothing to send.
    if (found)
        serve (request);

    if (threadShouldExit())
        return;

    sendChangeMessage();
}

void API_Adaptor::serve (const API_Request& request)
{
    switch (request.type)
    {
        case fileUpload:
        {
            isUploading = true;
            const auto exchange = post (request.url, uploadTimeoutMs);
            saveResponse (request.url, exchange.text, exchange.status);
            isUploading = false;
            break;
        }
        case fileDownload:
            startDownload (request.url, request.file);
            break;
        case apiCall:
        {
            const auto exchange = request.ownSession
                                      ? postWithSession (request.url, queuedCallTimeoutMs, request.sessionToken)
                                      : post (request.url, queuedCallTimeoutMs);
            if (threadShouldExit())
                return;
            saveResponse (request.url, exchange.text, exchange.status);
            break;
        }
        default:
            break;
    }
}

void API_Adaptor::timerCallback()
{
    if (isThreadRunning())
        return;

    stopTimer();
    threadComplete();
}

void API_Adaptor::threadComplete()
{
    if (getNumQueuedRequests() > 0)
    {
        startThread();
        startTimer (100);
    }

    removeOldResponses();
}

void API_Adaptor_Deleting::threadComplete() { delete this; }

//==============================================================================
API_Adaptor::Response API_Adaptor::saveResponse (juce::URL url, juce::String text, int code)
{
    const auto stopping = [this]
    {
        if (threadShouldExit())
            return true;
        const juce::ScopedLock sl (connectionsLock);
        return closing;
    };
    if (stopping() || text.startsWith ("file"))
        return {};

    Response reply;
    reply.code = code;
    reply.url = url;
    reply.text = text;

    // An error page is no answer: its text is kept for the record, its fields are not read. A reading that was
    // stopped (the worker's request was dropped, the owner is going, or the calling thread is) is no reply.
    if (code == 0 || reply.isSuccess())
    {
        JsonToJuceReader reader;
        reader.shouldStop = stopping;
        reader.onConversionBegins = onConversionBegins;
        reader.ReadJsonSynchronous (text, reply.tree);
        if (reader.wasStopped())
            return {};
    }

    reply.stamp = juce::Time::getMillisecondCounter();

    {
        // A newer answer to the same request replaces the older one, and one endpoint keeps one reply that was
        // read already; a reply nobody has read yet stays for its owner.
        const auto request = url.toString (true);
        const juce::ScopedLock sl (responsesLock);
        for (int i = responses.size(); --i >= 0;)
        {
            const auto& stored = responses.getReference (i);
            if (stored.url.toString (true) == request || (stored.readAt != 0 && isAddressOfEndpoint (stored, url)))
                responses.remove (i);
        }
        responses.add (reply);

        if (responses.size() > maxStoredReplies)
            responses.removeRange (0, responses.size() - maxStoredReplies);
    }

    if (onResponse)
        onResponse();
    return reply;
}

void API_Adaptor::removeResponse (const Response& r)
{
    const auto text = r.url.toString (true);
    const juce::ScopedLock sl (responsesLock);
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (true).equalsIgnoreCase (text))
            responses.remove (i);
}

void API_Adaptor::removeOldResponses()
{
    // Ageing counts from the reading: a reply stored while the message thread was busy has not been seen by
    // its owner, however old it is.
    const auto now = juce::Time::getMillisecondCounter();
    const juce::ScopedLock sl (responsesLock);
    if (responses.size() < fullStore)
        return;

    for (int i = responses.size(); --i >= 0;)
    {
        const auto readAt = responses.getReference (i).readAt;
        if (readAt != 0 && now - readAt > replyLifetimeMs)
            responses.remove (i);
    }
}

API_Adaptor::Response API_Adaptor::getMostRecentResponseOfType (const juce::URL& url)
{
    const bool read = handsOutToOwners();
    const juce::ScopedLock sl (responsesLock);
    for (int i = responses.size(); --i >= 0;)
        if (isAddressOfEndpoint (responses.getReference (i), url))
        {
            if (read)
                markRead (responses.getReference (i));
            return responses.getReference (i);
        }
    return {};
}

juce::ValueTree API_Adaptor::getLastTree()
{
    removeOldResponses();
    const bool read = handsOutToOwners();
    const juce::ScopedLock sl (responsesLock);
    if (responses.isEmpty())
        return {};
    if (read)
        markRead (responses.getReference (responses.size() - 1));
    return responses.getLast().tree;
}

juce::Array<API_Adaptor::Response> API_Adaptor::getResponses()
{
    const bool read = handsOutToOwners();
    const juce::ScopedLock sl (responsesLock);
    if (read)
        for (auto& r : responses)
            markRead (r);
    return responses;
}

void API_Adaptor::reset()
{
    clearAllResponses();
    const juce::ScopedLock sl (requestsLock);
    requests.clear();
}

void API_Adaptor::clearAllResponses()
{
    const juce::ScopedLock sl (responsesLock);
    responses.clear();
}
