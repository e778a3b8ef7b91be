#pragma once

#include <juce_events/juce_events.h>

#include <optional>

/** Keeps the message thread parked between two of its messages while a host thread builds or tears down a
    processor. A format wrapper may do either on a thread of the host's while the plug-in's own message thread
    (JUCE's on Linux, until the host lends it a run loop) already delivers the parameters' change messages,
    timers and async updates: while this is held, none of them meets a half-built or half-gone object, and
    what a teardown leaves pending is cancelled with the object before the hold ends.

    Holding does nothing on the message thread, on a thread that holds it already, in a process without a
    message manager, or once the message loop has been told to stop (nothing delivers then, and a lock could
    never be had). Whatever runs while it is held must not wait for the message thread. */
class MessageThreadHold
{
public:
    MessageThreadHold() = default;
    ~MessageThreadHold() = default;

    /** Parks the message thread until release() or the end of this object, once it has finished the message
        it is in. Any thread but the audio thread. */
    void hold()
    {
        if (lock.has_value())
            return;

        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            mm != nullptr && !mm->hasStopMessageBeenSent() && !mm->currentThreadHasLockedMessageManager())
            lock.emplace();
    }

    void release() { lock.reset(); }

private:
    std::optional<juce::MessageManagerLock> lock;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
