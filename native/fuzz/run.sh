#!/usr/bin/env bash
# Runs each fuzz program of a build for a while, one after the other.
# Usage: run.sh <fuzz build dir> <seconds each> grow|regress
#   grow:    keeps what it finds in <build>/corpus/<name>, seeded from corpus/<name>
#   regress: starts from the committed seeds each time and keeps nothing
# A crash or a broken property fails the run, with the input saved beside
# the build as crash-<name>-* and the whole log shown.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
mode=$3
here=$(cd "$(dirname "$0")" && pwd)

status=0
while read -r name; do
  [ -n "$name" ] || continue
  if [ "$mode" = grow ]; then
    work=$build/corpus/$name
    mkdir -p "$work"
  else
    work=$(mktemp -d)
  fi
  log=$build/$name.log
  start=$SECONDS
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crash-$name-" "$work" "$here/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs in $((SECONDS - start)) s, no fault"
  else
    echo "fuzz $name: FAILED"
    cat "$log"
    status=1
  fi
  [ "$mode" = grow ] || rm -rf "$work"
done < "$build/fuzz/targets.txt"
exit $status
