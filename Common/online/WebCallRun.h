#pragma once

// One exchange with the web API that a view starts and whose outcome the view acts on (a sign-in, a purchase, a
// picture upload), run so that the message thread never waits on the network: the exchange runs on a thread of
// its own with a web client of its own, and its outcome is handed to the message thread, where it reaches the
// view only while the view exists.
//
// The view owns the run. Destroying the run (the view closing, or a newer run replacing it) closes the
// connection and then waits for the thread, which returns at once: nothing is killed, and an outcome that
// arrives after that reaches nobody. An exchange can tell that it is being ended from
// juce::Thread::currentThreadShouldExit(), and then says nothing to the user. What an exchange changed outside
// the view (a session token, say) is put back by the abandon function when its outcome reaches nobody: on the
// run's thread when the run was ended first, or on the message thread when the view went while the outcome was
// on its way.

#include "online/API_Adaptor.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <utility>

template <typename Owner, typename Outcome>
class WebCallRun : private juce::Thread
{
public:
    /** The exchange, on the run's thread with the run's own client. */
    using Exchange = std::function<Outcome (API_Adaptor&)>;
    /** The owner takes the outcome, on the message thread. */
    using Delivery = std::function<void (Owner&, const Outcome&)>;
    /** Puts back what the exchange changed when nobody takes its outcome; any thread. */
    using Abandon = std::function<void (const Outcome&)>;

    /** Starts the exchange at once. The owner is weakly referenced (JUCE_DECLARE_WEAK_REFERENCEABLE); message
        thread. */
    WebCallRun (Owner& owner, const juce::String& threadName, Exchange exchangeToRun, Delivery deliverTo,
                Abandon abandonWith = {})
        : juce::Thread (threadName)
        , weakOwner (&owner)
        , exchange (std::move (exchangeToRun))
        , deliver (std::move (deliverTo))
        , abandon (std::move (abandonWith))
    {
        startThread();
    }

    /** Ends the exchange: its connection is closed, then its thread is waited for. Message thread. */
    ~WebCallRun() override
    {
        signalThreadShouldExit();
        adaptor.stopWorker();
        stopThread (-1);
    }

private:
    void run() override
    {
        const auto outcome = exchange (adaptor);
        if (threadShouldExit())
        {
            if (abandon)
                abandon (outcome);
            return;
        }

        juce::MessageManager::callAsync (
            [owner = weakOwner, deliverTo = deliver, abandonWith = abandon, outcome]
            {
                if (auto* o = owner.get())
                    deliverTo (*o, outcome);
                else if (abandonWith)
                    abandonWith (outcome);
            });
    }

    juce::WeakReference<Owner> weakOwner;
    Exchange exchange;
    Delivery deliver;
    Abandon abandon;
    API_Adaptor adaptor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebCallRun)
};
