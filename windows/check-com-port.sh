#!/usr/bin/env bash
# The Windows serial line under wine, against a simulated board: a COM port of
# the wine prefix is linked to the board's pseudo-terminal (wine opens
# \\.\COMn through $WINEPREFIX/dosdevices/comn), and oriel-flint-cli.exe writes
# the sample package through it with the built-in flasher. The board's flash
# must then hold every image, and its last command must send it out of
# download mode.
# Usage: windows/check-com-port.sh <build folder>   (WINEPREFIX set by the caller)
set -euo pipefail
dir=$(realpath "${1:?build folder}")
: "${WINEPREFIX:?the wine prefix}"
cd "$(dirname "$0")/.."
sample=native/resources/firmware/vesk/1.1.0-sample

work=$(mktemp -d)
sim=
link=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  [ -n "$link" ] && rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 board_sim/board_sim.py --dir "$work" --board esp32 >"$work/board.out" &
sim=$!
for _ in $(seq 100); do
  grep -qx ready "$work/board.out" && break
  sleep 0.1
done
grep -qx ready "$work/board.out" || { echo "FAILED: the simulated board did not start"; exit 1; }

# wine links its first ports to /dev/ttyS*; take a number no link names yet.
number=40
while [ -e "$WINEPREFIX/dosdevices/com$number" ] || [ -L "$WINEPREFIX/dosdevices/com$number" ]; do
  number=$((number + 1))
done
link=$WINEPREFIX/dosdevices/com$number
ln -s "$(readlink -f "$work/ttyESP0")" "$link"

# Under wine each read lasts its whole timeout (see the README), so this takes about a minute.
status=0
timeout 300 wine "$dir/oriel-flint-cli.exe" flash --port "COM$number" --firmware "$sample" >"$work/cli.out" 2>&1 ||
  status=$?
tr -d '\r' <"$work/cli.out"
if [ "$status" -ne 0 ]; then
  echo "FAILED: oriel-flint-cli.exe flash --port COM$number ended with status $status"
  exit 1
fi

/usr/bin/python3 - "$work/ttyESP0" "$sample" <<'EOF'
import json
import sys

board, sample = sys.argv[1:]
with open(f"{sample}/manifest.json", encoding="utf-8") as f:
    manifest = json.load(f)
with open(f"{board}.flash", "rb") as f:
    flash = f.read()
with open(f"{board}.jsonl", encoding="utf-8") as f:
    commands = [line for line in map(json.loads, f) if "command" in line]
faults = []
for image in manifest["files"]:
    with open(f"{sample}/{image['path']}", "rb") as f:
        data = f.read()
    offset = int(image["offset"], 16)
    if flash[offset:offset + len(data)] != data:
        faults.append(f"{image['path']} is not in the flash at {hex(offset)}")
# The images' begins carry packets; the stub's empty one before FLASH_DEFL_END writes nothing.
begins = [c for c in commands if c["command"] == "FLASH_DEFL_BEGIN" and c["args"]["packets"] > 0]
if len(begins) != len(manifest["files"]):
    faults.append("not every image was begun over the one connection")
last = commands[-1] if commands else {}
if (last.get("command"), last.get("args"), last.get("status")) != ("FLASH_DEFL_END", {"reboot": True}, 0):
    faults.append(f"the last command does not leave download mode: {last}")
for fault in faults:
    print(f"FAILED: {fault}")
if faults:
    sys.exit(1)
print(f"ok: the board's flash holds every image; {len(commands)} commands, the last FLASH_DEFL_END")
EOF
