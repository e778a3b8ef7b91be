#pragma once

// The processor's client of the maker's web API. This holds what a processor needs of it from the start: the
// reply callback, the shared user-data tree, the replies stored so far and the "API connection" worker
// thread that requests run on. Requests are queued for that thread; nothing goes to the network until a
// request is made, so a processor constructs and tears down without touching it.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class API_Adaptor : public juce::Thread
{
public:
    /** One stored reply: the request path it answers and the parsed reply tree. */
    struct Response
    {
        juce::String path;
        juce::ValueTree reply;
    };

    API_Adaptor();
    ~API_Adaptor() override;

    /** Called each time a reply has been stored, on the thread that stored it. Set and cleared by the owner. */
    std::function<void()> replyCallback;

    void setUserData (juce::ValueTree userData);
    juce::ValueTree getUserData() const { return userData; }

    /** Once per client: queues a usage start notice for the product. */
    void pingUsageStats (juce::String productName, float version);
    bool hasPingedUsageStats() const noexcept { return usagePinged; }

    /** Requests the user's information. With `wait`, returns the reply ("userData"), else an invalid tree and
        the reply arrives through the reply callback. Without a connection the reply is an invalid tree. */
    juce::ValueTree getUserInfo (juce::String email, bool wait);

    /** Stores a reply and calls the reply callback on this thread. */
    void saveResponse (Response response);

    /** Takes the stored replies out, oldest first. Any thread. */
    juce::Array<Response> takeResponses();

    void run() override;

private:
    juce::ValueTree userData;
    bool usagePinged = false;
    juce::CriticalSection responseLock;
    juce::Array<Response> responses;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
