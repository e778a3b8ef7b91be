#include "online/StorePurchases.h"

#include "core/ThreadNames.h"
#include "online/WebApiSettings.h"

#include <atomic>

const juce::String StorePurchases::signOutWaits{"Signing Out Once The Store Has Answered Your Purchase"};
const juce::String StorePurchases::notBought{"Not Among Your Purchases: Not Bought"};
const juce::String StorePurchases::notConfirmed{"Purchase Not Confirmed: Sign In To See Your Purchases"};

namespace
{
struct LookTimes
{
    juce::CriticalSection lock;
    std::vector<int> override;
};

LookTimes& lookTimes()
{
    static LookTimes instance;
    return instance;
}

std::vector<int> currentLookTimes()
{
    const juce::ScopedLock sl (lookTimes().lock);
    if (!lookTimes().override.empty())
        return lookTimes().override;
    return {60 * 1000, 5 * 60 * 1000};
}
} // namespace

void StorePurchases::setLookTimes (std::vector<int> millisecondsAfterPurchase)
{
    const juce::ScopedLock sl (lookTimes().lock);
    lookTimes().override = std::move (millisecondsAfterPurchase);
}

//==============================================================================
class StorePurchases::Run : private juce::Thread
{
public:
    /** Starts the purchase at once, for the user signed in now. Message thread. */
    Run (StorePurchases& owner, Kind kindToBuy, int itemToBuy)
        : juce::Thread (ThreadNames::purchase)
        , weakOwner (&owner)
        , kind (kindToBuy)
        , itemId (itemToBuy)
        , buyer (API_Adaptor::userIdentity())
        , looks (currentLookTimes())
    {
        startThread();
    }

    /** Closes the connection and waits for the thread, which then returns at once. Message thread. */
    ~Run() override
    {
        signalThreadShouldExit();
        wake.signal();
        adaptor.stopWorker();
        stopThread (-1);
    }

    /** At the store, or not known yet and still to be looked at: the item is not offered again. */
    bool isUnderWay() const { return underWay.load(); }

    /** The purchase itself, or the look that follows a missed answer, is still going on. */
    bool isAtStore() const { return atStore.load(); }

    void lookNow()
    {
        lookRequested = true;
        wake.signal();
    }

private:
    void run() override
    {
        const auto began = juce::Time::getMillisecondCounterHiRes();
        const auto outcome = adaptor.purchaseItem (kind, itemId);
        atStore = false;
        if (threadShouldExit())
            return;
        if (outcome != API_Adaptor::PurchaseOutcome::notKnownYet)
        {
            underWay = false;
            report (true, outcome == API_Adaptor::PurchaseOutcome::bought);
            return;
        }
        report (false, false);
        followUp (began);
    }

    /** Looks at the user's purchases at the fixed times, and whenever asked in between, until the item is
        listed or the last fixed look has not found it. */
    void followUp (double began)
    {
        for (size_t next = 0; next < looks.size();)
        {
            const auto dueAt = began + looks[next];
            while (!threadShouldExit() && !lookRequested.load())
            {
                const auto left = dueAt - juce::Time::getMillisecondCounterHiRes();
                if (left <= 0.0)
                    break;
                wake.wait ((int) juce::jlimit (1.0, 1000.0, left));
            }
            if (threadShouldExit())
                return;
            lookRequested = false;

            if (isBuyersSession() && adaptor.storeListsPurchase (kind, itemId))
            {
                if (threadShouldExit())
                    return;
                API_Adaptor::displayMessage ("Purchase Complete!");
                adaptor.refreshBalance();
                underWay = false;
                report (true, true);
                return;
            }

            if (juce::Time::getMillisecondCounterHiRes() >= dueAt)
                ++next;
        }

        if (threadShouldExit())
            return;
        API_Adaptor::displayMessage (isBuyersSession() ? notBought : notConfirmed);
        underWay = false;
        report (true, false);
    }

    /** Looks go out only in the buyer's own session: never without an e-mail and a token, never for
        somebody who signed in after the buyer left. */
    bool isBuyersSession() const
    {
        const auto now = API_Adaptor::userIdentity();
        return buyer.id != -1 && now.id == buyer.id && now.email.isNotEmpty() && now.email == buyer.email
               && WebIdentity::getToken().isNotEmpty();
    }

    void report (bool ended, bool bought)
    {
        juce::MessageManager::callAsync (
            [owner = weakOwner, kind = kind, itemId = itemId, run = this, ended, bought]
            {
                if (auto* o = owner.get())
                {
                    if (ended)
                        o->runEnded (kind, itemId, run, bought);
                    else
                        o->runChanged (kind, itemId);
                }
            });
    }

    juce::WeakReference<StorePurchases> weakOwner;
    const Kind kind;
    const int itemId;
    const UserIdentity::Snapshot buyer;
    const std::vector<int> looks;
    std::atomic<bool> underWay{true}, atStore{true}, lookRequested{false};
    juce::WaitableEvent wake;
    API_Adaptor adaptor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Run)
};

//==============================================================================
StorePurchases::StorePurchases() = default;

StorePurchases::~StorePurchases()
{
    masterReference.clear();
    runs.clear();
}

bool StorePurchases::start (Kind kind, int itemId)
{
    auto& slot = runs[keyOf (kind, itemId)];
    if (slot != nullptr && slot->isUnderWay())
        return false;

    // A run that has just ended (its report still on its way) gives way to the new purchase.
    slot.reset();
    slot = std::make_unique<Run> (*this, kind, itemId);
    tell (kind, itemId, false);
    return true;
}

bool StorePurchases::isBuying (Kind kind, int itemId) const
{
    const auto found = runs.find (keyOf (kind, itemId));
    return found != runs.end() && found->second != nullptr && found->second->isUnderWay();
}

bool StorePurchases::isBuyingAny() const
{
    for (const auto& entry : runs)
        if (entry.second != nullptr && entry.second->isUnderWay())
            return true;
    return false;
}

void StorePurchases::checkAgain()
{
    for (auto& entry : runs)
        if (entry.second != nullptr && !entry.second->isAtStore())
            entry.second->lookNow();
}

void StorePurchases::settleBeforeSignOut (std::function<void()> then)
{
    afterSettling.push_back (std::move (then));
    bool waiting = false;
    for (const auto& entry : runs)
        waiting = waiting || (entry.second != nullptr && entry.second->isAtStore());
    if (waiting)
        API_Adaptor::displayMessage (signOutWaits);
    settleIfDone();
}

void StorePurchases::runChanged (Kind kind, int itemId)
{
    tell (kind, itemId, false);
    settleIfDone();
}

void StorePurchases::runEnded (Kind kind, int itemId, const Run* run, bool bought)
{
    // The run is the item's only while no newer purchase of it has replaced it.
    const auto found = runs.find (keyOf (kind, itemId));
    if (found != runs.end() && found->second.get() == run)
        runs.erase (found);
    tell (kind, itemId, bought);
    settleIfDone();
}

void StorePurchases::tell (Kind kind, int itemId, bool bought)
{
    const auto current = listeners;
    for (auto* listener : current)
        if (listeners.contains (listener))
            listener->purchaseChanged (kind, itemId, bought);
}

void StorePurchases::settleIfDone()
{
    for (const auto& entry : runs)
        if (entry.second != nullptr && entry.second->isAtStore())
            return;

    auto waiting = std::move (afterSettling);
    afterSettling.clear();
    for (auto& then : waiting)
        if (then)
            then();
}
