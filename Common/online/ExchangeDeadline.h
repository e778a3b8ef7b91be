#pragma once

// The overall deadline of one web exchange. curl gives up only on a connection that stays below 100 bytes a
// second, so a server that trickles faster could hold the waiting thread (the message thread, where a call is
// made there) for as long as it likes. The exchange looks at its deadline between its short waits and ends
// itself as a failed one when it has passed; nothing from another thread reaches into the exchange for it.

#include <juce_core/juce_core.h>

class ExchangeDeadline
{
public:
    /** Passes the given time from now (or the override's, when one is set). */
    explicit ExchangeDeadline (int milliseconds);

    bool hasPassed() const noexcept { return remainingMs() == 0; }

    /** The time left, 0 once it has passed. */
    int remainingMs() const noexcept;

    /** Gives every exchange that starts from now on this deadline in place of its own; 0 restores theirs
        (tests). Any thread. */
    static void setOverride (int milliseconds);

private:
    const double end;
};
