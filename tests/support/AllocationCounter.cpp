#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool armed = false;
thread_local int armedAllocations = 0;

void* countedAllocation (std::size_t size)
{
    if (armed)
        ++armedAllocations;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocation (size); }

void* operator new[] (std::size_t size) { return countedAllocation (size); }

void operator delete (void* p) noexcept { std::free (p); }

void operator delete[] (void* p) noexcept { std::free (p); }

void operator delete (void* p, std::size_t) noexcept { std::free (p); }

void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace cantrel::test
{
ScopedAllocationCount::ScopedAllocationCount()
{
    armedAllocations = 0;
    armed = true;
}

ScopedAllocationCount::~ScopedAllocationCount() { armed = false; }

int ScopedAllocationCount::count() const { return armedAllocations; }
} // namespace cantrel::test
