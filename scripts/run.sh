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
echo "run: rendering 5 s of a 440 Hz sine through Cantrel: ring modulation by a carrier of a quarter measure"
echo "     at 120 bpm, then the flanger, chorus and stereo stages"
"$host" --signal sine --seconds 5 --rate 48000 --tempo 120 --sig 4/4 \
    --set "Flanger Enable=1" --set "Chorus Enable=1" --set "Stereo Enable=1" --out out/demo.wav
echo "run: done; listen to out/demo.wav"
