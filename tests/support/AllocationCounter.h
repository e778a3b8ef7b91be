#pragma once

// Counts the heap allocations and blocking locks made on the calling thread while a ScopedAllocationCount is
// alive: the audio road of a kernel or a processor must make none. Every allocation form is seen (malloc,
// calloc, realloc, aligned allocation and every operator new), because the C allocator itself is counted.
// The counting replaces process-wide functions, so only the test areas that use it link
// support/AllocationCounter.cpp (through their extra.cmake).
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer owns the allocator and the lock functions: the
// allocations are then counted through the sanitizer's allocation hook, and locks are not counted.
namespace cantrel::test
{
struct ScopedAllocationCount
{
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    /** Allocations (any form) on this thread since construction. */
    int count() const;

    /** Blocking mutex and read-write lock acquisitions on this thread since construction (try-locks excluded). */
    int locks() const;

    /** False where this build cannot see lock acquisitions (sanitizer builds). */
    static bool countsLocks();
};
} // namespace cantrel::test
