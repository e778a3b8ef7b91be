#!/usr/bin/env bash
# Sets up the machine, builds in Release and renders a short demo through the product.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh build Release -DCANTREL_BUILD_TESTS=OFF

host=build/tools/headless/cantrel-host
if [ ! -x "$host" ]; then
    echo "run: the headless host is not built yet; nothing to render." >&2
    exit 1
fi
mkdir -p out
"$host" --signal sine --seconds 5 --rate 48000 --out out/demo.wav
