#pragma once

#include "online/API_Adaptor.h"
#include "online/WebApiSettings.h"
#include "support/TestHelpers.h"
#include "support/WebStandIn.h"

#include <gtest/gtest.h>

/** A running stand-in, a fresh user-data tree, no sign-in token, and the client's messages recorded. */
class WebClientFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standIn.isRunning()) << "the web API stand-in did not start";
        API_Adaptor::setUserData (userData);
        WebIdentity::clearToken();
        API_Adaptor::setMessageRecorder (
            [this] (const juce::String& text)
            {
                const juce::ScopedLock sl (toastLock);
                toasts.add (text);
            });
    }

    void TearDown() override
    {
        API_Adaptor::setMessageRecorder (nullptr);
        WebIdentity::clearToken();
        API_Adaptor::setUserData (juce::ValueTree ("userData"));
    }

    juce::StringArray getToasts()
    {
        const juce::ScopedLock sl (toastLock);
        return toasts;
    }

    /** Seeds ann@example.test (balance 20) and signs her in through the client. */
    void signInAnn (API_Adaptor& adaptor)
    {
        standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","name":"Ann","balance":20},)"
                      R"({"email":"bob@example.test","password":"pw-bob","name":"Bob","balance":20}]})");
        const auto reply = adaptor.customer_Login ("ann@example.test", "pw-ann");
        for (int i = 0; i < reply.getNumProperties(); ++i)
            userData.setProperty (reply.getPropertyName (i), reply.getProperty (reply.getPropertyName (i)), nullptr);
        standIn.clearRequests();
    }

    /** Pumps until the stand-in has recorded a request to the endpoint, or the time-out. */
    juce::Array<juce::var> waitForRequestsTo (const juce::String& path, int count = 1, int timeoutMs = 10000)
    {
        juce::Array<juce::var> found;
        cantrel::test::pumpUntil (
            [&]
            {
                found = standIn.requestsTo (path);
                return found.size() >= count;
            },
            timeoutMs);
        return found;
    }

    /** Pumps until the adaptor has no queued request and its worker is idle. */
    static bool waitUntilIdle (API_Adaptor& adaptor, int timeoutMs = 10000)
    {
        return cantrel::test::pumpUntil (
            [&]
            { return adaptor.getNumQueuedRequests() == 0 && !adaptor.isThreadRunning() && !adaptor.isTimerRunning(); },
            timeoutMs);
    }

    cantrel::test::WebStandIn standIn;
    juce::ValueTree userData{"userData"};
    juce::CriticalSection toastLock;
    juce::StringArray toasts;
};
