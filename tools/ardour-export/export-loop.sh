#!/usr/bin/env bash
# Exports a saved Ardour 7 session with the product's VST3 again and again beside a load, and prints each
# render's implied Mix, carrier frequency and phase, or that the export hung (with the stacks of its threads).
# usage: export-loop.sh VST3_BUNDLE [RUNS] [LOADERS] [LV2_URI|none]
# Needs Debian's ardour (the session tools) and sox; gdb for the stacks. Everything goes to a fresh folder
# with a HOME of its own, printed at the start. With an LV2 URI, the session holds that plug-in instead; with
# "none", no plug-in (the render is then the DC itself).
#
# Ardour 7.3 can hang an export by itself, with no plug-in in the session: Session::start_audio_export takes the
# engine's process lock and, still holding it, waits for the butler, while the butler's first work (adjusting
# the playback and capture buffers, posted when it starts) needs that same lock. A hang whose stacks show the
# main thread in Butler::wait_until_finished and the butler in butler_transport_work is that deadlock, and is
# named so; any other hang is worth a look. Ardour also aborts now and then with heap corruption reported by
# glibc during an export, with or without a plug-in: such a run is counted as failed.
set -euo pipefail

bundle=$(realpath "$1")
runs=${2:-20}
loaders=${3:-24}
plugin=${4:-Cantrel}
work=$(mktemp -d /tmp/cantrel-ardour.XXXXXX)
echo "export-loop: working in $work"

# The session tools' own wrapper sets these.
export LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7
export ARDOUR_DLL_PATH=/usr/lib/ardour7 VAMP_PATH=/usr/lib/ardour7/vamp HOME=$work/home
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/"
/usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/$(basename "$bundle")"
SESSION_DIR=$work/session PLUGIN=$plugin timeout 300 ardour7-lua \
    "$(dirname "$0")/make-session.lua" >"$work/make-session.log" 2>&1

loads=()
trap 'kill "${loads[@]}" 2>/dev/null || true' EXIT
for _ in $(seq "$loaders"); do
    timeout 7200 nice -n 19 yes >/dev/null &
    loads+=($!)
done

implied() {
    # A render of DC 0.25 is 0.25 (1 - Mix) + 0.5 Mix c(t), c the carrier in [-1, 1].
    sox "$1" -t f32 - remix 1 | python3 -c '
import math, struct, sys
raw = sys.stdin.buffer.read(); x = struct.unpack("<%df" % (len(raw) // 4), raw); fs = 48000.0
mix = max(x) - min(x); mid = 0.25 * (1 - mix)
c = [(v - mid) / (0.5 * mix) for v in x]
ups = [i for i in range(1, len(c)) if c[i - 1] < 0 <= c[i]]
f = (len(ups) - 1) * fs / (ups[-1] - ups[0]) if len(ups) > 1 else 0.0
a = sum(v * math.sin(2 * math.pi * f * n / fs) for n, v in enumerate(c))
b = sum(v * math.cos(2 * math.pi * f * n / fs) for n, v in enumerate(c))
print("Mix %.1f %%, %.5f Hz, phase %.1f deg" % (100 * mix, f, math.degrees(math.atan2(b, a)) % 360))'
}

hung=0
for i in $(seq "$runs"); do
    out=$work/render-$i.wav
    /usr/lib/ardour7/utils/ardour7-export -b float -o "$out" "$work/session" session >"$work/export-$i.log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        hung=$((hung + 1))
        stacks=$work/stacks-$i.txt
        timeout 60 gdb -batch -nx -p "$pid" -ex 'thread apply all bt' >"$stacks" 2>&1 || true
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null || true
        kind="hung for a minute"
        if grep -q "Butler::wait_until_finished" "$stacks" && grep -q "butler_transport_work" "$stacks"; then
            kind="$kind in Ardour's own export deadlock"
        fi
        echo "export $i: $kind, stacks in $stacks"
    elif wait "$pid"; then
        echo "export $i: $(implied "$out")"
    else
        echo "export $i: failed, see $work/export-$i.log"
    fi
done
echo "export-loop: $hung of $runs exports hung"
