#include "support/AllocationCounter.h"

#include <cstddef>

namespace
{
// Initial-exec thread locals: reading them never allocates, so the counting functions below may use them
// from inside the allocator.
thread_local bool armed = false;
thread_local int armedAllocations = 0;
thread_local int armedLocks = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++armedAllocations;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer's runtime owns malloc, operator new and the pthread functions (and checks that each block is
// released by the matching form); it reports every allocation, whatever its form, to this hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, std::size_t) { noteAllocation(); }

void freeHook (const volatile void*) {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace

bool cantrel::test::ScopedAllocationCount::countsLocks() { return false; }

#else

#include <atomic>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// Every C allocation of the process comes through here and goes on to glibc's own allocator, so a block
// from any of these functions may be released by any of glibc's; operator new in all its forms, the C++
// library's internal allocations and JUCE's HeapBlock all end up here.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL

        noteAllocation();

        if (auto* p = __libc_memalign (alignment, size))
        {
            *result = p;
            return 0;
        }

        return 12; // ENOMEM
    }

    void free (void* p) noexcept { __libc_free (p); }
}

// Operator new in every form, paired with its delete, so no block is allocated by one family and released by
// another's runtime: the counting happens once, in the C functions above.
namespace
{
void* allocateOrNull (std::size_t size) noexcept { return malloc (size == 0 ? 1 : size); }

void* allocateAlignedOrNull (std::size_t size, std::align_val_t alignment) noexcept
{
    return memalign ((std::size_t) alignment, size == 0 ? 1 : size);
}

void* allocateOrThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (allocateOrNull (size)); }
void* operator new[] (std::size_t size) { return allocateOrThrow (allocateOrNull (size)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (allocateAlignedOrNull (size, a)); }
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateOrThrow (allocateAlignedOrNull (size, a));
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull (size, a);
}

void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { free (p); }

// Blocking lock acquisitions: std::mutex, std::shared_mutex, juce::CriticalSection and juce::ReadWriteLock's
// guard all come through these. Try-locks are left alone: they never wait.
namespace
{
// Resolved on first use without a guarded static, whose guard could itself come back through these.
template <typename Function>
Function nextDefinition (std::atomic<Function>& cache, const char* name) noexcept
{
    auto f = cache.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (f, std::memory_order_release);
    }

    return f;
}

using MutexLock = int (*) (pthread_mutex_t*);
using RwLock = int (*) (pthread_rwlock_t*);
std::atomic<MutexLock> nextMutexLock{nullptr};
std::atomic<RwLock> nextReadLock{nullptr};
std::atomic<RwLock> nextWriteLock{nullptr};
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        if (armed)
            ++armedLocks;

        return nextDefinition (nextMutexLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        if (armed)
            ++armedLocks;

        return nextDefinition (nextReadLock, "pthread_rwlock_rdlock") (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        if (armed)
            ++armedLocks;

        return nextDefinition (nextWriteLock, "pthread_rwlock_wrlock") (lock);
    }
}

bool cantrel::test::ScopedAllocationCount::countsLocks() { return true; }

#endif

namespace cantrel::test
{
ScopedAllocationCount::ScopedAllocationCount()
{
    armedAllocations = 0;
    armedLocks = 0;
    armed = true;
}

ScopedAllocationCount::~ScopedAllocationCount() { armed = false; }

int ScopedAllocationCount::count() const { return armedAllocations; }

int ScopedAllocationCount::locks() const { return armedLocks; }
} // namespace cantrel::test
