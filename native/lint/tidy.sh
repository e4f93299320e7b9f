#!/usr/bin/env bash
# clang-tidy over our own sources in a build's compile database (not the
# generated ones, not the Windows-only ones this build does not compile).
# Usage: tidy.sh <build dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
sources=$(git ls-files 'native/src/*.cpp' | grep -v -e '^native/src/platform/windows/' -e '^native/src/shell/windows/')
# This Asio looks for clang's old experimental coroutines only; clang 19 has the standard ones.
exec run-clang-tidy-19 -quiet -p "$build" -j "${JOBS:-2}" -extra-arg=-DASIO_HAS_CO_AWAIT=1 $(printf '%s$ ' $sources)
