#!/usr/bin/env bash
# Runs one test executable whole, as one process, in shuffled order: usage run-whole.sh EXECUTABLE [ARGS...].
# ctest gives every test a process and a HOME of its own; run whole, a test that leans on what an earlier one
# left behind fails. The order is new at every run (gtest prints the seed it took; --gtest_random_seed=N
# repeats an order).
#
# The tests that put windows on a display get a virtual display of their own (Xvfb with a window manager),
# so the run neither waits for nor disturbs the tests that share ctest's display. Xvfb picks the display
# number itself (-displayfd), so runs started together never reach for the same one. Without Xvfb the
# executable runs as it is, and the tests that need a display skip.
set -euo pipefail

exe=$1
shift
args=(--gtest_shuffle --gtest_random_seed=0 "$@")

if [ "${CANTREL_WHOLE_RUN_DISPLAY:-1}" = 0 ] || ! command -v Xvfb >/dev/null 2>&1; then
    exec "$exe" "${args[@]}"
fi

work=$(mktemp -d)
xvfb=
wm=
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 300); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "run-whole: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2 || true
    exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export CANTREL_IN_DISPLAY=1

# A window shown before the window manager's atoms exist makes JUCE exit with BadAtom.
if command -v openbox >/dev/null 2>&1; then
    openbox >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 600); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
fi

"$exe" "${args[@]}"
