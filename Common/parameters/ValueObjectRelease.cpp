#include "parameters/ValueObjectRelease.h"

namespace
{
void release (const juce::Array<ParameterValueObject*>& objects)
{
    for (auto* object : objects)
        object->decReferenceCount();
}
} // namespace

//==============================================================================
ValueObjectReleasePool::~ValueObjectReleasePool()
{
    stopTimer();
    // The last parameter is gone, and with it every processor whose blocks could read these.
    release (draining);
    release (incoming);
}

void ValueObjectReleasePool::retire (ParameterValueObject* object)
{
    if (object == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);
        incoming.add (object);
    }
    collect();
}

void ValueObjectReleasePool::collect()
{
    juce::Array<ParameterValueObject*> freed;
    bool stillWaiting = false;
    {
        const juce::ScopedLock sl (lock);

        // Everything in `draining` was let go before the phase turned: once no block of the old phase runs, no
        // block can still hold one of them.
        if (!draining.isEmpty() && ValueObjectBlockScope::running[drainingSide].load (std::memory_order_seq_cst) == 0)
            freed.swapWith (draining);

        if (draining.isEmpty() && !incoming.isEmpty())
        {
            draining.swapWith (incoming);
            drainingSide = ValueObjectBlockScope::phase.fetch_add (1, std::memory_order_seq_cst) & 1u;
            // Most swaps happen while no block runs: then they go at once.
            if (ValueObjectBlockScope::running[drainingSide].load (std::memory_order_seq_cst) == 0)
            {
                freed.addArray (draining);
                draining.clearQuick();
            }
        }
        stillWaiting = !draining.isEmpty() || !incoming.isEmpty();
    }

    // Outside the lock: a value object's destructor talks to the message queue.
    release (freed);

    // Looked at again later from the message thread; from another thread the next swap or the message thread's
    // next collection takes what waits.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (stillWaiting && !isTimerRunning())
            startTimer (50);
        else if (!stillWaiting)
            stopTimer();
    }
}

int ValueObjectReleasePool::numWaiting() const
{
    const juce::ScopedLock sl (lock);
    return incoming.size() + draining.size();
}

void ValueObjectReleasePool::timerCallback() { collect(); }

//==============================================================================
ValueObjectSlot::~ValueObjectSlot()
{
    // The parameter itself goes, with its processor: no block of it runs any more, and an object that other
    // parameters share keeps their references.
    if (auto* object = current.exchange (nullptr))
        object->decReferenceCount();
}

void ValueObjectSlot::adopt (ParameterValueObject* object) noexcept
{
    if (object != nullptr)
        object->incReferenceCount();
    current.store (object, std::memory_order_seq_cst);
}

ValueObjectSlot& ValueObjectSlot::operator= (ParameterValueObject* object)
{
    if (object != nullptr)
        object->incReferenceCount();
    // Published before the old one is handed over, so a block that begins after the pool turns its phase
    // finds only the new one.
    auto* old = current.exchange (object, std::memory_order_seq_cst);
    // The write count moves before the old object can go, so that a settled block that begins after it was freed
    // finds the write and reads the knobs afresh.
    ParameterValueObject::noteValueWrite();
    pool->retire (old);
    return *this;
}
