#pragma once

#include <atomic>

/** Eight-lane vectors where the CPU has them, chosen at run time, so that the plug-in still runs on any x86-64.

    A kernel writes its body once as an always-inline function (a template where the wide path differs), and calls
    it from two thin wrappers: one marked CANTREL_WIDE_TARGET, in which the compiler widens the loops and the
    eight-lane intrinsics may be used, and one plain. The caller picks one with useWide() where that is cheap,
    once a frame or a batch. Whole files are never compiled for the wide target: an inline function of a shared
    header emitted there would carry wide instructions, and the linker may keep that copy for every caller.

    The wide target adds AVX2 and not FMA, so no product and sum are fused: each lane rounds as the narrow code
    does, and both paths give the same output to the bit. Elsewhere (other CPUs, other compilers) only the plain
    path exists. */
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CANTREL_WIDE_VECTORS 1
#define CANTREL_WIDE_TARGET __attribute__ ((target ("avx2")))
#else
#define CANTREL_WIDE_VECTORS 0
#define CANTREL_WIDE_TARGET
#endif

#if defined(__GNUC__) || defined(__clang__)
#define CANTREL_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
#define CANTREL_ALWAYS_INLINE inline
#endif

namespace WideVectors
{
namespace detail
{
inline bool detectWide() noexcept
{
#if CANTREL_WIDE_VECTORS
    // The check covers the operating system saving the wide registers too.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

// Worked out once when the library loads. A read before that sees false, which only means the narrow path.
inline const bool cpuHasWide = detectWide();
inline std::atomic<bool> narrowForced{false};
} // namespace detail

/** Whether this CPU can run the wide path at all. */
inline bool isAvailable() noexcept { return detail::cpuHasWide; }

/** For tests: true makes every kernel take its narrow path, so that the two can be compared. Any thread. */
inline void forceNarrow (bool shouldForce) noexcept
{
    detail::narrowForced.store (shouldForce, std::memory_order_relaxed);
}

/** Whether kernels take their wide path now: a cached flag and a relaxed load, free of locks. */
inline bool useWide() noexcept { return detail::cpuHasWide && !detail::narrowForced.load (std::memory_order_relaxed); }
} // namespace WideVectors
