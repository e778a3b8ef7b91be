#!/usr/bin/env bash
# bench/callgrind-lv2.sh [BUILD_DIR]
#
# What the product costs a host: the LV2 build runs in a lilv host (tools/lv2check) on 48 kHz stereo noise
# under callgrind, and the script prints the instructions per second of audio, with the stages off and with
# all three on, at blocks of 512 and 32. Only the plug-in's run callback (and what it calls) is counted, and
# each figure is the difference between a 6 s and a 2 s render divided by 4 s, so loading, instantiating,
# the table renders on their own thread and the first blocks' set-up cancel out.
#
# Needs a Release build with the LV2 bundle and lv2check (scripts/build.sh), and valgrind.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
bundle="$build/plugin/Cantrel_artefacts/Release/LV2/Cantrel.lv2"
host="$build/tools/lv2check/lv2check"
uri=$(sed -n 's/^CANTREL_LV2_URI:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
uri=${uri:-https://haldenmoor.software/plugins/cantrel}

command -v valgrind >/dev/null || { echo "callgrind-lv2: valgrind is not installed" >&2; exit 1; }
[ -x "$host" ] || { echo "callgrind-lv2: no $host (build the tools first)" >&2; exit 1; }
[ -f "$bundle/dsp.ttl" ] || { echo "callgrind-lv2: no LV2 bundle in $bundle" >&2; exit 1; }

# The property URI of a parameter, found by its label in the bundle's description.
property() {
    local iri
    iri=$(awk -v label="\"$1\"" '/^plug:/ { iri = substr($1, 6) } index($0, "rdfs:label " label) { print iri; exit }' \
        "$bundle/dsp.ttl")
    [ -n "$iri" ] || { echo "callgrind-lv2: no parameter \"$1\" in $bundle/dsp.ttl" >&2; exit 1; }
    echo "$uri:$iri"
}

stagesOn=("$(property "Flanger Enable")=1" "$(property "Chorus Enable")=1" "$(property "Stereo Enable")=1")
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Instructions of one whole run of the host.
instructions() {
    local block=$1 seconds=$2
    shift 2
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "--toggle-collect=juce::lv2_client::LV2PluginInstance::run*" \
        "$host" "$bundle" "$uri" 48000 "$block" "$seconds" "$out" --noise "$@" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

printf '%-12s %6s %22s\n' "stages" "block" "instructions/audio s"
for stages in off on; do
    for block in 512 32; do
        args=()
        [ "$stages" = on ] && args=("${stagesOn[@]}")
        short=$(instructions "$block" 2 "${args[@]+"${args[@]}"}")
        long=$(instructions "$block" 6 "${args[@]+"${args[@]}"}")
        printf '%-12s %6d %22d\n' "$stages" "$block" $(((long - short) / 4))
    done
done
