#!/usr/bin/env bash
# `oriel-flint-cli monitor` at a terminal (tmux) against the simulated boards:
# the board's console as it prints it (line ends kept, a byte that is no text
# written out), --reset on a line without modem lines said so, Ctrl-C ending it
# with status 0; a port that is not there, one that goes away while it is
# shown, and a missing --port.
# Usage: cli_monitor_test.sh <oriel-flint-cli> <board_sim.py>
set -euo pipefail
cli=$1
sim=$2

work=$(mktemp -d)
socket="oriel-monitor-$$"
sim_pid=
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/simulated_boards.sh"
# The second board's first byte goes out inverted: 'e' of its ROM's "ets" as 0x9a.
start_boards "$sim" "$work/boards" esp32 esp32:fault=corrupt:1

cat > "$work/run.sh" <<SH
export HOME="$work"
"$cli" monitor --port "${boards[0]}" --reset
echo "EXIT=\$?"
"$cli" monitor --port "${boards[1]}" --baud 115200
echo "EXIT=\$?"
"$cli" monitor --port "$work/ttyGONE0"
echo "EXIT=\$?"
"$cli" monitor --reset 2>&1 | head -2
echo "EXIT=\${PIPESTATUS[0]}"
"$cli" monitor --port "${boards[0]}"
echo "EXIT=\$?"
sleep 60
SH
tmux -L "$socket" -f /dev/null new-session -d -x 150 -y 40 "bash $work/run.sh"

screen=
capture() { screen=$(tmux -L "$socket" capture-pane -p -S -200); }
fail() {
  echo "FAIL: $*" >&2
  printf '%s\n' "--- screen" "$screen" >&2
  exit 1
}
# Waits up to 20 s for a line matching $1, seen $2 times (once unless given).
wait_for() {
  for _ in $(seq 200); do
    capture
    [ "$(grep -c -- "$1" <<<"$screen")" -ge "${2:-1}" ] && return 0
    sleep 0.1
  done
  fail "never saw: $1"
}

wait_for '^waiting for download$'
grep -qx "无法复位: 串口 ${boards[0]} 没有 DTR/RTS 线，请按一下板上的 RESET 键" <<<"$screen" ||
  fail "--reset on a line without modem lines did not say so"
grep -qx "串口 ${boards[0]} (115200)：按 Ctrl-C 结束" <<<"$screen" || fail "no line naming the port and how to end"
grep -qx 'ets Jun  8 2016 00:22:57' <<<"$screen" || fail "the board's first line is not shown as it printed it"
grep -qx 'rst:0x1 (POWERON_RESET),boot:0x3 (DOWNLOAD_BOOT(UART0/UART1/SDIO_REI_REO_V2))' <<<"$screen" ||
  fail "the board's reset line is not shown"
! grep -qF '\x0d' <<<"$screen" || fail "a CR before a line feed was written out"
tmux -L "$socket" send-keys C-c
wait_for '^EXIT=0$'

wait_for '^waiting for download$' 2
grep -qxF '\x9ats Jun  8 2016 00:22:57' <<<"$screen" || fail "the inverted byte is not written out as \\x9a"
tmux -L "$socket" send-keys C-c
wait_for '^EXIT=0$' 2

wait_for '^EXIT=1$'
grep -qx "无法打开串口 $work/ttyGONE0: 串口已断开：重新插入设备后点击刷新" <<<"$screen" ||
  fail "a port that is not there is not said in the people's words"
wait_for '^EXIT=2$'
grep -qx '缺少 --port' <<<"$screen" || fail "a missing --port is not named"
grep -qx '用法: oriel-flint-cli monitor --port P \[--baud N\] \[--reset\]' <<<"$screen" ||
  fail "a wrong command line is not followed by monitor's usage"

# The boards go away while one is shown: the program says so and ends with 1.
wait_for '^waiting for download$' 3
kill "$sim_pid"
sim_pid=
wait_for '^串口已断开：重新插入设备后点击刷新$'
wait_for '^EXIT=1$' 2
echo "monitor: ok"
