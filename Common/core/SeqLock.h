#pragma once

// A value that one thread publishes and any thread reads without waiting for a lock: the writer bumps a
// sequence number around its copy, a reader retries when the number moved under it. The words of the
// value are atomics themselves, so a reader that overlaps a write never touches memory being written,
// and ThreadSanitizer sees no race.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename Value>
class SeqLockValue
{
    static_assert (std::is_trivially_copyable_v<Value>, "the value is copied word by word");

public:
    SeqLockValue() noexcept { write (Value{}); }

    explicit SeqLockValue (const Value& initial) noexcept { write (initial); }

    /** Publishes a new value; false (and nothing changes) when another writer is in the middle of a write.
        Never waits: safe on the audio thread. */
    bool tryWrite (const Value& value) noexcept
    {
        auto sequence = sequenceNumber.load (std::memory_order_relaxed);

        if ((sequence & 1u) != 0
            || !sequenceNumber.compare_exchange_strong (sequence, sequence + 1, std::memory_order_acquire,
                                                        std::memory_order_relaxed))
            return false;

        // Release stores in place of a fence (which ThreadSanitizer cannot follow): a reader that sees any
        // word of this write also sees the odd sequence number before it, and retries. Unrolled: the audio
        // thread publishes the transport every block, and a loop over its words costs three times the stores.
        // Each word is taken from the value where it lies, rather than through a copy of the whole value first,
        // so that a word costs one load and one store; the last word takes only the bytes the value has.
        const auto* source = reinterpret_cast<const unsigned char*> (&value);
#pragma GCC unroll 32
        for (size_t i = 0; i < numWords; ++i)
        {
            std::uint64_t word = 0;
            std::memcpy (&word, source + i * sizeof (word),
                         std::min (sizeof (word), sizeof (Value) - i * sizeof (word)));
            words[i].store (word, std::memory_order_release);
        }

        sequenceNumber.store (sequence + 2, std::memory_order_release);
        return true;
    }

    /** Publishes a new value from the only writer there is. */
    void write (const Value& value) noexcept { tryWrite (value); }

    /** A consistent copy of the last published value. Lock-free; retries only while a write overlaps. */
    Value read() const noexcept
    {
        std::array<std::uint64_t, numWords> copy{};

        for (;;)
        {
            const auto before = sequenceNumber.load (std::memory_order_acquire);

            if ((before & 1u) == 0)
            {
                // Acquire loads keep the second look at the sequence number after every word.
#pragma GCC unroll 32
                for (size_t i = 0; i < numWords; ++i)
                    copy[i] = words[i].load (std::memory_order_acquire);

                if (sequenceNumber.load (std::memory_order_relaxed) == before)
                    break;
            }
        }

        Value result;
        std::memcpy (static_cast<void*> (&result), copy.data(), sizeof (Value));
        return result;
    }

private:
    static constexpr size_t numWords = (sizeof (Value) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    std::atomic<std::uint32_t> sequenceNumber{0};
    std::array<std::atomic<std::uint64_t>, numWords> words{};
};
