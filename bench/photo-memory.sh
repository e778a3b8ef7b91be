#!/usr/bin/env bash
# bench/photo-memory.sh [BUILD_DIR] [CPU]: the time and peak memory of one decode of a 6000 x 4000 and a 12000 x 8000
# photo (and a 6000 x 4000 progressive JPEG and PNG) to a process, on one core: as the profile picture reads it now ("new"), the old way
# ("old", refused from its header) and decoded whole by the framework ("whole", for reference). Each process is also
# run under /usr/bin/time, whose maximum resident size includes the process's own start.
set -euo pipefail
build=${1:-build}
cpu=${2:-2}
probe="$build/bench/cantrel_photo_peak"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for photo in 6000x4000.jpg 12000x8000.jpg 6000x4000-progressive.jpg 6000x4000.png; do
    size=${photo%%[-.]*}
    "$probe" make "$work/$photo" "${size%x*}" "${size#*x}"
    echo "$photo: $(( $(stat -c %s "$work/$photo") / 1048576 )) MB"
    for mode in new old whole; do
        /usr/bin/time -f "  (time: max resident %M KB, %e s)" taskset -c "$cpu" "$probe" "$mode" "$work/$photo"
    done
done
