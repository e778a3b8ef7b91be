#pragma once

// The user's purchases at the store, one object per process (the shared data owns it). A purchase, once the
// user has confirmed it, belongs to the user and not to the view that started it: closing the browser does
// not end it, and its outcome is told to the user (the client's messages) wherever the user is.
//
// Each purchase runs on a thread of its own with a web client of its own, so the message thread never waits
// for the store. When the store does not answer in time and does not list the item among the user's
// purchases yet, the item may still be charged: the purchases are looked at again at fixed times after the
// purchase (a minute, five minutes), and at once whenever a view asks in between (the browser opening), until
// the item is listed. Only while the buyer is signed in: a look never goes out without the buyer's e-mail and
// session. While its outcome is not known the item counts as being bought and is not offered again, so that
// one confirmation never pays twice. When the last fixed look has not found it, the user is told it was not
// bought and the item is offered again (a store that took it after all answers a second purchase "Already
// Owned", which counts as bought).
//
// A sign-out waits for the purchases still at the store: it goes ahead once each has its answer, or has
// passed its deadline and one look at the user's purchases, and the user has been told what is known.
//
// Views learn of every change through the Listener, on the message thread. The object's teardown (the last
// processor going) ends the purchases still at the store: their connections are closed and their threads
// waited for, and they report to nobody.

#include "online/API_Adaptor.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class StorePurchases
{
public:
    using Kind = API_Adaptor::PurchaseKind;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The item's purchase changed: started, its first answer missed (the outcome is not known yet), or
            ended (bought tells whether the store took it). Message thread. */
        virtual void purchaseChanged (Kind kind, int itemId, bool bought) = 0;
    };

    StorePurchases();
    ~StorePurchases();

    /** Buys the item unless its purchase is under way (then nothing is sent and the answer is false).
        Message thread. */
    bool start (Kind kind, int itemId);

    /** Whether the item's purchase is under way: at the store, or not known yet and still to be looked at.
        Message thread. */
    bool isBuying (Kind kind, int itemId) const;
    bool isBuyingAny() const;

    /** Looks at the user's purchases now for every purchase whose outcome is not known (a view opened).
        Message thread. */
    void checkAgain();

    /** Calls then (on the message thread) once no purchase is at the store any more, at once when none is;
        the purchases still at the store are looked at as soon as their answer or deadline has come. The user
        is told that the sign-out waits. Message thread. */
    void settleBeforeSignOut (std::function<void()> then);

    /** Whether a sign-out is waiting for a purchase. Message thread. */
    bool isSignOutWaiting() const { return !afterSettling.empty(); }

    void addListener (Listener* listener) { listeners.addIfNotAlreadyThere (listener); }
    void removeListener (Listener* listener) { listeners.removeFirstMatchingValue (listener); }

    /** The times after a purchase (ms) at which its outcome is looked at again; empty restores a minute and
        five minutes (tests). Any thread; for purchases started afterwards. */
    static void setLookTimes (std::vector<int> millisecondsAfterPurchase);

    /** The message that a sign-out waits for a purchase. */
    static const juce::String signOutWaits;
    /** The message once the last look has not found the item. */
    static const juce::String notBought;
    /** The message when the buyer is not signed in any more at the last look. */
    static const juce::String notConfirmed;

private:
    class Run;
    using Key = std::pair<int, int>;
    static Key keyOf (Kind kind, int itemId) { return {(int) kind, itemId}; }

    void runChanged (Kind kind, int itemId);
    void runEnded (Kind kind, int itemId, const Run* run, bool bought);
    void settleIfDone();
    /** Tells every listener, skipping one that a listener before it removed. */
    void tell (Kind kind, int itemId, bool bought);

    std::map<Key, std::unique_ptr<Run>> runs;
    std::vector<std::function<void()>> afterSettling;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StorePurchases)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StorePurchases)
};
