#!/usr/bin/env bash
# A batch of 16 ports against one single job, with the stand-in tool taking
# 1 s per image: wall time (hyperfine), and the console program's own memory
# while the 16 jobs run against the same program idle (--watch with no port
# arriving). Memory is the program's PSS alone; the tools are processes of
# their own and not counted.
# Usage: batch_overhead.sh <build dir> [ports]
set -euo pipefail
build=$(realpath "$1") ports=${2:-16}
cli=$build/src/cli/oriel-flint-cli
fake_cli=$build/tests/fake_ports/oriel-flint-cli-fake-ports
tool=$build/tests/stand_in/espflash_stand_in

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../tests/support/stand_in_workspace.sh"
stand_in_workspace "$work" "$tool"
printf 'sleep 1000\nout 100%%\n' > "$work/script"
export PATH="$work/bin:$PATH" HOME="$work" STAND_IN_SCRIPT="$work/script" ORIEL_FAKE_PORTS="$work/no-ports"
unset STAND_IN_RECORD STAND_IN_FAIL_PORT

prefix=/dev/ttyBENCH.$$
many=()
for i in $(seq "$ports"); do many+=(--port "$prefix.$i"); done

hyperfine --warmup 1 --runs 5 --export-csv "$work/times.csv" \
  -n "one job" "$cli flash --port $prefix.single --firmware $work/package --flasher espflash --json" \
  -n "batch of $ports" "$cli flash ${many[*]} --firmware $work/package --flasher espflash --json"
single=$(awk -F, 'NR == 2 {print $4}' "$work/times.csv")
batch=$(awk -F, 'NR == 3 {print $4}' "$work/times.csv")
echo "wall time, median: one job ${single} s, batch of $ports ${batch} s: $(echo "scale=3; $batch / $single" | bc) x"

pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }

"$fake_cli" flash --watch --firmware "$work/package" --flasher espflash --json > /dev/null 2>&1 &
idle_pid=$!
sleep 1.5
idle=$(pss_kib "$idle_pid")
kill -INT "$idle_pid"; wait "$idle_pid" || true

"$cli" flash "${many[@]}" --firmware "$work/package" --flasher espflash --json > /dev/null &
batch_pid=$!
sleep 0.6  # every tool is sleeping its second by now
running=$(ls /proc/"$batch_pid"/task | wc -l)
busy=$(pss_kib "$batch_pid")
wait "$batch_pid"
echo "program memory (PSS): idle $((idle / 1024)) MiB, during the batch $((busy / 1024)) MiB ($running threads):" \
     "$(echo "scale=2; ($busy - $idle) / 1024 / $ports" | bc) MiB per running job"
