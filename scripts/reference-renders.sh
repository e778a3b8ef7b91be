#!/usr/bin/env bash
# scripts/reference-renders.sh [BUILD_DIR] [OUT_DIR]
#
# Renders 48 kHz stereo noise through the product and through every effect the factory builds, with the headless
# host, at blocks of 512 and at random sizes, and prints the md5 of each output. Two builds that print the same
# list sound the same; run it before and after a change that must not change the sound.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
out=${2:-$(mktemp -d)}
host="$build/tools/headless/cantrel-host"
[ -x "$host" ] || { echo "reference-renders: no $host (build the tools first)" >&2; exit 1; }
mkdir -p "$out"

types=(1 2 3 4 5 6 8 10 11 12 15 17 18 19 21 31 32 37 38 39 40 41 42 43 52 54)

render() {
    local name=$1
    shift
    "$host" --signal noise --seconds 2 --out "$out/$name.wav" "$@" >/dev/null
    printf '%s  %s\n' "$(md5sum < "$out/$name.wav" | cut -d' ' -f1)" "$name"
}

for block in 512 random; do
    render "product-$block" --block "$block"
    render "product-stages-$block" --block "$block" --set "Flanger Enable=1" --set "Chorus Enable=1" \
        --set "Stereo Enable=1"
    for t in "${types[@]}"; do
        render "type$t-$block" --type "$t" --block "$block"
    done
done
