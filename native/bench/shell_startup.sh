#!/usr/bin/env bash
# Start-up time and idle memory of oriel-flint against the bare web-view floor,
# measured in the same run on the same X server, rounds alternating.
# Time: start until the window's top-left corner shows the page background (#2b0b0b)
# on screen. Memory: PSS summed over the process and all its descendants (the
# WebKit web and network processes), after the window has been idle.
# Usage: xvfb-run -a -s "-screen 0 1280x800x24 -noreset" shell_startup.sh <build dir> [rounds] [idle seconds]
set -euo pipefail
build=$(realpath "$1") rounds=${2:-7} idle=${3:-5}
timer=$build/bench/floor/paint_timer
floor=$build/bench/floor/oriel_floor
program=$build/src/app/oriel-flint

descendants() {  # <pid>: the pid and all its descendants
    local all=$1 frontier=$1 next
    while [ -n "$frontier" ]; do
        next=$(for p in $frontier; do cat /proc/$p/task/*/children 2>/dev/null; done | tr ' ' '\n' | grep . || true)
        all="$all $next" frontier=$next
    done
    echo "$all"
}

pss_mib() {  # <pid>
    local total=0 kb
    for p in $(descendants "$1"); do
        kb=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0)
        total=$((total + ${kb:-0}))
    done
    echo "scale=1; $total / 1024" | bc
}

measure() {  # <title> <program> → "ms mib"
    local ms pid mib
    # Through a file: the started program inherits the timer's output and
    # lives on, so a pipe would never close.
    "$timer" "$1" 2b0b0b "$2" >/tmp/shell_startup.timer 2>/dev/null
    read -r ms pid </tmp/shell_startup.timer
    sleep "$idle"
    mib=$(pss_mib "$pid")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$ms $mib"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# Both run from the repository root, as `make run` does.
cd "$(dirname "$0")/../.."
: >/tmp/shell_startup.floor; : >/tmp/shell_startup.app
for _ in $(seq "$rounds"); do
    measure floor "$floor" >>/tmp/shell_startup.floor
    measure oriel-flint "$program" >>/tmp/shell_startup.app
done
floor_ms=$(cut -d' ' -f1 /tmp/shell_startup.floor | median); app_ms=$(cut -d' ' -f1 /tmp/shell_startup.app | median)
floor_mib=$(cut -d' ' -f2 /tmp/shell_startup.floor | median); app_mib=$(cut -d' ' -f2 /tmp/shell_startup.app | median)
printf 'rounds: %s, idle before memory: %ss (medians)\n' "$rounds" "$idle"
printf 'painted     floor %7.1f ms   oriel-flint %7.1f ms   ratio %.2f\n' "$floor_ms" "$app_ms" "$(echo "$app_ms / $floor_ms" | bc -l)"
printf 'idle PSS    floor %7.1f MiB  oriel-flint %7.1f MiB  ratio %.2f\n' "$floor_mib" "$app_mib" "$(echo "$app_mib / $floor_mib" | bc -l)"
