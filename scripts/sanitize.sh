#!/usr/bin/env bash
# scripts/sanitize.sh address|thread: builds everything (JUCE included) with AddressSanitizer and
# UndefinedBehaviorSanitizer, or with ThreadSanitizer, in build-asan or build-tsan, and runs the whole test
# suite under it. Any sanitizer report fails the test that caused it, and so the run. The only suppressions
# are for third-party libraries, in tests/sanitizers/ (each with its reason).
#
# CANTREL_BUILD names the build command (default scripts/build.sh; on a shared machine a slot-taking wrapper
# with the same arguments), CANTREL_TEST_JOBS the number of tests run at once (default: the cores), and
# CANTREL_SANITIZE_BUILD_TYPE the CMake build type (default RelWithDebInfo: optimised, so that the DSP tests
# finish in minutes under ThreadSanitizer rather than hours, with the line information the reports need;
# Debug keeps JUCE's assertions, at several times the run time).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-}
case "$kind" in
    address) dir=build-asan ;;
    thread)  dir=build-tsan ;;
    *) echo "usage: scripts/sanitize.sh address|thread" >&2; exit 2 ;;
esac

scripts/setup.sh
${CANTREL_BUILD:-scripts/build.sh} "$dir" "${CANTREL_SANITIZE_BUILD_TYPE:-RelWithDebInfo}" \
    -DCANTREL_BUILD_TESTS=ON -DCANTREL_SANITIZER="$kind"

# UBSan stops at its first report instead of going on (so the test fails); TSan exits with an error after
# any report. Leak suppressions come with the test registration (tests/CMakeLists.txt); the others are here.
supp="$PWD/tests/sanitizers"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1:exitcode=66${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
scripts/with-display.sh ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "${CANTREL_TEST_JOBS:-$(nproc)}"
