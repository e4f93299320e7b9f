#!/usr/bin/env bash
# `oriel-flint-cli flash --watch` against a list of fake ports that changes
# while it runs: a port that arrives is flashed once, a port that leaves and
# comes back is flashed again, ports present at start are left alone, and
# Ctrl-C lets the running job finish.
# Usage: cli_watch_test.sh <oriel-flint-cli-fake-ports> <espflash_stand_in>
set -euo pipefail
cli=$1
tool=$2

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL -- "-$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/stand_in_workspace.sh"
stand_in_workspace "$work" "$tool"
# The script is read by each tool run, so a test step can change it.
printf 'out 100%%\n' > "$work/script"
export PATH="$work/bin:$PATH" HOME="$work" ORIEL_FAKE_PORTS="$work/ports" STAND_IN_RECORD="$work/record" \
  STAND_IN_SCRIPT="$work/script"
unset STAND_IN_FAIL_PORT

port=/dev/ttyWATCH.$$
fail() {
  echo "FAIL: $*" >&2
  echo "--- output" >&2; cat "$work/out" >&2 || true
  echo "--- errors" >&2; cat "$work/err" >&2 || true
  exit 1
}
set_ports() { printf '%s\n' "$@" > "$work/ports.new"; mv "$work/ports.new" "$work/ports"; }
results_for() { grep -c "\"event\":\"batch-complete\",\"payload\":{\"port\":\"$1\",\"success\":true" "$work/out" || true; }
# Waits up to 20 s until `results_for $1` reaches $2.
wait_results() {
  for _ in $(seq 200); do
    [ "$(results_for "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "expected $2 result(s) for $1, saw $(results_for "$1")"
}

set_ports "$port.present"
# A process group of its own, so that Ctrl-C can be sent as a terminal sends
# it: to the program and every process of its group.
setsid "$cli" flash --watch --firmware "$work/package" --flasher espflash --json > "$work/out" 2> "$work/err" &
pid=$!
sleep 1

set_ports "$port.present" "$port.a"
wait_results "$port.a" 1
sleep 1.5
[ "$(results_for "$port.a")" -eq 1 ] || fail "a port that stayed was flashed again"

set_ports "$port.present"
sleep 1.5
set_ports "$port.present" "$port.a"
wait_results "$port.a" 2

# Ctrl-C while a job runs: no new job starts, the running one ends, then the program.
printf 'sleep 1500\nout 100%%\n' > "$work/script"
set_ports "$port.present" "$port.a" "$port.b"
# Once its tool runs: a terminal's Ctrl-C reaches every process of the group.
for _ in $(seq 200); do grep -q "\"$port.b\"" "$work/record" && break; sleep 0.1; done
kill -INT -- "-$pid"
set_ports "$port.present" "$port.a" "$port.b" "$port.c"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status after one Ctrl-C"
grep -q "{\"port\":\"$port.b\",\"success\":true" "$work/out" || fail "the running job did not finish"
[ "$(results_for "$port.c")" -eq 0 ] || fail "a port arriving after Ctrl-C was flashed"
! grep -q "$port.present" "$work/record" || fail "a port present at start was flashed"

# Ctrl-C twice: the second ends the running tool, its job fails as cancelled.
printf 'pid %s\nsleep 30000\n' "$work/tool.pid" > "$work/script"
set_ports "$port.present"
setsid "$cli" flash --watch --firmware "$work/package" --flasher espflash --json > "$work/out" 2> "$work/err" &
pid=$!
sleep 1
set_ports "$port.present" "$port.d"
for _ in $(seq 200); do [ -s "$work/tool.pid" ] && break; sleep 0.1; done
[ -s "$work/tool.pid" ] || fail "the tool for port d did not start"
kill -INT -- "-$pid"
sleep 0.5
kill -0 "$(cat "$work/tool.pid")" 2>/dev/null || fail "the first Ctrl-C ended the tool"
kill -INT -- "-$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 1 ] || fail "exit status $status after a cancelled job"
grep -qF "{\"port\":\"$port.d\",\"success\":false,\"message\":\"烧录失败: 已取消\\n该板未写完\"}" "$work/out" || fail "port d's job did not end cancelled"
! kill -0 "$(cat "$work/tool.pid")" 2>/dev/null || fail "the tool outlived the program"
echo "watch: ok"
