#!/usr/bin/env bash
# Start-up of the real program under an X server (run through xvfb-run):
# one window titled "oriel-flint" with an 800 x 600 client area and the
# application icon, showing the configuration page; closing it ends the
# process with status 0, and so do `xdotool windowclose` and SIGTERM, SIGINT
# and SIGHUP; two starts open two windows; a failed context ends with status
# 101 and one stderr line.
# Usage: startup_test.sh <oriel-flint> <failing-context build> <close_window> <screenshot.png>
set -uo pipefail
program=$1 failing=$2 close_window=$3 screenshot=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

visible_windows() { xdotool search --onlyvisible --name '^oriel-flint$' 2>/dev/null; }

# Tenths of a second to wait for a window, a page or an exit: a sanitizer
# build on a busy machine can take well over ten seconds to show its window.
patience=600

wait_for_windows() {  # <count>
    for _ in $(seq 1 "$patience"); do
        [ "$(visible_windows | wc -l)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

wait_for_exit() {  # <pid> → its status, or 124 once patience runs out
    for _ in $(seq 1 "$patience"); do
        if ! kill -0 "$1" 2>/dev/null; then wait "$1"; return $?; fi
        sleep 0.1
    done
    kill "$1"; wait "$1" 2>/dev/null; return 124
}

# The configuration page's background, which is painted once the page is up.
wait_for_page_colour() {  # <window>
    for _ in $(seq 1 "$patience"); do
        pixel=$(import -window "$1" -crop 1x1+4+4 txt:- 2>/dev/null | tail -1)
        [[ $pixel == *"srgb(43,11,11)"* ]] && return 0
        sleep 0.1
    done
    echo "last pixel: $pixel"
    return 1
}

cd "$(mktemp -d)"

# One window, its title and inner size, the page painted, then closed.
"$program" 2>stderr.txt &
pid=$!
if wait_for_windows 1; then
    windows=$(visible_windows)
    [ "$(echo "$windows" | wc -l)" -eq 1 ] || fail "expected one window, found: $windows"
    window=$(echo "$windows" | head -1)
    geometry=$(xwininfo -id "$window")
    width=$(awk '/Width:/ {print $2}' <<<"$geometry")
    height=$(awk '/Height:/ {print $2}' <<<"$geometry")
    [ "$width" = 800 ] && [ "$height" = 600 ] || fail "inner size ${width}x${height}, expected 800x600"
    # The application icon at every size built in, and the class that ties the
    # window to its desktop entry.
    icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]*' | grep -o '[0-9]*$' | sort -n | tr '\n' ' ')
    [ "$icons" = "16 32 48 64 128 " ] || fail "window icon sizes: '$icons'"
    xprop -id "$window" WM_CLASS | grep -q '"dev.orielflint.app"' || fail "window class: $(xprop -id "$window" WM_CLASS)"
    wait_for_page_colour "$window" || fail "the configuration page was not painted"
    import -window root "$screenshot" || fail "no screenshot"
    "$close_window" "$window"
    wait_for_exit "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "closing the window ended with status $status"
else
    fail "no window titled oriel-flint appeared"
    kill "$pid" 2>/dev/null
fi
[ -s stderr.txt ] && echo "stderr of the program:" && cat stderr.txt

# Closed from outside, by another client destroying the window or by a
# signal, the program still ends as from its close button: status 0.
for way in windowclose TERM INT HUP; do
    "$program" 2>stderr.txt & pid=$!
    if wait_for_windows 1; then
        if [ "$way" = windowclose ]; then xdotool windowclose "$(visible_windows | head -1)"; else kill -"$way" "$pid"; fi
        wait_for_exit "$pid"
        status=$?
        [ "$status" -eq 0 ] || fail "closed by $way: status $status; stderr: $(cat stderr.txt)"
    else
        fail "no window to close by $way"
        kill "$pid" 2>/dev/null
    fi
done

# Each start opens its own window.
"$program" 2>/dev/null & first=$!
"$program" 2>/dev/null & second=$!
wait_for_windows 2 || fail "two starts did not open two windows"
for window in $(visible_windows); do "$close_window" "$window"; done
wait_for_exit "$first" || fail "first of two did not end with 0"
wait_for_exit "$second" || fail "second of two did not end with 0"

# A context that fails: status 101, one line on stderr, no window.
"$failing" 2>stderr.txt >/dev/null
status=$?
[ "$status" -eq 101 ] || fail "failed context ended with status $status, expected 101"
[ "$(wc -l <stderr.txt)" -eq 1 ] || fail "expected one stderr line, got: $(cat stderr.txt)"
grep -q "panicked during creation" stderr.txt || fail "stderr does not say why: $(cat stderr.txt)"
[ -z "$(visible_windows)" ] || fail "a window appeared for a failed start"

# Without a display the program says so and ends with 101.
env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>stderr.txt >/dev/null
status=$?
[ "$status" -eq 101 ] || fail "without a display: status $status, expected 101"
grep -q "no graphical display" stderr.txt || fail "without a display: $(cat stderr.txt)"

[ "$failures" -eq 0 ] && echo "start-up: all checks passed"
exit $((failures > 0))
