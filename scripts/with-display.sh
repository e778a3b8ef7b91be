#!/usr/bin/env bash
# Runs a command inside a virtual X display with a window manager, so windows get a native peer,
# the vertical blank fires and JUCE finds the _NET_WM atoms it needs.
set -euo pipefail

if [ -z "${CANTREL_IN_DISPLAY:-}" ]; then
    export CANTREL_IN_DISPLAY=1
    # CANTREL_XVFB_ARGS adds server options (a test that needs a display without compositing says so).
    exec xvfb-run -a -s "-screen 0 1600x1200x24 ${CANTREL_XVFB_ARGS:-}" "$0" "$@"
fi

openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
# Wait for the window manager's atoms: a window shown before they exist makes JUCE exit with BadAtom.
ready=0
started=$SECONDS
while [ $((SECONDS - started)) -lt 60 ]; do
    # xprop waits on the server, which a loaded machine can stall: each call has a limit of its own.
    if timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then ready=1; break; fi
    sleep 0.1
done
[ "$ready" = 1 ] || echo "with-display: the window manager did not start within a minute" >&2
"$@"
