#!/usr/bin/env bash
# bench/family-callgrind.sh [BUILD_DIR] [TYPE ...]
#
# What the family's effects cost next to their peers. Each effect renders 48 kHz stereo noise through the headless
# host by its factory type under callgrind, and the script prints the instructions per second of audio at block 512,
# the same at block 32 and their ratio per sample. Only the host's render loop (and what it calls) is counted, and
# each figure is the difference between a 6 s and a 2 s render divided by 4 s, so that start-up cancels out.
# Peers of other makers run as LV2 in the lilv host (tools/lv2check) on the same noise and are counted the same way
# inside their run callback; a peer that is not installed or does not load prints "-" (bench/setup-peers.sh installs them).
#
# The figures are for a CPU with AVX2: the transforms, the widener and the bit crusher's noise choose their eight-lane
# vector code at run time, and on a CPU without it they take their narrower code, with the same output, at a higher
# count.
#
# Needs a Release build with the tools (scripts/build.sh) and valgrind. Name factory types to measure only those.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
shift $(($# > 0 ? 1 : 0))
host="$build/tools/headless/cantrel-host"
lv2host="$build/tools/lv2check/lv2check"
command -v valgrind >/dev/null || { echo "family-callgrind: valgrind is not installed" >&2; exit 1; }
[ -x "$host" ] || { echo "family-callgrind: no $host (build the tools first)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Instructions of one whole render by type: TYPE BLOCK SECONDS [--set NAME=VALUE ...]
cantrel() {
    local type=$1 block=$2 seconds=$3
    shift 3
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "--toggle-collect=cantrel::host::render*" \
        "$host" --type "$type" --signal noise --seconds "$seconds" --block "$block" --out "$out/c.wav" "$@" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# Instructions of one whole render of a peer: URI BLOCK SECONDS [SYMBOL=VALUE ...]
peer() {
    local uri=$1 block=$2 seconds=$3
    shift 3
    local bundle
    bundle=$(lv2info "$uri" 2>/dev/null | sed -n 's|^[[:space:]]*Bundle:[[:space:]]*file://||p' | head -n 1)
    [ -n "$bundle" ] && [ -x "$lv2host" ] || return 1
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "--toggle-collect=*runPluginBlock*" \
        "$lv2host" "$bundle" "$uri" 48000 "$block" "$seconds" "$out/p.f32" --noise "$@" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# Millions of instructions per second of audio: the 6 s render less the 2 s render, over 4 s.
perSecond() {
    local short long
    short=$("$@" 2)
    long=$("$@" 6)
    [ "${short:-0}" -gt 0 ] && [ "${long:-0}" -gt 0 ] || return 1
    awk -v a="$short" -v b="$long" 'BEGIN { printf "%.1f", (b - a) / 4 / 1e6 }'
}

# type | what | target M/s | settings for the host (NAME=VALUE;...) | peers (label@URI@SYMBOL=VALUE,...;...)
rows=(
    "6|parametric EQ, 4 peak bands|8|Res 1=6;Res 2=-6;Res 3=6;Res 4=-6|LSP para x16@http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo@;x42 fil4@http://gareus.org/oss/lv2/fil4#stereo@;Calf EQ8@http://calf.sourceforge.net/plugins/Equalizer8Band@"
    "40|compressor, -20 dB 4:1|9|Threshold=-20;Ratio=0.25|x42 darc@http://gareus.org/oss/lv2/darc#stereo@threshold=-20,Ratio=0.75;LSP@http://lsp-plug.in/plugins/lv2/compressor_stereo@al=0.1,cr=4;Calf@http://calf.sourceforge.net/plugins/Compressor@threshold=0.1,ratio=4"
    "4|delay, 250 ms, 50 % feedback|8|Time 1=0.125;Feedback 1=50|Zam@urn:zamaudio:ZamDelay@time=250,feedb=0.5;Calf Vintage@http://calf.sourceforge.net/plugins/VintageDelay@feedback=0.5"
    "10|reverb, RT60 about 2 s|15||Calf@http://calf.sourceforge.net/plugins/Reverb@decay_time=2"
    "39|impulse-response reverb, factory response|90||"
    "17|bit crusher, 8 bits, /4|12|Bits=8;Rate Reduction=4|Calf Crusher@http://calf.sourceforge.net/plugins/Crusher@bits=8,samples=4;mda Degrade@http://drobilla.net/plugins/mda/Degrade@"
    "18|overdrive, +12 dB|25|intPlugEnabled=1;Drive=12|Calf Saturator@http://calf.sourceforge.net/plugins/Saturator@drive=4"
    "3|multiband compressor, 3 bands|60||ZaMultiCompX2@urn:zamaudio:ZaMultiCompX2@;LSP@http://lsp-plug.in/plugins/lv2/mb_compressor_stereo@"
    "31|pitch shifter, +7 semitones|60|Pitch Shift=7|swh pitchScaleHQ@http://plugin.org.uk/swh-plugins/pitchScaleHQ@mult=1.4983"
)

printf '%-5s %-40s %9s %9s %7s %7s  %s\n' "type" "what" "512 M/s" "32 M/s" "32/512" "target" "peers at 512 (M/s)"
for row in "${rows[@]}"; do
    IFS='|' read -r type what target settings peers <<< "$row"
    if [ $# -gt 0 ] && [[ " $* " != *" $type "* ]]; then
        continue
    fi
    args=()
    IFS=';' read -r -a pairs <<< "$settings"
    for pair in "${pairs[@]+"${pairs[@]}"}"; do
        [ -n "$pair" ] && args+=(--set "$pair")
    done

    at512=$(s() { cantrel "$type" 512 "$1" "${args[@]+"${args[@]}"}"; }; perSecond s)
    at32=$(s() { cantrel "$type" 32 "$1" "${args[@]+"${args[@]}"}"; }; perSecond s)
    ratio=$(awk -v a="$at512" -v b="$at32" 'BEGIN { printf "%.2f", b / a }')

    peerText=""
    IFS=';' read -r -a list <<< "$peers"
    for entry in "${list[@]+"${list[@]}"}"; do
        [ -n "$entry" ] || continue
        IFS='@' read -r label uri symbols <<< "$entry"
        IFS=',' read -r -a ports <<< "$symbols"
        figure=$(s() { peer "$uri" 512 "$1" "${ports[@]+"${ports[@]}"}"; }; perSecond s || echo "-")
        peerText+="$label $figure, "
    done
    printf '%-5s %-40s %9s %9s %7s %7s  %s\n' "$type" "$what" "$at512" "$at32" "$ratio" "$target" "${peerText%, }"
done
