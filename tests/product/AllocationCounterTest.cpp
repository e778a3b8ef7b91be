/*
 * Checks that ScopedAllocationCount counts the heap allocations and blocking locks of the thread
 * that arms it, and nothing else. A table of allocation forms is run entry by entry, each under a
 * fresh counter that must read exactly one. The other tests cover a block that grows, an
 * allocation on a second thread, and blocking locks against try-locks. In all of them the counter
 * is armed as late as possible, so that setup work stays out of the count.
 */
#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace
{
// The empty asm takes the pointer as input and clobbers memory, so the compiler must treat the
// block as used. Without it an optimizer may drop a whole new/delete pair, and the count would be
// 0.
void keep (void* p) { asm volatile("" : : "r"(p) : "memory"); }

struct alignas (64) Wide
{
    float lanes[16];
};

struct Form
{
    const char* name;
    void (*allocateAndRelease)();

    // GCC 12's ThreadSanitizer runtime passes these forms to no allocation hook, so the counter cannot see them
    // in that build; every other build counts them.
    bool seenUnderThreadSanitizer = true;
};

// An entry must allocate exactly once and release the block itself. Entry 0 is also the one that
// CountsOnlyTheArmedThread runs on its second thread.
const Form allocationForms[] = {
    {"new",
     []
     {
         auto* p = new int (1);
         keep (p);
         delete p;
     }},
    {"new[]",
     []
     {
         auto* p = new int[4];
         keep (p);
         delete[] p;
     }},
    {"nothrow new",
     []
     {
         auto* p = new (std::nothrow) int (1);
         keep (p);
         delete p;
     }},
    {"nothrow new[]",
     []
     {
         auto* p = new (std::nothrow) int[4];
         keep (p);
         delete[] p;
     }},
    {"aligned new",
     []
     {
         auto* p = new Wide();
         keep (p);
         delete p;
     }},
    {"aligned new[]",
     []
     {
         auto* p = new Wide[3];
         keep (p);
         delete[] p;
     }},
    {"aligned nothrow new",
     []
     {
         auto* p = new (std::nothrow) Wide();
         keep (p);
         delete p;
     }},
    {"malloc",
     []
     {
         auto* p = std::malloc (24);
         keep (p);
         std::free (p);
     }},
    {"calloc",
     []
     {
         auto* p = std::calloc (3, 8);
         keep (p);
         std::free (p);
     }},
    {"realloc",
     []
     {
         // With a null pointer realloc acts as malloc; SeesAGrowingReallocation covers a block
         // that already exists.
         auto* p = std::realloc (nullptr, 24);
         keep (p);
         std::free (p);
     }},
    {"aligned_alloc",
     []
     {
         auto* p = std::aligned_alloc (64, 128);
         keep (p);
         std::free (p);
     },
     false},
    {"posix_memalign",
     []
     {
         void* p = nullptr;
         if (posix_memalign (&p, 64, 128) == 0)
             keep (p);
         std::free (p);
     },
     false},
    {"juce::HeapBlock",
     []
     {
         juce::HeapBlock<float> block (32, true);
         keep (block.get());
     }},
    {"std::vector",
     []
     {
         std::vector<float> v (32);
         keep (v.data());
     }},
};
} // namespace

TEST (AllocationCounter, SeesEveryAllocationFormOnce)
{
    for (const auto& form : allocationForms)
    {
#if defined(__SANITIZE_THREAD__)
        if (!form.seenUnderThreadSanitizer)
            continue;
#endif
        const cantrel::test::ScopedAllocationCount allocations;
        form.allocateAndRelease();
        EXPECT_EQ (allocations.count(), 1) << form.name;
    }
}

TEST (AllocationCounter, SeesAGrowingReallocation)
{
    auto* p = std::malloc (16);
    keep (p);
    int counted = 0;

    {
        // Armed after the malloc and gone before the free, so the growth from 16 bytes to 1 MiB is
        // the one event counted.
        const cantrel::test::ScopedAllocationCount allocations;
        p = std::realloc (p, 1 << 20);
        keep (p);
        counted = allocations.count();
    }

    std::free (p);
    EXPECT_EQ (counted, 1);
}

TEST (AllocationCounter, CountsOnlyTheArmedThread)
{
    const cantrel::test::ScopedAllocationCount allocations;
    std::thread other ([] { allocationForms[0].allocateAndRelease(); });
    // Starting a thread may allocate on this thread, so the baseline is read here instead of being
    // taken as 0. After the join the other thread's new has surely run, and the count must not
    // have moved.
    const auto threadObjectAllocations = allocations.count();
    other.join();
    EXPECT_EQ (allocations.count(), threadObjectAllocations);
}

TEST (AllocationCounter, CountsBlockingLocksButNotTryLocks)
{
    if (!cantrel::test::ScopedAllocationCount::countsLocks())
        GTEST_SKIP() << "the sanitizer owns the lock functions in this build";

    std::mutex mutex;
    std::shared_mutex shared;
    juce::CriticalSection section;
    juce::SpinLock spin;

    struct Case
    {
        const char* name;
        std::function<void()> take;
        int expectedLocks;
    };

    // The std::function objects are built before a counter is armed, so storage for their captures
    // is not charged to a case. The spin lock expects 0 because it spins on an atomic and takes no
    // system lock.
    const Case cases[] = {
        {"std::mutex", [&] { std::lock_guard<std::mutex> l (mutex); }, 1},
        {"std::mutex try",
         [&]
         {
             if (mutex.try_lock())
                 mutex.unlock();
         },
         0},
        {"std::shared_mutex shared", [&] { std::shared_lock<std::shared_mutex> l (shared); }, 1},
        {"std::shared_mutex unique", [&] { std::unique_lock<std::shared_mutex> l (shared); }, 1},
        {"juce::CriticalSection", [&] { const juce::ScopedLock l (section); }, 1},
        {"juce::CriticalSection try", [&] { const juce::ScopedTryLock l (section); }, 0},
        {"juce::SpinLock", [&] { const juce::SpinLock::ScopedLockType l (spin); }, 0},
    };

    for (const auto& c : cases)
    {
        const cantrel::test::ScopedAllocationCount counter;
        c.take();
        EXPECT_EQ (counter.locks(), c.expectedLocks) << c.name;
        EXPECT_EQ (counter.count(), 0) << c.name;
    }
}
