#!/usr/bin/env bash
# Ctrl-C typed into a real terminal (tmux, whose Ctrl-C reaches the whole
# foreground group) during `oriel-flint-cli flash` with one port: the job is
# cancelled as cancel_flash cancels it, its completion line says so below the
# bar, the program exits 130 and no tool is left running. (--json and SIGINT
# to the program alone: cli_test.cpp.)
# Usage: cli_interrupt_test.sh <oriel-flint-cli> <espflash_stand_in>
set -euo pipefail
cli=$(realpath "$1")
tool=$(realpath "$2")

work=$(mktemp -d)
socket="oriel-interrupt-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [ -s "$work/tool.pid" ]; then kill -KILL "$(cat "$work/tool.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/stand_in_workspace.sh"
stand_in_workspace "$work" "$tool"
# The tool says where it is, then works far longer than any test waits: only a cancel ends it in time.
printf 'pid %s\nout 5%%\nsleep 60000\n' "$work/tool.pid" > "$work/script"
export PATH="$work/bin:$PATH" HOME="$work" STAND_IN_SCRIPT="$work/script"
unset STAND_IN_FAIL_PORT STAND_IN_REAL

port=/dev/ttyINT.$$
screen=
fail() {
  echo "FAIL: $*" >&2
  [ -z "$screen" ] || printf '%s\n' "--- screen" "$screen" >&2
  exit 1
}
wait_for_tool() {
  for _ in $(seq 300); do [ -s "$work/tool.pid" ] && return 0; sleep 0.1; done
  fail "the tool did not start"
}
# The tool ends within the cancel's grace period; generous for a loaded machine.
tool_gone() {
  for _ in $(seq 100); do kill -0 "$(cat "$work/tool.pid")" 2>/dev/null || return 0; sleep 0.1; done
  fail "the tool outlived the program"
}

# On a terminal: the bar, then Ctrl-C typed into it.
cat > "$work/run.sh" <<SH
export PATH="$PATH" HOME="$work" STAND_IN_SCRIPT="$work/script"
"$cli" flash --flasher espflash --port $port --firmware "$work/package"
echo "EXIT=\$?"
sleep 60
SH
tmux -L "$socket" -f /dev/null new-session -d -x 120 -y 30 "bash $work/run.sh"
wait_for_tool
tmux -L "$socket" send-keys C-c
for _ in $(seq 300); do
  # The shell ends with the program when SIGINT killed it rather than ending its job.
  screen=$(tmux -L "$socket" capture-pane -p -S -100 2>/dev/null) || fail "the terminal's shell ended with the program"
  grep -q '^EXIT=' <<<"$screen" && break
  sleep 0.1
done
grep -q '^EXIT=130$' <<<"$screen" || fail "expected exit status 130 after Ctrl-C on a terminal"
grep -q '^\[.*\] .*app.bin: 5%' <<<"$screen" || fail "the bar was not drawn before Ctrl-C"
# Ctrl-C is answered at once, on a line of its own.
grep -qx '正在取消…' <<<"$screen" || fail "Ctrl-C was not answered with 正在取消…"
# The completion line stands on its own line with the board's state under it,
# followed by the board's time and where the flash log is, just before the
# status; the reason is not said a second time.
grep -B4 '^EXIT=130$' <<<"$screen" | head -4 > "$work/end"
printf '%s\n' '烧录失败: 已取消' '该板未写完' '用时 [0-9]+\.[0-9] 秒' "烧录记录: $work/.local/state/oriel-flint/flash-log.csv" > "$work/end.expected"
paste -d '\n' "$work/end.expected" "$work/end" | while read -r expected && read -r seen; do
  grep -Eqx -- "$expected" <<<"$seen" || { echo "expected /$expected/, saw: $seen"; exit 1; }
done || fail "the completion line, the board's state, the time and the log's path do not end the run"
[ "$(grep -c '已取消' <<<"$screen")" -eq 1 ] || fail "the failure was printed more than once"
tool_gone
echo "interrupt: ok"
