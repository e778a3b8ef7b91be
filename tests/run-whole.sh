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
#
# On a loaded machine any step can stall, and a run that ctest kills at its limit shows only what it printed:
# so every wait here has a limit of its own and says what it waits for, the executable prints each line as
# it comes, and a run past CANTREL_WHOLE_RUN_LIMIT seconds (counted from the start of this script; ctest's
# registration sets it a little below its own limit) prints the stacks of all its threads before it is killed.
set -euo pipefail

exe=$1
shift
args=(--gtest_shuffle --gtest_random_seed=0 "$@")
limit=${CANTREL_WHOLE_RUN_LIMIT:-840}
name=$(basename "$exe")

say() { echo "run-whole[$name, ${SECONDS}s]: $*"; }

# Prints the stacks of every thread of process $1, with the first tool at hand, each bounded in time.
print_stacks() {
    local pid=$1
    if command -v gdb >/dev/null 2>&1; then
        timeout 40 gdb -batch -nx -p "$pid" -ex 'set pagination off' -ex 'thread apply all bt' </dev/null 2>&1 \
            && return 0
    fi
    if command -v eu-stack >/dev/null 2>&1; then
        timeout 15 eu-stack -p "$pid" 2>&1 && return 0
    fi
    say "no stacks: neither gdb nor eu-stack could read process $pid"
}

# Prints the ids of every process below process $1: what they keep open of ctest's output would keep ctest
# waiting after the executable itself is gone.
descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        echo "$child"
        descendants "$child"
    done
}

# Runs the executable with its output unbuffered, and kills it once the run passes its limit, after printing
# its threads' stacks. Returns the executable's exit status, or 124 when it had to be killed.
run_bounded() {
    local pid rc
    say "starting $exe ${args[*]} (limit ${limit}s for the whole run)"
    stdbuf -oL -eL "$exe" "${args[@]}" &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$SECONDS" -ge "$limit" ]; then
            say "still running at the limit of ${limit}s: the stacks of its threads follow, then it is killed"
            print_stacks "$pid" || true
            local below
            below=$(descendants "$pid")
            kill -KILL "$pid" $below 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            say "killed after ${SECONDS}s"
            return 124
        fi
        sleep 0.5
    done
    rc=0
    wait "$pid" || rc=$?
    say "finished with status $rc"
    return "$rc"
}

if [ "${CANTREL_WHOLE_RUN_DISPLAY:-1}" = 0 ] || ! command -v Xvfb >/dev/null 2>&1; then
    run_bounded
    exit
fi

work=$(mktemp -d)
xvfb=
wm=
stop_display() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wm=
    xvfb=
}
cleanup() {
    stop_display
    rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb and, when it is installed, openbox on it; returns 1, having said why and shown their logs, when
# either fails within its limit. A window shown before the window manager's atoms exist makes JUCE exit with
# BadAtom. xprop itself waits on the server, so every call has its own limit too.
start_display() {
    local xvfb_limit=60 wm_limit=120 started ready
    say "starting Xvfb (waiting up to ${xvfb_limit}s for its display)"
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    started=$SECONDS
    while [ ! -s "$work/display" ] && [ $((SECONDS - started)) -lt "$xvfb_limit" ]; do
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$work/display" ]; then
        say "Xvfb gave no display within ${xvfb_limit}s (or ended): its log follows"
        cat "$work/xvfb.log" || true
        return 1
    fi
    export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    export CANTREL_IN_DISPLAY=1
    say "display $DISPLAY is up"

    command -v openbox >/dev/null 2>&1 || return 0
    say "starting openbox (waiting up to ${wm_limit}s for its check window)"
    openbox >"$work/openbox.log" 2>&1 &
    wm=$!
    started=$SECONDS
    ready=0
    while [ $((SECONDS - started)) -lt "$wm_limit" ]; do
        if timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
            ready=1
            break
        fi
        kill -0 "$wm" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$ready" != 1 ]; then
        say "the window manager did not show its check window within ${wm_limit}s (or ended): its log and Xvfb's follow"
        cat "$work/openbox.log" "$work/xvfb.log" || true
        return 1
    fi
    say "the window manager is ready"
}

# Among displays started together a fresh one can now and then refuse its first client: a second server is
# started before the run is given up.
attempt=1
until start_display; do
    stop_display
    if [ "$attempt" -ge 3 ]; then
        say "no display after $attempt attempts"
        exit 1
    fi
    attempt=$((attempt + 1))
    say "starting the display again (attempt $attempt of 3)"
done

run_bounded
