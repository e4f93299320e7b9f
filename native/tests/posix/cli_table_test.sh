#!/usr/bin/env bash
# The live table of `oriel-flint-cli flash` with several ports, seen on a real
# terminal (tmux): one line per port, redrawn in place, with its stage in
# words, its board, its time and its result, and a totals line under them;
# the exit status says a job failed.
# Usage: cli_table_test.sh <oriel-flint-cli> <espflash_stand_in>
set -euo pipefail
cli=$1
tool=$2

work=$(mktemp -d)
socket="oriel-table-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin" "$work/package"
ln -s "$tool" "$work/bin/espflash"
printf app > "$work/package/app.bin"
printf fs > "$work/package/fs.bin"
cat > "$work/package/manifest.json" <<'JSON'
{"name":"n","version":"v","env":"e","chip":"esp32","flash_size":"4MB","baud":115200,"flash_mode":"dio",
 "flash_freq":"80m","erase_flash":false,"files":[{"offset":"0x10000","path":"app.bin"},{"offset":"0x290000","path":"fs.bin","fs":"littlefs"}]}
JSON
# Enough events, slowly enough, for many redraws; the board's facts as the real tool prints them.
printf 'real ok 6 100 esp32s3\n' > "$work/script"

port=/dev/ttyTABLE.$$
cat > "$work/run.sh" <<SH
export PATH="$work/bin:\$PATH" HOME="$work" STAND_IN_SCRIPT="$work/script" STAND_IN_FAIL_PORT="$port.b"
"$cli" flash --port $port.a --port $port.b --port $port.c --firmware "$work/package" --flasher espflash --littlefs
echo "EXIT=\$?"
sleep 60
SH
tmux -L "$socket" -f /dev/null new-session -d -x 150 -y 30 "bash $work/run.sh"

screen=
for _ in $(seq 300); do
  screen=$(tmux -L "$socket" capture-pane -p -S -100)
  grep -q '^EXIT=' <<<"$screen" && break
  sleep 0.1
done
fail() {
  echo "FAIL: $*" >&2
  printf '%s\n' "--- screen" "$screen" >&2
  exit 1
}
grep -q '^EXIT=1$' <<<"$screen" || fail "expected exit status 1"
for p in a b c; do
  [ "$(grep -c -- "^$port.$p " <<<"$screen")" -eq 1 ] || fail "port $p is not on exactly one line"
done
for p in a c; do
  grep -q -- "^$port.$p  完成  100.0%  ESP32-S3 24:0a:c4:12:34:56  [0-9]*\.[0-9] 秒 .*=> 固件烧录成功" <<<"$screen" ||
    fail "port $p's line does not show its stage, board and time, ending in success"
done
grep -q -- "^$port.b .*=> 烧录失败: espflash 执行失败" <<<"$screen" || fail "port b's line does not end in its failure"
[ "$(grep -c '^成功 2 · 失败 1$' <<<"$screen")" -eq 1 ] || fail "no single totals line under the table"
# The whole reason follows the table, once.
grep -q -- "^$port.b: espflash 执行失败:" <<<"$screen" || fail "port b's reason is not printed below the table"
echo "table: ok"
