#!/usr/bin/env bash
# Checks the Windows executables as far as this machine can: the subsystem and
# resources from the files themselves, the programs under wine.
# Usage: windows/check-build.sh <build folder>   (WINEPREFIX set by the caller)
set -uo pipefail
dir=${1:?build folder}
passed=0
failed=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

gui_subsystem() {
  local headers
  headers=$(x86_64-w64-mingw32-objdump -p "$dir/oriel-flint.exe")
  grep -E '^Subsystem' <<<"$headers"
  grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]+\(Windows GUI\)' <<<"$headers"
}
check "oriel-flint.exe is a GUI-subsystem program" gui_subsystem

# What ships: the stripped programs, within their budgets. The window program
# keeps the design's 1.5 MB with every chip's stub inside. The console program
# is held at 1.75 MB, where it stops further growth: it is over the 1.5 MB
# budget by what libstdc++'s std::filesystem brings on Windows (its path
# converts through the locale's codecvt, which links every standard facet,
# about 400 KB in all) on top of the commands only it has.
stripped_within() {  # stripped_within <file> <bytes>
  local size
  size=$(stat -c %s "$dir/$1")
  echo "$1: $size bytes"
  # grep -q would stop reading early and fail the pipe with objdump's SIGPIPE.
  x86_64-w64-mingw32-objdump -x "$dir/$1" | grep -c 'symbols stripped' >/dev/null && [ "$size" -le "$2" ]
}
check "oriel-flint.exe is stripped and at most 1.5 MB" stripped_within oriel-flint.exe 1500000
check "oriel-flint-cli.exe is stripped and at most 1.75 MB" stripped_within oriel-flint-cli.exe 1750000

resources=$(mktemp -d)
trap 'rm -rf "$resources"' EXIT
x86_64-w64-mingw32-windres -i "$dir/oriel-flint.exe" -O rc -o "$resources/all.rc" 2>/dev/null
has_value() { grep -Eq "VALUE \"$1\", \"$2\"" "$resources/all.rc"; }
for key in FileDescription ProductName; do check "version resource $key is oriel-flint" has_value "$key" "oriel-flint"; done
for key in FileVersion ProductVersion; do check "version resource $key is 0.1.0" has_value "$key" "0.1.0"; done
has_manifest_line() { grep -q "$1" "$resources/all.rc"; }
check "manifest asks for Common Controls v6" has_manifest_line "Microsoft.Windows.Common-Controls"
check "manifest asks for per-monitor DPI awareness" has_manifest_line "PerMonitorV2"

# windres writes the icon group as one line per image whose first quoted
# octal escape is the width (0 standing for 256). awk, which every Debian
# has, reads them.
icon_sizes() {
  local sizes
  sizes=$(awk '
    /^1 14 \/\* RT_GROUP_ICON \*\// { block = 1; next }
    block && /^END/ { exit }
    block && match($0, /^[ \t]*"\\[0-7][0-7][0-7]/) {
      octal = substr($0, RSTART + RLENGTH - 3, 3)
      width = substr(octal, 1, 1) * 64 + substr(octal, 2, 1) * 8 + substr(octal, 3, 1)
      print (width == 0 ? 256 : width)
    }' "$resources/all.rc" | sort -n | tr '\n' ' ')
  echo "icon sizes: $sizes"
  [ "$sizes" = "16 32 128 256 " ]
}
check "icon group holds 16, 32, 128 and 256 px images" icon_sizes

list_firmware() {
  local out
  out=$(cd "$dir/../.." && timeout 120 wine "$dir/oriel-flint-cli.exe" invoke list_firmware 2>/dev/null | tr -d '\r')
  echo "$out" | head -c 300
  echo
  echo "$out" | grep -q '^{"ok":\[{"env":'
}
check "oriel-flint-cli.exe invoke list_firmware lists the firmware folder" list_firmware

setup_fails_cleanly() {
  local status
  # With a display (Xvfb) the window opens and the WebView2 loader is
  # reached; wine has no WebView2 runtime, so creating the environment fails.
  local display=()
  command -v xvfb-run >/dev/null && display=(xvfb-run -a -s '-noreset')
  # The wineserver of the check before may still be ending; a program started
  # meanwhile cannot even create its window ("Invalid window handle").
  wineserver -w
  timeout 120 "${display[@]}" wine "$dir/oriel-flint.exe" >/dev/null 2>"$resources/stderr.txt"
  status=$?
  # Xvfb's own farewell on the shared stderr is not the program's.
  local last
  last=$(tr -d '\r' <"$resources/stderr.txt" | grep -v '^X connection to .* broken' | tail -n 1)
  echo "$last"
  echo "exit status $status"
  [ "$status" -eq 101 ] && grep -q '^Failed to setup app: .*the WebView2 runtime could not be started: ' <<<"$last"
}
check "oriel-flint.exe without a WebView2 runtime ends with 'Failed to setup app: … the WebView2 runtime could not be started: ' and status 101" setup_fails_cleanly

echo "windows checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
