#!/usr/bin/env bash
# Fails when a C++ source of the project differs from .clang-format, and names the files that do.
# Fix with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (scripts/setup.sh installs it)"; exit 1; }
bad=0
while IFS= read -r f; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
        echo "not formatted: $f"
        bad=1
    fi
done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find Common tools tests bench plugin -name '*.cpp' -o -name '*.h')
exit $bad
