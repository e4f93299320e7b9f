#!/usr/bin/env bash
# Installs the Debian and npm packages the project needs, only when something is missing.
# Usage: scripts/install-deps.sh [native|gui|ui|package|windows|check|all]...
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# python3 runs the simulated boards (board_sim/); zlib serves the built-in flasher's compressed writes;
# libssl-dev gives the SHA-256 that names port locks.
native_pkgs=(cmake ninja-build g++ pkg-config libasio-dev nlohmann-json3-dev zlib1g-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev hyperfine tmux python3)
# The emoji font draws the warning's ⚠️; rsvg-convert renders the icon.
gui_pkgs=(bc libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth xdotool x11-utils imagemagick librsvg2-bin fonts-noto-cjk fonts-noto-color-emoji)
ui_pkgs=(chromium fonts-noto-cjk fonts-noto-color-emoji)
# The Debian package and its checks.
package_pkgs=(dpkg-dev file desktop-file-utils appstream curl jq)
# clang and lld link the Windows programs (see windows/toolchain-mingw64.cmake);
# the MinGW zlib serves the built-in flasher's compressed writes.
windows_pkgs=(mingw-w64 libz-mingw-w64-dev clang-19 lld-19 wine wine64 nsis googletest xvfb xauth)
# Fuzzing, sanitizers and lint: clang 19 and its libFuzzer runtime, clang-format and clang-tidy.
check_pkgs=(clang-19 libclang-rt-19-dev clang-format-19 clang-tidy-19)

want=()
for group in "${@:-all}"; do
  case "$group" in
    native) want+=("${native_pkgs[@]}") ;;
    gui) want+=("${gui_pkgs[@]}") ;;
    ui) want+=("${ui_pkgs[@]}") ;;
    package) want+=("${package_pkgs[@]}") ;;
    windows) want+=("${windows_pkgs[@]}") ;;
    check) want+=("${check_pkgs[@]}") ;;
    all) want+=("${native_pkgs[@]}" "${gui_pkgs[@]}" "${ui_pkgs[@]}" "${package_pkgs[@]}") ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The machines come with Node.js 20; Debian's own is the fallback where it is absent.
if ! command -v npm >/dev/null; then missing+=(nodejs npm); fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for group in "${@:-all}"; do
  if { [ "$group" = ui ] || [ "$group" = all ]; } && [ -f ui/package-lock.json ]; then
    if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
      (cd ui && npm ci --no-audit --no-fund)
    fi
  fi
done
