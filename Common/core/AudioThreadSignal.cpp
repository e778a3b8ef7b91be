#include "core/AudioThreadSignal.h"

namespace
{
// Learnt off the audio thread; compared with a plain load after.
std::atomic<juce::MessageManager*> knownManager{nullptr};
std::atomic<juce::Thread::ThreadID> knownMessageThread{nullptr};

void learnMessageThreadIfOnIt()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();

    if (manager != nullptr && knownManager.load() != manager && manager->isThisTheMessageThread())
    {
        knownMessageThread.store (juce::Thread::getCurrentThreadId());
        knownManager.store (manager);
    }
}

/** Lives as long as the process (or the loaded library); its timer runs only while there are signals. It is
    never deleted, so no callback can enter it after deletion, as one could with a per-owner timer deleted off
    the message thread. */
class SignalPoller : private juce::Timer
{
public:
    static SignalPoller& instance()
    {
        // Never destroyed, so a signal that outlives static destruction (a processor a host deletes late)
        // still finds it.
        static auto* poller = new SignalPoller();
        return *poller;
    }

    void add (AudioThreadSignal* signal)
    {
        const juce::ScopedLock sl (lock);
        signals.add (signal);

        if (signals.size() == 1)
            startTimer (pollIntervalMs);
    }

    void remove (AudioThreadSignal* signal)
    {
        const juce::ScopedLock sl (lock);
        signals.removeFirstMatchingValue (signal);

        if (signals.isEmpty())
            stopTimer();
    }

private:
    static constexpr int pollIntervalMs = 10;

    void timerCallback() override
    {
        learnMessageThreadIfOnIt();
        const juce::ScopedLock sl (lock);

        // A function may add or remove signals on this thread: walk down by index, checking the bound each
        // time, so a change costs at most one late delivery.
        for (int i = signals.size(); --i >= 0;)
            if (i < signals.size())
                signals.getUnchecked (i)->deliverIfRaised();
    }

    juce::CriticalSection lock;
    juce::Array<AudioThreadSignal*> signals;
};
} // namespace

AudioThreadSignal::AudioThreadSignal (std::function<void()> onMessageThread)
    : function (std::move (onMessageThread))
{
    learnMessageThreadIfOnIt();
    SignalPoller::instance().add (this);
}

bool AudioThreadSignal::isMessageThread() noexcept
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && knownManager.load() == manager
           && knownMessageThread.load() == juce::Thread::getCurrentThreadId();
}

AudioThreadSignal::~AudioThreadSignal() { SignalPoller::instance().remove (this); }

void AudioThreadSignal::deliverIfRaised()
{
    if (raised.exchange (false, std::memory_order_acq_rel) && function)
        function();
}
