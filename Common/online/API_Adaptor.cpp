#include "online/API_Adaptor.h"

API_Adaptor::API_Adaptor()
    : juce::Thread ("API connection")
{
}

API_Adaptor::~API_Adaptor() { stopThread (10000); }

void API_Adaptor::setUserData (juce::ValueTree newUserData) { userData = newUserData; }

void API_Adaptor::pingUsageStats (juce::String, float) { usagePinged = true; }

juce::ValueTree API_Adaptor::getUserInfo (juce::String, bool) { return {}; }

void API_Adaptor::saveResponse (Response response)
{
    {
        const juce::ScopedLock sl (responseLock);
        responses.add (std::move (response));
    }

    if (replyCallback)
        replyCallback();
}

juce::Array<API_Adaptor::Response> API_Adaptor::takeResponses()
{
    const juce::ScopedLock sl (responseLock);
    auto taken = responses;
    responses.clear();
    return taken;
}

void API_Adaptor::run() {}
