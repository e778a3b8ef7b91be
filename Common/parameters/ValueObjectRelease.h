#pragma once

#include "parameters/ParameterValueObject.h"

#include <atomic>

// A parameter's value object is read by pointer on the audio thread (every block reads its parameters through
// MidiParam::getParam, and an effect may keep a pointer into one for the test of its next settled block), while
// the message thread may give the parameter another object at any time (linking it to another array, a master
// parameter). The object let go must outlive every block that may still read it, and the audio thread must not
// drop its last reference: its destructor cancels a pending message-thread update.
//
// So a parameter hands the object it lets go to a process-wide pool, and the pool frees it on a thread that is
// not the audio thread once no block that began before the swap is still running. Each block holds a
// `BlockScope`: it counts itself in one of two counters, chosen by a phase. To free a batch, the pool turns the
// phase and waits (without blocking: it looks again later) until the counter of the old phase is empty. A block
// that counted itself in the new phase began after the swap, so it reads only the new objects.
//
// Threads: BlockScope on any audio thread (two atomic operations, never waits); the rest on any other thread.

/** Counts an audio block as running for as long as it lives. Nests freely. */
class ValueObjectBlockScope
{
public:
    ValueObjectBlockScope() noexcept
        : side (countIn())
    {
    }

    ~ValueObjectBlockScope() { running[side].fetch_sub (1, std::memory_order_seq_cst); }

    static inline std::atomic<unsigned int> phase{0};
    static inline std::atomic<int> running[2]{};

private:
    /** Counts the block in the counter of the current phase. The phase may turn between reading it and
        counting: a block counted in the old phase's counter after the pool found that counter empty would be
        missed by the next turn, which waits on the other counter. So the count holds only if the phase is still
        the one read; otherwise it moves to the new phase (this repeats only while the pool turns, never waits). */
    static unsigned int countIn() noexcept
    {
        for (;;)
        {
            const auto seen = phase.load (std::memory_order_seq_cst);
            const auto counted = seen & 1u;
            running[counted].fetch_add (1, std::memory_order_seq_cst);
            if (phase.load (std::memory_order_seq_cst) == seen)
                return counted;
            running[counted].fetch_sub (1, std::memory_order_seq_cst);
        }
    }

    const unsigned int side;

    JUCE_DECLARE_NON_COPYABLE (ValueObjectBlockScope)
};

/** The process-wide pool of value objects that parameters let go, freed once no block that may read them runs.
    Created on first use by the parameters that hold it; the last parameter to go frees what still waits. */
class ValueObjectReleasePool : private juce::Timer
{
public:
    ValueObjectReleasePool() = default;
    ~ValueObjectReleasePool() override;

    /** Takes over one reference to an object that no parameter publishes any more. Not the audio thread. */
    void retire (ParameterValueObject* object);

    /** Frees what no running block may still read. Not the audio thread; never waits for a block. */
    void collect();

    /** How many objects wait to be freed. */
    int numWaiting() const;

private:
    void timerCallback() override;

    juce::CriticalSection lock;
    /** Let go since the phase last turned, and let go before it turned, waiting for the blocks of that phase. */
    juce::Array<ParameterValueObject*> incoming, draining;
    unsigned int drainingSide = 0;

    JUCE_DECLARE_NON_COPYABLE (ValueObjectReleasePool)
};

/** A parameter's value object, published so that an audio thread reads it whole while another thread replaces
    it: an object replaced goes to the release pool rather than being freed under a running block. Reads cost
    one atomic load (a plain load on the targets we build for). */
class ValueObjectSlot
{
public:
    ValueObjectSlot() = default;
    explicit ValueObjectSlot (ParameterValueObject* object) noexcept { adopt (object); }
    ValueObjectSlot (const ParameterValueObject::Ptr& object) noexcept { adopt (object.get()); }
    ValueObjectSlot (const ValueObjectSlot& other) noexcept { adopt (other.get()); }
    ~ValueObjectSlot();

    ValueObjectSlot& operator= (ParameterValueObject* object);
    ValueObjectSlot& operator= (const ParameterValueObject::Ptr& object) { return *this = object.get(); }
    ValueObjectSlot& operator= (const ValueObjectSlot& other) { return *this = other.get(); }

    ParameterValueObject* get() const noexcept { return current.load (std::memory_order_seq_cst); }
    ParameterValueObject* operator->() const noexcept { return get(); }
    ParameterValueObject& operator*() const noexcept { return *get(); }

    bool operator== (const ParameterValueObject* other) const noexcept { return get() == other; }
    bool operator!= (const ParameterValueObject* other) const noexcept { return get() != other; }
    bool operator== (const ValueObjectSlot& other) const noexcept { return get() == other.get(); }
    bool operator!= (const ValueObjectSlot& other) const noexcept { return get() != other.get(); }
    bool operator== (std::nullptr_t) const noexcept { return get() == nullptr; }
    bool operator!= (std::nullptr_t) const noexcept { return get() != nullptr; }

private:
    void adopt (ParameterValueObject* object) noexcept;

    std::atomic<ParameterValueObject*> current{nullptr};
    juce::SharedResourcePointer<ValueObjectReleasePool> pool;
};
