#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh build Release -DCANTREL_BUILD_TESTS=ON
scripts/with-display.sh ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"
