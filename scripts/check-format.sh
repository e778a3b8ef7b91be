#!/usr/bin/env bash
# Fails when a C++ source of the project differs from .clang-format, and names the files that do.
# Fix with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (scripts/setup.sh installs it)"; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list() { git ls-files -z '*.cpp' '*.h'; }
else
    list() { find Common tools tests bench plugin \( -name '*.cpp' -o -name '*.h' \) -print0; }
fi
# One clang-format per batch of files: starting it once per file costs minutes on a busy machine.
report=$(list | xargs -0 -n 50 -P 4 clang-format --dry-run -Werror 2>&1 || true)
bad=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<< "$report" | cut -d: -f1 | sort -u || true)
if [ -n "$bad" ]; then
    sed 's/^/not formatted: /' <<< "$bad"
    exit 1
fi
