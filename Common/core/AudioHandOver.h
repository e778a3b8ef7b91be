#pragma once

// Replacing an object the audio thread works with (a transform of another size, a ring of another length)
// while audio runs. Another thread builds the new object whole and offers it; the audio thread takes it
// over at the start of its next block with one atomic exchange and lets go of the old one, which another
// thread frees later. The audio thread therefore never allocates, frees or waits, and never sees an object
// half built.
//
// Threads:
//  - offer(), collect(): any thread but the audio thread.
//  - takeOver(), get(): the audio thread (or any thread while the audio thread is known not to run, as in
//    prepareToPlay).
//  - Readers on a third thread that look into the current object hold getReaderLock() while they do, and
//    fetch it with getForReader(); collect() frees under the same lock, so an object a reader still holds is
//    never freed under it. The audio thread never takes that lock.
//
// How to use it:
//     AudioHandOver<Ring> ring;
//     ring.offer (std::make_unique<Ring> (newLength));   // message thread: build, then offer
//     if (ring.takeOver()) {...}                          // audio thread, at block start
//     ring.get()->write (...);                            // audio thread
//     ring.collect();                                     // message or worker thread, now and then
// An offer made while an older one waits replaces it (the older one is freed by the offering thread).
// While a let-go object waits to be collected, the audio thread takes no further offer, so at most one
// object is ever waiting in each direction.

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

template <typename Object>
class AudioHandOver
{
public:
    AudioHandOver() = default;

    ~AudioHandOver()
    {
        delete pending.exchange (nullptr);
        delete retired.exchange (nullptr);
        delete current.exchange (nullptr);
    }

    /** Offers a new object to the audio thread. Not the audio thread; frees what the audio thread let go. */
    void offer (std::unique_ptr<Object> object)
    {
        collect();
        const juce::ScopedLock sl (readerLock);
        std::unique_ptr<Object> superseded (pending.exchange (object.release(), std::memory_order_acq_rel));
    }

    /** Audio thread, at block start: adopts the offered object, if any. True when the current object changed.
        Never allocates, frees or waits. */
    bool takeOver() noexcept
    {
        if (retired.load (std::memory_order_acquire) != nullptr)
            return false;

        auto* fresh = pending.exchange (nullptr, std::memory_order_acq_rel);

        if (fresh == nullptr)
            return false;

        retired.store (current.exchange (fresh, std::memory_order_acq_rel), std::memory_order_release);
        return true;
    }

    /** The object the audio thread works with; null before the first take-over. */
    Object* get() const noexcept { return current.load (std::memory_order_acquire); }

    /** The offered object not yet taken over; null when none. Read it under getReaderLock(). */
    const Object* getPending() const noexcept { return pending.load (std::memory_order_acquire); }

    /** Frees the object the audio thread let go, if any. Not the audio thread. */
    void collect()
    {
        const juce::ScopedLock sl (readerLock);
        std::unique_ptr<Object> old (retired.exchange (nullptr, std::memory_order_acq_rel));
    }

    /** Held by readers on other threads while they look into the current object. */
    juce::CriticalSection& getReaderLock() const noexcept { return readerLock; }

    /** The current object for a reader holding getReaderLock(): it stays alive until the lock is released. */
    Object* getForReader() const noexcept { return get(); }

private:
    std::atomic<Object*> current{nullptr};
    std::atomic<Object*> pending{nullptr};
    std::atomic<Object*> retired{nullptr};
    mutable juce::CriticalSection readerLock;

    JUCE_DECLARE_NON_COPYABLE (AudioHandOver)
};
