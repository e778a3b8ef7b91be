#pragma once

// The overall deadline of one web exchange. curl, as the framework drives it, gives up only on a connection that
// stays below 100 bytes a second, so a server that trickles faster could hold the waiting thread (the message
// thread, where a call is made there) for as long as it likes. A watch on a thread of its own cancels the stream
// when the deadline passes, and the exchange ends as a failed one.

#include <juce_core/juce_core.h>

#include <atomic>

class ExchangeDeadline : private juce::Thread
{
public:
    /** Starts watching the stream, which must outlive this object, for the given time (or for the override). */
    ExchangeDeadline (juce::WebInputStream& stream, int milliseconds);

    /** Ends the watch (end()). */
    ~ExchangeDeadline() override;

    /** Ends the watch: once it returns, the stream is not touched from here any more, and hasPassed() is final.
        Call it before reading the stream's error state, which a cancel from here would change under the reader. */
    void end();

    /** True when the deadline passed and the stream was cancelled. */
    bool hasPassed() const noexcept { return passed.load(); }

    /** Gives every exchange that starts from now on this deadline in place of its own; 0 restores theirs
        (tests). Any thread. */
    static void setOverride (int milliseconds);

private:
    void run() override;

    juce::WebInputStream& stream;
    const int milliseconds;
    juce::WaitableEvent ended;
    std::atomic<bool> passed{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExchangeDeadline)
};
