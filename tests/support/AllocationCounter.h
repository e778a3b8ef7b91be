#pragma once

// Counts the allocations made on the calling thread while a ScopedAllocationCount is alive: the audio road
// of a kernel must make none. The counting replaces the global allocation functions, so only the test areas
// that use it link support/AllocationCounter.cpp (through their extra.cmake).
namespace cantrel::test
{
struct ScopedAllocationCount
{
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    /** Allocations on this thread since construction. */
    int count() const;
};
} // namespace cantrel::test
