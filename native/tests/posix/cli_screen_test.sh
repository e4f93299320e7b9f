#!/usr/bin/env bash
# What a person at a terminal (tmux) sees of the console program: its help, a
# mistyped command, and `flash --watch` writing the boards that arrive (a line
# when a port appears, its steps, its result with board and time) with the
# totals after Ctrl-C; then the built-in flasher through the chip's ROM
# loader writing a package to a simulated board that arrives, each image's
# erase a step with a line of its own.
# Usage: cli_screen_test.sh <oriel-flint-cli-fake-ports> <espflash_stand_in> <board_sim.py> <package folder>
set -euo pipefail
cli=$1
tool=$2
sim=$3
sample=$4

work=$(mktemp -d)
socket="oriel-screen-$$"
sim_pid=
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/simulated_boards.sh"
start_boards "$sim" "$work/boards" esp32
board=${boards[0]}

source "$(dirname "$0")/../support/stand_in_workspace.sh"
stand_in_workspace "$work" "$tool"
printf 'real ok 6 100 esp32s3\n' > "$work/script"
port=/dev/ttySCREEN.$$
set_ports() { printf '%s\n' "$@" > "$work/ports.new"; mv "$work/ports.new" "$work/ports"; }
set_ports "$port.present"

cat > "$work/run.sh" <<SH
export PATH="$work/bin:\$PATH" HOME="$work" ORIEL_FAKE_PORTS="$work/ports" STAND_IN_SCRIPT="$work/script" \
  STAND_IN_FAIL_PORT="$port.b"
"$cli" flash --help | head -1
echo "HELP=\${PIPESTATUS[0]}"
"$cli" flash --help | grep -e '^  --flasher ' -e '^  --watch '
"$cli" flsh 2>&1 | head -1
"$cli" flash --firmware "$work/package" 2>&1 | head -2
"$cli" flash --port "$port.a" 2>&1 | head -1
"$cli" flash --watch --firmware "$work/package" --flasher espflash
echo "EXIT=\$?"
"$cli" flash --watch --firmware "$sample" --no-stub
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

wait_for '^正在等待新的串口（已有 1 个，不会烧录）；按 Ctrl-C 停止$'
grep -qx '用法: oriel-flint-cli flash (--port P \[--port P ...\] | --all-ports | --watch) --firmware DIR \[选项\]' <<<"$screen" ||
  fail "flash --help does not start with its usage"
grep -qx 'HELP=0' <<<"$screen" || fail "flash --help did not exit with 0"
grep -qx '未知命令 (unknown command): flsh；是否要输入 flash？' <<<"$screen" || fail "a mistyped command is not named with the closest one"
grep -qx '  --flasher F       built-in（内置，默认）或 espflash' <<<"$screen" || fail "flash --help does not list --flasher"
grep -qx '  --watch           持续运行，烧录每个新出现的串口，Ctrl-C 停止' <<<"$screen" || fail "flash --help does not list --watch"
grep -qx '缺少 --port（或 --all-ports、--watch）' <<<"$screen" || fail "a missing --port is not named"
grep -A1 -x '缺少 --port（或 --all-ports、--watch）' <<<"$screen" | tail -1 | grep -q '^用法: oriel-flint-cli flash ' ||
  fail "a missing --port is not followed by flash's usage"
grep -qx '缺少 --firmware' <<<"$screen" || fail "a missing --firmware is not named"

set_ports "$port.present" "$port.a"
wait_for "^$port.a  ✓ "
set_ports "$port.present" "$port.a" "$port.b"
wait_for "^$port.b  ✗ "
tmux -L "$socket" send-keys C-c
wait_for '^EXIT='

grep -qx "$port.a  发现新串口，开始烧录" <<<"$screen" || fail "no line when port a appeared"
grep -q -- "^$port.a  烧录   [0-9.]*%  烧录 app.bin (1/1)$" <<<"$screen" || fail "port a's image start is not shown"
[ "$(grep -c -- "^$port.a  烧录 .*app.bin: " <<<"$screen")" -eq 0 ] || fail "every percentage got a line of its own"
grep -q -- "^$port.a  ✓ 固件烧录成功  ESP32-S3 24:0a:c4:12:34:56  [0-9]*\.[0-9] 秒$" <<<"$screen" ||
  fail "port a's result does not name its board and its time"
grep -q -- "^$port.b  ✗ 烧录失败: espflash 执行失败: STDERR: Error: cannot open $port.b" <<<"$screen" ||
  fail "port b's result does not give its reason"
! grep -q -- "$port.present" <<<"$screen" || fail "a port present at start was written"
# The terminal echoes the Ctrl-C as ^C where the cursor stands.
grep -A1 -x '\(\^C\)\?成功 1 · 失败 1' <<<"$screen" | tail -1 | grep -q -- "^$port.b: 烧录失败: espflash 执行失败" ||
  fail "no summary at Ctrl-C with the failed board under it"
grep -qx 'EXIT=1' <<<"$screen" || fail "expected exit status 1 after a failed board"

# The ROM erases an image's sectors before its first block: a step of its own,
# on a line between the image's start and its verification.
wait_for '^正在等待新的串口（已有 3 个，不会烧录）；按 Ctrl-C 停止$'
set_ports "$port.present" "$port.a" "$port.b" "$board"
wait_for "^$board  ✓ "
tmux -L "$socket" send-keys C-c
wait_for '^EXIT=' 2
steps=$(grep -- "^$board  " <<<"$screen" | sed "s|^$board  ||")
images=(bootloader.bin partitions.bin app.bin)
for i in 0 1 2; do
  grep -A1 -- "  烧录 ${images[$i]} ($((i + 1))/3)$" <<<"$steps" | tail -1 | grep -q -- "^烧录   [0-9.]*%  擦除 ${images[$i]}…$" ||
    fail "no erase line after ${images[$i]}'s start"
done
[ "$(grep -c -- '  擦除 ' <<<"$steps")" -eq 3 ] || fail "an erase line was shown more than once"
[ "$(grep -c -- '\.bin: [0-9]*%$' <<<"$steps")" -eq 0 ] || fail "a percentage after an erase got a line of its own"
# The boot check shares the last image's stage and number: a step all the same.
grep -A1 -- "  校验 app.bin$" <<<"$steps" | tail -1 | grep -q -- "  检查启动\.\.\.$" || fail "no line for the boot check"
grep -q -- '^✓ 固件烧录成功' <<<"$steps" || fail "the built-in write did not succeed"
echo "screen: ok"
