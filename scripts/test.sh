#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh build Release -DCANTREL_BUILD_TESTS=ON
# Every test runs in a process of its own, and every test executable once more whole, in an order shuffled
# anew at each run (tests/CMakeLists.txt), so that no test leans on what another leaves behind.
scripts/with-display.sh ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"
