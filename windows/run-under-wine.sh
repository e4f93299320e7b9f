#!/bin/sh
# The tests' emulator: runs a Windows program under wine, then ends this
# prefix's wineserver. The system processes that wine starts with the first
# program inherit its output pipe, and one that does not end by itself (a
# desktop process with no display to draw on) kept ctest waiting for the end
# of that pipe long after the test itself had exited.
# Usage: run-under-wine.sh <wine> <program> [arguments...]
"$@"
status=$?
wineserver -k 2>/dev/null
exit $status
