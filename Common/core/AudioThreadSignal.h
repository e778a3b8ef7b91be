#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** A flag that the audio thread raises to have a function run on the message thread. Raising it only stores
    an atomic: posting a message instead (an AsyncUpdater) takes the message queue's lock and may grow the
    queue on the audio thread. One process-wide timer on the message thread looks at the raised flags a few
    times per frame time and runs their functions there.

    Construct and destroy on any thread but the audio thread; the destructor waits while the function runs,
    so it never runs on a destroyed owner. The function runs while the list of signals is locked: it may
    create or destroy other signals on the message thread, but must not wait for a thread that is doing so. */
class AudioThreadSignal
{
public:
    explicit AudioThreadSignal (std::function<void()> onMessageThread);
    ~AudioThreadSignal();

    /** Any thread, never blocks or allocates: the function runs once on the message thread soon after. */
    void raise() noexcept { raised.store (true, std::memory_order_release); }

    /** Any thread: forgets a raise that has not been delivered. */
    void cancel() noexcept { raised.store (false, std::memory_order_relaxed); }

    bool isRaised() const noexcept { return raised.load (std::memory_order_acquire); }

    /** Message thread: runs the function now when the flag is raised, and lowers it. */
    void deliverIfRaised();

    /** True on the message thread, asked without a lock (JUCE 7.0.5's isThisTheMessageThread locks a mutex,
        too much for the audio thread): the thread is learnt where signals are made or delivered on it. False
        until then, so a caller that falls back to raising a signal is always right. Any thread. */
    static bool isMessageThread() noexcept;

private:
    std::function<void()> function;
    std::atomic<bool> raised{false};

    JUCE_DECLARE_NON_COPYABLE (AudioThreadSignal)
};
