#!/usr/bin/env bash
# Renders the application icon (../icon/oriel-flint.svg, the source the Linux
# build draws its icons from too) at 16, 32, 128 and 256 pixels and packs the
# images into oriel-flint.ico. Needs rsvg-convert and ImageMagick; run again
# only when the design changes.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$work/icon-$size.png" ../icon/oriel-flint.svg
done
convert "$work/icon-16.png" "$work/icon-32.png" "$work/icon-128.png" "$work/icon-256.png" -depth 8 oriel-flint.ico
