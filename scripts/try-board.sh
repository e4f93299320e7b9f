#!/usr/bin/env bash
# One simulated board and the window's test build, whose port list names just
# that board's port: write a sample package to it with the built-in flasher
# and watch the board's record. Closing the window ends the board too.
# Usage: scripts/try-board.sh BUILD_DIR [BOARD_SPEC]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1
board=${2:-esp32}
dir=$(mktemp -d /tmp/oriel-flint-board.XXXXXX)
/usr/bin/python3 board_sim/board_sim.py --dir "$dir" --board "$board" > "$dir/board.out" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do
  grep -qx ready "$dir/board.out" && break
  sleep 0.1
done
head -n 1 "$dir/board.out" | cut -d' ' -f1 > "$dir/ports"
echo "board: $(cat "$dir/ports") (record: $(cat "$dir/ports").jsonl)"
ORIEL_FAKE_PORTS="$dir/ports" "$build_dir/tests/fake_ports/oriel-flint-fake-ports"
