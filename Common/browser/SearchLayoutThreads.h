#pragma once

// The two workers of the search panel, owned by the panel and stopped by its destructor. Each runs only while
// it has work; work handed over while a run is ending is never lost: the run decides to end under the same
// lock under which new work decides whether to start it, and a start waits for an ending run to be gone.

#include "browser/SearchLayout.h"
#include "core/ThreadNames.h"

class SearchLayout::SearchThread : public juce::Thread
{
public:
    explicit SearchThread (SearchLayout& ownerToUse)
        : juce::Thread (ThreadNames::presetSearch)
        , owner (ownerToUse)
    {
    }

    /** Starts the thread unless a run is going on, which will see the request. */
    void startIfIdle()
    {
        const juce::ScopedLock sl (runLock);
        if (active)
            return;
        active = true;
        waitForThreadToExit (-1);
        startThread();
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            if (owner.searchRequested.exchange (false))
            {
                owner.runLocalSearch (*this);
                continue;
            }

            const juce::ScopedLock sl (runLock);
            if (!owner.searchRequested.load())
            {
                active = false;
                return;
            }
        }
    }

private:
    SearchLayout& owner;
    juce::CriticalSection runLock;
    bool active = false;
};

class SearchLayout::OnlineResultsParser : public juce::Thread
{
public:
    explicit OnlineResultsParser (SearchLayout& ownerToUse)
        : juce::Thread (ThreadNames::onlineResults)
        , owner (ownerToUse)
    {
    }

    /** Queues a reply and starts the thread unless a run is going on. */
    void addResponseToParse (API_Adaptor::Response reply)
    {
        const juce::ScopedLock sl (pendingLock);
        pending.add (std::move (reply));
        if (active)
            return;
        active = true;
        waitForThreadToExit (-1);
        startThread();
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            API_Adaptor::Response reply;
            {
                const juce::ScopedLock sl (pendingLock);
                if (pending.isEmpty())
                {
                    active = false;
                    return;
                }
                reply = pending.removeAndReturn (0);
            }
            owner.parseResponseBackground (reply);
        }
    }

private:
    SearchLayout& owner;
    juce::Array<API_Adaptor::Response> pending;
    juce::CriticalSection pendingLock;
    bool active = false;
};
