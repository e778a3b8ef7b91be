#pragma once

// The purchases one view runs, at most one per item at a time. Each runs as a WebCallRun: on a thread of its own
// with a client of its own, so the message thread never waits for the store, and its outcome reaches the view on
// the message thread only while the view exists. A second buy of an item whose purchase is still at the store is
// refused, so a double click can never pay twice; the view shows the item as busy meanwhile (isBuying).
//
// The view owns this object (a member, so that it lives exactly as long as the view): when the view goes, each
// purchase still at the store is ended and says nothing to anybody.

#include "online/WebCallRun.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>

template <typename Owner, typename Outcome = bool>
class PurchaseRuns
{
public:
    /** The purchase, on its run's thread with the run's own client. */
    using Purchase = std::function<Outcome (API_Adaptor&)>;
    /** What the view does with the outcome of the item's purchase; message thread, only while the view exists. */
    using Done = std::function<void (Owner&, int itemId, const Outcome&)>;

    PurchaseRuns() = default;

    /** Starts the purchase of the item unless one of the same item runs, in which case nothing is sent and the
        answer is false. Owner is weakly referenced (JUCE_DECLARE_WEAK_REFERENCEABLE); message thread. */
    bool start (Owner& owner, int itemId, Purchase purchase, Done done)
    {
        if (isBuying (itemId))
            return false;

        runs[itemId] = std::make_unique<Run> (
            owner, "purchase",
            [itemId, purchase = std::move (purchase)] (API_Adaptor& adaptor) {
                return Delivered{itemId, purchase (adaptor)};
            },
            // The owner exists, and with it this member: the finished run goes before the view hears of it, so
            // that the view may start another purchase of the item at once.
            [this, done = std::move (done)] (Owner& o, const Delivered& delivered)
            {
                runs.erase (delivered.itemId);
                if (done)
                    done (o, delivered.itemId, delivered.outcome);
            });
        return true;
    }

    /** Whether a purchase of the item is at the store; message thread. */
    bool isBuying (int itemId) const { return runs.count (itemId) != 0; }

    /** Whether any purchase is at the store; message thread. */
    bool isBuyingAny() const { return !runs.empty(); }

    /** Ends every purchase at the store: its connection is closed and its thread waited for, and it reports to
        nobody. For an owner whose teardown must end them before its other members go; message thread. */
    void endAll() { runs.clear(); }

private:
    struct Delivered
    {
        int itemId = -1;
        Outcome outcome{};
    };
    using Run = WebCallRun<Owner, Delivered>;

    std::map<int, std::unique_ptr<Run>> runs;

    JUCE_DECLARE_NON_COPYABLE (PurchaseRuns)
};
